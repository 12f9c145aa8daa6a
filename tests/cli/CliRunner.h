// rmconv-cli run as scripts run it, in a scratch folder of the test.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Runs the converter to its end in one call and returns its exit code with all it wrote. RunCli
// sends the child's output to two files in the folder, waits, then reads them back through Bytes.
// Using files rather than pipes means the child cannot block on a full pipe while the parent
// waits. The CliRun fixture supplies an empty folder for each test.
extern char** environ;

namespace clitest {

struct Result {
    int exitCode = -1;
    std::string errors;
    std::string output;
};

// A file that cannot be opened yields an empty string, the same as an empty file.
inline std::string Bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Runs rmconv-cli in folder with args, never through a shell; stdin reads
// the file (or terminal) named.
inline Result RunCli(const std::string& folder, const std::vector<std::string>& args,
                     const std::string& stdinFile = "/dev/null") {
    const char* bin = std::getenv("RMCONV_BIN");
    const std::string program = std::string(bin ? bin : ".") + "/rmconv-cli";
    const std::string errFile = folder + "/stderr.txt", outFile = folder + "/stdout.txt";
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    // The null pointer ends the argument list; program stands first as argv[0].
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // O_NOCTTY keeps a terminal given as stdin from becoming the child's controlling terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, stdinFile.c_str(), O_RDONLY | O_NOCTTY, 0);
    pid_t pid;
    Result result;
    // posix_spawn returns an error number rather than setting errno; on failure pid is not used
    // and exitCode stays -1.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.errors = Bytes(errFile);
    result.output = Bytes(outFile);
    return result;
}

class CliRun : public ::testing::Test {
protected:
    // Done in the constructor, so the folder already exists when a derived fixture's SetUp fills
    // it.
    CliRun() {
        folder = std::filesystem::temp_directory_path() /
                 ("rmconv_cli_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    ~CliRun() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

} // namespace clitest
