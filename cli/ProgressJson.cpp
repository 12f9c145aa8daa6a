/*
 * Turns a progress event into one line of JSON and sends it to stdout or to a file. JsonLine
 * assembles the object by hand in a fixed field order, passing numbers that may be unknown through
 * a helper that prints null and texts through JsonString, which does the quoting. The constructor
 * picks the destination from the option's value, and write prints and flushes one line per call.
 * After the first failed write the object stays silent for good.
 */
#include "ProgressJson.h"

#include "ShownText.h"
#include "TaskArguments.h"

namespace cli {

namespace {

std::string Number(double value, const char* format = "%.2f") {
    // A negative value stands for unknown, so -1 gives null, while 0 is a real reading and gives
    // 0.00.
    if (value < 0)
        return "null";
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string StringOrNull(const std::string& text) { return text.empty() ? "null" : JsonString(text); }

} // namespace

std::string JsonString(const std::string& text) {
    std::string json = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80) {
            const std::size_t length = Utf8Length(text, at);
            if (length) {
                json += text.substr(at, length);
            } else {
                // A byte of a name that is no UTF-8, kept as a lone surrogate
                // (U+DC80 + byte) from which a reader gets the byte back.
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\udc%02x", c);
                json += escape;
            }
            // A byte that begins no valid sequence is passed alone, so the byte after it is
            // examined afresh.
            at += length ? length : 1;
            continue;
        }
        ++at;
        switch (c) {
        case '"': json += "\\\""; break;
        case '\\': json += "\\\\"; break;
        case '\n': json += "\\n"; break;
        case '\r': json += "\\r"; break;
        case '\t': json += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                json += escape;
            } else {
                json += static_cast<char>(c);
            }
        }
    }
    return json + "\"";
}

std::string JsonLine(const ProgressEvent& e) {
    return "{\"task\":" + std::to_string(e.task) + ",\"input\":" + JsonString(e.input) +
           ",\"output\":" + JsonString(e.output) + ",\"state\":" + (e.ended ? "\"ended\"" : "\"running\"") +
           ",\"percent\":" + Number(e.percent, "%.1f") + ",\"time\":" + Number(e.time) +
           ",\"fps\":" + (e.fps < 0 ? "null" : std::to_string(e.fps)) + ",\"size\":" + std::to_string(e.size) +
           ",\"eta\":" + Number(e.eta, "%.1f") + ",\"batch_eta\":" + Number(e.batchEta, "%.1f") +
           ",\"outcome\":" + StringOrNull(e.outcome) + ",\"error\":" + StringOrNull(e.error) + "}";
}

ProgressJson::ProgressJson(const std::string& target) {
    if (target == "json")
        return;
    // The length 5 is that of "json:" alone, which names no file.
    if (target.rfind("json:", 0) != 0 || target.size() == 5)
        throw UsageError("--progress takes 'json' or 'json:FILE', not '" + target + "'");
    const std::string name = target.substr(5);
    file_.reset(std::fopen(name.c_str(), "w"));
    if (!file_)
        throw UsageError("cannot write the progress file '" + name + "'");
    // A borrowed pointer: file_ owns and closes the file, and stdout, never put in file_, stays
    // open.
    to_ = file_.get();
}

void ProgressJson::write(const ProgressEvent& event) {
    if (closed_)
        return;
    std::fprintf(to_, "%s\n", JsonLine(event).c_str());
    // A reader that went away takes the events, not the conversion, with it.
    if (std::fflush(to_) != 0 || std::ferror(to_))
        closed_ = true;
}

} // namespace cli
