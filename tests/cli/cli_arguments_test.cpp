// The command line as its users type it: every malformed line is refused with
// one line naming the word and writes nothing; flags never take the next
// word; today's spellings convert as the engine's names do; existing outputs
// are kept unless asked otherwise; -o DIR names the outputs after the inputs.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "CliRun.h"
#include "OptionAliases.h"
#include "TaskArguments.h"
#include "TestSupport.h"
#include "transcode/FFmpeg.h"

namespace {

namespace fs = std::filesystem;
using clitest::ReadAll;
using clitest::RunCli;
using Args = std::vector<std::string>;

// Every file below folder but the runner's own, relative to it.
std::set<std::string> FilesBelow(const fs::path& folder) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        if (name != "stderr.txt" && name != "stdout.txt")
            files.insert(name);
    }
    return files;
}

class CommandLine : public clitest::CliRun {
  protected:
    void SetUp() override {
        fs::copy_file(testsupport::Fixture("rv20_ac3.rm"), folder / "x.rm");
        fs::create_directories(folder / "arch/sub");
        fs::create_directories(folder / "empty");
        fs::copy_file(testsupport::Fixture("rv20_ac3.rm"), folder / "arch/a.rm");
        fs::copy_file(testsupport::Fixture("rv20_video_only.rm"), folder / "arch/sub/a.rm");
        std::ofstream(folder / "arch/notes.txt") << "not a video\n";
        // Every extension of the list, in any case.
        fs::create_directories(folder / "kinds");
        for (const char* name : {"k.RMVB", "l.rv", "m.Ra", "n.rM"})
            fs::copy_file(testsupport::Fixture("rv20_ac3.rm"), folder / "kinds" / name);
        std::ofstream(folder / "kinds/o.mp4") << "not a source\n";
    }
    clitest::Result Run(const Args& args, const std::string& stdinFile = "/dev/null") {
        return RunCli(folder, args, stdinFile);
    }
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(folder / name) << text;
    }
};

TEST_F(CommandLine, AMalformedLineExitsTwoWithOneLineNamingTheWordAndWritesNothing) {
    const struct Case {
        Args args;
        std::string message;
    } cases[] = {
        {{"-i", "x.rm", "-x", "1", "o.mp4"}, "unknown option -x"},
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"-i", "x.rm", "--profile", "P101", "o.mp4"}, "unknown option --profile"},
        {{"-i", "x.rm", "-c:x", "mpeg4", "o.mp4"}, "unknown option -c:x"},
        {{"x.rm"}, "no input file for 'x.rm': give -i x.rm OUTPUT, or -o DIR x.rm"},
        {{"-i", "x.rm", "-an=1", "o.mp4"}, "option -an takes no value ('-an=1')"},
        {{"-i", "x.rm", "-formats", "o.mp4"}, "option -formats does nothing in a conversion"},
        {{"-y", "-i", "x.rm", "-n", "o.mp4"}, "option -n: -y and -n cannot both be given"},
        {{"--tree", "-i", "x.rm", "o.mp4"}, "option --tree needs -o DIR"},
        {{"-i", "x.rm", "o.mp4", "-c:v"}, "option '-c:v' needs a value"},
        {{"-j"}, "option '-j' needs a value"},
        {{"-y", "--log-dir"}, "option '--log-dir' needs a value"},
        {{"-i", "x.rm", "o.mp4", "-an"}, "options after the last output file: -an"},
        {{"-o", "out"}, "no input file"},
        {{"-o", "out", "empty"}, "no RealMedia file in the folder 'empty'"},
        {{"-o", "out", "x.rm", "-itsoffset", "1"}, "option '-itsoffset' applies to the input"},
        {{"-o", "out", "x.rm", "-j", "2"}, "option -j is the batch's: give it before the tasks"},
        {{"-i", "x.rm", "o.mp4", "--progress", "json"}, "option --progress is the batch's"},
        {{"-o", "out", "-o", "other", "x.rm"}, "option -o given twice: 'out' and 'other'"},
        // Standard output holds one stream; standard input feeds one task.
        {{"--progress", "json", "-i", "x.rm", "-f", "mpegts", "-"},
         "--progress json and the output 'pipe:1' would both write to standard output"},
        {{"--progress", "json", "-i", "x.rm", "-f", "mpegts", "pipe:1"},
         "--progress json and the output 'pipe:1' would both write"},
        {{"-i", "-", "a.mp4", "--next", "-i", "pipe:0", "b.mp4"},
         "standard input can be the input of one task only"},
        {{"-o", "out", "x.rm", "--next", "-i", "x.rm", "-vcodec"},
         "option '-vcodec' needs a value"},
        {{"--log-dir", "logs", "--progress", "json:p.json", "-i", "x.rm", "-x", "1", "o.mp4"},
         "unknown option -x"},
        // A value the task's handlers refuse, and the words it was typed as.
        {{"-i", "x.rm", "-s", "abc", "o.mp4"}, "-s abc: Incorrect frame size"},
        {{"-i", "x.rm", "-r", "fast", "o.mp4"}, "-r fast: Incorrect frame rate"},
        {{"-i", "x.rm", "-fs", "1MB", "o.mp4"}, "-fs 1MB: '1MB' is not a valid integer value"},
        {{"-threads", "many", "-i", "x.rm", "o.mp4"}, "-threads many: 'many' is not a valid"},
        {{"-i", "x.rm", "-b:v", "lots", "o.mp4"},
         "-b:v lots: Invalid value \"lots\" for option \"b\""},
        {{"-i", "x.rm", "-map", "0", "o.mp4"}, "-map 0: Invalid value \"0\" for option \"map\""},
        {{"-f", "nosuch", "-i", "x.rm", "o.mp4"}, "-f nosuch: Unknown input format"},
        {{"-i", "x.rm", "-target", "tape", "o.mpg"}, "-target tape: Unknown target type"},
        {{"-i", "x.rm", "-an", "o.mp4", "extra"},
         "output 'extra': no format is known for this name"},
        {{"--progress", "json:p.json", "-o", "out", "x.rm", "-f", "nosuch"},
         "-f nosuch: Requested output format 'nosuch' is not a suitable output format"},
        // The state a task would reach, from the same words.
        {{"--print-state", "-i", "x.rm", "-x", "1"}, "unknown option -x"},
        {{"--print-state", "-frobnicate", "-an"}, "unknown option -frobnicate"},
        {{"--print-state", "-s", "abc"}, "-s abc: Incorrect frame size"},
    };
    const auto before = FilesBelow(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto r = Run(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.errors.rfind("rmconv-cli: " + c.message, 0), 0u) << r.errors;
        EXPECT_EQ(r.errors.find('\n'), r.errors.size() - 1) << r.errors;
        EXPECT_EQ(FilesBelow(folder), before);
    }
}

// A flag takes no value, so the word after it is the file it seems to be.
TEST_F(CommandLine, FlagsLeaveTheNextWordAlone) {
    const struct Case {
        Args args;
        std::string output;
    } cases[] = {
        {{"-hide_banner", "-i", "x.rm", "-t", "0.2", "a.mp4"}, "a.mp4"},
        {{"-n", "-i", "x.rm", "-t", "0.2", "-an", "b.mp4"}, "b.mp4"},
        {{"-nostdin", "-y", "-i", "x.rm", "-t", "0.2", "c.mp4"}, "c.mp4"},
        {{"-threads", "2", "-i", "x.rm", "-t", "0.2", "d.mp4"}, "d.mp4"},
        {{"-y", "-j", "2", "-i", "x.rm", "-t", "0.2", "e.mp4"},
         "e.mp4"}, // -j still among the batch's words
        {{"-stats", "-i", "x.rm", "-t", "0.2", "h.mp4"}, "h.mp4"},
        // Values judged with no file open: streams are looked for when it is.
        {{"-i", "x.rm", "-t", "0.2", "-map", "0:0", "-map", "0:1", "f.mp4"}, "f.mp4"},
        {{"-i", "x.rm", "-t", "0.2", "-target", "pal-vcd", "g.mpg"}, "g.mpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const auto r = Run(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        EXPECT_GT(fs::file_size(folder / c.output), 1000u);
    }
    const auto version = Run({"-version"});
    EXPECT_EQ(version.exitCode, 0) << version.errors;
    EXPECT_EQ(version.output.rfind("rmconv-cli ", 0), 0u) << version.output;
    const auto state =
        Run({"--print-state", "-c:v", "mpeg4", "-an", "-s", "320x240", "-y", "o.mp4"});
    EXPECT_EQ(state.exitCode, 0) << state.errors;
    for (const char* field :
         {"\nVideoCodecName=mpeg4\n", "\nAudioDisable=1\n", "\nFrameWidth=320\n"})
        EXPECT_NE(state.output.find(field), std::string::npos) << field << state.output;
}

TEST_F(CommandLine, TodaysSpellingsConvertToTheSameBytesAsTheEngineNames) {
    const Args source{"-i", "x.rm", "-t", "0.5"};
    const struct Case {
        Args options;
        std::string output;
    } cases[] = {
        {{"-vcodec", "mpeg4", "-b", "150k", "-vframes", "6", "-vf", "hflip", "-acodec", "mp2",
          "-ab", "64k"},
         "engine.avi"},
        {{"-c:v", "mpeg4", "-b:v", "150k", "-frames:v", "6", "-filter:v", "hflip", "-c:a", "mp2",
          "-b:a", "64k"},
         "short.avi"},
        {{"-codec:v", "mpeg4", "-b:v", "150k", "-frames:v", "6", "-filter:v", "hflip", "-codec:a",
          "mp2", "-b:a", "64k"},
         "long.avi"},
    };
    for (const auto& c : cases) {
        Args args = source;
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(c.output);
        const auto r = Run(args);
        ASSERT_EQ(r.exitCode, 0) << c.output << ": " << r.errors;
    }
    const std::string engine = ReadAll(folder / "engine.avi");
    EXPECT_GT(engine.size(), 1000u);
    EXPECT_EQ(ReadAll(folder / "short.avi"), engine);
    EXPECT_EQ(ReadAll(folder / "long.avi"), engine);
    // Not the container's defaults: the options were applied.
    ASSERT_EQ(Run({"-i", "x.rm", "-t", "0.5", "default.avi"}).exitCode, 0);
    EXPECT_NE(ReadAll(folder / "default.avi"), engine);

    // A codec named by the format it writes is its encoder, as an output's
    // option; and an output named under -o DIR is the same conversion.
    const Args runs[] = {
        {"-i", "x.rm", "-t", "0.5", "-vcodec", "mpeg4", "-acodec", "libmp3lame", "encoder.avi"},
        {"-i", "x.rm", "-t", "0.5", "-c:v", "mpeg4", "-c:a", "mp3", "format.avi"},
        {"-o", "named", "x.rm", "-t", "0.5", "-c:v", "mpeg4", "-c:a", "mp3", "-f", "avi"},
        // -c: every stream's codec at once.
        {"-i", "x.rm", "-t", "0.5", "-vcodec", "copy", "-acodec", "copy", "-scodec", "copy", "each.rm"},
        {"-i", "x.rm", "-t", "0.5", "-c", "copy", "all.rm"},
    };
    for (const auto& args : runs) {
        const auto r = Run(args);
        ASSERT_EQ(r.exitCode, 0) << args.back() << ": " << r.errors;
    }
    const std::string encoder = ReadAll(folder / "encoder.avi");
    EXPECT_GT(encoder.size(), 1000u);
    EXPECT_EQ(ReadAll(folder / "format.avi"), encoder);
    EXPECT_EQ(ReadAll(folder / "named/x.avi"), encoder);
    EXPECT_GT(ReadAll(folder / "each.rm").size(), 1000u);
    EXPECT_EQ(ReadAll(folder / "all.rm"), ReadAll(folder / "each.rm"));
}

// A pseudo-terminal as stdin, the answer typed ahead.
class Terminal {
  public:
    explicit Terminal(const std::string& typed) {
        char name[256];
        if (openpty(&master_, &slave_, name, nullptr, nullptr) == 0) {
            name_ = name;
            ssize_t written = ::write(master_, typed.data(), typed.size());
            (void)written;
        }
    }
    ~Terminal() {
        ::close(master_);
        ::close(slave_);
    }
    const std::string& name() const { return name_; }

  private:
    int master_ = -1, slave_ = -1;
    std::string name_;
};

TEST_F(CommandLine, AnExistingOutputIsKeptUnlessOverwritingIsAsked) {
    const std::string kept = "an earlier output\n";
    const Args task{"-i", "x.rm", "-t", "0.2", "o.mp4"};
    auto with = [&](Args words) {
        words.insert(words.end(), task.begin(), task.end());
        return words;
    };
    Write("typed y", "y\n");
    // A name only where a pseudo-terminal opens.
    const Terminal yes("y\n"), no("n\n"), ignored("y\n");
    const std::string asked = "File 'o.mp4' already exists. Overwrite? [y/N] ";
    const struct Case {
        Args args;
        std::string stdinFile;
        int exitCode;
        std::string message;
        bool asked, overwritten;
    } cases[] = {
        {task, "/dev/null", 1, "failed    x.rm: 'o.mp4' already exists (-y overwrites it, -n keeps it", false,
         false},
        {task, "typed y", 1, "'o.mp4' already exists", false, false}, // piped: no one to ask
        {with({"-n"}), "/dev/null", 0, "skipped   x.rm: 'o.mp4' already exists and is kept", false, false},
        {task, no.name(), 0, "skipped   x.rm: 'o.mp4' already exists and is kept", true, false},
        {with({"-nostdin"}), ignored.name(), 1, "'o.mp4' already exists (-y", false, false},
        {task, yes.name(), 0, "1 finished", true, true},
        {with({"-y"}), "/dev/null", 0, "1 finished", false, true},
        // A skipped task is an outcome of its own for programs too.
        {with({"-n", "--progress", "json"}), "/dev/null", 0, ", 1 skipped", false, false},
    };
    for (const auto& c : cases) {
        if (c.stdinFile.empty())
            continue;
        SCOPED_TRACE(c.message);
        Write("o.mp4", kept);
        const auto r = Run(c.args, c.stdinFile);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.errors;
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
        EXPECT_EQ(r.errors.find(asked) != std::string::npos, c.asked) << r.errors;
        EXPECT_EQ(ReadAll(folder / "o.mp4") != kept, c.overwritten);
        if (c.args[1] == "--progress") {
            EXPECT_NE(r.output.find("\"outcome\":\"skipped\""), std::string::npos) << r.output;
        }
    }
}

// -o DIR: outputs named after the inputs, a suffix rather than an overwrite,
// folders searched for RealMedia files, --tree keeping their structure.
TEST_F(CommandLine, OutputsInAFolderAreNamedAfterTheirInputs) {
    const struct Case {
        Args args;
        std::vector<std::string> made; // new files, in the order of the tasks
    } cases[] = {
        {{"-o", "out", "arch", "x.rm", "-t", "0.2"}, {"out/a.mp4", "out/a (2).mp4", "out/x.mp4"}},
        {{"-o", "out", "-i", "arch", "-i", "x.rm", "-t", "0.2"},
         {"out/a (3).mp4", "out/a (4).mp4", "out/x (2).mp4"}},
        {{"-y", "-o", "out", "x.rm", "-t", "0.2"}, {}}, // out/x.mp4 again
        {{"-n", "-o", "out", "x.rm", "-t", "0.2"}, {}},   // out/x.mp4 kept, its task skipped
        // -f names the outputs' format wherever it stands, never an input's.
        {{"-o", "out", "-f", "avi", "x.rm", "arch/sub/a.rm", "-t", "0.2"}, {"out/x.avi", "out/a.avi"}},
        {{"-o", "found", "kinds", "-t", "0.2"}, {"found/k.mp4", "found/l.mp4", "found/m.mp4", "found/n.mp4"}},
        {{"-o", "tree", "--tree", "arch", "-t", "0.2", "-f", "avi"},
         {"tree/a.avi", "tree/sub/a.avi"}},
        // The input itself is never the name drawn, -y or not.
        {{"-y", "-o", ".", "x.rm", "-t", "0.2", "-vcodec", "copy", "-acodec", "copy", "-f", "rm"},
         {"x (2).rm"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const auto before = FilesBelow(folder);
        const auto r = Run(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        std::set<std::string> made = FilesBelow(folder);
        for (const auto& name : before)
            made.erase(name);
        std::set<std::string> expected(c.made.begin(), c.made.end());
        for (const auto& name : c.made) {
            EXPECT_GT(fs::file_size(folder / name), 1000u) << name;
            expected.insert(fs::path(name).parent_path().string()); // a folder made for it
        }
        expected.erase("");
        for (const auto& name : before)
            expected.erase(name);
        EXPECT_EQ(made, expected);
        for (const auto& name : c.made)
            EXPECT_NE(r.errors.find(" -> " + name), std::string::npos) << r.errors;
    }
    EXPECT_EQ(ReadAll(folder / "x.rm"), ReadAll(testsupport::Fixture("rv20_ac3.rm")));
}

// "-" and pipe: read standard input and write standard output: the same
// bytes as the files named.
TEST_F(CommandLine, StandardInputAndOutputAreTheTasksFiles) {
    const Args convert{"-t", "0.5", "-vcodec", "mpeg4", "-acodec", "mp2", "-f", "mpegts"};
    auto task = [&](const std::string& input, const std::string& output) {
        Args args{"-i", input};
        args.insert(args.end(), convert.begin(), convert.end());
        args.push_back(output);
        return args;
    };
    ASSERT_EQ(Run(task("x.rm", "named.ts")).exitCode, 0);
    const std::string named = ReadAll(folder / "named.ts");
    ASSERT_GT(named.size(), 1000u);
    const struct Case {
        std::string input, output, file; // file: where the stream lands
    } cases[] = {
        {"-", "from-stdin.ts", "from-stdin.ts"},
        {"pipe:0", "from-pipe.ts", "from-pipe.ts"},
        {"x.rm", "-", "stdout.txt"},
        {"-", "pipe:1", "stdout.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input + " -> " + c.output);
        const auto r = Run(task(c.input, c.output), "x.rm");
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        EXPECT_TRUE(ReadAll(folder / c.file) == named) << r.errors;
        EXPECT_FALSE(fs::exists(folder / "-"));
    }
}

// --help and the manual page are one text: the groups, every alias beside
// the option it stands for, every engine option, the exit codes.
TEST_F(CommandLine, TheHelpListsTheOptionsTheirSpellingsAndTheExitCodes) {
    const auto help = Run({"--help"});
    const auto man = Run({"--help-man"});
    ASSERT_EQ(help.exitCode, 0);
    ASSERT_EQ(man.exitCode, 0);
    EXPECT_EQ(man.output.rfind(".TH RMCONV-CLI 1", 0), 0u) << man.output.substr(0, 80);
    for (const char* group :
         {"\ngeneral:\n", "\ninput:\n", "\noutput video:\n", "\noutput audio:\n", "\nbatch:\n",
          "\nprofiles:\n", "\ninformation:\n"})
        EXPECT_NE(help.output.find(group), std::string::npos) << group;
    // The word itself, not the start of a longer one ("-c" of "-c:v").
    auto hasWord = [](const std::string& text, const std::string& word) {
        return text.find(word + ",") != std::string::npos || text.find(word + " ") != std::string::npos;
    };
    for (const auto& alias : cli::OptionAliases()) {
        const std::string word = "-" + std::string(alias.alias);
        EXPECT_TRUE(hasWord(help.output, word)) << word;
        if (cli::EngineOptionNames(std::string(alias.alias)).size() > 1)
            continue; // on a line of its own
        // Beside the option it stands for.
        const auto at = help.output.find("\n  -" + std::string(alias.name) + ", ");
        ASSERT_NE(at, std::string::npos) << alias.name;
        EXPECT_TRUE(hasWord(help.output.substr(at, help.output.find('\n', at + 1) - at), word)) << word;
    }
    for (const auto& option : ffe::TCustomFFmpeg::OptionTable()) {
        if (!cli::AsksForInformation(option.Name)) { // refused in a task
            EXPECT_NE(help.output.find("-" + std::string(option.Name)), std::string::npos)
                << option.Name;
        }
    }
    for (const char* code : {"\n  0    ", "\n  1    ", "\n  2    ", "\n  3    ", "\n  130  "})
        EXPECT_NE(help.output.find(code), std::string::npos) << code;
    EXPECT_NE(man.output.find(".SH EXIT STATUS"), std::string::npos);
}

} // namespace
