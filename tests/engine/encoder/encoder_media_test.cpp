// The encoder over real transcoding tasks, on generated fixtures; outputs are
// checked with ffprobe.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "encoder/FFEncode.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string Probe(const std::string& file, const std::string& args) {
    const std::string cmd = "ffprobe -v error " + args + " -of csv=p=0 '" + file + "' 2>/dev/null";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ','))
        out.pop_back();
    return out;
}

std::string OutDir() {
    const auto dir = fs::temp_directory_path() / ("rmconv_encoder_media_" + std::to_string(getpid()));
    fs::create_directories(dir);
    return dir.string();
}

class EncoderMedia : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::LoadEngine();
        renew();
    }
    // A fresh encoder with the recording handlers; the old one goes, tasks and all.
    void renew() {
        encoder = std::make_unique<ffe::TFFEncoder>();
        encoder->OnTerminate.Set([this](ffe::TCustomEncoder&, const ffe::TTerminateInfo& info) {
            std::lock_guard l(m);
            terminations.push_back(info);
        });
        encoder->OnProgress.Set([this](ffe::TCustomEncoder&, ffe::PProgressInfo info) {
            std::lock_guard l(m);
            progress.push_back(*info);
        });
    }
    void TearDown() override {
        encoder.reset();
        fs::remove_all(dir);
    }

    int add(const std::string& input, const std::string& output, ffe::TOutputOptions out,
            const std::string& inputText = "") {
        ffe::TInputOptions in;
        in.ExtOptions = inputText;
        const int index = encoder->AddTask(testsupport::Fixture(input), &in);
        EXPECT_GE(index, 0) << encoder->LastError();
        if (index >= 0) {
            EXPECT_TRUE(encoder->SetOutputFile(index, dir + "/" + output, &out)) << encoder->LastError();
        }
        return index;
    }
    bool waitFinal() {
        return ffe::MainThread::waitPumping(
            [&] {
                std::lock_guard l(m);
                return !terminations.empty() && terminations.back().TaskIndex == -1;
            },
            10ms, ffe::MainThread::Clock::now() + 60s);
    }

    std::string dir = OutDir();
    std::unique_ptr<ffe::TFFEncoder> encoder;
    std::mutex m;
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

ffe::TOutputOptions AudioOut(const std::string& text, int sampleRate = -1) {
    ffe::TOutputOptions o;
    o.VideoDisable = true;
    o.AudioCodec = "aac";
    o.ExtOptions = text;
    o.AudioSampleRate = sampleRate;
    return o;
}

ffe::TOutputOptions MainStreamCodec(const std::string& text) {
    ffe::TOutputOptions o;
    o.AudioDisable = true;
    o.ExtOptions = text;
    return o;
}

TEST_F(EncoderMedia, OptionTextAndRecordFieldsShapeTheOutput) {
    struct Case {
        const char* output;
        ffe::TOutputOptions options;
        const char* streams; // sample rate and channels of the audio, or the video codec
    } cases[] = {
        {"text.m4a", AudioOut("ar=22050<CRLF>ac=1"), "22050,1"},
        {"field.m4a", AudioOut("ar=22050<CRLF>ac=1", 44100), "44100,1"},
        {"vcodec.mp4", MainStreamCodec("VCODEC=mpeg4"), "mpeg4"},
    };
    for (auto& c : cases)
        add("rv20_ac3.rm", c.output, c.options);
    encoder->StartTask(0);
    ASSERT_EQ(terminations.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_TRUE(terminations[i].Finished) << terminations[i].ExceptionMsg;
        const bool audio = cases[i].options.VideoDisable;
        EXPECT_EQ(Probe(dir + "/" + cases[i].output, audio ? "-select_streams a:0 -show_entries stream=sample_rate,channels"
                                                           : "-select_streams v:0 -show_entries stream=codec_name"),
                  cases[i].streams)
            << cases[i].output;
    }
}


TEST_F(EncoderMedia, HooksReachTheHostUntilItStopsThem) {
    ffe::TOutputOptions o;
    o.VideoCodec = "mpeg4";
    o.AudioDisable = true;
    o.VideoOutputHook = true;
    o.HookBitDepth = 32;
    add("rv20_video_only.rm", "hooked.mp4", o);
    int calls = 0;
    encoder->OnVideoOutputHook.Set([&](ffe::TCustomEncoder&, ffe::PHookInfo info) {
        EXPECT_EQ(info->TaskIndex, 0);
        EXPECT_NE(info->Bitmap, nullptr);
        EXPECT_TRUE(info->Update);
        info->Update = false;
        info->StopHook = ++calls == 3;
    });
    encoder->StartTask(0);
    ASSERT_EQ(terminations.size(), 2u);
    EXPECT_TRUE(terminations[0].Finished) << terminations[0].ExceptionMsg;
    EXPECT_EQ(calls, 3);
}

TEST_F(EncoderMedia, WorkersRunAtTheEncodersPriority) {
    encoder->ThreadPriority = ffe::TThreadPriority::tpIdle;
    encoder->TriggerEventInMainThread = false; // the progress handler runs on the worker
    std::atomic<int> nice{-100};
    encoder->OnProgress.Set([&](ffe::TCustomEncoder&, ffe::PProgressInfo) {
        nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    });
    add("rv20_ac3.rm", "idle.rm", CopyOut());
    encoder->StartTask(1);
    ASSERT_TRUE(waitFinal());
    EXPECT_EQ(nice, ffe::NiceValue(ffe::TThreadPriority::tpIdle));
}

TEST_F(EncoderMedia, DurationLimitsTheOutputAndIsReportedInProgress) {
    ffe::TOutputOptions o = CopyOut();
    o.Duration = 1000000;
    add("rv20_ac3.rm", "cut.rm", o);
    encoder->StartTask(0);
    ASSERT_EQ(terminations.size(), 2u);
    EXPECT_TRUE(terminations[0].Finished) << terminations[0].ExceptionMsg;
    const double seconds = std::stod("0" + Probe(dir + "/cut.rm", "-show_entries format=duration"));
    EXPECT_GT(seconds, 0.8);
    EXPECT_LT(seconds, 1.3);
    ASSERT_FALSE(progress.empty());
    for (const auto& p : progress)
        EXPECT_EQ(p.Duration, 1000000);
}

// The damaged one converts as far as it reads and says so in its record.
TEST_F(EncoderMedia, ParallelTasksFinishAndADamagedOneWarnsAlone) {
    const ffe::TOutputOptions copy = CopyOut();
    add("rv20_ac3.rm", "a.rm", copy);
    add("测试 视频.rm", "b.rm", copy);
    add("rv20_video_only.rm", "c.rm", copy);
    auto damagedOut = copy;
    const int damaged = encoder->AddTask(testsupport::Fixture("truncated.rm"));
    if (damaged >= 0)
        encoder->SetOutputFile(damaged, dir + "/d.rm", &damagedOut);
    encoder->StartTask(encoder->TaskCount());
    ASSERT_TRUE(waitFinal());
    std::lock_guard l(m);
    ASSERT_EQ(terminations.size(), static_cast<std::size_t>(encoder->TaskCount() + 1));
    for (const auto& t : terminations) {
        if (t.TaskIndex >= 0 && t.TaskIndex < 3) {
            EXPECT_EQ(t.Outcome(), ffe::TTaskOutcome::toFinished) << t.TaskIndex << ": " << t.ExceptionMsg;
            EXPECT_FALSE(t.Warning) << t.WarningMsg;
            EXPECT_NEAR(t.TimeReached / 1e6, t.TaskIndex == 2 ? 2.0 : 3.0, 0.1) << t.TaskIndex;
        } else if (t.TaskIndex == damaged) {
            EXPECT_EQ(t.Outcome(), ffe::TTaskOutcome::toFinishedWithWarnings) << t.ExceptionMsg;
            EXPECT_TRUE(t.Finished);
            EXPECT_NE(t.WarningMsg.find("truncated.rm: Invalid data found when processing input"),
                      std::string::npos)
                << t.WarningMsg;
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
        EXPECT_FALSE(terminations[i].Finished);
        EXPECT_FALSE(terminations[i].Exception) << terminations[i].ExceptionMsg;
    }
    for (const char* name : {"s1.rm", "s2.rm"})
        EXPECT_NE(Probe(dir + "/" + name, "-show_entries format=duration"), "") << name;
}

TEST_F(EncoderMedia, BadRecordValuesFailWithAClearTextAndHarmNoOtherTask) {
    struct Case {
        const char* what;
        void (*set)(ffe::TOutputOptions&);
    } cases[] = {
        {"audio tag", [](ffe::TOutputOptions& o) { o.AudioTag = "abc"; }},
        {"frame rate", [](ffe::TOutputOptions& o) { o.FrameRate = "fast"; }},
        {"frame size", [](ffe::TOutputOptions& o) { o.FrameSize = "x"; }},
        {"aspect", [](ffe::TOutputOptions& o) { o.AspectRatio = "a:b"; }},
        {"codec", [](ffe::TOutputOptions& o) { o.VideoCodec = "no-such-codec"; }},
        {"preset", [](ffe::TOutputOptions& o) { o.VideoPreset = "no-such-preset"; }},
        {"timestamp", [](ffe::TOutputOptions& o) { o.Info.Timestamp = 1e300; }},
        {"threads", [](ffe::TOutputOptions& o) { o.ExtOptions = "threads=2"; }},
        {"pass", [](ffe::TOutputOptions& o) { o.ExtOptions = "pass=3"; }},
        {"number", [](ffe::TOutputOptions& o) { o.ExtOptions = "<CRLF>fs=abc<CRLF>"; }},
    };
    for (const auto& c : cases) {
        const int index = encoder->AddTask(testsupport::Fixture("rv20_ac3.rm"));
        ASSERT_GE(index, 0) << encoder->LastError();
        ffe::TOutputOptions o = CopyOut();
        c.set(o);
        EXPECT_FALSE(encoder->SetOutputFile(index, dir + "/bad.rm", &o)) << c.what;
        EXPECT_FALSE(encoder->LastError().empty()) << c.what;
        encoder->RemoveTask(index);
    }
    add("rv20_ac3.rm", "good.rm", CopyOut());
    encoder->StartTask(1);
    ASSERT_TRUE(waitFinal());
    EXPECT_TRUE(terminations[0].Finished) << terminations[0].ExceptionMsg;
    EXPECT_FALSE(fs::exists(dir + "/bad.rm"));
}

TEST_F(EncoderMedia, DestroyedWhileTasksRunOrPause) {
    for (int paused = 0; paused < 2; ++paused) {
        for (const char* name : {"d1.rm", "d2.rm", "d3.rm"})
            add("rv20_long.rm", name, CopyOut(), "re");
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
        progress.clear();
        for (const char* name : {"d1.rm", "d2.rm"})
            EXPECT_NE(Probe(dir + "/" + name, "-show_entries format=duration"), "") << name;
    }
}

} // namespace
