// The inspector: opening, the stream summary, the information text, and
// decoding pictures into bitmaps.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "TestSupport.h"
#include "inspector/FFDecode.h"
#include "support/FFmpegException.h"

using namespace ffe;
using testsupport::Fixture;
using testsupport::ExtraMedia;
using testsupport::Media;

namespace {

// The suite hook runs once, before the first test. The engine has to be loaded there because the
// tests below call straight into lavf and lavu.
class Inspector : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { testsupport::LoadEngine(); }
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Text after the last line break is dropped, so "a\r\nb\r\n" gives {"a", "b"} with no empty entry
// at the end. That is why l.back() in the tests below is the last real line of the information
// text.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0, end;
    while ((end = text.find("\r\n", start)) != std::string::npos) {
        out.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

// Binary mode keeps the bytes as they are on disk; a file that cannot be opened gives an empty
// string.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The process id keeps test runs going on at the same time apart. Tests within one process share
// the folder, and those that use it delete it whole at their end.
std::filesystem::path scratchDir() {
    auto dir =
        std::filesystem::temp_directory_path() / ("rmconv_inspector_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

// A format context made by hand, for the text rules no small file shows.
struct BuiltContext {
    AVFormatContext* ic = nullptr;
    BuiltContext() { ic = lavf.avformat_alloc_context(); }
    // Frees the streams, programs, metadata and url along with the context, so whatever a test
    // hangs on ic must come from FFmpeg's own allocators.
    ~BuiltContext() { lavf.avformat_free_context(ic); }
    // The returned stream belongs to ic and must not be freed by the caller. Its duration starts
    // out unset, and a test that needs one fills it in afterwards.
    AVStream* addVideo(AVRational rate, AVRational timeBase) {
        AVStream* st = lavf.avformat_new_stream(ic, nullptr);
        st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        st->codecpar->codec_id = AV_CODEC_ID_RV20;
        st->codecpar->width = 320;
        st->codecpar->height = 240;
        st->time_base = timeBase;
        st->avg_frame_rate = rate;
        return st;
    }
};

} // namespace

TEST_F(Inspector, DescribesTheRealMediaFixture) {
    TFFDecoder d;
    ASSERT_TRUE(d.OpenFile(Fixture("rv20_ac3.rm"))) << d.LastError();
    const std::string text = d.GetFileInfoText();
    ASSERT_GE(text.size(), 2u);
    // The last line ends with a line break too. lines() would otherwise lose it, and the checks on
    // l.back() would look at the wrong line.
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    const auto l = lines(text);
    ASSERT_GE(l.size(), 9u);
    EXPECT_EQ(l[0], "File Name: " + Fixture("rv20_ac3.rm"));
    EXPECT_EQ(l[1], "Format Name: rm");
    EXPECT_EQ(l[2], "Format Long Name: RealMedia");
    EXPECT_EQ(l[4], "Duration: 00:00:03.030");
    EXPECT_EQ(l[5], "StartTime: 0.000000");
    EXPECT_TRUE(contains(l[6], "Bit Rate: ") && contains(l[6], " kb/s"));
    const std::string& video = l[l.size() - 2];
    // rfind with position 0 can only match at the start, so comparing the result with 0 is a
    // prefix test. It leaves the rest of the line, such as the bit rate, open.
    EXPECT_EQ(
        video.rfind("Stream #0, 1/1000: Video: rv20 (RV20 / 0x30325652), yuv420p, 320x240", 0), 0u)
        << video;
    EXPECT_TRUE(
        contains(video, ", 25 fps, 25 tbr, 1k tbn, StartTime: 0.000000, Duration: 00:00:03.000"))
        << video;
    EXPECT_FALSE(contains(video, "tbc"));
    EXPECT_EQ(l.back().rfind("Stream #1, 1/1000: Audio: ac3", 0), 0u) << l.back();

    EXPECT_EQ(d.FileSize, static_cast<int64_t>(std::filesystem::file_size(Fixture("rv20_ac3.rm"))));
    EXPECT_EQ(d.StreamCount, 2);
    EXPECT_EQ(d.FirstVideoStream, 0);
    EXPECT_EQ(d.FirstAudioStream, 1);
    // -1 stands for a kind of stream the file does not have, since 0 is a valid index.
    EXPECT_EQ(d.FirstSubtitleStream, -1);
    EXPECT_EQ(d.FirstVideoWidth, 320);
    EXPECT_EQ(d.FirstVideoHeight, 240);
    TFileStreamInfo info;
    d.GetFileStreamInfo(info);
    // In microseconds: 3030000 is the 00:00:03.030 of the text above. The video stream itself is a
    // little shorter, at 3.000 seconds.
    EXPECT_EQ(info.Duration, 3030000);
    EXPECT_EQ(info.StartTime, 0);
    EXPECT_GT(info.BitRate, 0);
}

TEST_F(Inspector, AudioOnlySummaryAndText) {
    // A header-only RealAudio file probes as one audio stream.
    for (const auto& file : {Fixture("ac3_audio_only.rm"), Media("Real.ra")}) {
        TFFDecoder d;
        ASSERT_TRUE(d.OpenFile(file)) << d.LastError();
        const TStreamSummary s = d.Summary();
        EXPECT_EQ(s.StreamCount, 1) << file;
        EXPECT_EQ(s.AudioStreamCount, 1);
        EXPECT_EQ(s.FirstAudioStream, 0);
        EXPECT_EQ(s.VideoStreamCount, 0);
        EXPECT_EQ(s.FirstVideoStream, -1);
        EXPECT_EQ(s.FirstVideoWidth, -1);
        const auto l = lines(d.GetFileInfoText());
        EXPECT_EQ(l[1], "Format Name: rm");
        EXPECT_EQ(l.back().rfind("Stream #0", 0), 0u);
        EXPECT_FALSE(contains(l.back(), "fps") || contains(l.back(), "tbn"));
        // Opening succeeds without a video stream; only the request for a picture fails, and it
        // says why.
        EXPECT_FALSE(d.DecodeNextFrame(-1));
        EXPECT_EQ(d.LastError(), "no video stream.");
    }
}

TEST_F(Inspector, RatesDurationsAndMetadataOfABuiltContext) {
    BuiltContext b;
    ASSERT_NE(b.ic, nullptr);
    AVStream* ntsc = b.addVideo({30000, 1001}, {1, 90000});
    // 3723 s is 1 h 2 min 3 s, and 41103 / 90000 adds 0.4567 s. The text must show .456, so the
    // milliseconds are cut off, not rounded to .457.
    ntsc->duration = 90000LL * 3723 + 41103; // 1 h 2 min 3.4567 s
    lavu.av_dict_set(&ntsc->metadata, "language", "eng", 0);
    AVStream* pal = b.addVideo({25, 1}, {1, 1000});
    lavu.av_dict_set(&pal->metadata, "language", "chi", 0);
    lavu.av_dict_set(&pal->metadata, "TIT2", "Title Two", 0);
    // A 320x240 picture is 4:3; with pixels of 4:3 the display ratio becomes 4/3 * 4/3 = 16:9, as
    // expected in the second stream's line.
    pal->sample_aspect_ratio = {4, 3};
    // The same 3723.4567 s as the first stream, but in the microseconds a format context counts
    // in.
    b.ic->duration = 3723456700;
    b.ic->start_time = AV_NOPTS_VALUE;
    lavu.av_dict_set(&b.ic->metadata, "TPE1", "Someone", 0);
    // Long enough to overflow a line buffer of a common size such as 1024 or 2048; the comment has
    // to come out uncut.
    const std::string longComment(3000, 'c');
    lavu.av_dict_set(&b.ic->metadata, "comment", longComment.c_str(), 0);
    lavu.av_dict_set(&b.ic->metadata, "creation_time", "2020-01-02T03:04:05.000000Z", 0);
    lavu.av_dict_set(&b.ic->metadata, "date", "2019-05-06", 0);
    // Number and total in one tag: only the part before the slash becomes info.Track.
    lavu.av_dict_set(&b.ic->metadata, "track", "7/12", 0);
    // No I/O: the size comes from the disk.
    b.ic->url = lavu.av_strdup(Fixture("rv20_ac3.rm").c_str());

    TFFDecoder d;
    d.AttachContext(b.ic);
    EXPECT_EQ(d.FileSize, static_cast<int64_t>(std::filesystem::file_size(Fixture("rv20_ac3.rm"))));
    const auto l = lines(d.GetFileInfoText());
    // Gives the first line with this start. If there is none, the returned marker shows up in the
    // failed comparison and names the missing line.
    auto line = [&](const std::string& start) {
        for (const auto& x : l)
            if (x.rfind(start, 0) == 0)
                return x;
        return std::string("<no line starting with ") + start + ">";
    };
    EXPECT_EQ(line("Duration"), "Duration: 01:02:03.456");
    EXPECT_EQ(line("Bit Rate"), "Bit Rate: N/A");
    // The prefix stops before the last digit of the day, so both 1 and 2 January pass; 03:04 UTC
    // is still the day before in some time zones.
    EXPECT_EQ(line("Time Stamp").rfind("Time Stamp: 2020-01-0", 0), 0u);
    EXPECT_EQ(line("Metadata:"), "Metadata:");
    // The tag TPE1 is shown under its common name, with keys padded to 16 columns. The two leading
    // spaces in the search tell an entry from a heading.
    EXPECT_EQ(line("  artist"), "  artist          : Someone");
    EXPECT_EQ(line("  comment"), "  comment         : " + longComment);

    const std::string first = line("Stream #0");
    EXPECT_TRUE(contains(first, "Stream #0(eng), 1/90000: Video: rv20")) << first;
    // 30000 / 1001 is 29.97 to two decimals, and a time base of 1/90000 is written as 90k tbn.
    EXPECT_TRUE(contains(first, ", 29.97 fps, 90k tbn, Duration: 01:02:03.456")) << first;
    const std::string second = line("Stream #1");
    EXPECT_TRUE(contains(second, ", PAR 4:3 DAR 16:9, 25 fps, 1k tbn")) << second;
    // The language alone makes no block; with a title it does, without the language.
    ASSERT_EQ(std::count(l.begin(), l.end(), "  Metadata:"), 1);
    // The indented heading belongs to a stream, while the file's own "Metadata:" has no indent.
    // The count asserted just before guarantees that the search succeeds, so block - 1 can be
    // read.
    const auto block = std::find(l.begin(), l.end(), "  Metadata:");
    // The block follows the second stream, the one with a title, and the title is its only entry
    // and the last line of the whole text.
    EXPECT_EQ(*(block - 1), second);
    ASSERT_NE(block + 1, l.end());
    EXPECT_EQ(*(block + 1), "    title           : Title Two");
    EXPECT_EQ(block + 2, l.end());

    TFileStreamInfo info;
    d.GetFileStreamInfo(info);
    // 2020-01-02 03:04:05 UTC in seconds since 1970. The year below comes from the date tag
    // instead, which is why it is 2019.
    EXPECT_EQ(info.Timestamp, 1577934245);
    EXPECT_EQ(info.Year, 2019);
    EXPECT_EQ(info.Track, 7);
    // The unset start time AV_NOPTS_VALUE is reported as -1, not passed on as a huge negative
    // number.
    EXPECT_EQ(info.StartTime, -1);
    // Detaches before b goes out of scope and frees the context that d only borrows.
    d.AttachContext(nullptr);
}

TEST_F(Inspector, ProgramsListTheirStreamsFirst) {
    BuiltContext b;
    b.addVideo({25, 1}, {1, 1000});
    b.addVideo({25, 1}, {1, 1000});
    AVProgram* program = lavf.av_new_program(b.ic, 7);
    ASSERT_NE(program, nullptr);
    lavu.av_dict_set(&program->metadata, "provider_name", "Station", 0);
    // Must come from av_malloc, because avformat_free_context releases this array together with
    // the program.
    program->stream_index = static_cast<unsigned*>(lavu.av_malloc(sizeof(unsigned)));
    program->stream_index[0] = 1;
    program->nb_stream_indexes = 1;

    TFFDecoder d;
    d.AttachContext(b.ic);
    EXPECT_EQ(d.ProgramCount, 1);
    auto l = lines(d.GetFileInfoText());
    // Only the provider is set, so the part after the @ falls back to N/A.
    const auto at = std::find(l.begin(), l.end(), "Program 7 Station@N/A");
    ASSERT_NE(at, l.end());
    // Five entries from the program's heading on, so that at[1] to at[4] exist.
    ASSERT_GE(l.end() - at, 5);
    EXPECT_EQ(at[1], "  Metadata:");
    EXPECT_EQ(at[2], "    provider_name   : Station");
    // Stream 1 belongs to the program and is listed under it. Stream 0 belongs to none and
    // follows, although its index is lower.
    EXPECT_EQ(at[3].rfind("Stream #1, ", 0), 0u) << at[3];
    EXPECT_EQ(at[4].rfind("Stream #0, ", 0), 0u) << at[4];
    d.AttachContext(nullptr);
}

TEST_F(Inspector, AttachedContextsAreDescribedButNeverDecodedOrClosed) {
    TFFDecoder owner;
    ASSERT_TRUE(owner.OpenFile(Fixture("rv20_ac3.rm")));
    TFFDecoder d;
    d.AttachContext(owner.FormatContext());
    EXPECT_FALSE(d.OwnsContext());
    const std::string text = d.GetFileInfoText();
    // Attaching the context that is already attached changes neither the text nor the summary.
    d.AttachContext(owner.FormatContext());
    EXPECT_EQ(d.FormatContext(), owner.FormatContext());
    EXPECT_EQ(d.GetFileInfoText(), text);
    EXPECT_EQ(d.StreamCount, 2);

    // Written out instead of using EXPECT_THROW so that the message can be checked too. Unlike the
    // other decode failures here, this one raises rather than returning false, and it still
    // records the same text as the last error.
    try {
        d.DecodeNextFrame(-1);
        FAIL() << "decoding an attached context must raise";
    } catch (const FFmpegException& e) {
        EXPECT_STREQ(e.what(), "file cannot be seeked, handle is readonly.");
    }
    EXPECT_EQ(d.LastError(), "file cannot be seeked, handle is readonly.");

    d.AttachContext(nullptr);
    EXPECT_EQ(d.FormatContext(), nullptr);
    EXPECT_EQ(d.StreamCount, -1);
    // The owner's context is still whole.
    EXPECT_TRUE(owner.DecodeNextFrame(-1)) << owner.LastError();
}

// The player's read thread attaches its inspector, reads on, detaches and
// closes, while the main thread asks for the text and the summary: a detach
// never lands in the middle of a describe call.
TEST_F(Inspector, DescribingWhileAnotherThreadReadsAndCloses) {
    TFFDecoder owner;
    ASSERT_TRUE(owner.OpenFile(Fixture("rv20_ac3.rm")));
    TFFDecoder shown;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        // The order matters: attach, read to the end, detach, and only then close. Closing first
        // would leave shown with a context that is already freed.
        shown.AttachContext(owner.FormatContext());
        while (owner.DecodeNextFrame(-1)) {
        }
        shown.AttachContext(nullptr);
        owner.CloseFile();
        // Set last, so the main thread keeps asking during the detach and the close as well.
        done = true;
    });
    std::string text;
    while (!done) {
        const std::string t = shown.GetFileInfoText();
        if (!t.empty())
            text = t;
        // The count is 2 while attached and -1 before and after. Only EXPECT is used until join(),
        // since an ASSERT would return with the thread still running, and destroying a joinable
        // std::thread ends the process.
        EXPECT_LE(shown.Summary().StreamCount, 2);
    }
    reader.join();
    // The reader may finish before the main thread has seen the context even once, so an empty
    // text is allowed. Any text that was seen must have its format line.
    EXPECT_TRUE(text.empty() || contains(text, "\r\nFormat Name: rm\r\n"));
    EXPECT_EQ(shown.Summary().StreamCount, -1);
}

TEST_F(Inspector, NothingOpenGivesNotLoaded) {
    TFFDecoder d;
    TFileStreamInfo info;
    // Leftover text from an earlier file: the call must reset the structure even though it fails.
    info.Title = "stale";
    d.GetFileStreamInfo(info);
    for (int64_t v : {info.StartTime, info.Duration, info.Timestamp})
        EXPECT_EQ(v, -1);
    for (int v : {info.BitRate, info.Year, info.Track})
        EXPECT_EQ(v, -1);
    EXPECT_TRUE(info.Title.empty());
    EXPECT_EQ(d.LastError(), "file not loaded.");
    EXPECT_EQ(d.GetFileInfoText(), "");
    EXPECT_EQ(d.GetFileName(), "");
    EXPECT_FALSE(d.DecodeNextFrame(-1));
    EXPECT_EQ(d.LastError(), "file not loaded.");
    EXPECT_EQ(d.FileSize, -1);
    EXPECT_EQ(d.StreamCount, -1);
}

// A failed open after a good one leaves the inspector closed.
static void expectOpenFails(const std::string& file, const std::string& formatName, const std::string& error) {
    TFFDecoder d;
    // Opens a good file first, so that a failed open has a context and a summary to clear. An
    // ASSERT failing here ends only this helper, and the caller goes on with its next case.
    ASSERT_TRUE(d.OpenFile(Fixture("rv20_ac3.rm")));
    EXPECT_FALSE(d.OpenFile(file, formatName)) << file;
    EXPECT_TRUE(contains(d.LastError(), error)) << d.LastError();
    EXPECT_EQ(d.FormatContext(), nullptr);
    EXPECT_EQ(d.StreamCount, -1);
}

TEST_F(Inspector, OpenFailuresLeaveTheInspectorClosed) {
    // File, forced format name and a part of the expected message. For garbage.rm and empty.rm
    // only the file name and the colon are fixed, so the reason after them may vary. The last case
    // forces an unknown format on a file that opens without one.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {Fixture("missing.rm"), "", ": No such file or directory"},
        {Fixture("garbage.rm"), "", "garbage.rm: "},
        {Fixture("empty.rm"), "", "empty.rm: "},
        {Media("Real.rm"), "", "Real.rm: Invalid data found when processing input"},
        {Fixture("rv20_ac3.rm"), "nosuchformat", "Unknown input format: nosuchformat"},
    };
    for (const auto& [file, formatName, error] : cases)
        expectOpenFails(file, formatName, error);
}

TEST_F(Inspector, ARealMediaHdFileDoesNotOpen) {
    SKIP_WITHOUT_EXTRA_MEDIA();
    expectOpenFails(ExtraMedia("DSC_0009.rmhd"), "", "DSC_0009.rmhd: Invalid data found when processing input");
}

TEST_F(Inspector, StreamSelectionErrors) {
    TFFDecoder d;
    ASSERT_TRUE(d.OpenFile(Fixture("rv20_ac3.rm")));
    const std::pair<int, std::string> cases[] = {
        {2, "stream index #2 is invalid."},
        {1, "stream #1 is not video stream."},
    };
    // Index 2 is one past the end, and index 1 exists but is the audio stream. The two give
    // different messages, and decoding with the same index is refused as well.
    for (const auto& [index, error] : cases) {
        EXPECT_EQ(d.SelectVideoStream(index), -1);
        EXPECT_EQ(d.LastError(), error);
        EXPECT_FALSE(d.DecodeNextFrame(index));
    }
    // -1 leaves the choice to the inspector, and the failed selections before it do not get in the
    // way: stream 0 is found.
    EXPECT_EQ(d.SelectVideoStream(-1), 0);
}

TEST_F(Inspector, DecodesEveryPictureThenStaysAtTheEnd) {
    // (fixture, pictures, first time): B-frames make the decoder hold the last
    // pictures back. AVI stores decode times only: the first picture leaves
    // the decoder with the second packet, the drained last one has no time.
    const std::tuple<std::string, int, int64_t> cases[] = {{"mpeg4_bframes.avi", 10, 40000},
                                                           {"rv20_video_only.rm", 50, 0}};
    for (const auto& [name, pictures, firstPts] : cases) {
        TFFDecoder d;
        ASSERT_TRUE(d.OpenFile(Fixture(name)));
        std::vector<int64_t> times;
        // A false result means either the end or an error, so the picture count and the last error
        // are checked afterwards to tell the two apart.
        while (d.DecodeNextFrame(-1))
            times.push_back(d.PicturePTS());
        ASSERT_EQ(static_cast<int>(times.size()), pictures) << name;
        EXPECT_EQ(times.front(), firstPts) << name;
        EXPECT_EQ(d.LastError(), "stream eof reached.");
        EXPECT_TRUE(d.EndOfStream());
        // Clears the message, so that the same text after the next call proves it was reported
        // again and is not left over.
        d.SetLastError(AV_LOG_INFO, "");
        EXPECT_FALSE(d.DecodeNextFrame(-1));
        EXPECT_EQ(d.LastError(), "stream eof reached.");
        // The last picture is still there to copy.
        Bitmap bmp;
        EXPECT_TRUE(d.CopyToBitmap(bmp));
        // Reopening starts again from the first picture.
        ASSERT_TRUE(d.OpenFile(Fixture(name)));
        EXPECT_TRUE(d.DecodeNextFrame(-1)) << d.LastError();
    }
}

static void expectFirstPictureAsBitmap(const std::string& file, int w, int h) {
    TFFDecoder d;
    ASSERT_TRUE(d.OpenFile(file)) << d.LastError();
    Bitmap bmp;
    // An open file has no picture until the first decode, so copying must fail with a message of
    // its own.
    EXPECT_FALSE(d.CopyToBitmap(bmp));
    EXPECT_EQ(d.LastError(), "picture not ready, please decode first");
    ASSERT_TRUE(d.DecodeNextFrame(-1)) << file << ": " << d.LastError();
    EXPECT_EQ(d.PictureWidth(), w);
    EXPECT_EQ(d.PictureHeight(), h);
    ASSERT_TRUE(d.CopyToBitmap(bmp)) << d.LastError();
    EXPECT_EQ(bmp.width(), w);
    EXPECT_EQ(bmp.height(), h);
    EXPECT_EQ(bmp.format(), BitmapFormat::Bgr24);
    std::vector<uint32_t> colours;
    // Samples about eight points along the middle row: a width of 320 gives steps of 40 and 8
    // points, a width of 63 gives steps of 7 and 9 points. The width must be at least 8, or the
    // step would be 0 and the loop would not end.
    for (int x = 0; x < w; x += w / 8)
        colours.push_back(bmp.pixel(x, h / 2));
    // std::unique only drops equal neighbours, hence the sort. More than one colour left means the
    // picture is not a single flat area, as an empty bitmap would be.
    std::sort(colours.begin(), colours.end());
    EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 1) << file;
}

TEST_F(Inspector, FirstPictureBecomesABitmap) {
    // The 63x47 file covers odd sizes, where a width rounded to an even number or a wrong row
    // length would show.
    const std::tuple<std::string, int, int> cases[] = {
        {Fixture("rv20_ac3.rm"), 320, 240},
        {Fixture("odd_ffv1.avi"), 63, 47},
        {Media("test.rm"), 176, 144},
    };
    for (const auto& [file, w, h] : cases)
        expectFirstPictureAsBitmap(file, w, h);
}

TEST_F(Inspector, FirstRealVideo4PictureBecomesABitmap) {
    SKIP_WITHOUT_EXTRA_MEDIA();
    expectFirstPictureAsBitmap(ExtraMedia("Producer11-02.rv"), 240, 180);
}

TEST_F(Inspector, ABitDepthChangeTakesEffectOnTheNextCopy) {
    TFFDecoder d;
    ASSERT_TRUE(d.OpenFile(Fixture("rv20_ac3.rm")));
    ASSERT_TRUE(d.DecodeNextFrame(-1));
    // Set after the picture was decoded, so the copy has to convert it by the new depth without
    // another decode.
    d.BitmapBitDepth = 15;
    Bitmap bmp;
    ASSERT_TRUE(d.CopyToBitmap(bmp));
    EXPECT_EQ(bmp.format(), BitmapFormat::Rgb555_16);
}

TEST_F(Inspector, AStillPictureDecodesTwice) {
    TFFDecoder d;
    ASSERT_TRUE(d.OpenFile(Fixture("still.png"))) << d.LastError();
    EXPECT_TRUE(contains(d.GetFileInfoText(), "\r\nDuration: N/A\r\n"));
    EXPECT_TRUE(d.DecodeNextFrame(-1)) << d.LastError();
    // The file holds a single picture, yet a second decode delivers it again instead of reporting
    // the end as a video does.
    EXPECT_TRUE(d.DecodeNextFrame(-1)) << d.LastError();
    EXPECT_EQ(d.PictureWidth(), 64);
}

TEST_F(Inspector, MultiRateFilesTakeTheVideoStreamThatCarriesPictures) {
    SKIP_WITHOUT_EXTRA_MEDIA();
    TFFDecoder d;
    ASSERT_TRUE(d.OpenFile(ExtraMedia("test60.rm"))) << d.LastError();
    // The first video stream by index is 3, but decoding with -1 settles on stream 8. Code that
    // needs the stream of the picture must therefore ask SelectedStream() after decoding and not
    // rely on FirstVideoStream.
    EXPECT_EQ(d.FirstVideoStream, 3);
    ASSERT_TRUE(d.DecodeNextFrame(-1)) << d.LastError();
    EXPECT_EQ(d.SelectedStream(), 8);
    EXPECT_EQ(d.PictureWidth(), 640);
    EXPECT_EQ(d.PictureHeight(), 416);
}

TEST_F(Inspector, OpensFromTheCallersIOContext) {
    struct Memory {
        std::string bytes;
        std::size_t pos = 0;
    } mem{readAll(Fixture("rv20_ac3.rm"))};
    // Captures nothing, so it converts to the plain function pointer FFmpeg expects; the state
    // travels through opaque instead.
    auto read = [](void* opaque, uint8_t* buf, int size) -> int {
        auto* m = static_cast<Memory*>(opaque);
        // pos never passes the end of bytes, so the subtraction cannot wrap around. The last read
        // is simply shorter: with 100 bytes left and 4096 asked for, n is 100.
        const std::size_t n = std::min<std::size_t>(size, m->bytes.size() - m->pos);
        // The end has to be reported as AVERROR_EOF; FFmpeg does not take a count of 0 as the end
        // of the data.
        if (n == 0)
            return AVERROR_EOF;
        std::memcpy(buf, m->bytes.data() + m->pos, n);
        m->pos += n;
        return static_cast<int>(n);
    };
    const int bufferSize = 4096;
    // Comes from av_malloc because FFmpeg may free or replace the buffer while it reads.
    auto* buffer = static_cast<unsigned char*>(lavu.av_malloc(bufferSize));
    // The 0 makes the context read-only, and the missing seek function makes it a pure forward
    // stream, so opening and decoding have to work without seeking.
    AVIOContext* io = lavf.avio_alloc_context(buffer, bufferSize, 0, &mem, read, nullptr, nullptr);
    ASSERT_NE(io, nullptr);
    {
        // The inner block destroys the decoder before the I/O context it reads from is freed.
        TFFDecoder d;
        ASSERT_TRUE(d.OpenIO(io, "memory.rm")) << d.LastError();
        EXPECT_EQ(d.GetFileName(), "memory.rm");
        EXPECT_TRUE(contains(d.GetFileInfoText(), "\r\nFormat Name: rm\r\n"));
        EXPECT_TRUE(d.DecodeNextFrame(-1)) << d.LastError();
    }
    // Frees io->buffer and not the local pointer, which may be out of date by now.
    // avio_context_free does not release the buffer itself.
    lavu.av_freep(&io->buffer);
    lavf.avio_context_free(&io);
}

TEST_F(Inspector, PictureIsSavedAsPngOrNotAtAll) {
    const auto dir = scratchDir();
    TFFDecoder d;
    ASSERT_TRUE(d.OpenFile(Fixture("odd_ffv1.avi")));
    ASSERT_TRUE(d.DecodeNextFrame(-1));
    const std::string png = (dir / "thumb.png").string();
    ASSERT_TRUE(d.SavePictureAsPNG(png)) << d.LastError();
    // The parent folder does not exist, so the write must fail, and no .part file may stay behind.
    const std::string bad = (dir / "no such folder" / "thumb.png").string();
    EXPECT_FALSE(d.SavePictureAsPNG(bad));
    EXPECT_TRUE(contains(d.LastError(), "No such file or directory")) << d.LastError();
    EXPECT_FALSE(std::filesystem::exists(bad + ".part"));

    // Reads the saved file back with a fresh inspector, which shows that it is a real PNG and that
    // the odd size 63x47 was kept.
    TFFDecoder check;
    ASSERT_TRUE(check.OpenFile(png)) << check.LastError();
    EXPECT_TRUE(contains(check.GetFileInfoText(), "Format Name: png_pipe"));
    EXPECT_EQ(check.FirstVideoWidth, 63);
    EXPECT_EQ(check.FirstVideoHeight, 47);
    std::filesystem::remove_all(dir);
}

// Damaged and cut files open or fail with a reason; none crashes.
TEST_F(Inspector, DamagedAndTruncatedFilesFailCleanly) {
    const auto dir = scratchDir();
    // Every real sample there is, and cuts of one with video and audio.
    std::vector<std::string> files = testsupport::RealSamples(), whole = {Media("test.rm")};
    if (testsupport::ExtraMediaMissing().empty())
        whole.push_back(ExtraMedia("Producer11-02.rv"));
    for (const auto& source : whole) {
        const std::string bytes = readAll(source);
        // Cuts at 10, 50 and 90 percent of the bytes, rounded down, to end the file at an early, a
        // middle and a late point.
        for (int percent : {10, 50, 90}) {
            const auto cut = dir / (std::filesystem::path(source).stem().string() + ".cut" +
                                    std::to_string(percent) + ".rm");
            // The stream is a temporary that closes at the end of the statement, so the cut file
            // is complete on disk before it is opened below.
            std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() * percent / 100);
            files.push_back(cut.string());
        }
    }
    files.push_back(Fixture("truncated.rm"));
    for (const auto& file : files) {
        TFFDecoder d;
        // Five seconds for opening and five for decoding, so a damaged file that makes the reader
        // search on cannot hang the test.
        d.OpenTimeoutUs = d.DecodeTimeoutUs = 5000000;
        // Whether a damaged file opens is left open. What is fixed is that a refusal gives a
        // reason, that an opened file can be described, and that a decoded picture can be copied.
        if (!d.OpenFile(file)) {
            EXPECT_FALSE(d.LastError().empty()) << file;
            continue;
        }
        EXPECT_FALSE(d.GetFileInfoText().empty()) << file;
        Bitmap bmp;
        if (d.DecodeNextFrame(-1))
            EXPECT_TRUE(d.CopyToBitmap(bmp)) << file << ": " << d.LastError();
        else
            EXPECT_FALSE(d.LastError().empty()) << file;
    }
    std::filesystem::remove_all(dir);
}

// Endless input ends at the probe limits or the deadline, with a reason.
TEST_F(Inspector, EndlessInputIsRefused) {
    for (const char* device : {"/dev/zero", "/dev/urandom"}) {
        TFFDecoder d;
        d.OpenTimeoutUs = d.DecodeTimeoutUs = 2000000;
        // The open may succeed if the probe takes the bytes for some format, but no picture may
        // come out of them. The last check covers both ways, since one of the two calls has failed
        // by then.
        if (d.OpenFile(device)) {
            EXPECT_FALSE(d.DecodeNextFrame(-1)) << device;
        }
        EXPECT_FALSE(d.LastError().empty()) << device;
    }
}
