// What happens to a run and to its files while it converts: a kill, a
// hang-up, a closed progress pipe, two interrupts, the output's folder or
// file removed, links, a full disk. For each, no final name holds a file
// that does not play, the exit code and the words say what happened, and a
// rerun with -n converts what is missing and keeps what is whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "RobustSupport.h"
#include "TestSupport.h"

namespace {

using namespace robust;

// What a name of the run holds.
enum class Holds { Nothing, PlayableFile, Link };

struct Fault {
    std::string name;
    std::vector<std::string> batchWords; // before the tasks
    bool replace = false;                // -y
    // Shell lines in the run's folder before it starts, and once it runs
    // ($P is its process): the source's output od/s.mp4 is being written then.
    std::string before, during;
    // A shell command the run goes through instead ("$@" is the run).
    std::string through;
    int exitCode = 0;
    std::string words;        // on stderr, "" when nothing can be said
    Holds slow = Holds::Nothing; // what od/s.mp4 holds afterwards
    std::string rerunBefore;  // what the user mends before the rerun
};

Holds WhatIsAt(const fs::path& file) {
    std::error_code error;
    const auto status = fs::symlink_status(file, error);
    if (fs::is_symlink(status))
        return Holds::Link;
    if (!fs::exists(status))
        return Holds::Nothing;
    return Playable(file) ? Holds::PlayableFile : Holds::Nothing;
}

// Every final name that is a file plays (a link is the user's, not an
// output).
testing::AssertionResult NoUnplayableFinalName(const fs::path& dir) {
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".mp4" || name[0] == '.' || entry.is_symlink() || !entry.is_regular_file())
            continue;
        if (auto played = Playable(entry.path()); !played)
            return played;
    }
    return testing::AssertionSuccess();
}

ino_t InodeOf(const fs::path& file) {
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Faults : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::LoadEngine();
        if (!fs::exists(CliPath()))
            GTEST_SKIP() << CliPath() << " is not built";
        if (const std::string why = ConversionUnavailable(); !why.empty())
            GTEST_SKIP() << why;
    }
};

TEST_F(Faults, NoFinalNameHoldsAnUnplayableFileAndARerunWithNMendsWhatIsMissing) {
    // Once the whole one is written and the slow one's working file is there.
    const std::string started = "while [ ! -s w.mp4 ]; do sleep 0.05; done; "
                                "until ls od/.s.mp4.part-* >/dev/null 2>&1; do sleep 0.05; done; sleep 0.7; ";
    const std::vector<Fault> faults = {
        {"SIGKILL", {}, false, "", "kill -KILL $P", "", 128 + SIGKILL, "", Holds::Nothing, ""},
        {"SIGHUP", {}, false, "", "kill -HUP $P", "", 130, "interrupted: 1 stopped", Holds::PlayableFile, ""},
        {"SIGPIPE", {"--progress", "json"}, false, "", "", "\"$@\" | head -c 300 >/dev/null; exit ${PIPESTATUS[0]}",
         0, "2 finished", Holds::PlayableFile, ""},
        // The second one ends the run at once, unless the first one has
        // already ended it cleanly.
        {"double SIGINT", {}, false, "", "kill -INT $P; sleep 0.01; kill -INT $P", "", 130, "interrupted",
         Holds::Nothing, ""},
        {"removed folder", {}, false, "", "rm -rf od", "", 1, "the output was removed during the conversion",
         Holds::Nothing, "mkdir od"},
        {"removed output", {}, false, "", "rm -f od/s.mp4 od/.s.mp4.part-*", "", 1,
         "the output was removed during the conversion", Holds::Nothing, ""},
        {"planted link", {}, true, "ln -s ../outside/target od/s.mp4", "", "", 0, "2 finished", Holds::PlayableFile,
         ""},
        {"link planted meanwhile", {}, false, "", "ln -s ../outside/target od/s.mp4", "", 1,
         "a file of that name appeared during the conversion and is kept", Holds::Link, ""},
        {"dangling link", {}, false, "ln -s ../outside/nowhere od/s.mp4", "", "", 1, "already exists", Holds::Link,
         ""},
        {"full disk", {}, false, "", "",
         "mount -t tmpfs -o size=32k none od 2>/dev/null || exit 99; \"$@\"", 1, "No space left on device",
         Holds::Nothing, ""},
    };
    const std::string whole = testsupport::Fixture("rv20_ac3_2s.rm"), slow = testsupport::Fixture("rv20_long.rm");
    const fs::path base = ScratchDir("faults");
    ParallelFor(faults.size(), [&](std::size_t k) {
        const Fault& f = faults[k];
        SCOPED_TRACE(f.name);
        const fs::path dir = base / std::to_string(k);
        fs::create_directories(dir / "od");
        fs::create_directories(dir / "outside");
        std::ofstream(dir / "outside" / "target") << "not an output\n";
        const auto shell = [&](const std::string& line) {
            return RunCli({}, Within(10s).In(dir).Through({"bash", "-c", line + "; exit 0"}));
        };
        if (!f.before.empty())
            shell(f.before);
        // The source read at its pace for 4 s, beside one that is whole at
        // once; the batch's own words first.
        std::vector<std::string> args = f.batchWords;
        if (f.replace)
            args.push_back("-y");
        for (const char* word :
             {"-j", "2", "-i", whole.c_str(), "w.mp4", "--next", "-re", "-i", slow.c_str(), "-t", "4", "od/s.mp4"})
            args.push_back(word);
        std::string script;
        if (!f.through.empty()) {
            script = f.through;
        } else {
            script = "\"$@\" & P=$!; " + (f.during.empty() ? std::string() : started + f.during + "; ") +
                     "wait $P";
        }
        std::vector<std::string> wrapper = {"bash", "-c", script, "run"};
        if (f.name == "full disk")
            wrapper.insert(wrapper.begin(), {"unshare", "-m"});
        const RunResult r = RunCli(args, Within(60s).In(dir).Through(wrapper));
        if (r.exitCode == 99) {
            std::printf("%s: no private tmpfs can be mounted here, skipped\n", f.name.c_str());
            return;
        }
        ASSERT_FALSE(r.timedOut) << r.describe();
        EXPECT_EQ(r.exitCode, f.exitCode) << r.describe();
        EXPECT_NE(r.err.find(f.words), std::string::npos) << r.describe();
        EXPECT_TRUE(NoUnplayableFinalName(dir));
        EXPECT_EQ(WhatIsAt(dir / "w.mp4"), Holds::PlayableFile);
        const Holds slowHolds = WhatIsAt(dir / "od" / "s.mp4");
        // Two interrupts may come after the first has ended the run cleanly.
        if (!(f.name == "double SIGINT" && slowHolds == Holds::PlayableFile)) {
            EXPECT_EQ(slowHolds, f.slow);
        }
        EXPECT_EQ(ReadText(dir / "outside" / "target"), "not an output\n") << "written through a link";
        EXPECT_FALSE(fs::exists(dir / "outside" / "nowhere")) << "created through a link";

        if (!f.rerunBefore.empty())
            shell(f.rerunBefore);
        const ino_t wholeBefore = InodeOf(dir / "w.mp4"), slowBefore = InodeOf(dir / "od" / "s.mp4");
        const RunResult again = RunCli({"-n", "-i", whole, "w.mp4", "--next", "-i", slow, "-t", "4", "od/s.mp4"},
                                       Within(60s).In(dir));
        EXPECT_EQ(again.exitCode, 0) << again.describe();
        EXPECT_EQ(InodeOf(dir / "w.mp4"), wholeBefore) << "a whole output was converted again";
        if (slowHolds == Holds::Nothing) {
            EXPECT_EQ(WhatIsAt(dir / "od" / "s.mp4"), Holds::PlayableFile) << again.describe();
        } else {
            EXPECT_EQ(InodeOf(dir / "od" / "s.mp4"), slowBefore);
            EXPECT_NE(again.err.find("already exists and is kept"), std::string::npos) << again.describe();
        }
        EXPECT_TRUE(testsupport::WorkingFiles(dir / "od" / "s.mp4").empty()) << "a killed run's working file stays";
        EXPECT_TRUE(NoUnplayableFinalName(dir));
    });
}

} // namespace

namespace {

// Without -j, as many encoders run as the process has cores: on one core
// the second task starts only when the first has ended.
TEST_F(Faults, EncodersRunAtMostOneACoreTheProcessMayUse) {
    if (std::system("taskset -c 0 true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no taskset here";
    const fs::path dir = ScratchDir("cores");
    const std::string source = testsupport::Fixture("rv20_long.rm");
    const RunResult r = RunCli({"--progress", "json", "--interval", "100", "-i", source, "a.mp4", "--next", "-i",
                                source, "b.mp4",
                                "--next", "-i", source, "c.mp4"},
                               Within(60s).In(dir).Through({"taskset", "-c", "0"}));
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    // Each task's events, from its first to its end, come before the next one's.
    std::vector<std::string> order;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const std::string task = line.substr(0, line.find(','));
        if (order.empty() || order.back() != task)
            order.push_back(task);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"{\"task\":1", "{\"task\":2", "{\"task\":3"})) << r.out;
}

} // namespace

namespace {

// A process that may start only a few threads (as when its memory is
// spent): the tasks that get none fail with words and the batch still ends.
// Root runs it as nobody under a process limit; others skip.
TEST_F(Faults, TasksThatGetNoThreadFailClearlyAndTheBatchEnds) {
    if (::getuid() != 0 || std::system("command -v setpriv prlimit >/dev/null") != 0)
        GTEST_SKIP() << "needs root, setpriv and prlimit to run as a user with a thread limit";
    const fs::path dir = ScratchDir("threads");
    fs::permissions(dir, fs::perms::all);
    fs::copy_file(testsupport::Fixture("rv20_ac3_2s.rm"), dir / "a.rm");
    fs::permissions(dir / "a.rm", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    std::vector<std::string> args{"-j", "4"};
    for (int k = 1; k <= 6; ++k) {
        if (k > 1)
            args.push_back("--next");
        for (const std::string& word : {std::string("-i"), std::string("a.rm"), "o" + std::to_string(k) + ".mp4"})
            args.push_back(word);
    }
    const RunResult r = RunCli(args, Within(60s).In(dir).Through(
                                         {"prlimit", "--nproc=8", "setpriv", "--reuid=65534", "--regid=65534",
                                          "--clear-groups"}));
    ASSERT_FALSE(r.timedOut) << "the batch never ended: " << r.describe();
    EXPECT_TRUE(FailedClearly(r)) << r.describe();
    EXPECT_NE(r.err.find("Resource temporarily unavailable"), std::string::npos) << r.describe();
    EXPECT_NE(r.err.find("failed, 0 stopped"), std::string::npos) << r.describe();
    EXPECT_TRUE(NoUnplayableFinalName(dir));
}

} // namespace
