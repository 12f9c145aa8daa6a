// rmconv-cli's conversion form: how the arguments split into task steps, and
// what the program exits with and says for real conversions and failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "CliRun.h"
#include "OptionAliases.h"
#include "TaskArguments.h"
#include "TaskPlans.h"
#include "TestSupport.h"
#include "engine/transcode/AvTestSupport.h"
#include "transcode/FFmpeg.h"

namespace {

using cli::TaskArgument;
using clitest::ReadAll;
using clitest::CliRun;
using clitest::RunCli;

// Writes the steps as one line of "kind:name=value " entries, so a whole split compares as a
// single string. Each entry ends in a space, the last one too, which is why the expected strings
// below end in one.
std::string Describe(const std::vector<TaskArgument>& steps) {
    std::string text;
    for (const auto& s : steps) {
        // Engine options lose their dash in the name, while the command line's own settings keep
        // theirs: "-an" reads "opt:an=", but "-y" reads "set:-y" and "--tree" reads "set:--tree".
        const char* kind = s.kind == TaskArgument::Input    ? "in"
                           : s.kind == TaskArgument::File   ? "file"
                           : s.kind == TaskArgument::Option ? "opt"
                                                            : "set";
        // An option shows its "=" even when the value is empty; the other kinds show it only when
        // they carry a value, as in "set:-o=out".
        const bool valued = s.kind == TaskArgument::Option || !s.value.empty();
        text += std::string(kind) + ":" + s.name + (valued ? "=" + s.value : "") + " ";
    }
    return text;
}

// One task's words made into its plan, with a policy of its own.
std::vector<cli::TaskPlan> Plan(const std::vector<std::string>& args) {
    cli::OutputPolicy policy;
    // The braces make args the only task of the list, so the words in it must describe one
    // complete task.
    return cli::PlanTasks({args}, policy);
}

TEST(TaskArguments, SplitIntoStepsInCommandLineOrder) {
    struct Case {
        std::vector<std::string> args;
        std::string steps;
    };
    // The steps keep the order of the words, so whether an option stood before or after the input
    // survives the split. A word with a dash is not automatically an option: "-1" after -t is its
    // value, and "-out.rm" after "--" is a file.
    const Case cases[] = {
        {{"-ss", "2", "-i", "a.rm", "-vcodec", "copy", "-an", "out.rm"},
         "opt:ss=2 in:a.rm opt:vcodec=copy opt:an= file:out.rm "},
        {{"-i", "./-a.rm", "--", "-out.rm"}, "in:./-a.rm file:-out.rm "},
        {{"-i", "a.rm", "-i", "b.rm", "x.mkv", "-vn", "y.mp3"},
         "in:a.rm in:b.rm file:x.mkv opt:vn= file:y.mp3 "},
        {{"-loglevel", "error", "-i", "a.rm", "-t", "-1", "o.rm"},
         "opt:loglevel=error in:a.rm opt:t=-1 file:o.rm "},
        // Today's spellings become the engine's names; the command line's
        // own words never take the next word unless they need a value.
        {{"-y", "-c:v", "mpeg4", "-b:a", "64k", "-i", "a.rm", "-hide_banner", "-frames:v", "5", "o.mp4"},
         "set:-y opt:vcodec=mpeg4 opt:ab=64k in:a.rm set:-hide_banner opt:vframes=5 file:o.mp4 "},
        {{"-i", "a.rm", "-c", "copy", "o.mkv"}, "in:a.rm opt:vcodec=copy opt:acodec=copy opt:scodec=copy file:o.mkv "},
        {{"-n", "-o", "out", "a.rm", "--tree", "-nostdin"}, "set:-n set:-o=out file:a.rm set:--tree set:-nostdin "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Describe(cli::ParseTaskArguments(c.args)), c.steps);
}

// The command line knows the task's options from its table: which take a
// value, and which belong to the input.
TEST(TaskArguments, EveryTableOptionParsesAsTheTableSays) {
    using Task = ffe::TCustomFFmpeg;
    // The expectations are read from each entry, so an option added to the engine's table is
    // tested here without a new case.
    for (const auto& entry : Task::OptionTable()) {
        const std::string name(entry.Name), option = "-" + name;
        if (name == "i" || name == "y" || name == "n")
            continue; // the input itself; the command line's own -y and -n
        SCOPED_TRACE(name);
        // The word "x" follows the option in the cases below. An option with a value takes it
        // ("opt:name=x file:o.rm"); one without leaves it as a file ("opt:name= file:x
        // file:o.rm").
        const std::string value = entry.TakesValue ? "x" : "";
        // Tested before the scope, because these are refused wherever they apply and whether or
        // not they take a value.
        if (cli::AsksForInformation(name)) {
            // They would do nothing in a task: refused rather than dropped.
            EXPECT_THROW(cli::ParseTaskArguments({"-i", "a.rm", option, "o.rm"}), cli::UsageError);
        } else if (entry.Scope == Task::scInput) {
            std::vector<std::string> args{option};
            // Here "x" is added only for an option that takes a value. Left over, it would become
            // a file name ahead of the input and no longer match the expected line.
            if (entry.TakesValue)
                args.push_back(value);
            args.insert(args.end(), {"-i", "a.rm", "o.rm"});
            EXPECT_EQ(Describe(cli::ParseTaskArguments(args)), "opt:" + name + "=" + value + " in:a.rm file:o.rm ");
            // After the last input there is nothing left for an input option to apply to. Whether
            // or not the option takes "x", o.rm still remains as an output, so it is not a missing
            // output that causes the refusal.
            EXPECT_THROW(Plan({"-i", "a.rm", option, "x", "o.rm"}), cli::UsageError);
        } else {
            // An option without a value leaves the next word to be a file name.
            EXPECT_EQ(Describe(cli::ParseTaskArguments({"-i", "a.rm", option, "x", "o.rm"})),
                      "in:a.rm opt:" + name + "=" + value + (entry.TakesValue ? "" : " file:x") + " file:o.rm ");
        }
    }
}

TEST(TaskArguments, EveryAliasNamesAnOptionOfTheEngine) {
    for (const auto& alias : cli::OptionAliases()) {
        // The name an alias is translated to has to be in the engine's table, or the translated
        // word would be an unknown option.
        EXPECT_NE(ffe::TCustomFFmpeg::FindOption(alias.name), nullptr) << alias.alias;
        // The alias itself must not be an engine name. If it were, the same word would have two
        // meanings and the translation would hide the engine's own option.
        EXPECT_EQ(ffe::TCustomFFmpeg::FindOption(alias.alias), nullptr) << alias.alias;
    }
}

TEST(TaskArguments, IncompleteTasksAreUsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"-i", "a.rm"},              // no output
        {"out.rm"},                  // no input
        {"-i", "a.rm", "-vcodec"},   // option without its value
        {"-i", "a.rm", "--"},        // "--" without a name
        {"o.rm", "-i", "a.rm"},      // input after the output
    };
    // The cases go through Plan, since a task can split into well-formed steps and still lack an
    // input or an output. The label uses back(), so no case may be empty.
    for (const auto& args : cases)
        EXPECT_THROW(Plan(args), cli::UsageError) << args.back();
}

TEST_F(CliRun, CopiesAFileAndExitsZero) {
    // A name beginning with "-" goes as "./-name" or after "--".
    std::filesystem::copy_file(testsupport::Fixture("rv20_ac3.rm"), folder / "-in.rm");
    // The names are relative to folder, where the copy above was put and where the output is
    // looked for below.
    const auto r = RunCli(folder, {"-loglevel", "error", "-i", "./-in.rm", "-vcodec", "copy",
                                   "-acodec", "copy", "--", "-out.rm"});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    // The size shows that packets were written and not just a header; file_size throws if there is
    // no file at all.
    EXPECT_GT(std::filesystem::file_size(folder / "-out.rm"), 100000u);
    // Progress goes to the error stream and still appears at -loglevel error.
    EXPECT_NE(r.errors.find("frame="), std::string::npos) << r.errors;
    // The copy decodes to the source's pictures.
    testsupport::LoadEngine();
    const auto source = avtest::Decode((folder / "-in.rm").string());
    const auto copy = avtest::Decode((folder / "-out.rm").string());
    // Fatal if it fails, because at() below would throw for a missing video entry.
    ASSERT_TRUE(copy.count(AVMEDIA_TYPE_VIDEO));
    EXPECT_EQ(copy.at(AVMEDIA_TYPE_VIDEO).frames, source.at(AVMEDIA_TYPE_VIDEO).frames);
    // The frame count alone would not notice pictures that decode differently, so the hash of
    // their luma is compared too. A stream copy leaves the coded pictures as they are, so both
    // must match exactly.
    EXPECT_EQ(copy.at(AVMEDIA_TYPE_VIDEO).lumaHash, source.at(AVMEDIA_TYPE_VIDEO).lumaHash);
}

// The output record's defaults do not set back what the command line gave.
TEST_F(CliRun, SyncAndLanguageOptionsTakeEffect) {
    // Loaded before the decodes and the ffe::lavu call further down, which the test makes itself.
    testsupport::LoadEngine();
    const std::string vfr = testsupport::Fixture("vfr_mpeg4.mp4");
    const auto source = avtest::Decode(vfr);
    ASSERT_TRUE(source.count(AVMEDIA_TYPE_VIDEO));
    // Every other picture is missing after 1 s: a constant rate fills the
    // gaps, a pass-through writes the pictures there are.
    const int pictures = source.at(AVMEDIA_TYPE_VIDEO).frames;
    std::map<std::string, int> written;
    // In ffmpeg's numbering 0 passes pictures through with their own times and 1 makes a constant
    // rate. Each value writes its own file, v0.avi or v1.avi, so neither run meets the other's
    // output.
    for (const std::string vsync : {"0", "1"}) {
        const std::string out = "v" + vsync + ".avi";
        const auto r = RunCli(folder, {"-i", vfr, "-vsync", vsync, "-vcodec", "mpeg4", out});
        // Stops here on a failed run, since the next line would decode a file that may not exist.
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        written[vsync] = avtest::Decode((folder / out).string()).at(AVMEDIA_TYPE_VIDEO).frames;
    }
    EXPECT_EQ(written["0"], pictures);
    // The margin keeps a picture or two of rounding at the end from passing as filled gaps: with
    // 40 source pictures, 45 would still fail and 46 pass.
    EXPECT_GT(written["1"], pictures + 5);
    // One second is enough, because only the stream's language tag is examined and not its
    // content.
    const auto r = RunCli(folder, {"-i", testsupport::Media("test.rm"), "-t", "1", "-alang", "eng", "a.mkv"});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    const auto out = runtest::OpenProbed((folder / "a.mkv").string());
    ASSERT_TRUE(out);
    for (unsigned s = 0; s < out->nb_streams; ++s) {
        const AVStream* st = out->streams[s];
        // av_dict_get returns null for a missing key, so the tag is asserted before its value is
        // read. With flags 0 the whole key has to match, ignoring case.
        const AVDictionaryEntry* language = ffe::lavu.av_dict_get(st->metadata, "language", nullptr, 0);
        if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            ASSERT_TRUE(language);
            EXPECT_STREQ(language->value, "eng");
        }
    }
}

TEST_F(CliRun, FailuresExitOneWithTheirMessageAndUsageErrorsTwo) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    const std::string media = testsupport::Media("");
    // A command line that cannot be made into a task exits with 2, and a task that was accepted
    // and then failed exits with 1. So an unknown output extension gives 2 even with a good input,
    // while a missing input file, or options that conflict with each other, give 1.
    const Case cases[] = {
        {{"-i", "missing.rm", "out.rm"}, 1, "missing.rm: No such file or directory"},
        {{"-i", testsupport::Fixture("rv20_ac3.rm"), "out.zzz"}, 2,
         "output 'out.zzz': no format is known for this name"},
        {{"-i", testsupport::Fixture("garbage.rm"), "-vcodec", "copy", "out.rm"}, 1,
         "Invalid data found when processing input"},
        {{"-i", media + "Real.rm", "-vcodec", "copy", "out.rm"}, 1,
         "Invalid data found when processing input"},
        {{"-i", media + "rmvb_truncated-8192.rmvb", "-vcodec", "copy", "-acodec", "copy", "out.rm"},
         1, "Invalid data found when processing input"},
        {{"-i", testsupport::Fixture("rv20_ac3.rm"), "-vcodec", "copy", "-acodec", "copy", "-vol",
          "512", "out.rm"},
         1, "-acodec copy and -vol are incompatible"},
        {{"-i", testsupport::Fixture("rv20_ac3.rm")}, 2, "no output file"},
        {{"-i", testsupport::Fixture("rv20_ac3.rm"), "-vcodec"}, 2, "needs a value"},
    };
    for (const auto& c : cases) {
        const auto r = RunCli(folder, c.args);
        SCOPED_TRACE(c.message);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.errors;
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
        // A failed task must leave no output behind. The cases share one folder, so a leftover
        // out.rm would also make the later cases fail.
        EXPECT_FALSE(std::filesystem::exists(folder / "out.rm"));
    }
}

TEST_F(CliRun, AnOutputThatWouldDestroyAFileOfTheBatchIsRefusedBeforeAnythingOpens) {
    namespace fs = std::filesystem;
    fs::create_directories(folder / "sub");
    fs::copy_file(testsupport::Fixture("rv20_ac3.rm"), folder / "x.rm");
    fs::copy_file(testsupport::Fixture("rv20_video_only.rm"), folder / "sub/y.rm");
    // Two more names for x.rm that a comparison of path text would miss: the hard link is the same
    // file under another name, and the symbolic link leads to it. The link's target is relative to
    // the link's own folder.
    fs::create_hard_link(folder / "x.rm", folder / "hard.rm");
    fs::create_symlink("x.rm", folder / "soft.rm");
    // Read before any run, to prove after each case that both sources are unchanged byte for byte.
    const std::string source = ReadAll(folder / "x.rm"), other = ReadAll(folder / "sub/y.rm");
    using Args = std::vector<std::string>;
    // With these options a task that was not refused would really convert, so the checks after
    // each run would see a changed source or a new file.
    const Args encode{"-vcodec", "libx264", "-acodec", "aac"};
    auto task = [&](const std::string& input, const std::string& output) {
        Args args{"-i", input};
        args.insert(args.end(), encode.begin(), encode.end());
        args.push_back(output);
        return args;
    };
    // The first task is taken by value because the second is appended to it. The order sets the
    // numbers in the messages: first is task 1 and second is task 2.
    auto batch = [](Args first, const Args& second) {
        first.push_back("--next");
        first.insert(first.end(), second.begin(), second.end());
        return first;
    };
    // The first six cases write over their own input under different spellings: the same name,
    // "./", "..", an absolute path and the two links. The last three conflict across tasks. Two of
    // those involve out.mp4, which does not exist yet, so they have to be found from the names and
    // not from files on disk.
    const struct Case {
        Args args;
        std::string message;
    } cases[] = {
        {task("x.rm", "x.rm"),
         "Output file 'x.rm' of task 1 is the input of task 1 (it would be destroyed)"},
        {task("x.rm", "./x.rm"), "Output file './x.rm' of task 1 is the input of task 1"},
        {task("sub/y.rm", "sub/../sub/y.rm"),
         "Output file 'sub/../sub/y.rm' of task 1 is the input of task 1"},
        {task("x.rm", (folder / "x.rm").string()), "is the input of task 1"},
        {task("x.rm", "hard.rm"), "Output file 'hard.rm' of task 1 is the input of task 1"},
        {task("soft.rm", "x.rm"), "Output file 'x.rm' of task 1 is the input of task 1"},
        {batch(task("sub/y.rm", "out.mp4"), task("x.rm", "sub/y.rm")),
         "Output file 'sub/y.rm' of task 2 is the input of task 1 (it would be destroyed)"},
        {batch(task("x.rm", "out.mp4"), task("sub/y.rm", "./out.mp4")),
         "Output file './out.mp4' of task 2 is also the output of task 1"},
        {batch(task("x.rm", "out.mp4"), task("out.mp4", "out.avi")),
         "Input file 'out.mp4' of task 2 is the output of task 1 (it would be overwritten)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto r = RunCli(folder, c.args);
        // Refused like any other usage error, so the code is 2 and not the 1 of a failed task.
        EXPECT_EQ(r.exitCode, 2) << r.errors;
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
        EXPECT_EQ(ReadAll(folder / "x.rm"), source);
        EXPECT_EQ(ReadAll(folder / "sub/y.rm"), other);
        // In the batches the first task is harmless by itself, so a missing out.mp4 shows that the
        // whole batch was refused and not only the task at fault.
        EXPECT_FALSE(fs::exists(folder / "out.mp4"));
        EXPECT_FALSE(fs::exists(folder / "out.avi"));
    }
    // Devices are no such file: two tasks may both write to /dev/null.
    const auto r = RunCli(
        folder,
        batch({"-i", "x.rm", "-t", "0.2", "-an", "-vcodec", "mpeg4", "-f", "avi", "/dev/null"},
              {"-i", "x.rm", "-t", "0.2", "-an", "-vcodec", "mpeg4", "-f", "avi", "/dev/null"}));
    EXPECT_EQ(r.exitCode, 0) << r.errors;
}

// A damaged source finishes with warnings: its own exit code when no task
// failed, with the reason and the time reached in the summary.
TEST_F(CliRun, ADamagedSourceFinishesWithWarningsAndExitsThree) {
    const std::string damaged = testsupport::Fixture("truncated.rm");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    // A failure outranks a warning. The damaged source exits with 3 alone or beside a task that
    // finishes, but with 1 when another task of the batch fails.
    const Case cases[] = {
        // -y: each case writes d.mp4 again.
        {{"-y", "-i", damaged, "d.mp4"}, 3},
        {{"-y", "-i", damaged, "d.mp4", "--next", "-i", testsupport::Fixture("rv20_ac3.rm"), "c.mp4"}, 3},
        {{"-y", "-i", damaged, "d.mp4", "--next", "-i", testsupport::Fixture("garbage.rm"), "g.mp4"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.size());
        const auto r = RunCli(folder, c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.errors;
        EXPECT_NE(r.errors.find("finished with warnings: " + damaged + ": Invalid data found"), std::string::npos)
            << r.errors;
        // The pattern ends after "00:00:00.", so the time reached must lie within the first second
        // while its fraction is left open.
        EXPECT_NE(r.errors.find("warnings  " + damaged + " -> d.mp4 (up to 00:00:00."), std::string::npos)
            << r.errors;
        // One in each case, since only the damaged source ends this way; the other tasks are
        // counted as finished or failed.
        EXPECT_NE(r.errors.find(", 1 finished with warnings"), std::string::npos) << r.errors;
        // What was converted before the damage is kept, unlike the output of a failed task.
        EXPECT_GT(std::filesystem::file_size(folder / "d.mp4"), 0u);
    }
    const auto help = RunCli(folder, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // The leading newline ties the code to the start of a line in the help's list, so a 3
    // elsewhere in the text does not match.
    EXPECT_NE(help.output.find("\n  3    every task finished, some from a damaged or cut-short source"),
              std::string::npos)
        << help.output;
}

} // namespace

// A name is the file system's bytes: one that is no UTF-8 converts from a
// folder, from the arguments and through a profile as any other, and is
// shown with escapes, never dropped or replaced.
TEST_F(CliRun, NamesThatAreNoUtf8ConvertAndAreShownWithEscapes) {
    // Neither byte can occur anywhere in valid UTF-8, so no decoder can accept this name by
    // chance.
    const std::string odd = "\xff\xfe";
    std::filesystem::create_directories(folder / "in");
    for (const std::string& stem : {std::string("a b"), odd})
        std::filesystem::copy_file(testsupport::Fixture("rv20_ac3_2s.rm"), folder / "in" / (stem + ".rm"));
    testsupport::LoadEngine();
    // Gives 0 for a file without video, so a bad output shows up as a wrong count and not as an
    // exception from at().
    const auto frames = [&](const std::filesystem::path& file) {
        const auto decoded = avtest::Decode(file.string());
        return decoded.count(AVMEDIA_TYPE_VIDEO) ? decoded.at(AVMEDIA_TYPE_VIDEO).frames : 0;
    };
    const int sourceFrames = frames(folder / "in" / (odd + ".rm"));
    // With a count of 0 the comparisons below would also hold for outputs without any video.
    ASSERT_GT(sourceFrames, 0);

    // First way in, a folder: each file in it gets an .mp4 of the same stem under out.
    const auto scan = RunCli(folder, {"-o", "out", "in"});
    EXPECT_EQ(scan.exitCode, 0) << scan.errors;
    EXPECT_EQ(frames(folder / "out" / "a b.mp4"), sourceFrames);
    EXPECT_EQ(frames(folder / "out" / (odd + ".mp4")), sourceFrames) << scan.errors;
    // The doubled backslashes stand for the visible characters \xff\xfe, which is how the name has
    // to be printed. The next check makes sure the raw bytes appear nowhere beside them.
    EXPECT_NE(scan.errors.find("in/\\xff\\xfe.rm -> out/\\xff\\xfe.mp4"), std::string::npos) << scan.errors;
    EXPECT_EQ(scan.errors.find(odd), std::string::npos) << "raw bytes on the terminal";
    EXPECT_NE(scan.errors.find("2 finished"), std::string::npos) << scan.errors;

    // Second way in, the arguments: the raw bytes are passed as input and as output name, and the
    // output must exist under exactly those bytes.
    const auto named = RunCli(folder, {"-i", "in/" + odd + ".rm", odd + ".mp4"});
    EXPECT_EQ(named.exitCode, 0) << named.errors;
    EXPECT_EQ(frames(folder / (odd + ".mp4")), sourceFrames);

    if (RunCli(folder, {"--help"}).output.find("--profile ID") == std::string::npos)
        return; // a build without the catalog
    const auto profiled = RunCli(folder, {"--profile", "P101", "-o", "profiled", "in/" + odd + ".rm"});
    EXPECT_EQ(profiled.exitCode, 0) << profiled.errors;
    // The profile forms the output's name, so the folder is listed instead of a full name being
    // expected.
    std::vector<std::filesystem::path> outputs;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "profiled"))
        outputs.push_back(entry.path());
    ASSERT_EQ(outputs.size(), 1u) << profiled.errors;
    EXPECT_GT(frames(outputs[0]), 0); // at the profile's frame rate
    // The output's name is made of the source's bytes.
    EXPECT_EQ(outputs[0].filename().string().rfind(odd + "_(new)_", 0), 0u) << outputs[0];
}
