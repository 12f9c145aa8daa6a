/*
 * Translates between the engine's file names and the names FFmpeg takes, and lets FFmpeg read and
 * write through a C FILE. ToLibraryName marks a local name that looks like a URL with "file:",
 * FromLibraryName takes the mark off, and FilePathOf builds on the first to tell local paths from
 * URLs. OpenUnicodeFile opens the file and hands it to the three callbacks as their opaque
 * pointer.
 */
#include "support/UnicodeProtocol.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/FFLoad.h"
#include "support/FFmpegException.h"

namespace ffe {
namespace {

constexpr const char* UnicodePrefix = "unicode:utf8:";
// Schemes the libraries handle themselves.
constexpr const char* PassThrough = ":unicode:stream:gopher:http:pipe:rtp:tcp:udp:";

std::string schemeOf(const std::string& name) {
    const auto colon = name.find(':');
    if (colon == std::string::npos || colon == 0)
        return {};
    const std::string scheme = name.substr(0, colon);
    for (char c : scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '.' && c != '-')
            return {};
    return scheme;
}

bool passesThrough(const std::string& scheme) {
    // The colons on both sides make it a whole-word test: "http" is found, "htt" is not.
    return std::string(PassThrough).find(":" + scheme + ":") != std::string::npos;
}

int readPacket(void* opaque, uint8_t* buf, int size) {
    const auto n = std::fread(buf, 1, static_cast<std::size_t>(size), static_cast<FILE*>(opaque));
    // A short read is passed on as it is. FFmpeg expects a code of its own for the end, not 0, and
    // ferror tells a failed read from that end.
    if (n == 0)
        return std::ferror(static_cast<FILE*>(opaque)) ? AVERROR(EIO) : AVERROR_EOF;
    return static_cast<int>(n);
}

int writePacket(void* opaque, uint8_t* buf, int size) {
    const auto n = std::fwrite(buf, 1, static_cast<std::size_t>(size), static_cast<FILE*>(opaque));
    // A partial write counts as a failure. EIO stands in when errno is 0, since AVERROR(0) would
    // read as success.
    return n == static_cast<std::size_t>(size) ? size : AVERROR(errno ? errno : EIO);
}

int64_t seekFile(void* opaque, int64_t offset, int whence) {
    auto* f = static_cast<FILE*>(opaque);
    // FFmpeg asks for the size through this call and expects the position to stay, so it is
    // restored after the jump to the end.
    if (whence == AVSEEK_SIZE) {
        const auto here = ftello(f);
        if (fseeko(f, 0, SEEK_END) != 0)
            return -1;
        const auto size = ftello(f);
        fseeko(f, here, SEEK_SET);
        return size;
    }
    // AVSEEK_FORCE is a flag added to whence that fseeko does not know.
    if (fseeko(f, offset, whence & ~AVSEEK_FORCE) != 0)
        return -1;
    return ftello(f);
}

} // namespace

bool NeedsUnicodeUrl(const std::string&) {
    // Names are UTF-8 throughout; nothing needs wrapping.
    return false;
}

std::string ToLibraryName(const std::string& name) {
    if (IsUnicodeUrl(name))
        return FromUnicodeUrl(name);
    if (name.empty() || name[0] == '/')
        return name;
    const std::string scheme = schemeOf(name);
    if (!scheme.empty() && !passesThrough(scheme) && name.compare(0, 5, "file:") != 0) {
        // "a:b.rm" names a file here; the library would read it as a URL.
        std::FILE* probe = std::fopen(name.c_str(), "rb");
        const bool isFile = probe != nullptr;
        if (probe)
            std::fclose(probe);
        if (isFile || name.find("://") == std::string::npos)
            return "file:" + name;
    }
    return name;
}

bool IsUnicodeUrl(const std::string& text) {
    // The prefix has 13 characters, so at least one must follow it.
    return text.size() >= 14 && text.compare(0, 13, UnicodePrefix) == 0;
}

std::string FromUnicodeUrl(const std::string& text) {
    std::string rest = text;
    // Exactly two parts are cut, so colons in the name itself survive: "unicode:utf8:a:b.rm" gives
    // "a:b.rm".
    for (int i = 0; i < 2; ++i) {
        const auto colon = rest.find(':');
        if (colon == std::string::npos)
            break;
        rest.erase(0, colon + 1);
    }
    return rest;
}

std::string FromLibraryName(const std::string& text) {
    if (IsUnicodeUrl(text))
        return FromUnicodeUrl(text);
    if (text.compare(0, 5, "file:") == 0 && text.compare(0, 7, "file://") != 0)
        return text.substr(5);
    return text;
}

std::string FilePathOf(const std::string& name) {
    const std::string library = ToLibraryName(name);
    if (library.compare(0, 5, "file:") == 0 && library.compare(0, 7, "file://") != 0)
        return library.substr(5);
    return library.empty() || library[0] == '/' || schemeOf(library).empty() ? library : std::string();
}

void RegisterUnicodeProtocol() {}

TUnicodeFile OpenUnicodeFile(const std::string& url, int writeFlag) {
    const std::string name = IsUnicodeUrl(url) ? FromUnicodeUrl(url) : url;
    TUnicodeFile file;
    // Both writing modes empty an existing file; values other than 0 and 1 also allow reading back
    // what was written.
    file.File.reset(std::fopen(name.c_str(), writeFlag == 0 ? "rb" : (writeFlag == 1 ? "wb" : "w+b")));
    if (!file.File)
        throw FFmpegException(name + ": " + std::strerror(errno));
    constexpr int BufferSize = 64 * 1024;
    // The context gets the bare FILE pointer, so it can be used only while File stays open.
    file.Io = NewIoContext(BufferSize, writeFlag != 0, file.File.get(), readPacket, writePacket, seekFile);
    return file;
}

} // namespace ffe
