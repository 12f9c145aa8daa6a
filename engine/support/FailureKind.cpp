/*
 * Sorts a task's error text into a kind that a front end can word for itself. ClassifyFailure
 * hands the text to Kind, which looks for known phrases in a fixed order and returns at the first
 * hit; text that matches none stays fkOther. For invalid data the text is not enough, so
 * RefusedFileKind reads the input's chunk headers. The phrases must stay in step with the code
 * that words the failures, such as ErrorText.
 */
#include "FailureKind.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>

namespace ffe {

namespace {

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Bytes 0 to 2 are widened before the shift, since a byte of 0x80 or more moved up by 24 would
// overflow an int. Bytes 00 00 00 12 (hex) give 18.
uint32_t BigEndian32(const unsigned char* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// What the first bytes of a file the demuxer refused say it is.
TFailureKind RefusedFileKind(const std::string& input) {
    std::ifstream in(input, std::ios::binary);
    std::array<unsigned char, 8> chunk{};
    if (!in.read(reinterpret_cast<char*>(chunk.data()), chunk.size()))
        return TFailureKind::fkNotRealMedia;
    const std::string tag(chunk.begin(), chunk.begin() + 4);
    if (tag == ".RMP")
        return TFailureKind::fkRealMediaHD;
    if (tag != ".RMF")
        return tag == ".ra\xfd" ? TFailureKind::fkDamaged : TFailureKind::fkNotRealMedia;
    // Walk the chunks of the RealMedia file: one that describes streams and
    // has no data chunk was cut right after its headers.
    for (std::streamoff at = 0;;) {
        const uint32_t size = BigEndian32(chunk.data() + 4);
        const std::string name(chunk.begin(), chunk.begin() + 4);
        if (name == "DATA" || name == "MDPR")
            return TFailureKind::fkDamaged;
        // The size counts the chunk's own 8-byte header. A smaller one cannot lead to a next
        // chunk, and a size of 0 would read the same place forever.
        if (size < chunk.size())
            break;
        at += size;
        in.seekg(at);
        if (!in.read(reinterpret_cast<char*>(chunk.data()), chunk.size()))
            break;
    }
    return TFailureKind::fkNoStreams;
}

TFailure Kind(const std::string& input, const std::string& reason) {
    std::error_code error;
    // The space after -21 keeps a longer number such as -210 from matching.
    if (std::filesystem::is_directory(input, error) || Contains(reason, "Is a directory") ||
        Contains(reason, "Error number -21 "))
        return {TFailureKind::fkFolder, {}, {}};
    if (Contains(reason, "Invalid data found when processing input"))
        return {RefusedFileKind(input), {}, {}};
    if (Contains(reason, "is empty, nothing was encoded")) {
        const std::string lead = "the source's ", tail = " stream holds no packets";
        const std::size_t from = reason.find(lead), to = reason.find(tail);
        // "the source's audio stream holds no packets" has from 0 and to 18; less the 13
        // characters of lead, that leaves the 5 of "audio".
        if (from != std::string::npos && to != std::string::npos && to > from)
            return {TFailureKind::fkEmptyStream, reason.substr(from + lead.size(), to - from - lead.size()), {}};
        return {TFailureKind::fkNoStreams, {}, {}};
    }
    if (const auto at = reason.find("Unknown encoder '"); at != std::string::npos) {
        const std::size_t from = at + 17, to = reason.find('\'', from);
        return {TFailureKind::fkUnknownEncoder, reason.substr(from, to == std::string::npos ? to : to - from), {}};
    }
    if (Contains(reason, "Read-only file system"))
        return {TFailureKind::fkReadOnly, {}, {}};
    if (Contains(reason, "No space left on device"))
        return {TFailureKind::fkDiskFull, {}, {}};
    return {};
}

} // namespace

TFailure ClassifyFailure(const std::string& input, const std::string& reason) {
    TFailure failure = Kind(input, reason);
    failure.Detail = reason;
    const std::string named = input + ": ";
    // An empty input would make named just ": " and strip every such separator from the text. Each
    // pass shortens Detail, so the loop ends.
    for (std::size_t at; !input.empty() && (at = failure.Detail.find(named)) != std::string::npos;)
        failure.Detail.erase(at, named.size());
    return failure;
}

} // namespace ffe
