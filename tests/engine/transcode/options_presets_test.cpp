// Presets and disc targets.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include <unistd.h>

#include "OptionsTestSupport.h"

namespace {

using optionstest::TaskTest;
using Presets = TaskTest;
using Targets = TaskTest;

// Returns the full path and leaves deletion to the caller. The process id goes in front of the
// name, so process 41 writes "41_topts_bad.ffpreset".
std::string WriteFile(const std::string& name, const std::string& text) {
    // Of this process: another build's suite may run at the same time.
    const auto path = std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "_" + name);
    // The temporary stream is destroyed at the semicolon, so the text is flushed and the file
    // closed before the path is used. Binary mode keeps "\r" and "\n" exactly as the test wrote
    // them.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

TEST_F(Presets, TheNamesOthersUseExistAndNoTwoDifferOnlyInCase) {
    // The option builder's default and the names of the encoder's own preset set.
    for (const char* name : {"libx264-default", "libx264-fast", "libx264-baseline", "libx264-ultrafast",
                             "libx264-ultrafast_firstpass", "libx264-lossless_ultrafast"})
        EXPECT_NE(ffe::TFFmpeg::FindPreset(name), "") << name;
    // Holds the lower-cased names seen so far. Since lookup ignores case, two names that fold to
    // the same text could not be told apart.
    std::set<std::string> folded;
    for (std::string name : ffe::TFFmpeg::PresetNames()) {
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test. The built-in preset tests below cut off these eight characters without looking.
        EXPECT_EQ(name.rfind("libx264-", 0), 0u) << name;
        EXPECT_NE(ffe::TFFmpeg::FindPreset(name), "") << name;
        // The loop variable is a copy, so it can be folded in place. The cast matters because
        // tolower is undefined for negative char values.
        for (auto& c : name)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(folded.insert(name).second) << name;
    }
}

TEST_F(Presets, LookupIgnoresCase) {
    EXPECT_EQ(ffe::TFFmpeg::FindPreset("LIBX264-DEFAULT"), ffe::TFFmpeg::FindPreset("libx264-default"));
    // The equality above would also hold if both lookups came back empty, so this asks for real
    // content.
    EXPECT_NE(ffe::TFFmpeg::FindPreset("libx264-default").find("me_method=hex\n"), std::string::npos);
    // An unknown name gives an empty string and no exception, which is what the "not found" checks
    // in this suite compare with.
    EXPECT_EQ(ffe::TFFmpeg::FindPreset("libx264-none"), "");
}

TEST_F(Presets, StoredInTheEncodersOwnVocabulary) {
    const std::string fast = ffe::TFFmpeg::FindPreset("libx264-fast");
    // The newline in each expected text pins the end of the value: "refs=2\n" is not satisfied by
    // "refs=20".
    for (const char* line : {"partitions=i8x8,i4x4,p8x8,b8x8\n", "b-pyramid=normal\n", "mixed-refs=1\n",
                             "weightb=1\n", "8x8dct=1\n", "fast-pskip=1\n", "direct-pred=1\n",
                             "subq=6\n", "refs=2\n"})
        EXPECT_NE(fast.find(line), std::string::npos) << line;
    // Combined flags must have been split into one line per option, as the file test below shows
    // for "flags2=+mixed_refs-dct8x8".
    EXPECT_EQ(fast.find("flags2"), std::string::npos);
    const std::string lossless = ffe::TFFmpeg::FindPreset("libx264-lossless_ultrafast");
    EXPECT_NE(lossless.find("partitions=none\n"), std::string::npos);
    EXPECT_EQ(lossless.substr(lossless.size() - 5), "qp=0\n");
    EXPECT_EQ(lossless.find("bf="), std::string::npos);
    EXPECT_EQ(ffe::TFFmpeg::FindPreset("libx264-ultrafast_firstpass"), ffe::TFFmpeg::FindPreset("libx264-ultrafast"));
}

TEST_F(Presets, NameThenCodecNameThenFile) {
    task.SetOption("vcodec", "libx264");
    // There is no preset called plain "fast"; it is found as "libx264-fast" because the codec was
    // named first. Setting vpre before vcodec would fail like the case after the reset.
    task.SetOption("vpre", "fast");
    // One preset feeds two places: the encoder's private options go to a dictionary, while generic
    // ones such as refs land in the codec context.
    EXPECT_EQ(Dict(task.Options.VideoPrivOpts.get(), "b-pyramid"), "normal");
    EXPECT_EQ(CodecOption(0, "refs"), 2);

    // The reset also forgets the codec name, so "fast" has nothing left to be joined with.
    task.ResetState();
    EXPECT_EQ(Failure("vpre", "fast"), "Preset \"fast\" not found");
    task.SetOption("acodec", "aac");
    EXPECT_EQ(Failure("apre", "fast"), "Preset \"fast\" not found");
}

TEST_F(Presets, FilesAreReadLineByLineAndTranslated) {
    // Mixes the line ends on purpose: "\r\n", a lone "\r" and "\n", plus a line of spaces and an
    // empty one. Blank lines are skipped. If a lone "\r" did not end a line, vcodec would become
    // part of the flags2 value.
    const std::string file = WriteFile("topts_preset.ffpreset",
                                       "  \r\nqmin=12\r\n\r\nflags2=+mixed_refs-dct8x8\rvcodec=libx264\n");
    task.SetOption("fpre", file);
    EXPECT_EQ(CodecOption(0, "qmin"), 12);
    // "+mixed_refs" becomes mixed-refs=1 and "-dct8x8" becomes 8x8dct=0, so the sign turns into
    // the value.
    EXPECT_EQ(Dict(task.Options.VideoPrivOpts.get(), "mixed-refs"), "1");
    EXPECT_EQ(Dict(task.Options.VideoPrivOpts.get(), "8x8dct"), "0");
    EXPECT_EQ(task.Options.VideoCodecName, "libx264");

    const std::string bad = WriteFile("topts_bad.ffpreset", "qmin=3\nqmin\n");
    EXPECT_EQ(Failure("fpre", bad), bad + ": Invalid syntax: \"qmin\"");
    EXPECT_EQ(CodecOption(0, "qmin"), 3); // the lines before stay applied
    // The message quotes the line as written, then the name and value with the spaces around "="
    // removed.
    const std::string unknown = WriteFile("topts_unknown.ffpreset", "frobnicate = 2\n");
    EXPECT_EQ(Failure("fpre", unknown),
              unknown + ": Invalid option or argument: \"frobnicate = 2\", parsed as \"frobnicate\" = \"2\"");
    EXPECT_EQ(Failure("fpre", "/no/such/preset"), "Preset \"/no/such/preset\" not found");
    std::filesystem::remove(file);
    std::filesystem::remove(bad);
    std::filesystem::remove(unknown);
}

// Every built-in preset must open the encoder it is made for, leaving no option unused.
class BuiltInPreset : public TaskTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(BuiltInPreset, OpensLibx264WithNoLeftover) {
    task.SetOption("vcodec", "libx264");
    // Passes the bare name, "fast" for "libx264-fast", so the lookup has to add the codec name
    // itself.
    task.SetOption("vpre", GetParam().substr(std::string("libx264-").size()));
    const AVCodec* codec = ffe::lavc.avcodec_find_encoder_by_name("libx264");
    ASSERT_NE(codec, nullptr);
    ffe::CodecContextPtr enc(ffe::lavc.avcodec_alloc_context3(codec));
    task.CopyOptions(task.OptionContexts.Codec[0].get(), enc.get(),
                     AV_OPT_FLAG_ENCODING_PARAM | AV_OPT_FLAG_VIDEO_PARAM);
    // Set after the copy, so these values are the ones the encoder opens with.
    enc->width = 320;
    enc->height = 240;
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    enc->time_base = {1, 25};
    enc->framerate = {25, 1};
    // Opening removes the entries it uses, so it works on a copy and the task's own dictionary
    // stays whole.
    ffe::DictionaryPtr options = ffe::CopyDictionary(task.Options.VideoPrivOpts.get());
    // avcodec_open2 may free the dictionary and store another pointer in its place. The smart
    // pointer therefore gives up ownership first and takes back whatever is returned; holding on
    // to it would risk a double free.
    AVDictionary* raw = options.release();
    const int ret = ffe::lavc.avcodec_open2(enc.get(), codec, &raw);
    options.reset(raw);
    EXPECT_EQ(ret, 0) << ffe::ErrorString(ret);
    // What is left are the options the encoder did not recognise.
    EXPECT_EQ(ffe::lavu.av_dict_count(options.get()), 0);
}

INSTANTIATE_TEST_SUITE_P(All, BuiltInPreset, ::testing::ValuesIn([] {
                             // The parameter list is built before any fixture is set up, so the
                             // engine has to be loaded here.
                             testsupport::LoadEngine();
                             return ffe::TFFmpeg::PresetNames();
                         }()),
                         [](const auto& info) {
                             // Drops "libx264-" and replaces other characters, as gtest takes only
                             // letters, digits and underscores in test names.
                             std::string name = info.param.substr(8);
                             for (auto& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// What a target gives an output is in the encoder's table of option records
// (encoder_media_test); these are the norm's choice and the failures.
TEST_F(Targets, NormIsDetectedFromTheInput) {
    // The input has to be there before the target is set, because its rate picks the norm:
    // 30000/1001 gives NTSC and 240 lines, where PAL has 288.
    task.AddInputFile(testsupport::Fixture("ntsc_mpeg4.avi"));
    task.SetOption("target", "vcd");
    EXPECT_EQ(task.Options.FrameWidth, 352);
    EXPECT_EQ(task.Options.FrameHeight, 240);
    EXPECT_EQ(task.Options.FrameRate.num, 30000);
    EXPECT_EQ(task.Options.FrameRate.den, 1001);
    EXPECT_TRUE(Logged(ffe::llVerbose, "Assuming NTSC for target."));
}

TEST_F(Targets, StreamsAreAskedWhenTheRateSaysNothing) {
    task.AddInputFile(testsupport::Fixture("rv20_ac3.rm"));
    // 12 fps belongs to neither norm, so the choice passes on to the input's streams.
    task.SetOption("r", "12");
    task.SetOption("target", "vcd"); // the 25 fps stream decides
    EXPECT_EQ(task.Options.FrameHeight, 288);

    task.ResetState();
    task.SetOption("r", "12");
    task.SetOption("target", "vcd"); // no input: the fallback
    EXPECT_EQ(task.Options.FrameHeight, 240);
    // A norm given as a prefix needs no detection, so this works without an input.
    task.SetOption("target", "film-dvd");
    EXPECT_EQ(task.Options.FrameRate.num, 24000);
}

TEST_F(Targets, Failures) {
    // A known norm with an unknown type fails with the same message as a name without a norm.
    EXPECT_EQ(Failure("target", "pal-xyz"), "Unknown target type");
    EXPECT_EQ(Failure("target", "xyz"), "Unknown target type");
}

} // namespace
