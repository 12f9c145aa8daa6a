// Progress for programs: one JSON object a line per event of a batch.
//   {"task":2,"input":"a.rm","output":"a.mp4","state":"running","percent":41.5,
//    "time":2.48,"fps":31,"size":183296,"eta":3.5,"batch_eta":12.0,
//    "outcome":null,"error":null}
// Every object has every field; null where it does not apply (no duration
// known, no estimate yet, not ended).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace cli {

// text as a JSON string, quoted; a byte that is no UTF-8 becomes the lone
// surrogate U+DC80 + byte ("\udcff" for 0xFF), as file names are decoded
// where bytes must survive a text (Python's "surrogateescape").
std::string JsonString(const std::string& text);

struct ProgressEvent {
    std::size_t task = 0; // position in the batch, from 1
    std::string input, output;
    bool ended = false;   // state "ended", else "running"
    double percent = -1;  // < 0: unknown
    double time = 0;      // seconds of output reached
    int fps = -1;         // < 0: unknown
    int64_t size = 0;     // bytes written
    double eta = -1;      // seconds, < 0: unknown
    double batchEta = -1; // the whole batch's
    std::string outcome;  // when ended: finished, warnings, failed, stopped, not_started
    std::string error;    // why it failed or finished with warnings
};

std::string JsonLine(const ProgressEvent& event);

// Writes the events to stdout ("json") or to a file ("json:FILE").
class ProgressJson {
  public:
    // Raises UsageError for another form or a file that cannot be written.
    explicit ProgressJson(const std::string& target);
    void write(const ProgressEvent& event);

  private:
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file_;
    std::FILE* to_ = stdout;
    bool closed_ = false; // a write failed: its reader is gone
};

} // namespace cli
