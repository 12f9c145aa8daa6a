/*
 * Runs the command-line program in a child process, collects its output through two pipes and
 * judges how it ended. RunCli is the centre: the command probe and the conversion probe call it
 * and cache what they learn, while FailedClearly and EndedCleanly read the RunResult it fills. The
 * rest prepares the ground, with emptied folders, shortened copies of samples and a small thread
 * pool, or checks an output file through the inspector's decoder.
 */
#include "RobustSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "TestSupport.h"
#include "inspector/FFDecode.h"

namespace robust {
namespace {

using Clock = std::chrono::steady_clock;

// What a crash, a sanitizer or a failed check leaves on stderr.
const char* const CrashMarks[] = {"AddressSanitizer", "LeakSanitizer", "ThreadSanitizer",
                                  "runtime error:",   "Assertion",     "terminate called",
                                  "Segmentation",     "core dumped"};

// Does one read per call, after poll has reported the descriptor. At end of file or on an error it
// closes fd and sets it to -1, which is what ends the loop in RunCli; an interrupted read leaves
// it open for the next round.
void readInto(int& fd, std::string& into) {
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
        into.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
        close(fd);
        fd = -1;
    }
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void execChild(int outFd, int errFd, const RunLimits& limits, const char* workDir,
                            char** argv) {
    // Makes the child leader of its own process group, so that the timeout can kill a wrapper
    // together with what it started.
    setpgid(0, 0);
    if (*workDir && chdir(workDir) != 0)
        _exit(126);
    // The copies made by dup2 lose the close-on-exec flag, so stdout and stderr survive the exec
    // while the original pipe ends close.
    dup2(outFd, STDOUT_FILENO);
    dup2(errFd, STDERR_FILENO);
    int devNull = open("/dev/null", O_RDONLY);
    if (devNull >= 0)
        dup2(devNull, STDIN_FILENO);
    if (limits.maxFileSize > 0) {
        // A write past the limit then fails with EFBIG, as on a full disk.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit r{limits.maxFileSize, limits.maxFileSize};
        setrlimit(RLIMIT_FSIZE, &r);
    }
    execvp(argv[0], argv);
    // Reached only when execvp fails; _exit leaves the parent's buffered output and exit handlers
    // alone.
    _exit(127);
}

bool hasCrashMark(const std::string& err) {
    return std::any_of(std::begin(CrashMarks), std::end(CrashMarks),
                       [&](const char* m) { return err.find(m) != std::string::npos; });
}

} // namespace

// Keeps only the last 3000 bytes of stderr, where the final error stands.
std::string RunResult::describe() const {
    std::string text = timedOut ? "timed out" : signal ? "signal " + std::to_string(signal)
                                                      : "exit " + std::to_string(exitCode);
    return text + "\n--- stderr ---\n" + err.substr(err.size() > 3000 ? err.size() - 3000 : 0);
}

fs::path CliPath() {
    const char* dir = std::getenv("RMCONV_BIN");
    return fs::path(dir ? dir : ".") / "rmconv-cli";
}

RunResult RunCli(const std::vector<std::string>& args, const RunLimits& limits) {
    RunResult result;
    std::vector<std::string> words = limits.wrapper;
    words.push_back(CliPath().string());
    words.insert(words.end(), args.begin(), args.end());
    const std::string workDir = limits.workDir.string();
    // The pointers lead into the strings of words, which must not change from here on. All of this
    // is built before the fork because the child may not allocate.
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    int outPipe[2], errPipe[2];
    // Close-on-exec: a child started by another thread must not hold our ends.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        result.err = "pipe failed";
        return result;
    }
    const pid_t pid = fork();
    if (pid == 0)
        execChild(outPipe[1], errPipe[1], limits, workDir.c_str(), argv.data());
    // The parent gives up its write ends; otherwise the reads would never see end of file and each
    // run would last until its timeout.
    close(outPipe[1]);
    close(errPipe[1]);
    int fds[2] = {outPipe[0], errPipe[0]};
    const auto start = Clock::now();
    bool interrupted = false;
    while (fds[0] >= 0 || fds[1] >= 0) {
        const auto elapsed = Clock::now() - start;
        if (elapsed > limits.timeout) {
            result.timedOut = true;
            // The negative pid addresses the whole group. Pipes still open after the break are
            // closed below, and waitpid then collects the killed child.
            kill(-pid, SIGKILL);
            break;
        }
        if (!interrupted && limits.interruptAfter >= 0ms && elapsed >= limits.interruptAfter) {
            // Unlike the kill above, this goes to the direct child alone, and only once; the loop
            // goes on reading until the pipes close or time runs out.
            kill(pid, SIGINT);
            interrupted = true;
        }
        // poll ignores a negative descriptor and clears its revents, so a closed pipe needs no
        // special case. The 10 ms wait bounds how late the timeout and the interrupt are noticed.
        pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
        if (poll(p, 2, 10) > 0) {
            if (p[0].revents)
                readInto(fds[0], result.out);
            if (p[1].revents)
                readInto(fds[1], result.err);
        }
    }
    for (int fd : fds)
        if (fd >= 0)
            close(fd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

// The two spaces before and the one after keep a flag from matching inside a longer one. The lock
// makes parallel callers wait for the first help run; if that printed nothing, the next call tries
// again.
bool CliHasCommand(const std::string& flag) {
    static std::mutex mutex;
    static std::string usage;
    std::lock_guard lock(mutex);
    if (usage.empty())
        usage = RunCli({"--help"}, Within(10s)).out;
    return usage.find("  " + flag + " ") != std::string::npos;
}

// The trial conversion runs once per process, and later calls return the same answer.
std::string ConversionUnavailable() {
    static std::once_flag once;
    static std::string why;
    std::call_once(once, [] {
        const auto dir = ScratchDir("conversion-probe");
        const auto r = RunCli({"-i", testsupport::Fixture("rv20_ac3.rm"), "-t", "1",
                               (dir / "probe.mp4").string()},
                              Within(60s));
        if (r.exitCode != 0)
            why = "rmconv-cli cannot convert yet: " + LastLine(r.err);
    });
    return why;
}

// Trailing line ends are skipped first: "a\nb\n" gives end 2 and begin 1, hence "b". Without an
// earlier newline begin is npos, and end - begin wraps round to end + 1, the full length.
std::string LastLine(const std::string& text) {
    std::size_t end = text.find_last_not_of("\r\n");
    if (end == std::string::npos)
        return {};
    const std::size_t begin = text.find_last_of('\n', end);
    return text.substr(begin == std::string::npos ? 0 : begin + 1, end - begin);
}

// Exit 0 counts as a failure here, because the caller expects the program to refuse.
testing::AssertionResult FailedClearly(const RunResult& r) {
    if (r.timedOut || r.signal || r.exitCode <= 0)
        return testing::AssertionFailure() << r.describe();
    if (hasCrashMark(r.err) || LastLine(r.err).empty())
        return testing::AssertionFailure() << "no clear failure text: " << r.describe();
    return testing::AssertionSuccess();
}

// An exit 0 with a crash mark on stderr falls through to FailedClearly, which rejects it.
testing::AssertionResult EndedCleanly(const RunResult& r) {
    if (r.exitCode == 0 && !r.timedOut && !hasCrashMark(r.err))
        return testing::AssertionSuccess();
    return FailedClearly(r);
}

testing::AssertionResult Playable(const fs::path& file) {
    ffe::TFFDecoder decoder;
    if (!decoder.OpenFile(file.string()))
        return testing::AssertionFailure() << file << " does not open: " << decoder.LastError();
    if (decoder.StreamCount <= 0)
        return testing::AssertionFailure() << file << " has no stream";
    if (decoder.VideoStreamCount > 0 &&
        (decoder.SelectVideoStream(-1) < 0 || !decoder.DecodeNextFrame()))
        return testing::AssertionFailure() << file << " has no picture: " << decoder.LastError();
    return testing::AssertionSuccess();
}

// Deletes what an earlier call with the same name left, so two users of one name at the same time
// would remove each other's files.
fs::path ScratchDir(const std::string& name) {
    const char* fixtures = std::getenv("RMCONV_FIXTURES");
    const fs::path base = fixtures ? fs::path(fixtures).parent_path() / "robust"
                                   : fs::temp_directory_path() / "rmconv-robust";
    const fs::path dir = base / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::vector<MediaVariant> MediaVariants(const fs::path& dir) {
    std::vector<MediaVariant> variants;
    for (const fs::path file : testsupport::RealSamples()) {
        const std::string name = file.filename().string();
        variants.push_back({name, file, true});
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        const std::pair<const char*, std::size_t> cuts[] = {
            {"8KiB", 8192},
            {"10%", bytes.size() / 10},
            {"50%", bytes.size() / 2},
            {"90%", bytes.size() * 9 / 10},
        };
        for (const auto& [label, size] : cuts) {
            // Skips cuts that would be empty or no shorter than the file: a sample of 5000 bytes
            // gets no 8 KiB cut, only those of 500, 2500 and 4500.
            if (size == 0 || size >= bytes.size())
                continue;
            const std::string tag = std::string(label) == "8KiB" ? "cut8k" : "cut" + std::to_string(size);
            const fs::path cut = dir / (file.stem().string() + "." + tag + file.extension().string());
            std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
            variants.push_back({name + "@" + label, cut, false});
        }
    }
    return variants;
}

bool OpensWhole(const std::string& name) { return name != "Real.rm" && name != "DSC_0009.rmhd"; }

bool DecodesWhole(const std::string& name) {
    return OpensWhole(name) && name != "Real.ra" && name != "rmvb_truncated-8192.rmvb";
}

// Each index is handed out once by the atomic counter, in no fixed order of completion. fn must
// stand concurrent calls and must not throw, since an exception leaving a thread ends the process.
// The clamp also covers hardware_concurrency returning 0.
void ParallelFor(std::size_t count, const std::function<void(std::size_t)>& fn) {
    const std::size_t workers =
        std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < workers; ++w)
        threads.emplace_back([&] {
            for (std::size_t i; (i = next++) < count;)
                fn(i);
        });
    for (auto& t : threads)
        t.join();
}

} // namespace robust
