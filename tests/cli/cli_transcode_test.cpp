// rmconv-cli's conversion form: how the arguments split into task steps, and
// what the program exits with and says for real conversions and failures.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TaskArguments.h"
#include "TestSupport.h"

extern char** environ;

namespace {

using cli::TaskArgument;

std::string Describe(const std::vector<TaskArgument>& steps) {
    std::string text;
    for (const auto& s : steps) {
        const char* kind = s.kind == TaskArgument::Input ? "in" : s.kind == TaskArgument::Output ? "out" : "opt";
        text += std::string(kind) + ":" + s.name + (s.kind == TaskArgument::Option ? "=" + s.value : "") + " ";
    }
    return text;
}

TEST(TaskArguments, SplitIntoStepsInCommandLineOrder) {
    struct Case {
        std::vector<std::string> args;
        std::string steps;
    };
    const Case cases[] = {
        {{"-ss", "2", "-i", "a.rm", "-vcodec", "copy", "-an", "out.rm"},
         "opt:ss=2 in:a.rm opt:vcodec=copy opt:an= out:out.rm "},
        {{"-i", "./-a.rm", "--", "-out.rm"}, "in:./-a.rm out:-out.rm "},
        {{"-i", "a.rm", "-i", "b.rm", "x.mkv", "-vn", "y.mp3"},
         "in:a.rm in:b.rm out:x.mkv opt:vn= out:y.mp3 "},
        {{"-loglevel", "error", "-i", "a.rm", "-t", "-1", "o.rm"},
         "opt:loglevel=error in:a.rm opt:t=-1 out:o.rm "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Describe(cli::ParseTaskArguments(c.args)), c.steps);
}

TEST(TaskArguments, IncompleteTasksAreUsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"-i", "a.rm"},              // no output
        {"out.rm"},                  // no input
        {"-i", "a.rm", "-vcodec"},   // option without its value
        {"-i", "a.rm", "--"},        // "--" without a name
        {"o.rm", "-i", "a.rm"},      // input after the output
    };
    for (const auto& args : cases)
        EXPECT_THROW(cli::ParseTaskArguments(args), cli::UsageError) << args.back();
}

struct Result {
    int exitCode = -1;
    std::string errors;
};

// Runs rmconv-cli in folder with args, never through a shell.
Result RunCli(const std::string& folder, const std::vector<std::string>& args) {
    const char* bin = std::getenv("RMCONV_BIN");
    const std::string program = std::string(bin ? bin : ".") + "/rmconv-cli";
    const std::string errFile = folder + "/stderr.txt";
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid;
    Result result;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(errFile);
    std::stringstream text;
    text << in.rdbuf();
    result.errors = text.str();
    return result;
}

class CliRun : public ::testing::Test {
protected:
    CliRun() {
        folder = std::filesystem::temp_directory_path() /
                 ("rmconv_cli_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    ~CliRun() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

TEST_F(CliRun, CopiesAFileAndExitsZero) {
    // A name beginning with "-" goes as "./-name" or after "--".
    std::filesystem::copy_file(testsupport::Fixture("rv20_ac3.rm"), folder / "-in.rm");
    const auto r = RunCli(folder, {"-loglevel", "error", "-i", "./-in.rm", "-vcodec", "copy",
                                   "-acodec", "copy", "--", "-out.rm"});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_GT(std::filesystem::file_size(folder / "-out.rm"), 100000u);
    EXPECT_NE(r.errors.find("frame="), std::string::npos) << r.errors;
}

TEST_F(CliRun, FailuresExitOneWithTheirMessageAndUsageErrorsTwo) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    const std::string media = testsupport::Media("");
    const Case cases[] = {
        {{"-i", "missing.rm", "out.rm"}, 1, "missing.rm: No such file or directory"},
        {{"-i", testsupport::Fixture("rv20_ac3.rm"), "out.zzz"}, 1,
         "Unable to find a suitable output format for 'out.zzz'"},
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
        EXPECT_FALSE(std::filesystem::exists(folder / "out.rm"));
    }
}

} // namespace
