// File names as the media libraries receive them.
//
// Linux names are UTF-8 bytes that the libraries' file protocol opens as they
// are. A name that would be read as a URL ("a:b.rm") gets "file:" in front;
// old "unicode:utf8:" URLs are still understood.
#pragma once

#include <string>

#include "support/FFPtr.h"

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

// A "unicode:utf8:" URL's file, opened for reading (writeFlag 0), writing
// (1) or both (2), with the I/O context over it. The context is released
// (and flushed) before the file is closed. Throws FFmpegException naming the
// file and the system's reason when it does not open.
struct TUnicodeFile {
    FilePtr File;
    IoContextPtr Io;
};
TUnicodeFile OpenUnicodeFile(const std::string& url, int writeFlag);

} // namespace ffe
