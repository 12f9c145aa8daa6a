// The encoder over real transcoding tasks, on generated fixtures; outputs are
// checked with ffprobe.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "engine/transcode/AvTestSupport.h"
#include "encoder/FFEncode.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs ffprobe through the shell and returns its CSV output as one string. An ffprobe that cannot
// start or finds nothing to print gives an empty string, its error text being dropped, so tests
// compare with "" to ask whether a file can be read at all. The single quotes keep a path with
// spaces in one piece.
std::string Probe(const std::string& file, const std::string& args) {
    const std::string cmd = "ffprobe -v error " + args + " -of csv=p=0 '" + file + "' 2>/dev/null";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        // fgets stops at 255 characters or at a line end, so a longer line comes in pieces and is
        // joined again here.
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    // ffprobe ends its output with a newline and may leave a separator before it; both must go, or
    // a comparison with a bare value would fail.
    while (!out.empty() && (out.back() == '\n' || out.back() == ','))
        out.pop_back();
    return out;
}

// The process id keeps test programs that run side by side out of each other's folder. Tests of
// one process share the name, and each gets an empty folder because TearDown removes it. An
// existing folder is no error for create_directories.
std::string OutDir() {
    const auto dir = fs::temp_directory_path() / ("rmconv_encoder_media_" + std::to_string(getpid()));
    fs::create_directories(dir);
    return dir.string();
}

// Holds one encoder, a scratch folder and the records its handlers collect. Tests queue work with
// add(), start it, and read terminations and progress afterwards. The mutex is needed because
// events can be raised on a worker thread while the test thread looks at the vectors.
class EncoderMedia : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::LoadEngine();
        renew();
    }
    // A fresh encoder with the recording handlers; the old one goes, tasks and all.
    void renew() {
        // The new encoder is built first, and the assignment then destroys the old one. The old
        // handlers write to the same vectors up to that moment, and nothing is cleared here: a
        // test that renews in mid-run has to drop stale records itself.
        encoder = std::make_unique<ffe::TFFEncoder>();
        encoder->OnTerminate.Set([this](ffe::TCustomEncoder&, const ffe::TTerminateInfo& info) {
            std::lock_guard l(m);
            terminations.push_back(info);
        });
        encoder->OnProgress.Set([this](ffe::TCustomEncoder&, ffe::PProgressInfo info) {
            std::lock_guard l(m);
            // Stores a copy of the record behind the pointer, so the tests can read it after the
            // handler has returned.
            progress.push_back(*info);
        });
    }
    void TearDown() override {
        // The encoder has to go first. Its handlers use the mutex and the vectors, which are
        // declared after it and would therefore be destroyed before it, and its tasks may still
        // have files open in the folder removed next.
        encoder.reset();
        fs::remove_all(dir);
    }

    // Queues a fixture with an output in the scratch folder and returns the task's index. The
    // record is taken by value, so the pointer handed to SetOutputFile refers to this call's own
    // copy. A refusal marks the test as failed but does not end it; callers that depend on the
    // indices check TaskCount() themselves.
    int add(const std::string& input, const std::string& output, ffe::TOutputOptions out,
            const std::string& inputText = "") {
        ffe::TInputOptions in;
        // Options for reading the source, as text; "re", for example, makes the task read at the
        // source's own pace.
        in.ExtOptions = inputText;
        const int index = encoder->AddTask(testsupport::Fixture(input), &in);
        EXPECT_GE(index, 0) << encoder->LastError();
        if (index >= 0) {
            EXPECT_TRUE(encoder->SetOutputFile(index, dir + "/" + output, &out)) << encoder->LastError();
        }
        return index;
    }
    bool waitFinal() {
        // Pumps the main thread so that queued events reach the handlers, and looks every 10 ms
        // for the record that closes a run, the one with TaskIndex -1. It gives up after 60
        // seconds. The lock is held only for each look, which lets the handlers append in between.
        return ffe::MainThread::waitPumping(
            [&] {
                std::lock_guard l(m);
                return !terminations.empty() && terminations.back().TaskIndex == -1;
            },
            10ms, ffe::MainThread::Clock::now() + 60s);
    }

    // Initialised with the fixture object, so the folder exists before SetUp runs.
    std::string dir = OutDir();
    std::unique_ptr<ffe::TFFEncoder> encoder;
    std::mutex m;
    // A complete run leaves one record per task, started or not, and then the closing one with
    // TaskIndex -1. One task therefore means a size of 2.
    std::vector<ffe::TTerminateInfo> terminations;
    std::vector<ffe::TProgressInfo> progress;
};

// Stream copy into RealMedia: no encoder involved.
ffe::TOutputOptions CopyOut(const std::string& text = "") {
    ffe::TOutputOptions o;
    o.VideoCodec = "copy";
    o.AudioCodec = "copy";
    o.ExtOptions = text;
    return o;
}

// What a converted file carries, as one line: per video stream the codec, its
// tag when the file has one, size, rate, pixel format and display aspect (to
// one place: the MPEG-1 aspect codes only come near 4:3); per
// audio stream the codec, sample rate and channels.
std::string Describe(const std::string& file) {
    // A file that cannot be opened yields a text that equals no expected line, so the comparison
    // fails with a readable reason.
    const ffe::InputFormatPtr owner = runtest::OpenProbed(file);
    if (!owner)
        return "(does not open)";
    std::string text;
    // Streams are described in file order and joined with " + ", so the expected texts depend on
    // that order as well.
    for (unsigned s = 0; s < owner->nb_streams; ++s) {
        const AVCodecParameters* par = owner->streams[s]->codecpar;
        std::string line = ffe::lavc.avcodec_get_name(par->codec_id);
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            // The name is null for a codec without named profiles or with an unknown one. This is
            // why mpeg1video appears without brackets and mpeg2video as "mpeg2video (Main)".
            if (const char* profile = ffe::lavc.avcodec_profile_name(par->codec_id, par->profile))
                line += std::string(" (") + profile + ")";
            // The tag packs four characters into an integer, first character in the lowest byte,
            // so on a little-endian machine its bytes in memory read as text. There is no
            // terminating zero, hence the explicit length of 4.
            if (par->codec_tag != 0 && std::string(owner->iformat->name) == "avi")
                line += " " + std::string(reinterpret_cast<const char*>(&par->codec_tag), 4);
            const AVRational rate = owner->streams[s]->r_frame_rate;
            // A numerator of 0 means that the file states no pixel shape. Square pixels are
            // assumed then; using the 0 would print an aspect of 0.0.
            const AVRational sar =
                par->sample_aspect_ratio.num > 0 ? par->sample_aspect_ratio : AVRational{1, 1};
            char aspect[16];
            // Display aspect is the width times the pixel shape, over the height. For 480x576 with
            // 8:5 pixels that is 480 * 1.6 / 576 = 1.333, printed as 1.3; a 16:9 picture gives
            // 1.8.
            std::snprintf(aspect, sizeof aspect, "%.1f", par->width * av_q2d(sar) / par->height);
            const char* format =
                ffe::lavu.av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format));
            line += " " + std::to_string(par->width) + "x" + std::to_string(par->height) + " " +
                    std::to_string(rate.num) + "/" + std::to_string(rate.den) + " " +
                    (format ? format : "?") + " " + aspect;
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            line += " " + std::to_string(par->sample_rate) + " " +
                    std::to_string(par->ch_layout.nb_channels);
        } else {
            // Streams that are neither picture nor sound leave no mark, not even a separator.
            continue;
        }
        text += (text.empty() ? "" : " + ") + line;
    }
    return text;
}

// Norm 1 gives the PAL sizes and 2 the NTSC ones, as the table below shows; 0 leaves the choice to
// the source's frame rate, with the fallback for rates that do not settle it. With an explicit
// norm the fallback has no effect: Target(1, 2) gives NTSC although its fallback is 1.
ffe::TOutputOptions Target(int target, int norm, int fallbackNorm = 1) {
    ffe::TOutputOptions o;
    o.Target = target;
    o.TargetNorm = norm;
    o.TargetFallbackNorm = fallbackNorm;
    return o;
}

// Lets a table row build its record in place. The parameter is a plain function pointer, so the
// lambdas passed in cannot capture anything.
ffe::TOutputOptions Record(void (*set)(ffe::TOutputOptions&)) {
    ffe::TOutputOptions o;
    set(o);
    return o;
}

// Every source is 320x240 with a 4:3 picture. Their tone is a sine of
// amplitude 1/8 put on both channels at -3 dB: its level (root mean square)
// is 1/8 / sqrt(2) / sqrt(2) = 0.0625.
TEST_F(EncoderMedia, OptionRecordsShapeTheOutput) {
    constexpr double tone = 0.0625;
    struct Case {
        const char* source;
        const char* output;
        ffe::TOutputOptions options;
        const char* carries; // Describe() of the output
        // Rows without a level keep 0, which skips the decoding and the loudness check.
        double level = 0;    // audio level, when checked
    } cases[] = {
        // The disc targets replace the source's size and rate with the norm's.
        {"rv20_ac3.rm", "vcd-pal.mpg", Target(1, 1),
         "mpeg1video 352x288 25/1 yuv420p 1.3 + mp2 44100 2"},
        {"rv20_ac3.rm", "vcd-ntsc.mpg", Target(1, 2),
         "mpeg1video 352x240 30000/1001 yuv420p 1.3 + mp2 44100 2"},
        // 25 fps decides the norm; 15 fps says nothing, so the fallback does.
        {"rv20_ac3.rm", "vcd-auto.mpg", Target(1, 0, 2),
         "mpeg1video 352x288 25/1 yuv420p 1.3 + mp2 44100 2"},
        {"rv20_15fps.rm", "vcd-15fps.mpg", Target(1, 0, 2),
         "mpeg1video 352x240 30000/1001 yuv420p 1.3 + mp2 44100 2"},
        {"rv20_15fps.rm", "vcd-15fps-pal.mpg", Target(1, 0, 1),
         "mpeg1video 352x288 25/1 yuv420p 1.3 + mp2 44100 2"},
        {"rv20_ac3.rm", "svcd-pal.mpg", Target(2, 1),
         "mpeg2video (Main) 480x576 25/1 yuv420p 1.3 + mp2 44100 2"},
        // A record's aspect holds against the target's.
        {"rv20_ac3.rm", "svcd-ntsc.mpg", Record([](ffe::TOutputOptions& o) {
             o.Target = 2;
             o.TargetNorm = 2;
             o.AspectRatio = "16:9";
         }),
         "mpeg2video (Main) 480x480 30000/1001 yuv420p 1.8 + mp2 44100 2"},
        {"rv20_ac3.rm", "dvd-pal.mpg", Target(3, 1),
         "mpeg2video (Main) 720x576 25/1 yuv420p 1.3 + ac3 48000 2"},
        {"rv20_15fps.rm", "dvd-ntsc.mpg", Target(3, 2),
         "mpeg2video (Main) 720x480 30000/1001 yuv420p 1.3 + ac3 48000 2"},
        // The same targets as option text.
        {"rv20_ac3.rm", "text-vcd.mpg",
         Record([](ffe::TOutputOptions& o) { o.ExtOptions = "target=pal-vcd"; }),
         "mpeg1video 352x288 25/1 yuv420p 1.3 + mp2 44100 2"},
        {"rv20_ac3.rm", "pal.dv",
         Record([](ffe::TOutputOptions& o) { o.ExtOptions = "target=pal-dv"; }),
         "dvvideo 720x576 25/1 yuv420p 1.3 + pcm_s16le 48000 2"},
        {"rv20_ac3.rm", "ntsc.dv",
         Record([](ffe::TOutputOptions& o) { o.ExtOptions = "target=ntsc-dv"; }),
         "dvvideo 720x480 30000/1001 yuv411p 1.3 + pcm_s16le 48000 2"},
        // A DV50 frame has room for two stereo pairs, and its reader declares both.
        {"rv20_ac3.rm", "ntsc50.dv",
         Record([](ffe::TOutputOptions& o) { o.ExtOptions = "target=ntsc-dv50"; }),
         "dvvideo 720x480 30000/1001 yuv422p 1.3 + pcm_s16le 48000 2 + pcm_s16le 48000 2"},
        // Option text, and a record field over the same setting.
        {"rv20_ac3.rm", "text.m4a", Record([](ffe::TOutputOptions& o) {
             o.VideoDisable = true;
             o.AudioCodec = "aac";
             // Two options in one text, split at the marker between them; the expected "22050 1"
             // shows that both take effect.
             o.ExtOptions = "ar=22050<CRLF>ac=1";
         }),
         "aac 22050 1"},
        {"rv20_ac3.rm", "field.m4a", Record([](ffe::TOutputOptions& o) {
             o.VideoDisable = true;
             o.AudioCodec = "aac";
             o.ExtOptions = "ar=22050<CRLF>ac=1";
             // The field wins over ar=22050 only for its own setting. The text's ac=1 still holds,
             // so the result is 44100 Hz with one channel.
             o.AudioSampleRate = 44100;
         }),
         "aac 44100 1"},
        {"rv20_ac3.rm", "vcodec.mp4", Record([](ffe::TOutputOptions& o) {
             o.AudioDisable = true;
             // The option name is in capitals on purpose: it has to select the codec just as the
             // lower-case name would.
             o.ExtOptions = "VCODEC=mpeg4";
         }),
         "mpeg4 (Simple Profile) 320x240 25/1 yuv420p 1.3"},
        // Joining a task's only input is a plain conversion.
        {"rv20_ac3.rm", "join.mp4", Record([](ffe::TOutputOptions& o) {
             o.VideoCodec = "mpeg4";
             o.AudioCodec = "aac";
             o.Join = true;
         }),
         "mpeg4 (Simple Profile) 320x240 25/1 yuv420p 1.3 + aac 44100 2", tone},
        // The host's hook silences the first channel it is given (below): the
        // level of one channel of two.
        {"rv20_ac3.rm", "hook.mp4", Record([](ffe::TOutputOptions& o) {
             o.VideoDisable = true;
             o.AudioCodec = "aac";
             // Asks for the hook for this task alone. The handler is set on the whole encoder, yet
             // the join and volume rows expect their full level, so it must not touch their sound.
             // Silencing one of two equal channels halves the mean square, and 0.0625 / 1.414 is
             // about 0.044.
             o.AudioHook = true;
         }),
         "aac 44100 2", tone / 1.41421356},
        {"rv20_ac3.rm", "tag.avi", Record([](ffe::TOutputOptions& o) {
             o.VideoCodec = "mpeg4";
             // Visible in the result because the output is an AVI, the one container for which
             // Describe() prints the tag.
             o.VideoTag = "XVID";
             o.AudioDisable = true;
         }),
         "mpeg4 (Simple Profile) XVID 320x240 25/1 yuv420p 1.3"},
        {"rv20_ac3.rm", "preset.mp4", Record([](ffe::TOutputOptions& o) {
             o.VideoCodec = "libx264";
             o.VideoPreset = "libx264-baseline";
             o.AudioDisable = true;
         }),
         "h264 (Constrained Baseline) 320x240 25/1 yuv420p 1.3"},
        // Crops come off the source's size; the display aspect stays the source's.
        {"rv20_ac3.rm", "crop.mp4", Record([](ffe::TOutputOptions& o) {
             o.VideoCodec = "mpeg4";
             o.AudioDisable = true;
             // The four crops leave 320 - 16 - 16 = 288 by 240 - 40 - 40 = 160. With square pixels
             // that would be an aspect of 1.8; the expected 1.3 means that the pixel shape is
             // adjusted to 20:27, as 288 * 20 / 27 / 160 = 1.333.
             o.CropTop = 40;
             o.CropBottom = 40;
             o.CropLeft = 16;
             o.CropRight = 16;
         }),
         "mpeg4 (Simple Profile) 288x160 25/1 yuv420p 1.3"},
        {"rv20_ac3.rm", "volume.m4a", Record([](ffe::TOutputOptions& o) {
             o.VideoDisable = true;
             o.AudioCodec = "aac";
             // 512 doubles the amplitude, so the expected level goes from 0.0625 to 0.125.
             o.AudioVolume = 512;
         }),
         "aac 44100 2", 2 * tone},
    };
    // Zeroes the whole buffer it is handed. The expected level only comes out if that buffer holds
    // a single channel; with both channels in it the output would be silent.
    encoder->OnAudioHook.Set([](ffe::TCustomEncoder&, int, int64_t, uint8_t* samples, int size, int,
                                int,
                                int) { std::memset(samples, 0, static_cast<std::size_t>(size)); });
    for (auto& c : cases)
        add(c.source, c.output, c.options);
    // The checks below use a task's index to find its row. A source that was refused would shift
    // all later indices, so the test ends here in that case.
    ASSERT_EQ(encoder->TaskCount(), static_cast<int>(std::size(cases)));
    encoder->StartTask(4);
    ASSERT_TRUE(waitFinal());
    std::lock_guard l(m);
    for (const auto& t : terminations) {
        // The closing record has index -1 and would reach outside the table.
        if (t.TaskIndex >= 0) {
            EXPECT_TRUE(t.Finished) << cases[t.TaskIndex].output << ": " << t.ExceptionMsg;
        }
    }
    for (const auto& c : cases) {
        const std::string file = dir + "/" + c.output;
        EXPECT_EQ(Describe(file), c.carries) << c.output;
        if (c.level > 0) {
            const auto decoded = avtest::Decode(file);
            // Has to end the test when no sound was decoded, because at() would throw on the
            // missing entry.
            ASSERT_TRUE(decoded.count(AVMEDIA_TYPE_AUDIO)) << c.output;
            // Lossy codecs change the level slightly, so 10 per cent is allowed. The hook row
            // stays distinct: its upper limit of about 0.049 is well below the untouched 0.0625.
            EXPECT_NEAR(decoded.at(AVMEDIA_TYPE_AUDIO).rms, c.level, 0.1 * c.level) << c.output;
        }
    }
}

// Nothing is started in this test: each conflict has to be found while queueing. The messages
// count tasks from 1, so index 0 is "task 1", and they quote the path as the caller wrote it.
TEST_F(EncoderMedia, AnOutputThatWouldDestroyAFileOfTheBatchIsRefused) {
    fs::create_directories(dir + "/sub");
    const std::string source = dir + "/sub/x.rm";
    fs::copy_file(testsupport::Fixture("rv20_ac3.rm"), source);
    // Size and time are kept to show at the end that the refused attempts did not even open the
    // source for writing.
    const auto size = fs::file_size(source);
    const auto written = fs::last_write_time(source);
    ffe::TOutputOptions out;
    out.VideoCodec = "mpeg4";
    out.AudioCodec = "aac";
    ASSERT_EQ(encoder->AddTask(source), 0) << encoder->LastError();
    // A different spelling of the source's path. Comparing the strings would miss it; the paths
    // have to be resolved first.
    EXPECT_FALSE(encoder->SetOutputFile(0, dir + "/sub/../sub/x.rm", &out));
    EXPECT_EQ(encoder->LastError(),
              "Output file '" + dir +
                  "/sub/../sub/x.rm' of task 1 is the input of task 1 (it would be destroyed)");
    // An earlier file of the output's name, which the task would overwrite
    // when it runs.
    std::ofstream(dir + "/out.mp4") << "an earlier output";
    // An existing file is no reason to refuse. Having it on disk also gives the hard link further
    // down something to point to.
    ASSERT_TRUE(encoder->SetOutputFile(0, dir + "/out.mp4", &out)) << encoder->LastError();
    ASSERT_EQ(encoder->AddTask(testsupport::Fixture("rv20_video_only.rm")), 1)
        << encoder->LastError();
    EXPECT_FALSE(encoder->SetOutputFile(1, dir + "/sub/../out.mp4", &out));
    EXPECT_EQ(encoder->LastError(),
              "Output file '" + dir + "/sub/../out.mp4' of task 2 is also the output of task 1");
    // Here the conflict lies between two tasks: the output of the second would overwrite the input
    // of the first.
    EXPECT_FALSE(encoder->SetOutputFile(1, source, &out));
    EXPECT_EQ(encoder->LastError(),
              "Output file '" + source +
                  "' of task 2 is the input of task 1 (it would be destroyed)");
    // The opposite direction, an input that a queued task is going to write. The refused task is
    // named as number 3 but is not added.
    EXPECT_EQ(encoder->AddTask(dir + "/out.mp4"), -1);
    EXPECT_EQ(encoder->LastError(),
              "Input file '" + dir +
                  "/out.mp4' of task 3 is the output of task 1 (it would be overwritten)");
    // The same file under another name.
    fs::create_hard_link(dir + "/out.mp4", dir + "/link.mp4");
    EXPECT_EQ(encoder->AddTask(dir + "/link.mp4"), -1);
    EXPECT_EQ(encoder->LastError(),
              "Input file '" + dir + "/link.mp4' of task 3 is the output of task 1 (it would be overwritten)");
    EXPECT_EQ(encoder->TaskCount(), 2);
    EXPECT_EQ(fs::file_size(source), size);
    EXPECT_EQ(fs::last_write_time(source), written);
}

TEST_F(EncoderMedia, HooksReachTheHostUntilItStopsThem) {
    ffe::TOutputOptions o;
    o.VideoCodec = "mpeg4";
    o.AudioDisable = true;
    o.VideoOutputHook = true;
    o.HookBitDepth = 32;
    add("rv20_video_only.rm", "hooked.mp4", o);
    int calls = 0;
    // The reference to the local counter is good for the whole run, since StartTask(0) below
    // returns only when the run is over.
    encoder->OnVideoOutputHook.Set([&](ffe::TCustomEncoder&, ffe::PHookInfo info) {
        EXPECT_EQ(info->TaskIndex, 0);
        EXPECT_NE(info->Bitmap, nullptr);
        // The flag arrives set on every call, although the line below clears it each time; one
        // call's answer must not carry over to the next.
        EXPECT_TRUE(info->Update);
        info->Update = false;
        // False on the first two calls and true on the third. The source has more pictures than
        // that, so a final count of 3 shows that the request was obeyed.
        info->StopHook = ++calls == 3;
    });
    encoder->StartTask(0);
    // StartTask(0) does the work before it returns, so the records are complete without waiting:
    // one for the task and one for the run.
    ASSERT_EQ(terminations.size(), 2u);
    EXPECT_TRUE(terminations[0].Finished) << terminations[0].ExceptionMsg;
    EXPECT_EQ(calls, 3);
}

TEST_F(EncoderMedia, WorkersRunAtTheEncodersPriority) {
    encoder->ThreadPriority = ffe::TThreadPriority::tpIdle;
    encoder->TriggerEventInMainThread = false; // the progress handler runs on the worker
    // Lies outside the range of nice values, -20 to 19, so the test fails if the handler is never
    // called. Atomic, as a worker writes it and the test thread reads it.
    std::atomic<int> nice{-100};
    // Replaces the fixture's recorder, so progress stays empty in this test; terminations are
    // still collected for waitFinal().
    encoder->OnProgress.Set([&](ffe::TCustomEncoder&, ffe::PProgressInfo) {
        // On Linux the nice value belongs to the thread, and a thread id is accepted here in place
        // of a process id.
        nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    });
    add("rv20_ac3.rm", "idle.rm", CopyOut());
    encoder->StartTask(1);
    ASSERT_TRUE(waitFinal());
    EXPECT_EQ(nice, ffe::NiceValue(ffe::TThreadPriority::tpIdle));
}

TEST_F(EncoderMedia, DurationLimitsTheOutputAndIsReportedInProgress) {
    ffe::TOutputOptions o = CopyOut();
    // Microseconds, so this is one second of a source that lasts about three.
    o.Duration = 1000000;
    add("rv20_ac3.rm", "cut.rm", o);
    encoder->StartTask(0);
    ASSERT_EQ(terminations.size(), 2u);
    EXPECT_TRUE(terminations[0].Finished) << terminations[0].ExceptionMsg;
    // The leading 0 lets stod cope with an empty answer, on which it would throw: "" becomes 0 and
    // fails the check below, while "1.02" becomes "01.02" and keeps its value.
    const double seconds = std::stod("0" + Probe(dir + "/cut.rm", "-show_entries format=duration"));
    // Copied packets cannot be split, so the cut falls near the limit and not exactly on it.
    EXPECT_GT(seconds, 0.8);
    EXPECT_LT(seconds, 1.3);
    ASSERT_FALSE(progress.empty());
    for (const auto& p : progress)
        EXPECT_EQ(p.Duration, 1000000);
}

// The damaged one converts as far as it reads and says so in its record.
TEST_F(EncoderMedia, ParallelTasksFinishAndADamagedOneWarnsAlone) {
    // The order of the add() calls matters: the checks below tell the tasks apart by index, with 0
    // and 1 lasting three seconds and 2, the one without sound, two seconds.
    const ffe::TOutputOptions copy = CopyOut();
    add("rv20_ac3.rm", "a.rm", copy);
    add("测试 视频.rm", "b.rm", copy);
    add("rv20_video_only.rm", "c.rm", copy);
    auto damagedOut = copy;
    const int damaged = encoder->AddTask(testsupport::Fixture("truncated.rm"));
    if (damaged >= 0)
        encoder->SetOutputFile(damaged, dir + "/d.rm", &damagedOut);
    // Allows as many tasks at once as there are in the queue, so the damaged one runs beside the
    // others.
    encoder->StartTask(encoder->TaskCount());
    ASSERT_TRUE(waitFinal());
    std::lock_guard l(m);
    ASSERT_EQ(terminations.size(), static_cast<std::size_t>(encoder->TaskCount() + 1));
    for (const auto& t : terminations) {
        if (t.TaskIndex >= 0 && t.TaskIndex < 3) {
            EXPECT_EQ(t.Outcome(), ffe::TTaskOutcome::toFinished) << t.TaskIndex << ": " << t.ExceptionMsg;
            EXPECT_FALSE(t.Warning) << t.WarningMsg;
            // TimeReached is in microseconds, for example 3000000 for three seconds.
            EXPECT_NEAR(t.TimeReached / 1e6, t.TaskIndex == 2 ? 2.0 : 3.0, 0.1) << t.TaskIndex;
        } else if (t.TaskIndex == damaged) {
            // Finished is true for a damaged source too; only the outcome and the warning text
            // tell it from a clean run.
            EXPECT_EQ(t.Outcome(), ffe::TTaskOutcome::toFinishedWithWarnings) << t.ExceptionMsg;
            EXPECT_TRUE(t.Finished);
            EXPECT_NE(t.WarningMsg.find("truncated.rm: Invalid data found when processing input"),
                      std::string::npos)
                << t.WarningMsg;
            // Some of the source was read, but less than one second of it.
            EXPECT_GT(t.TimeReached, 0);
            EXPECT_LT(t.TimeReached, 1000000);
        }
    }
    for (const char* name : {"a.rm", "b.rm", "c.rm", "d.rm"})
        EXPECT_NE(Probe(dir + "/" + name, "-show_entries format=duration"), "") << name;
}

TEST_F(EncoderMedia, StoppedTasksLeavePlayableOutputs) {
    // Read at the source's pace, so that the stop comes mid-run.
    add("rv20_long.rm", "s1.rm", CopyOut(), "re");
    add("rv20_long.rm", "s2.rm", CopyOut(), "re");
    encoder->StartTask(2);
    ASSERT_TRUE(ffe::MainThread::waitPumping(
        [&] {
            std::lock_guard l(m);
            return progress.size() >= 2;
        },
        10ms, ffe::MainThread::Clock::now() + 30s));
    encoder->StopTask(true);
    ASSERT_TRUE(waitFinal());
    for (int i = 0; i < 2; ++i) {
        // A stopped task is neither finished nor failed, so both flags have to be false.
        EXPECT_FALSE(terminations[i].Finished);
        EXPECT_FALSE(terminations[i].Exception) << terminations[i].ExceptionMsg;
    }
    // Every picture copied before the stop decodes.
    for (const char* name : {"s1.rm", "s2.rm"}) {
        const std::string file = dir + "/" + name;
        // Counts the pictures stored in the file. The decoder has to return the same number, which
        // rules out a broken last picture and a start that cannot be decoded.
        const int packets = runtest::Probe(file).packets[AVMEDIA_TYPE_VIDEO];
        EXPECT_GT(packets, 0) << name;
        const auto decoded = avtest::Decode(file);
        ASSERT_TRUE(decoded.count(AVMEDIA_TYPE_VIDEO)) << name;
        EXPECT_EQ(decoded.at(AVMEDIA_TYPE_VIDEO).frames, packets) << name;
    }
}

TEST_F(EncoderMedia, QueuedTasksCreateNoOutputAndAnEarlyStopLeavesNothingOfThem) {
    // Read at the source's pace, one at a time: the stop comes during the first.
    for (const char* name : {"q1.rm", "q2.rm", "q3.rm"})
        add("rv20_long.rm", name, CopyOut(), "re");
    for (const char* name : {"q1.rm", "q2.rm", "q3.rm"})
        EXPECT_FALSE(fs::exists(dir + "/" + name)) << name << " exists before its task ran";
    encoder->StartTask(1);
    ASSERT_TRUE(ffe::MainThread::waitPumping(
        [&] {
            std::lock_guard l(m);
            return !progress.empty();
        },
        10ms, ffe::MainThread::Clock::now() + 30s));
    // A running task writes to a working file of its own. The queued one must have neither a
    // working file nor anything under its final name.
    EXPECT_EQ(testsupport::WorkingFiles(dir + "/q1.rm").size(), 1u);
    EXPECT_TRUE(testsupport::WorkingFiles(dir + "/q2.rm").empty());
    EXPECT_FALSE(fs::exists(dir + "/q2.rm"));
    encoder->StopTask(true);
    ASSERT_TRUE(waitFinal());
    std::lock_guard l(m);
    // Three tasks and the closing record: tasks that were still queued when the stop came are
    // reported as well.
    ASSERT_EQ(terminations.size(), 4u);
    EXPECT_NE(Probe(dir + "/q1.rm", "-show_entries format=duration"), "");
    for (const char* name : {"q2.rm", "q3.rm"})
        EXPECT_FALSE(fs::exists(dir + "/" + name)) << name << " of a task that never ran";
}

TEST_F(EncoderMedia, AnOutputThatCannotBeWrittenIsRefusedWhenQueued) {
    fs::create_directories(dir + "/locked");
    // Read and search rights without write: the folder can be looked into, but no file can be
    // created in it.
    fs::permissions(dir + "/locked", fs::perms::owner_read | fs::perms::owner_exec);
    // A folder with a valid output extension, so that the format is recognised and the refusal is
    // about the folder.
    fs::create_directories(dir + "/folder.rm");
    struct Case {
        std::string output, error;
    } cases[] = {
        {dir + "/missing/out.rm", dir + "/missing/out.rm: No such file or directory"},
        {dir + "/folder.rm", dir + "/folder.rm: Is a directory"},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    if (geteuid() != 0) // the superuser writes into any folder
        all.push_back({dir + "/locked/out.rm", dir + "/locked/out.rm: Permission denied"});
    ASSERT_EQ(encoder->AddTask(testsupport::Fixture("rv20_ac3.rm")), 0) << encoder->LastError();
    for (const auto& c : all) {
        ffe::TOutputOptions o = CopyOut();
        EXPECT_FALSE(encoder->SetOutputFile(0, c.output, &o)) << c.output;
        EXPECT_EQ(encoder->LastError(), c.error);
    }
    // The task still takes a good output and runs with it.
    ffe::TOutputOptions o = CopyOut();
    // The refusals above must leave task 0 as it was, ready to take an output.
    ASSERT_TRUE(encoder->SetOutputFile(0, dir + "/good.rm", &o)) << encoder->LastError();
    encoder->StartTask(0);
    ASSERT_EQ(terminations.size(), 2u);
    EXPECT_TRUE(terminations[0].Finished) << terminations[0].ExceptionMsg;
    EXPECT_FALSE(fs::exists(dir + "/locked/out.rm"));
    fs::permissions(dir + "/locked", fs::perms::owner_all);
}

TEST_F(EncoderMedia, BadRecordValuesFailWithAClearTextAndHarmNoOtherTask) {
    struct Case {
        const char* what;
        void (*set)(ffe::TOutputOptions&);
        const char* message; // how LastError begins
    } cases[] = {
        {"audio tag", [](ffe::TOutputOptions& o) { o.AudioTag = "abc"; }, "audio tag parameter must be 4 chars"},
        {"frame rate", [](ffe::TOutputOptions& o) { o.FrameRate = "fast"; }, "Incorrect frame rate"},
        {"frame size", [](ffe::TOutputOptions& o) { o.FrameSize = "x"; }, "Incorrect frame size"},
        {"aspect", [](ffe::TOutputOptions& o) { o.AspectRatio = "a:b"; }, "Incorrect aspect ratio specification."},
        {"codec", [](ffe::TOutputOptions& o) { o.VideoCodec = "no-such-codec"; },
         "new_video_stream fail: Unknown encoder 'no-such-codec'"},
        {"preset", [](ffe::TOutputOptions& o) { o.VideoPreset = "no-such-preset"; },
         "Preset \"no-such-preset\" not found"},
        {"timestamp", [](ffe::TOutputOptions& o) { o.Info.Timestamp = 1e300; }, "Invalid timestamp: "},
        {"threads", [](ffe::TOutputOptions& o) { o.ExtOptions = "threads=-1"; }, "'-1' is not a valid thread count"},
        {"pass", [](ffe::TOutputOptions& o) { o.ExtOptions = "pass=3"; }, "pass number can be only 1 or 2"},
        {"number", [](ffe::TOutputOptions& o) { o.ExtOptions = "<CRLF>fs=abc<CRLF>"; },
         "'abc' is not a valid integer value"},
        {"format", [](ffe::TOutputOptions& o) { o.FileFormat = "no-such-format"; },
         "Requested output format 'no-such-format' is not a suitable output format"},
    };
    for (const auto& c : cases) {
        const int index = encoder->AddTask(testsupport::Fixture("rv20_ac3.rm"));
        ASSERT_GE(index, 0) << encoder->LastError();
        // Starts from a record that works and spoils one setting, so the refusal can only come
        // from that setting.
        ffe::TOutputOptions o = CopyOut();
        c.set(o);
        EXPECT_FALSE(encoder->SetOutputFile(index, dir + "/bad.rm", &o)) << c.what;
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix; the remainder of the message may vary.
        EXPECT_EQ(encoder->LastError().rfind(c.message, 0), 0u) << c.what << ": " << encoder->LastError();
        // Takes the refused task out again. The queue is empty after the loop, which is why
        // good.rm gets index 0 further down.
        encoder->RemoveTask(index);
    }
    // The opener's own texts, with the names as given.
    EXPECT_EQ(encoder->AddTask(dir + "/missing.rm"), -1);
    EXPECT_EQ(encoder->LastError(), dir + "/missing.rm: No such file or directory");
    EXPECT_EQ(encoder->TaskCount(), 0);
    add("rv20_ac3.rm", "good.rm", CopyOut());
    // No record is passed and the extension names no format, so there is nothing to choose one
    // from. The task has its good output by then and still has to finish.
    EXPECT_FALSE(encoder->SetOutputFile(0, dir + "/bad.zzz"));
    EXPECT_EQ(encoder->LastError(), "Unable to find a suitable output format for '" + dir + "/bad.zzz'");
    encoder->StartTask(1);
    ASSERT_TRUE(waitFinal());
    EXPECT_TRUE(terminations[0].Finished) << terminations[0].ExceptionMsg;
    EXPECT_FALSE(fs::exists(dir + "/bad.rm"));
}

TEST_F(EncoderMedia, DestroyedWhileTasksRunOrPause) {
    // The first round destroys the encoder while tasks run, the second while they are paused. A
    // paused task must not keep the destructor waiting.
    for (int paused = 0; paused < 2; ++paused) {
        for (const char* name : {"d1.rm", "d2.rm", "d3.rm"})
            add("rv20_long.rm", name, CopyOut(), "re");
        // Two tasks run at a time, so d3.rm is still queued when the encoder goes, and only the
        // first two outputs are checked.
        encoder->StartTask(2);
        ASSERT_TRUE(ffe::MainThread::waitPumping(
            [&] {
                std::lock_guard l(m);
                return !progress.empty();
            },
            10ms, ffe::MainThread::Clock::now() + 30s));
        if (paused)
            encoder->PauseTask();
        renew();
        // Only after renew(), as the old encoder may report until it is gone. Reports left over
        // would end the next round's wait before its tasks had started. No lock is needed, because
        // the new encoder has no tasks yet.
        progress.clear();
        for (const char* name : {"d1.rm", "d2.rm"})
            EXPECT_NE(Probe(dir + "/" + name, "-show_entries format=duration"), "") << name;
    }
}

} // namespace
