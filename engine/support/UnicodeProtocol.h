// File names as the media libraries receive them.
//
// Linux names are UTF-8 bytes that the libraries' file protocol opens as they
// are. A name that would be read as a URL ("a:b.rm") gets "file:" in front;
// old "unicode:utf8:" URLs are still understood.
#pragma once

#include <string>

extern "C" {
struct AVIOContext;
}

namespace ffe {

bool NeedsUnicodeUrl(const std::string& name);
std::string ToLibraryName(const std::string& name);
bool IsUnicodeUrl(const std::string& text);
std::string FromUnicodeUrl(const std::string& text);
std::string FromLibraryName(const std::string& text);
// The path of the file a name opens; empty when the libraries read the name as
// a URL ("rtp://...", "pipe:1").
std::string FilePathOf(const std::string& name);
// Nothing needs registering on Linux; kept so the loader's post-load step stays.
void RegisterUnicodeProtocol();

// An I/O context reading a "unicode:utf8:" URL's file (nullptr on failure,
// with errorCode set to a library error code). Free with CloseUnicodeFile.
AVIOContext* OpenUnicodeFile(const std::string& url, int writeFlag, int& errorCode);
void CloseUnicodeFile(AVIOContext*& io);

} // namespace ffe
