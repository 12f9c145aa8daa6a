// Runs rmconv-cli as scripts run it, never through a shell: its exit code,
// stderr and stdout, each test in a folder of its own.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Starts the converter as a child process, waits for it and hands its exit code and captured text
// to the test. SpawnCli redirects the three standard streams and returns while the child may still
// run; WaitCli reaps it and reads the two files it wrote; RunCli joins both steps. What they share
// is the folder, so both halves must be given the same one. CliRun makes that folder before a test
// and removes it afterwards.
extern char** environ;

namespace clitest {

struct Result {
    int exitCode = -1;
    std::string errors;
    std::string output;
};

inline std::string ReadAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts rmconv-cli in folder with args, stderr and stdout into files there
// and stdin reading the file (or terminal) named; -1 when it cannot start.
inline pid_t SpawnCli(const std::string& folder, const std::vector<std::string>& args,
                      const std::string& stdinFile = "/dev/null") {
    const char* bin = std::getenv("RMCONV_BIN");
    const std::string program = std::string(bin ? bin : ".") + "/rmconv-cli";
    const std::string errFile = folder + "/stderr.txt", outFile = folder + "/stdout.txt";
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    // These pointers lead into the strings of all, which must stay unchanged until posix_spawn
    // returns.
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Runs before the opens and the exec, so a relative stdinFile or RMCONV_BIN counts from
    // folder; folder itself must be absolute, or the output paths would be resolved from inside
    // it.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, stdinFile.c_str(), O_RDONLY | O_NOCTTY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

inline Result WaitCli(pid_t pid, const std::string& folder) {
    Result result;
    if (pid > 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // An exit with 2 gives 2; death by signal 9 gives 128 + 9 = 137, as shells report it.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    result.errors = ReadAll(folder + "/stderr.txt");
    result.output = ReadAll(folder + "/stdout.txt");
    return result;
}

inline Result RunCli(const std::string& folder, const std::vector<std::string>& args,
                     const std::string& stdinFile = "/dev/null") {
    return WaitCli(SpawnCli(folder, args, stdinFile), folder);
}

class CliRun : public ::testing::Test {
protected:
    CliRun() {
        folder = std::filesystem::temp_directory_path() /
                 ("rmconv_cli_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier process with the same pid may have left.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    ~CliRun() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

} // namespace clitest
