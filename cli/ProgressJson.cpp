#include "ProgressJson.h"

#include "TaskArguments.h"

namespace cli {

namespace {

// The length of the UTF-8 sequence at text[at], or 0 when it is not one.
std::size_t Utf8Length(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    std::size_t length;
    unsigned min;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, min = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, min = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, min = 0x10000;
    else
        return 0;
    if (at + length > text.size())
        return 0;
    unsigned code = lead & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (byte(k) & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

std::string Number(double value, const char* format = "%.2f") {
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
            json += length ? text.substr(at, length) : "\\ufffd";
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
    if (target.rfind("json:", 0) != 0 || target.size() == 5)
        throw UsageError("--progress takes 'json' or 'json:FILE', not '" + target + "'");
    const std::string name = target.substr(5);
    file_.reset(std::fopen(name.c_str(), "w"));
    if (!file_)
        throw UsageError("cannot write the progress file '" + name + "'");
    to_ = file_.get();
}

void ProgressJson::write(const ProgressEvent& event) {
    std::fprintf(to_, "%s\n", JsonLine(event).c_str());
    std::fflush(to_);
}

} // namespace cli
