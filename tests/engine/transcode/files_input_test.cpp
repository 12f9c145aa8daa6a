// Opening inputs: probing, what they tell the option state, and failures.
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "OptionsTestSupport.h"

namespace {

using optionstest::TaskTest;
using Inputs = TaskTest;
using testsupport::Fixture;

// What probing learns is read back through LastVideoSource, while the fields that hold a request
// must keep their unset values: 0 for sizes and rates, a denominator of 0 for the frame rate, NONE
// for the formats. Were the source's values written there, they would pass for something the
// caller asked.
TEST_F(Inputs, ARealMediaFileShowsItsSourceAndLeavesTheRequestAsItWas) {
    task.AddInputFile(Fixture("rv20_ac3.rm"));
    ASSERT_EQ(task.InputFileCount(), 1);
    const ffe::TSourceVideo source = LastVideoSource();
    EXPECT_EQ(source.Width, 320);
    EXPECT_EQ(source.Height, 240);
    EXPECT_EQ(source.Rate.num, 25);
    EXPECT_EQ(source.Rate.den, 1);
    // The aspect is that of the whole picture, 320/240 = 1.33, not the shape of one sample.
    EXPECT_FLOAT_EQ(source.Aspect, 320.0f / 240.0f);
    EXPECT_EQ(task.Options.FrameWidth, 0);
    EXPECT_EQ(task.Options.FrameHeight, 0);
    EXPECT_EQ(task.Options.FrameRate.den, 0);
    EXPECT_FLOAT_EQ(task.Options.FrameAspectRatio, 0);
    EXPECT_EQ(task.Options.FramePixFmt, AV_PIX_FMT_NONE);
    EXPECT_EQ(task.Options.AudioSampleRate, 0);
    EXPECT_EQ(task.Options.AudioChannels, 0);
    EXPECT_EQ(task.Options.AudioSampleFmt, AV_SAMPLE_FMT_NONE);
    // Durations count in microseconds: 3 seconds, give or take 0.2.
    EXPECT_NEAR(task.TotalDuration, 3000000, 200000);

    ASSERT_EQ(task.InputCodecCount(), 2);
    const char* decoders[] = {"rv20", "ac3"};
    for (int i = 0; i < 2; ++i) {
        const auto& entry = task.Options.InputCodecs[i];
        EXPECT_EQ(entry.FileIndex, 0);
        EXPECT_EQ(entry.StreamIndex, i);
        ASSERT_NE(entry.Codec, nullptr);
        EXPECT_STREQ(entry.Codec->name, decoders[i]);
        ASSERT_NE(entry.Decoder, nullptr);
        EXPECT_EQ(entry.Decoder->codec_id, entry.Codec->id);
        // The decoder needs the stream's time base to read packet times. av_cmp_q compares by
        // value and gives 0 for equal rationals, so 1/1000 and 2/2000 would pass alike.
        EXPECT_EQ(av_cmp_q(entry.Decoder->pkt_timebase, task.Options.InputFiles[0]->streams[i]->time_base), 0);
    }
    EXPECT_TRUE(Logged(ffe::llInfo, "Input #0"));
}

TEST_F(Inputs, StreamIndicesStayAlignedOverSeveralInputs) {
    task.AddInputFile(Fixture("rv20_video_only.rm"));
    task.AddInputFile(Fixture("rv20_ac3.rm"));
    // The entries form one flat list over all inputs: entry 0 is the first file's only stream,
    // entries 1 and 2 are streams 0 and 1 of the second file. StreamIndex therefore starts again
    // at 0 with each file.
    ASSERT_EQ(task.InputCodecCount(), 3);
    EXPECT_EQ(task.Options.InputCodecs[1].FileIndex, 1);
    EXPECT_EQ(task.Options.InputCodecs[1].StreamIndex, 0);
    EXPECT_EQ(task.Options.InputCodecs[2].StreamIndex, 1);
    // Offsets are kept per file, not per stream: two files, three codec entries.
    EXPECT_EQ(task.Options.InputTsOffset.size(), 2u);
}

TEST_F(Inputs, StartTimeSeeksAndIsConsumed) {
    task.SetOption("ss", "1");
    task.SetOption("itsoffset", "0.5");
    task.AddInputFile(Fixture("rv20_ac3.rm"));
    // A file without a known start holds AV_NOPTS_VALUE, a huge negative number that would ruin
    // the sum below, so it counts as 0.
    const int64_t start = task.Options.InputFiles[0]->start_time == AV_NOPTS_VALUE ? 0 : task.Options.InputFiles[0]->start_time;
    EXPECT_EQ(task.Options.StartTime, 0);
    // The offset asked, 0.5 s, less the point sought to, which is 1 s past the file's own start.
    // With a start of 0 that is 500000 - 1000000 = -500000.
    EXPECT_EQ(task.Options.InputTsOffset[0], 500000 - (1000000 + start));
}

// A name can fail in two ways: no decoder has it, or its decoder is of the other kind, as ac3 is
// when asked for video.
TEST_F(Inputs, DecoderNamesAreCheckedAndConsumed) {
    struct Case {
        const char* option;
        const char* name;
        const char* error;
    } cases[] = {{"vcodec", "nope", "Unknown decoder 'nope'"},
                 {"vcodec", "ac3", "Invalid decoder type 'ac3'"},
                 {"acodec", "rv20", "Invalid decoder type 'rv20'"}};
    for (const auto& c : cases) {
        task.SetOption(c.option, c.name);
        EXPECT_EQ(InputFailure(Fixture("rv20_ac3.rm")), c.error);
        // A failed opening must clear the name as well. Otherwise the "ac3" given for video in the
        // second round would still be set in the third, which expects the complaint about the
        // audio name.
        EXPECT_TRUE(task.Options.VideoCodecName.empty() && task.Options.AudioCodecName.empty());
    }
    EXPECT_EQ(task.InputFileCount(), 0);
    task.SetOption("acodec", "ac3_fixed");
    task.AddInputFile(Fixture("rv20_ac3.rm"));
    // The second entry is the audio stream. Its decoder is the one named, while the codec id stays
    // plain AC3, since ac3_fixed is just another decoder of that codec.
    EXPECT_STREQ(task.Options.InputCodecs[1].Codec->name, "ac3_fixed");
    EXPECT_EQ(task.Options.InputFiles[0]->audio_codec_id, AV_CODEC_ID_AC3);
}

TEST_F(Inputs, FailuresGiveAClearTextAndKeepNothing) {
    const std::string missing = Fixture("no_such_file.rm");
    EXPECT_EQ(InputFailure(missing), missing + ": No such file or directory");
    const std::string empty = InputFailure(Fixture("empty.rm"));
    // rfind from position 0 that gives 0 means "starts with": only the file name in front is held,
    // as the reason after it is left open.
    EXPECT_EQ(empty.rfind(Fixture("empty.rm") + ": ", 0), 0u) << empty;
    task.SetOption("programid", "5");
    EXPECT_EQ(InputFailure(Fixture("rv20_ac3.rm")), "Specified program id not found");
    EXPECT_EQ(task.InputFileCount(), 0);
    EXPECT_EQ(task.InputCodecCount(), 0);

    task.SetOption("f", "nope");
    // The handler checks the text and throws again, so that EXPECT_THROW still sees the exception
    // and checks its type.
    EXPECT_THROW(
        {
            try {
                task.AddInputFile(Fixture("rv20_ac3.rm"));
            } catch (const ffe::FFmpegException& e) {
                EXPECT_STREQ(e.what(), "Unknown input format: \"nope\"");
                throw;
            }
        },
        ffe::FFmpegException);
}

TEST_F(Inputs, ATruncatedFileStillOpens) {
    task.AddInputFile(Fixture("truncated.rm"));
    EXPECT_GE(task.InputCodecCount(), 1);
}

TEST_F(Inputs, PgmyuvIsReadAsImage2) {
    // The process id keeps test runs that go on at the same time from sharing the file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("topts_frame_" + std::to_string(getpid()) + ".pgm");
    {
        // The inner block closes the stream, so the bytes are on disk before the file is opened as
        // input.
        std::ofstream out(path, std::ios::binary);
        out << "P5\n16 24\n255\n" << std::string(16 * 24, '\x80');
    }
    task.SetOption("f", "pgmyuv");
    task.AddInputFile(path.string());
    EXPECT_STREQ(task.Options.InputFiles[0]->iformat->name, "image2");
    EXPECT_EQ(task.Options.InputFiles[0]->streams[0]->codecpar->codec_id, AV_CODEC_ID_PGMYUV);
    EXPECT_EQ(LastVideoSource().Width, 16);
    // A pgmyuv image stores the two chroma planes below the luma, so its declared height is one
    // and a half times the picture's: 24 * 2/3 = 16. The 384 bytes written are 256 of luma and 128
    // of chroma.
    EXPECT_EQ(LastVideoSource().Height, 16);
    std::filesystem::remove(path);
}

TEST_F(Inputs, DisabledKindsAreDiscarded) {
    task.SetOption("an", "");
    task.AddInputFile(Fixture("rv20_ac3.rm"));
    // The stream remains in the input's list and is only marked for the demuxer to drop, so stream
    // numbers do not move.
    EXPECT_EQ(task.Options.InputFiles[0]->streams[1]->discard, AVDISCARD_ALL);
    EXPECT_NE(task.Options.InputFiles[0]->streams[0]->discard, AVDISCARD_ALL);
}

TEST_F(Inputs, AtMostTwentyInputs) {
    for (int i = 0; i < ffe::TTaskOptions::MaxFiles; ++i)
        task.AddInputFile(Fixture("rv20_video_only.rm"));
    EXPECT_EQ(InputFailure(Fixture("rv20_video_only.rm")), "Too many input files (at most 20)");
    // itsscale meets the same limit as soon as it is set, without waiting for another input to be
    // added.
    EXPECT_EQ(Failure("itsscale", "0:2"), "Too many input files (at most 20)");
}


TEST_F(Inputs, DifferingFrameRatesAreReportedAndTheRealOneKept) {
    task.AddInputFile(Fixture("vfr_mpeg4.mp4"));
    // 925/49 is 18.878, shown with two decimals. The pictures' average spacing gives way to the
    // rate of 25 in the source record.
    EXPECT_TRUE(Logged(ffe::llInfo, "Seems stream 0 codec frame rate differs from container frame rate: "
                                    "18.88 (925/49) -> 25.00 (25/1)"));
    EXPECT_EQ(LastVideoSource().Rate.num, 25);
    EXPECT_EQ(LastVideoSource().Rate.den, 1);
}

TEST_F(Inputs, DecodingOptionsReachTheDecodersOfTheirKind) {
    task.SetDefaultOption("lowres", "1");
    task.SetDefaultOption("drc_scale", "0.5"); // an audio decoder's own option
    task.AddInputFile(Fixture("rv20_ac3.rm"));
    // lowres 1 halves each side once: 320x240 becomes 160x120, and the source record must give the
    // reduced size.
    EXPECT_EQ(task.Options.InputCodecs[0].Decoder->lowres, 1);
    EXPECT_EQ(LastVideoSource().Width, 160);
    EXPECT_EQ(LastVideoSource().Height, 120);
    uint8_t* drc = nullptr;
    // drc_scale belongs to the ac3 decoder's private options, which the lookup reaches only with
    // AV_OPT_SEARCH_CHILDREN. The text it returns belongs to the caller, hence the av_free below.
    ASSERT_GE(ffe::lavu.av_opt_get(task.Options.InputCodecs[1].Decoder.get(), "drc_scale", AV_OPT_SEARCH_CHILDREN, &drc), 0);
    EXPECT_DOUBLE_EQ(std::stod(reinterpret_cast<char*>(drc)), 0.5);
    ffe::lavu.av_free(drc);

    // RealVideo 3 and 4 cannot decode at a lower resolution: the size stays.
    task.ResetState();
    // Asked anew after the reset: without lowres in force, an unchanged width of 176 would prove
    // nothing.
    task.SetDefaultOption("lowres", "1");
    task.AddInputFile(testsupport::Media("test.rm"));
    EXPECT_EQ(LastVideoSource().Width, 176);
}

} // namespace
