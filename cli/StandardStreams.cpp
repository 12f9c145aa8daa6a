/*
 * Lets a task read standard input more than once by copying it to a temporary file first.
 * KeepStandardInput finds the one task that names standard input, copies the whole stream and
 * points the task's source at the copy through its descriptor. Its input name stays as it was.
 */
#include "StandardStreams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "TaskArguments.h"

namespace cli {

namespace {

// The reason comes from errno, so this has to be called straight after the call that failed.
std::runtime_error SystemError(const std::string& what) {
    return std::runtime_error("cannot keep standard input: " + what + ": " + std::strerror(errno));
}

// The descriptor of a file in the temporary folder that is gone from it
// already: it leaves nothing behind, whatever ends the process.
int UnlinkedFile() {
    const char* folder = std::getenv("TMPDIR");
    // mkostemp writes the final name over the X's, hence a string of its own with writable data.
    std::string name = std::string(folder && *folder ? folder : "/tmp") + "/rmconv-stdin-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        throw SystemError(name);
    ::unlink(name.c_str());
    return fd;
}

void CopyAll(int from, int to) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n == 0)
            return;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw SystemError("reading");
        // write may take fewer bytes than offered, so the rest is offered again from where it
        // stopped.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                throw SystemError("writing");
            done += w;
        }
    }
}

} // namespace

bool WritesStandardOutput(const std::string& output) {
    return output == "pipe:" || output == "pipe:1" || output == "/dev/stdout";
}

void KeepStandardInput(std::vector<PreparedTask>& tasks) {
    PreparedTask* reader = nullptr;
    for (PreparedTask& task : tasks) {
        if (task.input != StandardInputName)
            continue;
        if (reader)
            throw UsageError("standard input can be the input of one task only");
        reader = &task;
    }
    // A task that has already failed or is skipped will not read the stream, so nothing is
    // consumed for it.
    if (!reader || !reader->failure.empty() || !reader->skipped.empty())
        return;
    // The descriptor has to stay open while the task may open its source: with the name unlinked,
    // the /proc path is the only way to the data.
    const int fd = UnlinkedFile();
    CopyAll(STDIN_FILENO, fd);
    // Opened by this name the file starts at its beginning, each time.
    reader->source = "/proc/self/fd/" + std::to_string(fd);
}

} // namespace cli
