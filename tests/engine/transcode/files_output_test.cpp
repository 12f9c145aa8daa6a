// Creating outputs and their streams from the option state.
#include <filesystem>

#include "OptionsTestSupport.h"

namespace {

using testsupport::Fixture;

// Gives each test a folder of its own, so that a test can check for leftovers simply by asking
// whether the folder is empty.
class Outputs : public optionstest::TaskTest {
protected:
    void SetUp() override {
        TaskTest::SetUp();
        // Process id and test name together keep tests that run at the same time out of each
        // other's folder.
        folder = std::filesystem::temp_directory_path() /
                 ("topts_out_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        // The outputs go first: releasing them closes their files and deletes unfinished ones,
        // which needs the folder still in place. The base class is torn down last, as it was set
        // up first.
        task.ReleaseAll();
        std::filesystem::remove_all(folder);
        TaskTest::TearDown();
    }
    std::string Out(const std::string& name) { return (folder / name).string(); }
    // Points into the output's context, so it is valid only until the task releases that output.
    AVCodecParameters* Par(int file, int stream) { return task.Options.OutputFiles[file]->streams[stream]->codecpar; }
    std::filesystem::path folder;
};

// The encoders hold what was asked; the set-up gives them the rest from the
// stream each is mapped to (run tests).
TEST_F(Outputs, StreamsFollowTheFormatAndHoldOnlyWhatWasAsked) {
    task.AddInputFile(Fixture("rv20_ac3.rm"));
    // AddOutputFile returns the number of outputs held afterwards, so the first gives 1.
    ASSERT_EQ(task.AddOutputFile(Out("a.avi"), false), 1);
    ASSERT_EQ(task.OutputCodecCount(), 2);
    const auto& video = task.Options.OutputCodecs[0];
    const auto& audio = task.Options.OutputCodecs[1];
    EXPECT_EQ(video.File, task.Options.OutputFiles[0]);
    EXPECT_STREQ(video.Codec->name, "mpeg4");
    // A zero or NONE here means "not asked". The source is 320x240, and finding that size already
    // now would mean it had been copied in too early.
    EXPECT_EQ(video.Encoder->width, 0);
    EXPECT_EQ(video.Encoder->height, 0);
    EXPECT_EQ(video.Encoder->framerate.num, 0);
    EXPECT_EQ(video.Encoder->pix_fmt, AV_PIX_FMT_NONE);
    EXPECT_EQ(audio.Encoder->codec_type, AVMEDIA_TYPE_AUDIO);
    EXPECT_EQ(audio.Encoder->sample_rate, 0);
    EXPECT_EQ(audio.Encoder->ch_layout.nb_channels, 0);
    // Written under its working name until it is whole.
    EXPECT_FALSE(std::filesystem::exists(Out("a.avi")));
    EXPECT_EQ(testsupport::WorkingFiles(Out("a.avi")).size(), 1u);
    // The per-output options are consumed.
    EXPECT_EQ(task.Options.FramePixFmt, AV_PIX_FMT_NONE);
}

TEST_F(Outputs, DisabledKindsConcernOneOutputOnly) {
    task.AddInputFile(Fixture("rv20_ac3.rm"));
    task.SetOption("an", "");
    ASSERT_EQ(task.AddOutputFile(Out("a.avi"), false), 1);
    EXPECT_EQ(task.Options.OutputFiles[0]->nb_streams, 1u);
    EXPECT_EQ(Par(0, 0)->codec_type, AVMEDIA_TYPE_VIDEO);
    // The switch is used up by the output it was given for, so b.avi below gets both its streams
    // again.
    EXPECT_FALSE(task.Options.AudioDisable);
    ASSERT_EQ(task.AddOutputFile(Out("b.avi"), false), 2);
    EXPECT_EQ(task.Options.OutputFiles[1]->nb_streams, 2u);
}

TEST_F(Outputs, KindsNoInputHasAreLeftOut) {
    task.AddInputFile(Fixture("rv20_video_only.rm"));
    // AVI would take sound by default, but no input has any, so no empty audio stream is made.
    ASSERT_EQ(task.AddOutputFile(Out("a.avi"), false), 1);
    ASSERT_EQ(task.Options.OutputFiles[0]->nb_streams, 1u);
    EXPECT_EQ(Par(0, 0)->codec_type, AVMEDIA_TYPE_VIDEO);
}

TEST_F(Outputs, FormatChoiceFailures) {
    EXPECT_EQ(OutputFailure(Out("a.xyz123")), "Unable to find a suitable output format for '" + Out("a.xyz123") + "'");
    task.SetOption("f", "ffm");
    EXPECT_EQ(OutputFailure(Out("a.ffm")), "Requested output format 'ffm' is not a suitable output format");
    // The rejected name is cleared too, or it would spoil the next output.
    EXPECT_EQ(task.Options.FileFormat, "");
    task.SetOption("f", "matroska");
    // A format given by name wins over an extension that says nothing.
    EXPECT_EQ(task.AddOutputFile(Out("a.xyz123"), false), 1);
    EXPECT_FALSE(std::filesystem::is_empty(folder));
}

TEST_F(Outputs, FailedOutputsLeaveNoFileAndNoRecord) {
    task.AddInputFile(Fixture("rv20_ac3.rm"));
    // The file's parent folder does not exist, and it is not created on the way.
    const std::string nowhere = Out("missing/a.avi");
    EXPECT_EQ(OutputFailure(nowhere), nowhere + ": No such file or directory");

    // The muxer rejects its option only once the file exists: it must go again.
    task.SetDefaultOption("muxrate", "fast");
    EXPECT_EQ(OutputFailure(Out("a.mpg")), Out("a.mpg") + ": Invalid encoding parameters");
    EXPECT_FALSE(std::filesystem::exists(Out("a.mpg")));

    task.SetOption("vcodec", "nope");
    // Failures while a stream is made name the step in front of the cause; compare newaudio in
    // NewStreamOptionsAddToTheLastOutput, where the cause stands alone.
    EXPECT_EQ(OutputFailure(Out("b.avi")), "new_video_stream fail: Unknown encoder 'nope'");
    task.SetOption("vcodec", "mpeg4"); // a failed output leaves its names for the caller
    task.SetOption("acodec", "vorbis");
    EXPECT_EQ(OutputFailure(Out("b.mkv")),
              "new_audio_stream fail: encoder 'vorbis' is experimental and might produce bad "
              "results.\nAdd '-strict experimental' if you want to use it.\n"
              "Or use the non experimental encoder 'libvorbis'.");
    EXPECT_EQ(task.OutputFileCount(), 0);
    EXPECT_EQ(task.OutputCodecCount(), 0);
    // Covers all the failures above at once, working names included: whatever any of them had
    // created must be gone.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(Outputs, EmptyOutputsAreDeletedOnRelease) {
    // With no input open the output has no stream, so there is nothing worth keeping when it is
    // released.
    ASSERT_EQ(task.AddOutputFile(Out("a.avi"), false), 1);
    EXPECT_EQ(testsupport::WorkingFiles(Out("a.avi")).size(), 1u);
    task.ReleaseAll();
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(Outputs, JoinRepeatsTheOneOutput) {
    task.AddInputFile(Fixture("rv20_ac3.rm"));
    task.AddInputFile(Fixture("rv20_long.rm"));
    const int64_t sum = task.Options.InputFiles[0]->duration + task.Options.InputFiles[1]->duration;
    // The output is listed once for each input, which makes two entries with two inputs, though
    // only one file is written.
    ASSERT_EQ(task.AddOutputFile(Out("a.avi"), true), 2);
    EXPECT_TRUE(task.Joining);
    EXPECT_EQ(task.Options.OutputFiles[0], task.Options.OutputFiles[1]);
    // Both entries point at the same context, but it has a single record. Two records would have
    // it closed twice.
    EXPECT_EQ(task.Options.OutputFileRecords.size(), 1u);
    // The inputs play one after the other, so the length of the whole is the sum of theirs.
    EXPECT_EQ(task.TotalDuration, sum);
    EXPECT_EQ(OutputFailure(Out("b.avi"), true), "Cannot join more than one output file.");
    task.ReleaseAll(); // one context, released once
    EXPECT_EQ(task.OutputFileCount(), 0);
}

TEST_F(Outputs, AudioRatesFollowTheEncoder) {
    task.AddInputFile(Fixture("rv20_ac3.rm"));
    task.SetOption("vn", "");
    task.SetOption("acodec", "ac3");
    task.SetOption("ar", "22050");
    task.SetOption("ac", "6");
    ASSERT_EQ(task.AddOutputFile(Out("a.mkv"), false), 1);
    const AVCodecContext* enc = task.Options.OutputCodecs[0].Encoder.get();
    // AC-3 takes 32000, 44100 and 48000 Hz. From 22050 the nearest is 32000, 9950 away, where
    // 44100 is 22050 away.
    EXPECT_EQ(enc->sample_rate, 32000);
    EXPECT_EQ(enc->time_base.den, 32000); // samples are counted at the encoder's rate
    EXPECT_EQ(enc->sample_fmt, AV_SAMPLE_FMT_NONE); // not asked: the mapped stream's, at set-up
    EXPECT_TRUE(Logged(ffe::llWarning, "Requested sampling rate unsupported using closest supported (32000)"));
    EXPECT_EQ(enc->ch_layout.nb_channels, 6);

    task.SetOption("acodec", "mp2");
    ASSERT_EQ(task.AddOutputFile(Out("b.mkv"), false), 2);
    // Index 2 because "vn" held for a.mkv only: entry 0 is that file's audio, entries 1 and 2 are
    // the video and audio of b.mkv.
    EXPECT_EQ(task.Options.OutputCodecs[2].Encoder->ch_layout.nb_channels, 2); // mp2 has no 6 channels
}

// A rate such as a RealProducer file's 786435/65536 is brought to one the
// encoder accepts before it opens: the nearest it lists (MPEG-1 lists more
// than its standard allows) and, for MPEG-4, a time base within 16 bits.
TEST_F(Outputs, EncodersOpenOnARateTheyAccept) {
    struct Case {
        const char* encoder;
        const char* rate;
        const char* strict; // empty: the default
        AVRational expected;
    };
    // 786435/65536 is 12.00005. As an MPEG-4 time base, 786435 does not fit in 16 bits, so it
    // becomes 12/1, while 30000/1001 fits and stays. MPEG-1 by default goes no lower than
    // 24000/1001; with "unofficial" it may also take 12. libx264 has no list of rates and keeps
    // the fraction as it is.
    const Case cases[] = {
        {"mpeg4", "786435/65536", "", {12, 1}},
        {"mpeg4", "30000/1001", "", {30000, 1001}},
        {"mpeg1video", "786435/65536", "", {24000, 1001}},
        {"mpeg1video", "786435/65536", "unofficial", {12, 1}},
        {"mpeg2video", "786435/65536", "", {12, 1}},
        {"libx264", "786435/65536", "", {786435, 65536}},
    };
    task.AddInputFile(Fixture("rv20_ac3.rm"));
    int outputs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.encoder) + " at " + c.rate + " " + c.strict);
        task.SetOption("an", "");
        task.SetOption("vcodec", c.encoder);
        task.SetOption("r", c.rate);
        if (*c.strict)
            task.SetOption("strict", c.strict);
        ASSERT_EQ(task.AddOutputFile(Out(std::to_string(outputs) + ".mkv"), false), outputs + 1);
        // With audio off each output adds exactly one codec entry, so the count of earlier outputs
        // is also the index of the new entry. It is raised only after that use.
        const AVCodecContext* enc = task.Options.OutputCodecs[outputs++].Encoder.get();
        EXPECT_EQ(av_cmp_q(enc->framerate, c.expected), 0) << enc->framerate.num << "/" << enc->framerate.den;
        // One tick per picture: the time base must be the exact inverse of the rate chosen, not of
        // the rate asked.
        EXPECT_EQ(av_cmp_q(enc->time_base, av_inv_q(c.expected)), 0);
        // Strictness is not used up by an output. Left at "unofficial" it would carry over into
        // the MPEG-2 case that follows.
        task.SetOption("strict", "normal");
    }
}

TEST_F(Outputs, VideoEncoderSettings) {
    task.AddInputFile(Fixture("rv20_ac3.rm"));
    task.SetOption("an", "");
    task.SetOption("vcodec", "mpeg1video");
    // Half a picture away from both 24 and 25, so this also holds which way a tie goes: to 24.
    task.SetOption("r", "24.5");
    task.SetOption("s", "352x288");
    // MPEG-1 cannot encode rgb24; the check below expects yuv420p in its place.
    task.SetOption("pix_fmt", "rgb24");
    task.SetOption("qscale", "4");
    std::string matrix = "8";
    // One value is there already, so 63 more make the 64 of an 8x8 matrix.
    for (int i = 1; i < 64; ++i)
        matrix += ",8";
    task.SetOption("intra_matrix", matrix);
    // Each part is first picture, last picture and a third number whose sign decides its meaning:
    // 2 is a quantiser, while -50 is a quality in percent, giving a factor of 50/100 = 0.5.
    task.SetOption("rc_override", "0,10,2/11,20,-50");
    // Given in bits, but the encoder counts from 8: 9 - 8 = 1.
    task.SetOption("dc", "9");
    task.SetOption("pass", "1");
    task.SetOption("vlang", "chi");
    task.SetOption("streamid", "0:7");
    task.SetOption("metadata", "title=x");
    ASSERT_EQ(task.AddOutputFile(Out("a.mpg"), false), 1);
    const AVCodecContext* enc = task.Options.OutputCodecs[0].Encoder.get();
    EXPECT_EQ(av_cmp_q(enc->framerate, AVRational{24, 1}), 0); // the nearest the encoder supports
    // The size is the output's as asked; the encoder takes it at set-up.
    EXPECT_EQ(task.Options.OutputCodecs[0].Asked.Width, 352);
    EXPECT_EQ(task.Options.OutputCodecs[0].Asked.Height, 288);
    EXPECT_EQ(enc->pix_fmt, AV_PIX_FMT_YUV420P);
    EXPECT_TRUE(enc->flags & AV_CODEC_FLAG_QSCALE);
    // The encoder measures quality in lambda units, so the quantiser 4 is scaled by FF_QP2LAMBDA.
    EXPECT_EQ(enc->global_quality, 4 * FF_QP2LAMBDA);
    EXPECT_TRUE(enc->flags & AV_CODEC_FLAG_PASS1);
    EXPECT_EQ(enc->intra_dc_precision, 1);
    ASSERT_NE(enc->intra_matrix, nullptr);
    // The encoder must have a copy of its own: its context frees the matrix when it goes, and the
    // memory of the option's vector is not its to free.
    EXPECT_NE(enc->intra_matrix, task.Options.IntraMatrix.data());
    EXPECT_EQ(enc->intra_matrix[63], 8);
    ASSERT_EQ(enc->rc_override_count, 2);
    EXPECT_EQ(enc->rc_override[0].qscale, 2);
    EXPECT_FLOAT_EQ(enc->rc_override[1].quality_factor, 0.5f);
    const AVStream* st = task.Options.OutputCodecs[0].Stream;
    EXPECT_EQ(st->id, 7);
    EXPECT_EQ(Dict(st->metadata, "language"), "chi");
    EXPECT_EQ(Dict(task.Options.OutputFiles[0]->metadata, "title"), "x");
    // Stream ids, metadata and language are spent on this output, so the next one starts without
    // them.
    EXPECT_EQ(task.Options.StreamIdMap[0], 0);
    EXPECT_TRUE(task.Options.Metadata.empty());
    EXPECT_TRUE(task.Options.VideoLanguage.empty());

    // Two numbers where a part needs three.
    task.SetOption("rc_override", "1,2");
    task.SetOption("vn", "0");
    EXPECT_EQ(OutputFailure(Out("b.mpg")), "new_video_stream fail: error parsing rc_override");
}

TEST_F(Outputs, CopiedStreamsHaveNoEncoder) {
    task.AddInputFile(Fixture("rv20_ac3.rm"));
    task.SetOption("vcodec", "copy");
    task.SetOption("acodec", "copy");
    task.SetOption("vbsf", "null");
    ASSERT_EQ(task.AddOutputFile(Out("a.rm"), false), 1);
    ASSERT_EQ(task.OutputCodecCount(), 2);
    for (const auto& entry : task.Options.OutputCodecs) {
        EXPECT_TRUE(entry.StreamCopy);
        // Packets pass through unchanged, so there is nothing to encode, yet each stream still has
        // its entry in the list.
        EXPECT_EQ(entry.Encoder, nullptr);
    }
    EXPECT_EQ(task.Options.OutputCodecs[0].BitstreamFilters, std::vector<std::string>{"null"});
    EXPECT_TRUE(task.Options.VideoBitstreamFilters.empty());
    // The request to copy is used up together with the filter list, so a later output would encode
    // again.
    EXPECT_EQ(task.Options.VideoStreamCopy, 0);
}

TEST_F(Outputs, NewStreamOptionsAddToTheLastOutput) {
    task.AddInputFile(Fixture("rv20_ac3.rm"));
    ASSERT_EQ(task.AddOutputFile(Out("a.mkv"), false), 1);
    task.SetOption("acodec", "mp2");
    // This option acts the moment it is set: it adds a stream to the last output, with the encoder
    // named just before. Setting the name afterwards would come too late.
    task.SetOption("newaudio", "");
    task.SetOption("scodec", "ass");
    task.SetOption("newsubtitle", "");
    // Video and audio from AddOutputFile come first, then the added audio at 2 and the subtitle at
    // 3.
    ASSERT_EQ(task.Options.OutputFiles[0]->nb_streams, 4u);
    ASSERT_EQ(task.OutputCodecCount(), 4);
    EXPECT_STREQ(task.Options.OutputCodecs[2].Codec->name, "mp2");
    EXPECT_STREQ(task.Options.OutputCodecs[3].Codec->name, "ass");
    EXPECT_EQ(task.Options.OutputCodecs[3].Stream->index, 3);
    // Setting the name alone is accepted, known or not. It is looked up only when a stream is to
    // be made from it, so the next line is the one that fails.
    EXPECT_EQ(Failure("acodec", "nope"), "");
    EXPECT_EQ(Failure("newaudio", ""), "Unknown encoder 'nope'");
}

TEST_F(Outputs, PrivateOptionsTravelWithTheirStreamAndOutput) {
    task.AddInputFile(Fixture("rv20_ac3.rm"));
    task.SetOption("target", "pal-vcd");
    ASSERT_EQ(task.AddOutputFile(Out("a.mpg"), false), 1);
    // The one "target" option spreads over three places: muxer settings go to the output's record
    // for its header, the packet size to the format context, and bit rates and picture group to
    // each stream's encoder.
    const auto& record = task.OutputRecord(task.Options.OutputFiles[0]);
    EXPECT_EQ(Dict(record.HeaderOptions.get(), "muxrate"), "1411200");
    EXPECT_EQ(Dict(record.HeaderOptions.get(), "preload"), "440000");
    EXPECT_EQ(task.Options.OutputFiles[0]->packet_size, 2324u);
    EXPECT_EQ(task.Options.OutputCodecs[0].Encoder->bit_rate, 1150000);
    EXPECT_EQ(task.Options.OutputCodecs[0].Encoder->gop_size, 15);
    EXPECT_EQ(task.Options.OutputCodecs[1].Encoder->bit_rate, 224000);
    EXPECT_STREQ(task.Options.OutputCodecs[1].Codec->name, "mp2");
}

TEST_F(Outputs, AtMostTwentyOutputs) {
    for (int i = 0; i < ffe::TTaskOptions::MaxFiles; ++i)
        ASSERT_EQ(task.AddOutputFile(Out(std::to_string(i) + ".avi"), false), i + 1);
    // The limit counts the outputs held, even those without a stream, as here where no input is
    // open.
    EXPECT_EQ(OutputFailure(Out("x.avi")), "Too many output files (at most 20)");
}

} // namespace
