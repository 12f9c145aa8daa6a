// The option handlers: parsing, checks and their messages.
#include <ctime>
#include <filesystem>

#include "OptionsTestSupport.h"

namespace {

using optionstest::TaskTest;
using Handlers = TaskTest;

// Feeds option text to a task and checks the stored settings, the error messages and the log
// lines. Failure tries an option and returns the message of its exception, or an empty string when
// the value was accepted; Logged searches the captured log. Many tests follow a refusal with a
// look at the stored value, because a bad option must leave the earlier setting alone. For several
// options an empty value is accepted and changes nothing.
TEST_F(Handlers, AspectRatios) {
    struct Case {
        const char* value;
        float ratio; // 0: rejected
    } cases[] = {{"16:9", 16.0f / 9.0f}, {"1.5", 1.5f}, {"4:3", 4.0f / 3.0f}, {"4:0", 0},
                 {"-4:3", 0},          {"1e999", 0},  {"abc", 0},         {"0", 0},
                 {"x:3", 0}};
    for (const auto& c : cases) {
        // Cleared for each case, so that a rejected value can be seen to leave 0 and an earlier
        // success can't stand in for this one.
        task.Options.FrameAspectRatio = 0;
        const std::string failure = Failure("aspect", c.value);
        if (c.ratio == 0) {
            EXPECT_EQ(failure, "Incorrect aspect ratio specification.") << c.value;
            EXPECT_EQ(task.Options.FrameAspectRatio, 0) << c.value;
        } else {
            EXPECT_EQ(failure, "") << c.value;
            EXPECT_FLOAT_EQ(task.Options.FrameAspectRatio, c.ratio) << c.value;
        }
    }
}

TEST_F(Handlers, SizesRatesAndFormats) {
    // Sizes and rates can be given by name: "hd720" means 1280x720 and "ntsc" means 30000/1001
    // frames a second.
    task.SetOption("s", "hd720");
    task.SetOption("r", "ntsc");
    task.SetOption("pix_fmt", "yuv422p");
    task.SetOption("sample_fmt", "s16");
    EXPECT_EQ(task.Options.FrameWidth, 1280);
    EXPECT_EQ(task.Options.FrameHeight, 720);
    EXPECT_EQ(task.Options.FrameRate.num, 30000);
    EXPECT_EQ(task.Options.FrameRate.den, 1001);
    EXPECT_EQ(task.Options.FramePixFmt, AV_PIX_FMT_YUV422P);
    EXPECT_EQ(task.Options.AudioSampleFmt, AV_SAMPLE_FMT_S16);
    // Empty values keep what was set before, unlike "big" and "-5" below, which are refused.
    task.SetOption("s", "");
    task.SetOption("r", "");
    EXPECT_EQ(task.Options.FrameWidth, 1280);
    EXPECT_EQ(task.Options.FrameRate.num, 30000);

    EXPECT_EQ(Failure("s", "big"), "Incorrect frame size");
    EXPECT_EQ(Failure("r", "-5"), "Incorrect frame rate");
    EXPECT_EQ(Failure("pix_fmt", "nope"), "Unknown pixel format requested: nope");
    EXPECT_EQ(task.Options.FramePixFmt, AV_PIX_FMT_YUV422P);
}

TEST_F(Handlers, FormatListsGoToTheLog) {
    // Here "list" is a request and not a format name: the known names are logged, and the setting
    // keeps its unset value.
    task.SetOption("pix_fmt", "list");
    task.SetOption("sample_fmt", "list");
    EXPECT_TRUE(Logged(ffe::llInfo, "yuv420p"));
    EXPECT_TRUE(Logged(ffe::llInfo, "fltp"));
    EXPECT_EQ(task.Options.FramePixFmt, AV_PIX_FMT_NONE);
}

// The bands come off the mapped stream's picture at set-up, where they are
// checked (av_run_test); an asked size stays the output's. The handlers only
// record: "s" as given, the bands and how much of the size they cut.
TEST_F(Handlers, CropTakesTheBandsOffAnAskedSize) {
    // A lambda, because the asked size changes with each option and has to be worked out afresh at
    // each check.
    const auto asked = [this] { return ffe::AskedSize(task.AskedGeometry()); };
    task.SetOption("s", "640x480");
    task.SetOption("croptop", "10");
    EXPECT_EQ(task.Options.CropTop, 10);
    // The size and its cut are kept apart: 480 stays as given, 10 is recorded as cut, and
    // AskedSize takes one from the other to give 470.
    EXPECT_EQ(task.Options.FrameHeight, 480);
    EXPECT_EQ(task.Options.FrameHeightCut, 10);
    EXPECT_EQ(asked().Height, 470);
    EXPECT_TRUE(Logged(ffe::llWarning, "CropTop is deprecated in favor of the crop avfilter"));
    task.SetOption("cropleft", "0");
    // A negative band is not refused but counts as none, so the width stays 640.
    task.SetOption("cropright", "-4");
    EXPECT_EQ(task.Options.CropLeft, 0);
    EXPECT_EQ(task.Options.CropRight, 0);
    EXPECT_EQ(asked().Width, 640);

    const std::string rest = " crop dimensions are outside the range of the original image.\n"
                             "Remember to crop first and scale second.";
    // A band as large as what is left is refused, since 470-470 leaves no rows; the same goes for
    // 640 of 640 columns.
    EXPECT_EQ(Failure("cropbottom", "470"), "Vertical" + rest);
    EXPECT_EQ(Failure("cropright", "640"), "Horizontal" + rest);
    EXPECT_EQ(asked().Height, 470);
    EXPECT_EQ(task.Options.CropBottom, 0);
    // The cuts add up: a band must leave some of what the earlier ones left.
    task.SetOption("cropbottom", "460");
    // 470-460 leaves 10 rows, so a further band of 10 would leave none and is refused.
    EXPECT_EQ(asked().Height, 10);
    EXPECT_EQ(Failure("croptop", "10"), "Vertical" + rest);

    // A size asked after the bands is the output's as it stands.
    task.SetOption("s", "320x240");
    // The new size starts with no cut, so the height is 240 and not 230, although the band of 10
    // itself is still set.
    EXPECT_EQ(asked().Height, 240);
    EXPECT_EQ(task.Options.CropTop, 10);
}

// Without an asked size the bands come off the mapped stream's picture at
// set-up, where they are checked (av_run_test).
TEST_F(Handlers, CropWithoutAnAskedSizeOnlySetsTheBands) {
    task.SetOption("croptop", "10");
    EXPECT_EQ(task.Options.CropTop, 10);
    // The height stays 0, meaning no size was asked, and the band is not checked against it.
    EXPECT_EQ(task.Options.FrameHeight, 0);
}

TEST_F(Handlers, QScaleRange) {
    // Zero is outside the range and 255 is inside it, so the bad values sit at or just past the
    // ends.
    for (const char* bad : {"0", "-1", "255.5"})
        EXPECT_EQ(Failure("qscale", bad), "qscale must be > 0.0 and <= 255") << bad;
    task.SetOption("qscale", "255");
    EXPECT_FLOAT_EQ(task.Options.VideoQScale, 255.0f);
}

TEST_F(Handlers, LowBitRatesAreWarnedButKept) {
    task.SetOption("vb", "800");
    EXPECT_TRUE(Logged(ffe::llWarning, "WARNING: The bitrate parameter is set too low"));
    // The first argument picks the kind of stream, 0 for video and 1 for audio. The low value is
    // stored as given despite the warning.
    EXPECT_EQ(CodecOption(0, "b"), 800);
    // Without this the warning about the video rate would still be found when the audio rate is
    // checked.
    log.clear();
    task.SetOption("ab", "64000");
    EXPECT_FALSE(Logged("too low"));
    EXPECT_EQ(CodecOption(1, "b"), 64000);
}

TEST_F(Handlers, CodecNamesAndCopy) {
    task.SetOption("vcodec", "mpeg4");
    task.SetOption("vcodec", "");
    EXPECT_EQ(task.Options.VideoCodecName, "mpeg4");
    task.SetOption("vcodec", "copy");
    // "copy" is not kept as a codec name: it empties the name set before and raises the copy flag
    // instead.
    EXPECT_EQ(task.Options.VideoCodecName, "");
    EXPECT_EQ(task.Options.VideoStreamCopy, 1);
    task.SetOption("vcodec", "mpeg4");
    EXPECT_EQ(task.Options.VideoStreamCopy, 1); // never cleared here
    task.SetOption("acodec", "copy");
    task.SetOption("scodec", "ass");
    EXPECT_EQ(task.Options.AudioStreamCopy, 1);
    EXPECT_EQ(task.Options.SubtitleCodecName, "ass");
}

TEST_F(Handlers, TagsAreFourCharactersLittleEndian) {
    task.SetOption("atag", "mp4a");
    // The first character lands in the lowest byte, so "mp4a" becomes 0x6134706D.
    EXPECT_EQ(task.Options.AudioCodecTag, static_cast<uint32_t>('m' | 'p' << 8 | '4' << 16 | 'a' << 24));
    EXPECT_EQ(Failure("atag", "mp4"), "audio tag parameter must be 4 chars");
    EXPECT_EQ(Failure("vtag", "xvid5"), "video tag parameter must be 4 chars");
    EXPECT_EQ(Failure("stag", "tx"), "subtitle tag parameter must be 4 chars");
    // An empty tag is let through without the length check and leaves the tag at 0.
    task.SetOption("vtag", "");
    EXPECT_EQ(task.Options.VideoCodecTag, 0u);
}

std::string Numbers(int count, const char* value = "16") {
    std::string text;
    // Entry 5 takes the given value and the others are 16, so a bad coefficient has a known
    // position for the message to name.
    for (int i = 0; i < count; ++i)
        text += (i ? "," : "") + std::string(i == 5 ? value : "16");
    return text;
}

TEST_F(Handlers, MatricesTakeSixtyFourCoefficientsInRange) {
    task.SetOption("intra_matrix", Numbers(64, "99"));
    ASSERT_EQ(task.Options.IntraMatrix.size(), 64u);
    EXPECT_EQ(task.Options.IntraMatrix[5], 99);
    EXPECT_EQ(task.Options.IntraMatrix[63], 16);

    // The number in the message is the position where reading stopped. With 63 entries that is 62,
    // the last one present, because no comma follows it; a value of 0 or 65536 is out of range at
    // position 5, and empty text fails at 0.
    struct Case {
        std::string value;
        int coeff;
    } cases[] = {{Numbers(63), 62}, {Numbers(64, "0"), 5}, {Numbers(64, "65536"), 5},
                 {Numbers(64, "x"), 5}, {"", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(Failure("inter_matrix", c.value),
                  "Syntax error in matrix \"" + c.value + "\" at coeff " + std::to_string(c.coeff));
        // A half-read matrix would reach the encoder with zero coefficients.
        EXPECT_TRUE(task.Options.InterMatrix.empty());
    }
}

TEST_F(Handlers, StreamMaps) {
    task.SetOption("map", "0.1");
    task.SetOption("map", "0.1:1.0");
    task.SetOption("map", "0x1:2");
    ASSERT_EQ(task.Options.StreamMaps.size(), 3u);
    const auto& a = task.Options.StreamMaps[0];
    // A map without a sync part syncs to its own stream, hence 0, 1 twice. The extra parentheses
    // keep the macro from splitting its arguments at the commas inside the braces.
    EXPECT_EQ((std::array{a.FileIndex, a.StreamIndex, a.SyncFileIndex, a.SyncStreamIndex}),
              (std::array{0, 1, 0, 1}));
    const auto& b = task.Options.StreamMaps[1];
    EXPECT_EQ((std::array{b.FileIndex, b.StreamIndex, b.SyncFileIndex, b.SyncStreamIndex}),
              (std::array{0, 1, 1, 0}));
    EXPECT_EQ(task.Options.StreamMaps[2].FileIndex, 1); // base 0: "0x1" is hexadecimal
    EXPECT_EQ(task.Options.StreamMaps[2].StreamIndex, 2);

    // A sync part must name both file and stream, so "0.1:1" fails, and 99999999999 does not fit
    // an int.
    for (const char* bad : {"0", "0.", "", "a.b", "0.1:1", "0.1:", "99999999999.0"})
        EXPECT_EQ(Failure("map", bad), std::string("Invalid value \"") + bad + "\" for option \"map\"")
            << bad;
    // The refused texts added no entries.
    EXPECT_EQ(task.Options.StreamMaps.size(), 3u);
}

TEST_F(Handlers, MapCountsAreBounded) {
    // Fills the list to its limit directly, so that the next map, given as an option, is the first
    // one too many.
    for (int i = 0; i < ffe::TTaskOptions::MaxStreamMaps; ++i)
        task.AddStreamMap("0.0");
    EXPECT_EQ(Failure("map", "0.0"), "Too many stream maps (at most 400)");
    task.SetOption("map_meta_data", "1:0");
    EXPECT_EQ(task.Options.MetaDataMaps[0].OutFile, 1);
    EXPECT_EQ(task.Options.MetaDataMaps[0].InFile, 0);
    EXPECT_EQ(Failure("map_meta_data", "1"), "Invalid value \"1\" for option \"map_meta_data\"");
    // Starts at 1 because the option above already added one map, while the malformed one added
    // none.
    for (int i = 1; i < ffe::TTaskOptions::MaxMetaDataMaps; ++i)
        task.AddMetaDataMap("0:0");
    EXPECT_EQ(Failure("map_meta_data", "0:0"), "Too many metadata maps (at most 20)");
}

TEST_F(Handlers, TimestampScalesAreForTheNextInput) {
    task.SetOption("itsscale", "1:0.5");
    EXPECT_DOUBLE_EQ(task.TsScale(0, 1), 0.5);
    // 0 means that no scale was set. Indexes beyond what was given, such as file 3 and stream 25,
    // get the same answer and not an error.
    EXPECT_DOUBLE_EQ(task.TsScale(0, 0), 0);
    EXPECT_DOUBLE_EQ(task.TsScale(3, 25), 0);
    // Valid stream indexes run from 0 to 19, so 20 is the first one refused.
    for (const char* bad : {"20:1", "-1:1"})
        EXPECT_EQ(Failure("itsscale", bad), "stream index over MAX_STREAMS(20)") << bad;
    EXPECT_EQ(Failure("itsscale", "1"), "Invalid value \"1\" for option \"itsscale\"");
}

TEST_F(Handlers, TimesAndDates) {
    task.SetOption("t", "00:01:02.5");
    // Times are kept in microseconds: 62.5 seconds is 62500000. The total duration follows the
    // recording time.
    EXPECT_EQ(task.Options.RecordingTime, 62500000);
    EXPECT_EQ(task.TotalDuration, 62500000);
    task.SetOption("ss", "2");
    task.SetOption("itsoffset", "-1.5");
    EXPECT_EQ(task.Options.StartTime, 2000000);
    EXPECT_EQ(task.Options.InputTsOffsetOption, -1500000);
    // AV_NOPTS_VALUE stands for no time given, so both calls leave the earlier values in place.
    task.SetRecordingTime(int64_t{AV_NOPTS_VALUE});
    task.SetStartTime(int64_t{AV_NOPTS_VALUE});
    EXPECT_EQ(task.Options.RecordingTime, 62500000);
    EXPECT_EQ(task.Options.StartTime, 2000000);

    task.SetOption("timestamp", "2010-01-02 03:04:05.6Z");
    // The time is read as UTC because of the "Z", and the fraction is rounded: 05.6 seconds gives
    // 06, where dropping it would end in 445.
    EXPECT_EQ(task.Options.RecTimestamp, 1262401446);

    EXPECT_EQ(Failure("t", "abc"), "Invalid duration specification for t: abc");
    EXPECT_EQ(Failure("timestamp", "never"), "Invalid date specification for timestamp: never");
    EXPECT_EQ(task.Options.RecordingTime, 62500000);
}

TEST_F(Handlers, MetadataAndStreamIds) {
    // The text is split at the first equals sign, so the value may contain more of them.
    task.SetOption("metadata", "title=a=b");
    ASSERT_EQ(task.Options.Metadata.size(), 1u);
    EXPECT_EQ(task.Options.Metadata[0].first, "title");
    EXPECT_EQ(task.Options.Metadata[0].second, "a=b");
    EXPECT_EQ(Failure("metadata", "title"), "Missing =");

    task.SetOption("streamid", "3:301");
    EXPECT_EQ(task.Options.StreamIdMap[3], 301);
    // Both sides of the colon are required and the index has a range, so 25 and -1 fail with the
    // syntax message. Text that isn't a number gets its own message below.
    for (const char* bad : {"3", ":1", "3:", "25:1", "-1:1"})
        EXPECT_EQ(Failure("streamid", bad), std::string("Invalid value \"") + bad +
                                                "\" for option \"streamid\", required syntax is "
                                                "\"index:value\"")
            << bad;
    EXPECT_EQ(Failure("streamid", "x:1"), "'x' is not a valid integer value");
}

TEST_F(Handlers, StatisticsFileNames) {
    // The name carries the time at which the option was set. Taking the clock before and after
    // allows for a second that ticks over in between.
    const std::time_t before = std::time(nullptr);
    task.SetOption("vstats", "");
    const std::time_t after = std::time(nullptr);
    const std::string& name = task.Options.VStatsFileName;
    const size_t at = name.rfind("/vstats_");
    ASSERT_NE(at, std::string::npos) << name;
    // "/vstats_" has 8 characters and the clock 6, so the extension starts 14 after the slash, as
    // in "/vstats_142530.log".
    ASSERT_EQ(name.substr(at + 14), ".log") << name;
    const std::string clock = name.substr(at + 8, 6);
    bool matchesClock = false;
    // Tries each second of the interval and accepts the name if one of them matches.
    for (std::time_t t = before; t <= after; ++t) {
        std::tm local{};
        localtime_r(&t, &local);
        char stamp[16];
        std::strftime(stamp, sizeof stamp, "%H%M%S", &local);
        matchesClock = matchesClock || clock == stamp;
    }
    EXPECT_TRUE(matchesClock) << task.Options.VStatsFileName;
    // The link leads to the running program, so its parent is the program's folder. The rfind from
    // position 0 below tests whether the name starts with it.
    const std::string programFolder =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/";
    EXPECT_EQ(task.Options.VStatsFileName.rfind(programFolder, 0), 0u) << task.Options.VStatsFileName;
    task.SetOption("vstats_file", "/tmp/v.log");
    EXPECT_EQ(task.Options.VStatsFileName, "/tmp/v.log");
}

TEST_F(Handlers, BitstreamFiltersAreCheckedAndChainedByKind) {
    task.SetOption("vbsf", "h264_mp4toannexb");
    // What follows the equals sign is cut off, and the bare filter name is stored.
    task.SetOption("absf", "aac_adtstoasc=extra");
    task.SetOption("sbsf", "null");
    // A text with no name before the equals sign is passed over like an empty one, so the video
    // list still has one entry.
    task.SetOption("vbsf", "=x");
    task.SetOption("vbsf", "");
    EXPECT_EQ(task.Options.VideoBitstreamFilters, std::vector<std::string>{"h264_mp4toannexb"});
    EXPECT_EQ(task.Options.AudioBitstreamFilters, std::vector<std::string>{"aac_adtstoasc"});
    EXPECT_EQ(task.Options.SubtitleBitstreamFilters, std::vector<std::string>{"null"});
    // The blanks around the text are trimmed, but the message keeps the "=1" part.
    EXPECT_EQ(Failure("vbsf", " nope=1 "), "Unknown bitstream filter nope=1");
}

TEST_F(Handlers, PgmyuvBecomesImage2) {
    // The old name is replaced by "image2", and a flag remembers that pgmyuv was asked for, since
    // the format name no longer tells.
    task.SetOption("f", "pgmyuv");
    EXPECT_EQ(task.Options.FileFormat, "image2");
    EXPECT_TRUE(task.Options.PgmyuvCompat);
    EXPECT_TRUE(Logged(ffe::llInfo, "pgmyuv format is deprecated, use image2"));
    task.SetOption("f", "");
    EXPECT_EQ(task.Options.FileFormat, "image2");
}

} // namespace
