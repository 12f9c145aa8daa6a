/*
 * Turns the state of the batch's tasks into text on stderr: a block of progress lines while they
 * run, then a summary and the exit code. TaskView makes one task's line from its state and last
 * progress report, BatchEta estimates the time left for the whole list, and Display puts the lines
 * on screen. On a terminal that can move the cursor, Display erases the block it drew and draws it
 * anew; elsewhere it appends a plain line for each change. Summarize works from the same views
 * once the tasks are over, so the states and reasons in them must be final by then.
 */
#include "BatchReport.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "ShownText.h"
#include "support/MyUtils.h"

namespace cli {

namespace {

// The file name without its folder, its end kept when it is long; never cut
// inside a UTF-8 character.
std::string Clip(const std::string& name, std::size_t width) {
    // With no slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is kept.
    const std::string base = name.substr(name.find_last_of('/') + 1);
    if (base.size() <= width)
        return base;
    // Three bytes go to the dots: a 40-byte name at width 28 starts at byte 15 and keeps its last
    // 25. The width counts bytes, not columns, and must be at least 3 or the subtraction wraps.
    std::size_t start = base.size() - (width - 3);
    // Bytes of the form 10xxxxxx continue a character, so the start moves forward to the next lead
    // byte. The result may then be a little shorter than width.
    while (start < base.size() && (static_cast<unsigned char>(base[start]) & 0xC0) == 0x80)
        ++start;
    return "..." + base.substr(start);
}

// HH:MM:SS.cc, as the ffmpeg command shows the time reached.
std::string ClockTime(int64_t microseconds) {
    // Works in hundredths of a second, with negative times shown as zero. 3725430000 microseconds
    // become 372543, printed as 01:02:05.43.
    const int64_t cs = std::max<int64_t>(0, microseconds / 10000);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%02lld", static_cast<long long>(cs / 360000),
                  static_cast<long long>(cs / 6000 % 60), static_cast<long long>(cs / 100 % 60),
                  static_cast<long long>(cs % 100));
    return buf;
}

double Seconds(int64_t microseconds) { return static_cast<double>(microseconds) / 1e6; }

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& n : names)
        text += (text.empty() ? "" : ", ") + n;
    return text;
}

} // namespace

// Cuts text to the given number of terminal columns, whole characters at a time. It decodes each
// UTF-8 character to learn its width, since neither bytes nor characters match columns: three wide
// characters are nine bytes but six columns.
std::string FitColumns(const std::string& text, std::size_t columns) {
    std::size_t used = 0, at = 0;
    while (at < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[at]);
        // A stray continuation byte (0x80 to 0xBF) counts as one byte and one column, so the loop
        // moves on even in malformed text.
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // The shift leaves the payload bits of the lead byte: 0x0F for a three-byte character,
        // 0x07 for a four-byte one.
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length && at + k < text.size(); ++k)
            code = code << 6 | (static_cast<unsigned char>(text[at + k]) & 0x3F);
        // East Asian wide and full-width characters take two columns.
        const bool wide = (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
                          (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
                          (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
                          (code >= 0xFFE0 && code <= 0xFFE6) || (code >= 0x20000 && code <= 0x3FFFD);
        // A wide character that would straddle the limit is left out whole, so the result can end
        // one column short.
        if (used + (wide ? 2 : 1) > columns)
            return text.substr(0, at);
        used += wide ? 2 : 1;
        at += length;
    }
    return text;
}

std::string Duration(double seconds) {
    // Rounds to the nearest second: 3725.6 becomes 3726 and prints as 1:02:06.
    const long s = static_cast<long>(seconds + 0.5);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return buf;
}

// Returns -1 while no report has come or the length is unknown; callers test for that before
// printing. The cap at 100 covers output that runs past the stated length.
double TaskView::percent() const {
    if (!seen || last.Duration <= 0)
        return -1;
    return std::min(100.0, 100.0 * static_cast<double>(last.OutputTime) / static_cast<double>(last.Duration));
}

// Seconds left at the average speed since the first report, or -1 when it can't be told. With 60 s
// of media converted in 30 s the speed is 2, so 120 s still to do give 60.
double TaskView::eta() const {
    if (!seen || last.Duration <= 0)
        return -1;
    const double wall = std::chrono::duration<double>(Clock::now() - firstAt).count();
    // Progress is counted from firstTime, the position at the first report, to match the clock
    // started at firstAt. Below 0.2 s the quotient would be too jumpy to use.
    const double speed = wall > 0.2 ? Seconds(last.OutputTime - firstTime) / wall : 0;
    if (speed <= 0)
        return -1;
    return std::max(0.0, Seconds(last.Duration - last.OutputTime) / speed);
}

std::string TaskView::label(std::size_t number, std::size_t count) const {
    return std::to_string(number) + "/" + std::to_string(count) + " " + Clip(input, 28);
}

// States other than Running return early with a word and perhaps a reason; the figures below the
// switch are for a running task.
std::string TaskView::line(std::size_t number, std::size_t count) const {
    char head[64];
    std::snprintf(head, sizeof head, "[%zu/%zu] ", number, count);
    std::string text = head + Clip(input, 28) + "  ";
    switch (state) {
    case TaskState::Waiting:
        return text + (neverStarted ? "not started" : "waiting");
    case TaskState::Finished:
        return text + "finished";
    case TaskState::FinishedWithWarnings:
        return text + "finished with warnings: " + reason;
    case TaskState::Stopped:
        return text + (neverStarted ? "not started" : "stopped");
    case TaskState::Failed:
        return text + "failed: " + reason;
    case TaskState::Skipped:
        return text + "skipped: " + reason;
    case TaskState::Running:
        break;
    }
    char buf[160];
    // The percentage is left out, not shown as zero, when the length is unknown.
    if (const double p = percent(); p >= 0) {
        std::snprintf(buf, sizeof buf, "%5.1f%%  ", p);
        text += buf;
    }
    text += "time=" + ClockTime(last.OutputTime);
    std::snprintf(buf, sizeof buf, "  frame=%5d fps=%3d size=%8.0fkB bitrate=%6.1fkbits/s", last.Frame,
                  last.Fps, static_cast<double>(last.OutputSize) / 1024, last.BitRate);
    text += buf;
    const double wall = std::chrono::duration<double>(Clock::now() - firstAt).count();
    const double speed = wall > 0.2 ? Seconds(last.OutputTime - firstTime) / wall : 0;
    if (speed > 0) {
        std::snprintf(buf, sizeof buf, "  %.2fx", speed);
        text += buf;
        if (const double left = eta(); left > 0)
            text += "  ETA " + Duration(left);
    }
    return text;
}

std::string TaskView::outcome() const {
    switch (state) {
    case TaskState::Finished:
        return "finished";
    case TaskState::FinishedWithWarnings:
        return "warnings";
    case TaskState::Failed:
        return "failed";
    case TaskState::Skipped:
        return "skipped";
    case TaskState::Stopped:
        return neverStarted ? "not_started" : "stopped";
    default:
        return "not_started";
    }
}

// Lists the outputs that exist on disk as regular files. A negative reached means nothing was
// written that counts, so the disk is not asked. The error_code overload keeps a failed lookup
// from throwing; such a file is simply not listed.
std::vector<std::string> TaskView::keptOutputs() const {
    std::vector<std::string> kept;
    if (reached < 0)
        return kept;
    for (const auto& o : outputs) {
        std::error_code error;
        if (std::filesystem::is_regular_file(o, error))
            kept.push_back(o);
    }
    return kept;
}

// Divides the media time left by the batch's overall speed, which already includes the gain from
// parallel tasks. Say one 100 s task is finished, a 200 s task is at 50 s, two wait, and 50 s have
// passed: 150 s are processed at speed 3, and 150 + 2 * 150 = 450 s remain, giving 150 s.
double BatchEta(const std::vector<TaskView>& views, Clock::time_point start) {
    double processed = 0, remaining = 0, lengths = 0;
    int known = 0, waiting = 0;
    for (const auto& v : views) {
        const double length = v.seen && v.last.Duration > 0 ? Seconds(v.last.Duration) : 0;
        if (length > 0) {
            lengths += length;
            ++known;
        }
        switch (v.state) {
        case TaskState::Waiting:
            ++waiting;
            break;
        case TaskState::Running:
            processed += Seconds(v.last.OutputTime);
            // A running task of unknown length has length 0 here, so it adds to the speed but
            // nothing to the time left.
            remaining += std::max(0.0, length - Seconds(v.last.OutputTime));
            break;
        case TaskState::Finished:
        case TaskState::FinishedWithWarnings:
            processed += length > 0 ? length : std::max(0.0, Seconds(v.reached));
            break;
        // Failed, stopped and skipped tasks add neither work done nor work left, though a known
        // length still counts in the average.
        default:
            break;
        }
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    // Also guards the two divisions below: by known and by the speed.
    if (known == 0 || processed <= 0 || wall <= 0.2)
        return -1;
    // Waiting tasks are taken to be as long as the average known one.
    remaining += waiting * lengths / known;
    return remaining / (processed / wall);
}

// Redrawn in place only on a terminal that can move the cursor.
bool RedrawsInPlace() {
    // An unset TERM does not rule out redrawing; the value "dumb" does.
    const char* term = std::getenv("TERM");
    return ::isatty(STDERR_FILENO) == 1 && !(term && std::string_view(term) == "dumb");
}

// The terminal's columns now (it may have been resized), else COLUMNS, else 80.
std::size_t TerminalColumns() {
    struct winsize size {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    if (const char* columns = std::getenv("COLUMNS")) {
        char* end = nullptr;
        const long n = std::strtol(columns, &end, 10);
        // The whole value must be a positive number: "80x" or an empty string falls through to 80.
        if (end != columns && *end == '\0' && n > 0)
            return static_cast<std::size_t>(n);
    }
    return 80;
}

Display::Display(std::vector<TaskView>& views) : views_(views), tty_(RedrawsInPlace()) {}

// Takes the block away first and puts it back after, so the message stays above it in the
// scrollback.
void Display::message(const std::string& text) {
    erase();
    std::fprintf(stderr, "%s\n", ShownText(text).c_str());
    draw();
}

// Call after the view at index has been updated. Without a redrawable terminal each call appends a
// line, and a task that ended in a list of several is followed by the batch line.
void Display::changed(std::size_t index) {
    if (quiet_)
        return;
    const TaskView& view = views_[index];
    if (!tty_) {
        std::fprintf(stderr, "%s\n", ShownText(view.line(index + 1, views_.size())).c_str());
        if (view.state != TaskState::Running && view.state != TaskState::Waiting && views_.size() > 1)
            std::fprintf(stderr, "%s\n", batchLine().c_str());
        return;
    }
    const auto now = Clock::now();
    // Running tasks redraw at most about every 200 ms, while a change to another state shows at
    // once. Nothing on screen means there is nothing to hold back for.
    if (drawn_ && now - lastDraw_ < std::chrono::milliseconds(200) && view.state == TaskState::Running)
        return;
    erase();
    draw();
}

// Draws once more because the last running update may have been held back by the time limit in
// changed.
void Display::finish() {
    if (tty_) {
        erase();
        draw();
    }
}

// Must agree with what draw prints: a row for each task, plus the batch line when there are
// several. A mismatch would make erase move to the wrong row.
std::size_t Display::rows() const { return views_.size() + (views_.size() > 1 ? 1 : 0); }

std::string Display::batchLine() const {
    std::size_t ended = 0;
    for (const auto& v : views_)
        ended += v.state != TaskState::Running && v.state != TaskState::Waiting;
    std::string text = "batch: " + std::to_string(ended) + " of " + std::to_string(views_.size()) + " ended";
    if (ended < views_.size())
        if (const double left = BatchEta(views_, start_); left >= 0)
            text += ", ETA " + Duration(left);
    return text;
}

// Goes up to the block's first row, clears downwards row by row, then goes up again so that the
// next text starts there. Clearing drawn_ makes a second call harmless; without it the cursor
// would climb into earlier output.
void Display::erase() {
    if (!tty_ || !drawn_)
        return;
    std::fprintf(stderr, "\x1b[%zuA", drawnRows_);
    for (std::size_t i = 0; i < drawnRows_; ++i)
        std::fputs("\r\x1b[K\n", stderr);
    std::fprintf(stderr, "\x1b[%zuA", drawnRows_);
    drawn_ = false;
}

// Prints from the cursor's row downwards, so a block already on screen must be erased first or it
// would remain above the new one.
void Display::draw() {
    if (!tty_ || quiet_)
        return;
    // A line as wide as the terminal would wrap, and the redraw would then
    // move up too few rows: one column stays free.
    const std::size_t width = std::max<std::size_t>(TerminalColumns(), 2) - 1;
    for (std::size_t i = 0; i < views_.size(); ++i)
        std::fprintf(stderr, "\r\x1b[K%s\n", FitColumns(ShownText(views_[i].line(i + 1, views_.size())), width).c_str());
    if (views_.size() > 1)
        std::fprintf(stderr, "\r\x1b[K%s\n", FitColumns(batchLine(), width).c_str());
    std::fflush(stderr);
    drawn_ = true;
    // Kept for erase, which needs the height of the block as it was drawn.
    drawnRows_ = rows();
    lastDraw_ = Clock::now();
}

// Prints a line for each task, then the totals, and returns the exit code. With quiet set,
// failures are still named, and after an interrupt so are the stopped tasks and the closing line.
int Summarize(const std::vector<TaskView>& views, bool interrupted, bool quiet) {
    int finished = 0, warned = 0, failed = 0, stopped = 0, notStarted = 0, skipped = 0;
    std::vector<std::string> kept;
    const auto say = [quiet](bool always, const std::string& text) {
        if (always || !quiet)
            std::fprintf(stderr, "%s\n", ShownText(text).c_str());
    };
    for (const auto& v : views) {
        switch (v.state) {
        case TaskState::Finished:
            ++finished;
            say(false, "finished  " + v.input + " -> " + Joined(v.outputs));
            break;
        case TaskState::FinishedWithWarnings:
            ++warned;
            say(false, "warnings  " + v.input + " -> " + Joined(v.outputs) + " (up to " + ffe::TimeText(v.reached) +
                           "): " + v.reason);
            break;
        case TaskState::Failed:
            ++failed;
            say(true, "failed    " + v.input + ": " + v.reason);
            break;
        case TaskState::Skipped:
            ++skipped;
            say(false, "skipped   " + v.input + ": " + v.reason);
            break;
        // Takes Stopped and also any task still Waiting or Running, so nothing drops out of the
        // totals. The stopped count includes tasks that never started, which the interrupt line
        // subtracts again.
        default: {
            ++stopped;
            if (v.neverStarted) {
                ++notStarted;
                say(interrupted, "not started  " + v.input);
                break;
            }
            const auto outputs = v.keptOutputs();
            kept.insert(kept.end(), outputs.begin(), outputs.end());
            say(interrupted, "stopped   " + v.input +
                                 (outputs.empty() ? " (nothing kept)"
                                                  : " (partial output kept, up to " + ffe::TimeText(v.reached) +
                                                        ": " + Joined(outputs) + ")"));
            break;
        }
        }
    }
    say(false, std::to_string(finished) + " finished, " + std::to_string(failed) + " failed, " +
                   std::to_string(stopped) + " stopped, " + std::to_string(warned) + " finished with warnings" +
                   (skipped > 0 ? ", " + std::to_string(skipped) + " skipped" : ""));
    // Tested before the other results, so an interrupt gives 130 even when some tasks failed.
    if (interrupted) {
        say(true, "interrupted: " + std::to_string(stopped - notStarted) + " stopped, " +
                      std::to_string(notStarted) + " never started, " + std::to_string(kept.size()) +
                      " partial output" + (kept.size() == 1 ? "" : "s") + " kept" +
                      (kept.empty() ? "" : ": " + Joined(kept)));
        return 130;
    }
    // A failed or stopped task leaves the sum short of the list. Skipped tasks count as success:
    // one finished, one skipped and one with warnings add up to 3 of 3, and the result is 3 for
    // the warning. An empty list gives 0.
    if (finished + warned + skipped < static_cast<int>(views.size()))
        return 1;
    return warned > 0 ? 3 : 0;
}

} // namespace cli
