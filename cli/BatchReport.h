// What a batch shows people on stderr: a progress line per task (rewritten in
// place on a terminal), the batch's estimate, the tasks' lines labelled with
// their task, and the summary at the end.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "BatchCommand.h"
#include "encoder/FFEncode.h"

namespace cli {

using Clock = std::chrono::steady_clock;

struct TaskView {
    std::string input;
    std::vector<std::string> outputs;
    TaskState state = TaskState::Waiting;
    std::string reason; // in words a user understands
    int64_t reached = -1; // microseconds of output, at the end
    ffe::TProgressInfo last;
    Clock::time_point firstAt;
    int64_t firstTime = 0;
    bool seen = false;
    // Stopped before the encoder started it.
    bool neverStarted = false;

    // Of the last report; < 0 when unknown.
    double percent() const;
    double eta() const;
    // "[2/8 name.rm]" without the brackets: the task's label in log lines.
    std::string label(std::size_t number, std::size_t count) const;
    std::string line(std::size_t number, std::size_t count) const;
    // How it ended, as the progress events name it: finished, warnings,
    // failed, stopped, not_started.
    std::string outcome() const;
    // The outputs the task left on disk (a stopped task keeps what plays).
    std::vector<std::string> keptOutputs() const;
};

// Seconds until the whole batch is done, from the rate its tasks have
// converted at since start; < 0 when unknown. A waiting task counts with the
// mean length of the tasks already seen.
double BatchEta(const std::vector<TaskView>& views, Clock::time_point start);

std::string Duration(double seconds);

// text cut to what fits in that many terminal columns (a wide character
// takes two), never inside a UTF-8 character.
std::string FitColumns(const std::string& text, std::size_t columns);

class Display {
  public:
    explicit Display(std::vector<TaskView>& views);

    void message(const std::string& text);
    void changed(std::size_t index);
    void finish();
    // Quiet: no progress, only what is given to message().
    void setQuiet(bool quiet) { quiet_ = quiet; }

  private:
    void erase();
    void draw();
    std::size_t rows() const;
    std::string batchLine() const;

    std::vector<TaskView>& views_;
    const bool tty_;
    bool quiet_ = false;
    bool drawn_ = false;
    std::size_t drawnRows_ = 0;
    Clock::time_point start_ = Clock::now();
    Clock::time_point lastDraw_;
};

// The summary on stderr, one line per task and the counts (quiet: only the
// failures); after an interrupt, which tasks were stopped, which never
// started and which partial outputs were kept. Returns the exit status.
int Summarize(const std::vector<TaskView>& views, bool interrupted, bool quiet);

} // namespace cli
