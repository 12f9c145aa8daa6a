// The option dispatcher: names, value rules, and what goes to the library.
#include "OptionsTestSupport.h"

namespace {

using optionstest::TaskTest;
using Table = TaskTest;

TEST_F(Table, FlagsAreTrueUnlessTheValueIsExactlyZero) {
    struct Case {
        const char* value;
        bool expected;
    } cases[] = {{"", true}, {"1", true}, {"yes", true}, {"0", false}, {"00", true}};
    // All values go to the same task in turn, so "0" has to clear what "yes" set and "00" has to
    // set it again. "00" also shows that the text is compared, not its numeric value.
    for (const auto& c : cases) {
        task.SetOption("vn", c.value);
        task.SetOption("shortest", c.value);
        EXPECT_EQ(task.Options.VideoDisable, c.expected) << c.value;
        EXPECT_EQ(task.Options.Shortest, c.expected) << c.value;
    }
}

// Unlike the flags above, "0" does not switch these two off; naming them is enough.
TEST_F(Table, CopytsAndXerrorIgnoreTheirValue) {
    task.SetOption("copyts", "0");
    task.SetOption("xerror", "0");
    EXPECT_TRUE(task.Options.CopyTs);
    EXPECT_TRUE(task.Options.ExitOnError);
}

TEST_F(Table, RatesAndChannelsIgnoreValuesBelowOne) {
    // Neither value raises an error. The default is 0 already, so it is "-2" that proves the value
    // was dropped and not stored.
    for (const char* value : {"0", "-2"}) {
        task.SetOption("ac", value);
        task.SetOption("ar", value);
    }
    EXPECT_EQ(task.Options.AudioChannels, 0);
    EXPECT_EQ(task.Options.AudioSampleRate, 0);
    task.SetOption("ac", "1");
    task.SetOption("ar", "22050");
    EXPECT_EQ(task.Options.AudioChannels, 1);
    EXPECT_EQ(task.Options.AudioSampleRate, 22050);
}

TEST_F(Table, TypedValuesReachTheirFields) {
    task.SetOption("fs", "1048576");
    task.SetOption("vframes", "10");
    task.SetOption("aframes", "11");
    task.SetOption("dframes", "12");
    task.SetOption("muxpreload", "0.25");
    task.SetOption("vol", "512");
    task.SetOption("passlogfile", "/tmp/log");
    task.SetOption("threads", "3");
    EXPECT_EQ(task.Options.ThreadCount, 3);
    EXPECT_EQ(task.Options.LimitFileSize, 1048576);
    // The index is the library's media type number: 0 for video, 1 for audio and 2 for data.
    // CodecOption takes its first argument in the same order.
    EXPECT_EQ(task.Options.MaxFrames[0], 10);
    EXPECT_EQ(task.Options.MaxFrames[1], 11);
    EXPECT_EQ(task.Options.MaxFrames[2], 12);
    EXPECT_FLOAT_EQ(task.Options.MuxPreload, 0.25f);
    EXPECT_EQ(task.Options.AudioVolume, 512);
    EXPECT_EQ(task.Options.PassLogFile, "/tmp/log");
}

TEST_F(Table, RejectedValuesRaiseTheirMessageAndChangeNothing) {
    struct Case {
        const char* name;
        const char* value;
        const char* message;
    } cases[] = {
        {"fs", "abc", "'abc' is not a valid integer value"},
        {"fs", "12k", "'12k' is not a valid integer value"},
        {"v", "", "'' is not a valid integer value"},
        {"vol", "2.5", "'2.5' is not a valid integer value"},
        {"muxdelay", "fast", "'fast' is not a valid floating point value"},
        {"aq", "1e999", "'1e999' is not a valid floating point value"},
        {"threads", "-1", "'-1' is not a valid thread count"},
        {"threads", "two", "'two' is not a valid integer value"},
        {"padtop", "8", "Please use vfilters=pad"},
        {"padcolor", "", "Please use vfilters=pad"},
        {"pass", "3", "pass number can be only 1 or 2"},
        {"newvideo", "", "At least one output file must be specified"},
        {"newsubtitle", "", "At least one output file must be specified"},
    };
    // The cases share one task, so the checks after the loop catch a side effect of any of them.
    // Numbers must use up the whole text, which refuses "12k" and "2.5" for integers, and must fit
    // their type, which refuses "1e999".
    for (const auto& c : cases)
        EXPECT_EQ(Failure(c.name, c.value), c.message) << c.name << " " << c.value;
    EXPECT_EQ(task.Options.LimitFileSize, 0);
    EXPECT_EQ(task.Options.Verbose, 1);
    EXPECT_EQ(task.Options.AudioVolume, 256);
    EXPECT_FLOAT_EQ(task.Options.MuxMaxDelay, 0.7f);
    EXPECT_EQ(task.Options.PassNumber, 0);
}

TEST_F(Table, InformationalOptionsOnlyLog) {
    for (const char* name : {"L", "h", "version", "formats", "codecs", "bsfs", "protocols", "filters",
                             "i", "y", "benchmark"}) {
        // The value "x" would be invalid for many options; here it is not even looked at.
        task.SetOption(name, "x");
        EXPECT_TRUE(Logged(ffe::llInfo, std::string("Do nothing: option - ") + name)) << name;
    }
    task.SetOption("timelimit", "5");
    EXPECT_TRUE(Logged(ffe::llWarning, "Warning: -timelimit not implemented"));
}

TEST_F(Table, NamesAreMatchedExactlyAndUnknownOnesGoToTheLibrary) {
    // In capitals it is not the flag, so VideoDisable stays false even though an empty value would
    // have set it.
    task.SetOption("VN", "");
    EXPECT_FALSE(task.Options.VideoDisable);
    task.SetOption("bufsize", "2000000");
    EXPECT_EQ(CodecOption(0, "bufsize"), 2000000);
    const auto& names = task.OptionContexts.SetOptionNames;
    // Options the library accepted are also recorded by name; a rejected one must not show up
    // here, as a later test checks.
    EXPECT_NE(std::find_if(names.begin(), names.end(),
                           [](const auto& set) { return set.first == "bufsize"; }),
              names.end());
    // A name nobody knows raises nothing, so a caller can't detect a misspelt option by catching
    // an exception.
    EXPECT_NO_THROW(task.SetOption("no_such_option_anywhere", "1"));
}

// "b" is the video's bit rate and "ab" the audio's: a video rate must not
// reach the audio encoder (mp2 refuses 200 kbit/s).
TEST_F(Table, VideoBitRateStaysWithTheVideo) {
    // Read from the context and not written as a number, so the test doesn't depend on the
    // library's own default.
    const int64_t audioBefore = CodecOption(1, "b");
    task.SetOption("b", "200000");
    EXPECT_EQ(CodecOption(0, "b"), 200000);
    EXPECT_EQ(CodecOption(1, "b"), audioBefore);
    task.SetOption("ab", "64000");
    EXPECT_EQ(CodecOption(1, "b"), 64000);
    EXPECT_EQ(CodecOption(0, "b"), 200000);
}

TEST_F(Table, LibraryRejectionsAreLoggedAndLeaveTheOptionUnset) {
    const int64_t before = CodecOption(0, "qmin");
    // SetDefaultOption reports a refused value by returning false and logging it; it does not
    // raise the exception that SetOption uses for values it rejects itself.
    EXPECT_FALSE(task.SetDefaultOption("qmin", "abc"));
    EXPECT_TRUE(Logged(ffe::llError, "Invalid value \"abc\" for option \"qmin\""));
    EXPECT_EQ(CodecOption(0, "qmin"), before);
    EXPECT_TRUE(task.OptionContexts.SetOptionNames.empty());
}

TEST_F(Table, DefaultOptionsTrimAndRefuseEmptyParts) {
    // The name is trimmed before the check, so one made of spaces counts as empty. The same goes
    // for the value on the next line.
    EXPECT_FALSE(task.SetDefaultOption("  ", "1"));
    EXPECT_FALSE(task.SetDefaultOption("g", " "));
    EXPECT_TRUE(task.SetDefaultOption(" g ", " 12 "));
    EXPECT_EQ(CodecOption(0, "g"), 12);
    EXPECT_TRUE(task.SetDefaultOptionInt("qmax", 40));
    EXPECT_EQ(CodecOption(0, "qmax"), 40);
}

TEST_F(Table, KindPrefixedNamesReachThatKindsContext) {
    EXPECT_TRUE(task.SetDefaultOption("ab", "96000"));
    // The leading "a" selects the audio context and the rest, "b", is the option set there. The
    // video context must not see the 96000.
    EXPECT_EQ(CodecOption(1, "b"), 96000);
    EXPECT_NE(CodecOption(0, "b"), 96000);
    // "vqmin" is no option of its own: the video context's "qmin" takes it.
    EXPECT_TRUE(task.SetDefaultOption("vqmin", "7"));
    EXPECT_EQ(CodecOption(0, "qmin"), 7);
}

TEST_F(Table, FormatAndScalerOptionsReachTheirContexts) {
    EXPECT_TRUE(task.SetDefaultOption("packetsize", "2324"));
    EXPECT_EQ(task.OptionContexts.Format->packet_size, 2324u);
    EXPECT_TRUE(task.SetDefaultOption("sws_flags", "bilinear"));
    // Starts at 0, so a failed read can't pass for SWS_BILINEAR.
    int64_t flags = 0;
    ffe::lavu.av_opt_get_int(task.OptionContexts.Scaler.get(), "sws_flags", 0, &flags);
    EXPECT_EQ(flags, SWS_BILINEAR);
}

TEST_F(Table, PrivateOptionsAreKeptPerKindAndCheckedByANamedCodec) {
    // Muxer options wait for the header writer.
    EXPECT_TRUE(task.SetDefaultOption("muxrate", "1411200"));
    EXPECT_EQ(Dict(task.Options.FormatPrivOpts.get(), "muxrate"), "1411200");
    // With the encoder named, its own options are checked at once.
    task.SetOption("vcodec", "libx264");
    EXPECT_TRUE(task.SetDefaultOption("preset", "veryfast"));
    EXPECT_EQ(Dict(task.Options.VideoPrivOpts.get(), "preset"), "veryfast");
    // A value the named encoder can't parse is refused here and not kept, so it can't surface
    // later when the encoder is opened.
    EXPECT_FALSE(task.SetDefaultOption("coder", "nonsense"));
    EXPECT_TRUE(Logged(ffe::llError, "Invalid value \"nonsense\" for option \"coder\""));
    EXPECT_EQ(Dict(task.Options.VideoPrivOpts.get(), "coder"), "");
}

TEST_F(Table, DebugOptionsRaiseTheLogLevel) {
    // The logger is shared by the whole process and may have been left at debug level by an
    // earlier test. Lowering it first makes the rise visible.
    ffe::GetLogger().SetLogLevel(ffe::llInfo);
    task.SetOption("debug", "pict");
    EXPECT_EQ(ffe::GetLogger().LogLevel(), ffe::llDebug);
}


// Option values come from profiles and option text: whatever the text, an
// option either takes it or raises the task's own exception.
TEST_F(Table, AnyValueIsTakenOrRefusedCleanly) {
    // Covers empty and signed text, numbers too large for 64 bits or a double, lone separators,
    // printf directives, a very long number and bytes that are not valid UTF-8.
    const std::string values[] = {"", "0", "-1", "abc", "1e999", "99999999999999999999", "=", ":",
                                  "0.", "1:", ":1", "%s%n%s", "-", std::string(5000, '9'),
                                  "\xff\xfe", "1,2,3", "0.0:0.0"};
    // Walking the table itself means a newly added option is tried without touching this test. One
    // task takes all the values, so each option also meets the state left by those before it.
    for (const auto& entry : ffe::TFFmpeg::OptionTable()) {
        const std::string name(entry.Name);
        if (name == "vstats" || name == "loglevel")
            continue; // a file name from the clock; the shared logger
        for (const auto& value : values) {
            // Only the task's own exception type is caught. Any other type escapes and fails the
            // test, and a caught one must carry a message.
            try {
                task.SetOption(name, value);
            } catch (const ffe::FFmpegException& e) {
                EXPECT_STRNE(e.what(), "") << name << " " << value;
            }
        }
    }
}

} // namespace
