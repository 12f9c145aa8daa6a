// Shared by the robustness and stress tests: running rmconv-cli as a child
// with a time bound (and optionally a file-size limit or an interrupt), the
// damaged variants of the real samples, and the checks on what a run left.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace robust {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct RunLimits {
    std::chrono::milliseconds timeout = 60s; // then the child is killed
    uint64_t maxFileSize = 0;                // bytes a file may grow to, 0: no limit
    std::chrono::milliseconds interruptAfter = -1ms; // SIGINT after this, when >= 0
    fs::path workDir;                                // the child's current directory
    std::vector<std::string> wrapper; // a command that runs rmconv-cli (its last arguments)

    RunLimits LimitFileSize(uint64_t bytes) const { return with(&RunLimits::maxFileSize, bytes); }
    RunLimits InterruptAfter(std::chrono::milliseconds t) const {
        return with(&RunLimits::interruptAfter, t);
    }
    RunLimits In(const fs::path& dir) const { return with(&RunLimits::workDir, dir); }
    RunLimits Through(std::vector<std::string> command) const {
        return with(&RunLimits::wrapper, std::move(command));
    }

private:
    template <typename T, typename V> RunLimits with(T RunLimits::*field, V value) const {
        RunLimits copy = *this;
        copy.*field = value;
        return copy;
    }
};
inline RunLimits Within(std::chrono::milliseconds timeout) {
    RunLimits limits;
    limits.timeout = timeout;
    return limits;
}

struct RunResult {
    int exitCode = -1; // -1 when ended by a signal
    int signal = 0;
    bool timedOut = false;
    std::string out, err;
    std::string describe() const; // for failure messages
};

fs::path CliPath();
RunResult RunCli(const std::vector<std::string>& args, const RunLimits& limits = {});

// Whether rmconv-cli's usage lists the command.
bool CliHasCommand(const std::string& flag);
// Empty when a conversion of a generated fixture completes; else why not
// (the cases that need conversions skip with it).
std::string ConversionUnavailable();

std::string LastLine(const std::string& text);
// Ended by itself within its bound, with a plain last line on stderr and no
// crash report.
testing::AssertionResult FailedClearly(const RunResult& r);
// Ended by itself within its bound, with exit 0 or a clear failure.
testing::AssertionResult EndedCleanly(const RunResult& r);

// The inspector opens the file and, when it has video, decodes a picture.
testing::AssertionResult Playable(const fs::path& file);

// A fresh folder for one test, removed by the next run of the same test.
fs::path ScratchDir(const std::string& name);

struct MediaVariant {
    std::string name; // "test.rm", "test.rm@50%"
    fs::path path;
    bool whole = false;
};
// Every real sample (those kept with the tests, and the extra set when its
// folder is there) and its cuts at 8 KiB, 10 %, 50 % and 90 %, the cuts
// written into dir.
std::vector<MediaVariant> MediaVariants(const fs::path& dir);

// The whole samples the libraries can read, and those that decode.
bool OpensWhole(const std::string& mediaName);
bool DecodesWhole(const std::string& mediaName);

// Runs fn(0..count-1) on a few threads (children run in parallel).
void ParallelFor(std::size_t count, const std::function<void(std::size_t)>& fn);

} // namespace robust
