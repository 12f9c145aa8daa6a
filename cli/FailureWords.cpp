#include "FailureWords.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>

namespace cli {

namespace {

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

uint32_t BigEndian32(const unsigned char* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// What the first bytes of a file the demuxer refused say it is.
const char* RefusedFileWords(const std::string& input) {
    std::ifstream in(input, std::ios::binary);
    std::array<unsigned char, 8> chunk{};
    if (!in.read(reinterpret_cast<char*>(chunk.data()), chunk.size()))
        return "not a RealMedia file";
    const std::string tag(chunk.begin(), chunk.begin() + 4);
    if (tag == ".RMP")
        return "RealMedia HD is not supported";
    if (tag != ".RMF")
        return tag == ".ra\xfd" ? "the RealMedia file is damaged or cut short" : "not a RealMedia file";
    // Walk the chunks of the RealMedia file: without a data chunk it holds
    // headers only.
    for (std::streamoff at = 0;;) {
        const uint32_t size = BigEndian32(chunk.data() + 4);
        if (std::string(chunk.begin(), chunk.begin() + 4) == "DATA")
            return "the RealMedia file is damaged or cut short";
        if (size < chunk.size())
            break;
        at += size;
        in.seekg(at);
        if (!in.read(reinterpret_cast<char*>(chunk.data()), chunk.size()))
            break;
    }
    return "the file has no audio or video data";
}

std::string Words(const std::string& input, const std::string& reason, const std::string& forcedFormat) {
    std::error_code error;
    if (std::filesystem::is_directory(input, error) || Contains(reason, "Is a directory") ||
        Contains(reason, "Error number -21 "))
        return "is a folder, not a file";
    // The demuxer asked for read it, not the file's own.
    if (!forcedFormat.empty() && Contains(reason, "Invalid data found when processing input"))
        return "the input is not in the format forced by -f " + forcedFormat;
    if (Contains(reason, "Invalid data found when processing input"))
        return RefusedFileWords(input);
    if (Contains(reason, "is empty, nothing was encoded"))
        return "the file has no audio or video data";
    if (const auto at = reason.find("Unknown encoder '"); at != std::string::npos) {
        const std::size_t from = at + 17, to = reason.find('\'', from);
        return "no such encoder: " + reason.substr(from, to == std::string::npos ? to : to - from);
    }
    if (Contains(reason, "Read-only file system"))
        return "the output is on a read-only file system";
    if (Contains(reason, "No space left on device"))
        return "no space left on the disk";
    return {};
}

} // namespace

std::string FailureInWords(const std::string& input, const std::string& reason,
                           const std::string& forcedFormat) {
    std::string text = reason;
    const std::string named = input + ": ";
    for (std::size_t at; !input.empty() && (at = text.find(named)) != std::string::npos;)
        text.erase(at, named.size());
    const std::string words = Words(input, reason, forcedFormat);
    return words.empty() ? text : words + " (" + text + ")";
}

} // namespace cli
