// rmconv-cli's batch mode: usage errors, a batch with a damaged input, and
// Ctrl+C stopping every task cleanly.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

// An exit of -1 stands for a program that did not exit by itself, such as one ended by a signal.
struct Result {
    int exit = -1;
    std::string out, err;
};

// A file that is missing or cannot be opened gives an empty string. run relies on this when it
// polls stderr.txt before the child has created it.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// RMCONV_BIN names the folder that holds the program; without it the current directory is used.
std::string Cli() {
    const char* bin = std::getenv("RMCONV_BIN");
    return std::string(bin ? bin : ".") + "/rmconv-cli";
}

class BatchCli : public ::testing::Test {
protected:
    void TearDown() override { fs::remove_all(dir); }

    // Runs the program without a shell; with interruptAfter, sends SIGINT
    // once its stderr holds that text.
    Result run(const std::vector<std::string>& args, const std::string& interruptAfter = "") {
        const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
        const pid_t pid = fork();
        if (pid == 0) {
            // Redirected before execv, because the open descriptors carry over into the new
            // program. _exit ends a failed child without running the test process's exit handlers
            // or flushing its copied buffers.
            if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr))
                _exit(127);
            std::vector<char*> argv;
            const std::string cli = Cli();
            // execv wants non-const pointers but does not write through them. They point into cli
            // and args, which live until the program is replaced.
            argv.push_back(const_cast<char*>(cli.c_str()));
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(cli.c_str(), argv.data());
            _exit(127);
        }
        int status = 0;
        // Without a text to wait for, the signal counts as sent already and the loop never reads
        // stderr.
        bool sent = interruptAfter.empty();
        // Polling with WNOHANG lets one loop watch for the child's end, the awaited text and the
        // 120 s limit.
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);;) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                break;
            if (!sent && Slurp(err).find(interruptAfter) != std::string::npos) {
                kill(pid, SIGINT);
                sent = true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                // Collects the killed child so that it does not stay a zombie; its status then
                // gives an exit of -1.
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "rmconv-cli did not end";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Both files are read only after the child has ended, so they are complete.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
    }

    std::string output(const std::string& name) { return (dir / name).string(); }
    void convertFourAtOnce(const std::vector<std::string>& playable);

    // The process id keeps test processes that run at the same time out of each other's folder.
    fs::path dir = fs::temp_directory_path() / ("rmconv_batch_" + std::to_string(getpid()));
    void SetUp() override { fs::create_directories(dir); }
};

TEST_F(BatchCli, UsageErrorsExitTwoWithAReason) {
    // Each message is a fragment of the reason, so the text around it may change. A trailing
    // --next opens a second, empty task, which is why that case reports a missing input.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--batch"}, "no task given"},
        {{"--batch", "-j", "0", "-i", "a.rm", "b.mp4"}, "-j needs a positive number"},
        {{"--batch", "-i", "a.rm"}, "no output file"},
        {{"--batch", "b.mp4", "-i", "a.rm"}, "comes after an output"},
        {{"--batch", "-i", "a.rm", "b.mp4", "-vcodec"}, "needs a value"},
        {{"--batch", "-i", "a.rm", "b.mp4", "--next"}, "no input file"},
        {{"--batch", "-i", "a.rm", "-i", "b.rm", "c.mp4"}, "one input per task"},
        {{"--batch", "-i", "a.rm", "b.mp4", "-an"}, "options after the last output"},
        {{"--batch", "-i", "a.rm", "-metadata", "title=a\nb", "b.mp4"}, "one line"},
        {{"--batch", "--tasks", "/nonexistent/tasks.txt"}, "cannot read the task file"},
    };
    for (const auto& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.exit, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST_F(BatchCli, ADamagedInputFailsAloneWithItsReason) {
    {
        // The inner scope closes the stream, so the task file is fully written before the program
        // reads it.
        std::ofstream tasks(dir / "tasks.txt");
        tasks << "# one task a line\n"
              << "-i '" << testsupport::Fixture("测试 视频.rm") << "' -vcodec copy -acodec copy '"
              << output("名字 1.rm") << "'\n";
    }
    // Three tasks in all, one from the file and two from the command line, which the totals below
    // must add up to.
    const Result r = run({"--batch", "-j", "2", "--tasks", (dir / "tasks.txt").string(), "-i",
                          testsupport::Fixture("rv20_video_only.rm"), "-vcodec", "copy", output("b.rm"),
                          "--next", "-i", testsupport::Fixture("garbage.rm"), "-vcodec", "copy",
                          output("c.rm")});
    EXPECT_EQ(r.exit, 1) << r.err;
    // The status is padded to ten characters, so "finished" is followed by two spaces and "failed"
    // by four.
    EXPECT_NE(r.err.find("finished  " + testsupport::Fixture("测试 视频.rm")), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("finished  " + testsupport::Fixture("rv20_video_only.rm")), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("failed    " + testsupport::Fixture("garbage.rm") + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("2 finished, 1 failed, 0 stopped"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::file_size(output("名字 1.rm")) > 0);
}

TEST_F(BatchCli, InterruptStopsEveryTaskCleanly) {
    std::vector<std::string> args = {"--batch"};
    for (const char* name : {"s1.rm", "s2.rm"}) {
        // args holds only "--batch" before the first task, so the separator goes in front of the
        // second task alone.
        if (args.size() > 1)
            args.push_back("--next");
        // -re reads the input at its own playing speed, which keeps a stream copy running long
        // enough to be interrupted.
        for (const std::string a : {"-re", "-i"})
            args.push_back(a);
        args.push_back(testsupport::Fixture("rv20_long.rm"));
        for (const std::string a : {"-vcodec", "copy", "-acodec", "copy"})
            args.push_back(a);
        args.push_back(output(name));
    }
    const Result r = run(args, "[2/2]");
    // 130 is 128 plus 2, the number of SIGINT, as shells report it.
    EXPECT_EQ(r.exit, 130) << r.err;
    EXPECT_NE(r.err.find("0 finished, 0 failed, 2 stopped"), std::string::npos) << r.err;
    for (const char* name : {"s1.rm", "s2.rm"}) {
        // A stopped output must still open and be readable, not just exist. This needs ffprobe on
        // the PATH.
        const std::string cmd = "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + output(name) + "'";
        EXPECT_EQ(std::system((cmd + " >/dev/null 2>&1").c_str()), 0) << name << " is not readable";
    }
}

// Runs the files 3 s each, four at once, with one cut after 8 KiB at the end:
// every whole file finishes and the cut one fails with its name.
void BatchCli::convertFourAtOnce(const std::vector<std::string>& playable) {
    std::vector<std::string> args = {"-j", "4"};
    auto addTask = [&](const std::string& file) {
        // args starts with the two words "-j" and "4", so a larger size means that a task is
        // already there.
        if (args.size() > 2)
            args.push_back("--next");
        for (const std::string& a : {std::string("-i"), file, std::string("-t"), std::string("3"),
                                     std::string("-vcodec"), std::string("libx264"), std::string("-acodec"),
                                     std::string("aac"), output(fs::path(file).filename().string() + ".mp4")})
            args.push_back(a);
    };
    for (const std::string& file : playable)
        addTask(file);
    // With four playable files this makes five tasks for four places, so one has to wait for a
    // place to come free.
    addTask(testsupport::Media("rmvb_truncated-8192.rmvb"));
    const Result r = run(args);
    EXPECT_EQ(r.exit, 1) << r.err;
    EXPECT_NE(r.err.find(std::to_string(playable.size()) + " finished, 1 failed, 0 stopped"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("failed    " + testsupport::Media("rmvb_truncated-8192.rmvb") + ": "), std::string::npos)
        << r.err;
    // The output keeps the whole input name, as in test.rm.mp4, so samples that differ only in
    // their extension do not collide.
    for (const std::string& file : playable)
        EXPECT_GT(fs::file_size(output(fs::path(file).filename().string() + ".mp4")), 1000u) << file;
}

// Four real samples per row; the row of the extra set skips when its folder is not there.
struct FourSamples {
    // Becomes the last part of the test's name, so it must be unique and made of characters that
    // GoogleTest allows there.
    const char* set;
    bool extra;
    std::vector<std::string> names;
};

// BatchCli is already a Test, so only the parameter interface is added; TestWithParam would bring
// in a second Test base.
class RealSamplesAtOnce : public BatchCli, public ::testing::WithParamInterface<FourSamples> {};

TEST_P(RealSamplesAtOnce, ConvertFourAtOnce) {
    const FourSamples& row = GetParam();
    if (row.extra)
        SKIP_WITHOUT_EXTRA_MEDIA();
    std::vector<std::string> playable;
    for (const std::string& name : row.names)
        playable.push_back(row.extra ? testsupport::ExtraMedia(name) : testsupport::Media(name));
    convertFourAtOnce(playable);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, RealSamplesAtOnce,
    ::testing::Values(FourSamples{"Kept", false, {"test.rm", "firstrun.rm", "test01.ra", "rmvb.rmvb"}},
                      FourSamples{"Extra", true, {"Producer11-02.rv", "Producer11-04.rmvb", "Producer11-01.rm",
                                                  "test60.rm"}}),
    [](const auto& info) { return std::string(info.param.set); });

} // namespace
