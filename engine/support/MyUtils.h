// File-name and text utilities shared by the engine. File names are UTF-8
// byte strings; "/" is the only path delimiter.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

namespace ffe {

std::string IncludeTrailingDelimiter(const std::string& path);
// The text up to and including the last "/".
std::string ExtractFilePathW(const std::string& name);
// The text after the last "/".
std::string ExtractFileNameW(const std::string& name);
bool FileExistsW(const std::string& name);
std::string ExpandFileNameW(const std::string& name);
int64_t FileSizeW(const std::string& name); // -1 when absent
// Deletes name when it is a regular file; devices, pipes and folders are
// never touched (an output may be /dev/null or a named pipe).
bool DeleteRegularFile(const std::string& name);
// 0 when the file could be opened for writing (created or overwritten),
// else the errno that opening it would give; checked without creating it.
int CreatableError(const std::string& name);
// What makes two names one file: the same device and inode, or the same
// path once resolved ("x.rm", "./x.rm", "sub/../sub/x.rm"). Devices, pipes,
// folders and URLs are no such file: two tasks may well both write to /dev/null.
struct TFileIdentity {
    std::string Path;               // absolute and resolved; empty: not a file
    uint64_t Device = 0, Inode = 0; // 0 while the file does not exist
};
TFileIdentity IdentifyFile(const std::string& name);
bool SameFile(const TFileIdentity& a, const TFileIdentity& b);
std::string GetCurrentDirW();
bool SetCurrentDirW(const std::string& dir);
std::string GetEnvW(const std::string& name);
// The cores this process may run on (its affinity, as taskset sets it),
// at least 1: how many encoders run side by side by default.
int UsableCores();

// Directory search. Hidden entries (a leading ".") and folders are skipped
// unless asked for.
enum TFindAttr : unsigned { faHidden = 1, faDirectory = 2 };
struct TSearchRec {
    int64_t Size = 0;
    unsigned Attr = 0;
    std::time_t Time = 0; // modification time
    std::string Name;
    // search state
    std::filesystem::directory_iterator it;
    unsigned wanted = 0;
};
bool FindFirstW(const std::string& folder, unsigned wantedAttr, TSearchRec& rec);
bool FindNextW(TSearchRec& rec);
void FindCloseW(TSearchRec& rec);

// The part of text before the first delimiter; with remove, text becomes the
// part after it (or empty when the delimiter does not occur).
std::string Fetch(std::string& text, const std::string& delimiter, bool remove);

// printf into a string of any length.
std::string FormatText(const char* fmt, va_list args);
std::string TextFmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

std::string SizeText(int64_t bytes);
// Microseconds as "hh:mm:ss.mmm"; "N/A" for the no-value marker.
std::string TimeText(int64_t microseconds);
std::string MediaTypeName(int mediaType);
// fileName + ": " + the message of a library error code.
std::string ErrorText(const std::string& fileName, int code);

double TimeZoneBiasDays(std::time_t at);
double UnixToLocalDateTime(int64_t seconds);

} // namespace ffe
