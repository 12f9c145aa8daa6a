#include "ConvertFuzz.h"

#include <string>
#include <utility>
#include <vector>

#include "FuzzIO.h"
#include "support/FFmpegException.h"
#include "support/MainThread.h"
#include "transcode/FFmpeg.h"

namespace fuzz {
namespace {

struct Conversion {
    const char* format;
    std::vector<std::pair<const char*, const char*>> options; // before the output
};

// Three seconds keep a run short and still reach the muxers' later writes
// (the MP4 index, the rm and Matroska cues).
const Conversion Conversions[] = {
    {"mp4", {{"t", "3"}, {"vcodec", "mpeg4"}, {"acodec", "aac"}, {"sn", ""}}},
    {"rm", {{"t", "3"}, {"vcodec", "copy"}, {"acodec", "copy"}, {"sn", ""}}},
    {"matroska", {{"t", "3"}, {"vcodec", "copy"}, {"acodec", "copy"}, {"sn", ""}}},
};

bool Convert(const uint8_t* data, std::size_t size, const Conversion& c) {
    MemoryFile file{data, static_cast<int64_t>(size)};
    MemorySink sink;
    IoPtr in = OpenReader(file), out = OpenWriter(sink);
    if (!in || !out)
        return false;
    ffe::TFFmpeg task;
    try {
        task.ResetState();
        task.Options.NextIO = in.get();
        task.AddInputFile("fuzz-input");
        for (const auto& [name, value] : c.options)
            task.SetOption(name, value);
        task.SetOption("f", c.format);
        task.Options.NextIO = out.get();
        // The name only labels the output: the bytes go to the sink.
        task.AddOutputFile(std::string("fuzz-output.") + c.format, false);
    } catch (const ffe::FFmpegException&) {
        return false;
    }
    task.Start(false);
    return task.Completed();
}

} // namespace

int ConvertInput(const uint8_t* data, std::size_t size) {
    int completed = 0;
    for (const auto& c : Conversions)
        completed += Convert(data, size, c);
    // The main thread's queue gets the tasks' deliveries; nobody else drains it.
    ffe::MainThread::drain();
    return completed;
}

} // namespace fuzz
