/*
 * Gives the engine its path, file, directory-search and text helpers. The std::filesystem queries
 * take an error_code, so most failures come back as a return value such as false, -1 or the
 * unchanged name. A search keeps its position in the caller's TSearchRec: FindFirstW opens it,
 * FindNextW moves on, and both use advanceToWanted and takeEntry to skip unwanted entries.
 * IdentifyFile and SameFile work as a pair to tell whether two names mean one file.
 */
#include "support/MyUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

extern "C" {
#include <libavutil/error.h>
}

#include "support/UnicodeProtocol.h"

namespace ffe {
namespace fs = std::filesystem;

// An empty path becomes "/", the root, not the current folder.
std::string IncludeTrailingDelimiter(const std::string& path) {
    if (!path.empty() && path.back() == '/')
        return path;
    return path + "/";
}

// "a/b.rm" gives "a/" and "b.rm" gives an empty text; joined with the result of ExtractFileNameW
// it is the full name again.
std::string ExtractFilePathW(const std::string& name) {
    const auto pos = name.rfind('/');
    return pos == std::string::npos ? std::string() : name.substr(0, pos + 1);
}

std::string ExtractFileNameW(const std::string& name) {
    const auto pos = name.rfind('/');
    return pos == std::string::npos ? name : name.substr(pos + 1);
}

// Links are followed, so a link to nothing does not count as existing, while devices and pipes do.
bool FileExistsW(const std::string& name) {
    std::error_code ec;
    return !name.empty() && fs::exists(name, ec) && !fs::is_directory(name, ec);
}

std::string ExpandFileNameW(const std::string& name) {
    std::error_code ec;
    auto p = fs::absolute(name, ec);
    // ".." is resolved in the text alone, without looking at links, so the file need not exist:
    // "/a/../b.rm" gives "/b.rm".
    return ec ? name : p.lexically_normal().string();
}

int64_t FileSizeW(const std::string& name) {
    std::error_code ec;
    if (!FileExistsW(name))
        return -1;
    const auto size = fs::file_size(name, ec);
    return ec ? -1 : static_cast<int64_t>(size);
}

bool DeleteRegularFile(const std::string& name) {
    std::error_code ec;
    // symlink_status does not follow links, so a symbolic link is left in place even when it
    // points to a regular file.
    return fs::is_regular_file(fs::symlink_status(name, ec)) && fs::remove(name, ec);
}

int CreatableError(const std::string& name) {
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return EISDIR;
        return ::access(name.c_str(), W_OK) == 0 ? 0 : errno;
    }
    // Only a missing name leads on to the folder test; other errors, such as a path component that
    // is not a folder, are already the answer.
    if (errno != ENOENT)
        return errno;
    const fs::path parent = fs::path(name).parent_path();
    // A bare name such as "out.rm" has no parent path and would be created in the current folder.
    const std::string folder = parent.empty() ? "." : parent.string();
    if (::stat(folder.c_str(), &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
        return ENOTDIR;
    // Creating an entry needs both the right to write to the folder and the right to pass through
    // it.
    return ::access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

// A file that does not exist yet still gets a Path, with Inode left at 0, so that two future
// outputs can be compared. URLs and anything that exists but is not a regular file keep an empty
// Path.
TFileIdentity IdentifyFile(const std::string& name) {
    TFileIdentity id;
    const std::string path = FilePathOf(name);
    if (path.empty())
        return id;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return id;
        id.Device = st.st_dev;
        id.Inode = st.st_ino;
    }
    std::error_code ec;
    // Made absolute first, because weakly_canonical can leave a relative name relative when no
    // part of it exists.
    const fs::path absolute = fs::absolute(path, ec);
    if (ec)
        return id;
    const fs::path resolved = fs::weakly_canonical(absolute, ec);
    id.Path = (ec ? absolute.lexically_normal() : resolved).string();
    return id;
}

bool SameFile(const TFileIdentity& a, const TFileIdentity& b) {
    if (a.Path.empty() || b.Path.empty())
        return false;
    // The inode also finds hard links, whose paths differ. If one of the two was identified before
    // the file existed, its Inode is 0 and the paths decide.
    if (a.Inode != 0 && b.Inode != 0)
        return a.Device == b.Device && a.Inode == b.Inode;
    return a.Path == b.Path;
}

std::string GetCurrentDirW() {
    std::error_code ec;
    return fs::current_path(ec).string();
}

bool SetCurrentDirW(const std::string& dir) {
    std::error_code ec;
    fs::current_path(dir, ec);
    return !ec;
}

// An unset variable and one set to an empty text give the same result.
std::string GetEnvW(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return v ? v : "";
}

namespace {

// Fills rec from the iterator's entry; false when the entry is not wanted.
bool takeEntry(TSearchRec& rec) {
    std::error_code ec;
    const auto& entry = *rec.it;
    const std::string name = entry.path().filename().string();
    unsigned attr = 0;
    if (!name.empty() && name[0] == '.')
        attr |= faHidden;
    if (entry.is_directory(ec))
        attr |= faDirectory;
    // wanted adds kinds to the ordinary files and does not filter those out. A folder ".x" has
    // attr 3; with only faDirectory (2) wanted, 3 & ~2 leaves 1, so it is skipped.
    if (attr & ~rec.wanted)
        return false;
    rec.Name = name;
    rec.Attr = attr;
    // A file size that cannot be read arrives here as -1.
    rec.Size = (attr & faDirectory) ? 0 : static_cast<int64_t>(entry.file_size(ec));
    const auto mtime = entry.last_write_time(ec);
    rec.Time = ec ? 0
                  : std::chrono::system_clock::to_time_t(
                        std::chrono::file_clock::to_sys(mtime));
    return true;
}

// Tests the current entry before moving, so FindNextW has to step past the last result first.
bool advanceToWanted(TSearchRec& rec) {
    std::error_code ec;
    for (; rec.it != fs::directory_iterator(); rec.it.increment(ec)) {
        if (ec)
            return false;
        if (takeEntry(rec))
            return true;
    }
    return false;
}

} // namespace

bool FindFirstW(const std::string& folder, unsigned wantedAttr, TSearchRec& rec) {
    std::error_code ec;
    rec.it = fs::directory_iterator(folder, ec);
    rec.wanted = wantedAttr;
    return !ec && advanceToWanted(rec);
}

bool FindNextW(TSearchRec& rec) {
    std::error_code ec;
    // Stepping an iterator that is already at the end is undefined, so a finished, failed or
    // closed search stops here.
    if (rec.it == fs::directory_iterator())
        return false;
    rec.it.increment(ec);
    return !ec && advanceToWanted(rec);
}

void FindCloseW(TSearchRec& rec) { rec.it = fs::directory_iterator(); }

std::string Fetch(std::string& text, const std::string& delimiter, bool remove) {
    // An empty delimiter would match at position 0 and never consume anything, so it counts as not
    // found. "k=v" with "=" gives "k" and, with remove, leaves "v"; the next call gives "v" and
    // empties the text.
    const auto pos = delimiter.empty() ? std::string::npos : text.find(delimiter);
    if (pos == std::string::npos) {
        std::string all = text;
        if (remove)
            text.clear();
        return all;
    }
    std::string head = text.substr(0, pos);
    if (remove)
        text.erase(0, pos + delimiter.size());
    return head;
}

std::string FormatText(const char* fmt, va_list args) {
    va_list again;
    // The measuring call uses up args, so the second one needs its own copy.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, args);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(text.data(), text.size() + 1, fmt, again);
    va_end(again);
    return text;
}

std::string TextFmt(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = FormatText(fmt, args);
    va_end(args);
    return text;
}

// The upper bounds belong to the smaller unit: 1024 gives "1024 Byte", 1536 gives "1.50 KB" and
// 1048576 gives "1024.00 KB".
std::string SizeText(int64_t bytes) {
    char buf[64];
    if (bytes <= 1024)
        std::snprintf(buf, sizeof buf, "%lld Byte", static_cast<long long>(bytes));
    else if (bytes <= 1048576)
        std::snprintf(buf, sizeof buf, "%.2f KB", bytes / 1024.0);
    else if (bytes <= 1073741824)
        std::snprintf(buf, sizeof buf, "%.2f MB", bytes / 1048576.0);
    else
        std::snprintf(buf, sizeof buf, "%.2f GB", bytes / 1073741824.0);
    return buf;
}

std::string TimeText(int64_t us) {
    if (us == INT64_MIN)
        return "N/A";
    const int64_t seconds = us / 1000000;
    // Cut off, not rounded: 3723004567 has 3723 whole seconds and 4567 microseconds over, which
    // make 4 ms, so the text is "01:02:03.004". Hours do not wrap at 24.
    const int ms = static_cast<int>((us % 1000000) * 1000 / 1000000);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2d:%.2d:%.2d.%.3d", static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60), ms);
    return buf;
}

std::string MediaTypeName(int mediaType) {
    // The order follows FFmpeg's AVMediaType, which counts from video as 0; its unknown type is -1
    // and falls outside the range.
    static const char* names[] = {"Video", "Audio", "Data", "Subtitle", "Attachment"};
    return mediaType >= 0 && mediaType < 5 ? names[mediaType] : "Unknown";
}

// Kind in FailureKind.cpp searches for several of these texts and for the "Error number" form, so
// a change of wording here must be made there too.
std::string ErrorText(const std::string& fileName, int code) {
    static const std::pair<int, const char*> messages[] = {
        {AVERROR_PATCHWELCOME, "Not yet implemented in FFmpeg"},
        {AVERROR_PROTOCOL_NOT_FOUND, "Unsupported network protocol"},
        {AVERROR_DEMUXER_NOT_FOUND, "Unknown format"},
        {AVERROR(EDOM), "Number syntax expected in filename"},
        {AVERROR_EOF, "End of file"},
        {AVERROR_INVALIDDATA, "Invalid data found when processing input"},
        {AVERROR(EINVAL), "Invalid argument"},
        {AVERROR(ENOMEM), "Not enough memory"},
        {AVERROR(EIO), "I/O error"},
        {AVERROR(ENOSPC), "No space left on device"},
        {AVERROR(EFBIG), "File too large"},
        {AVERROR(EACCES), "Permission denied"},
        {AVERROR(EPERM), "Operation not permitted"},
        {AVERROR(EROFS), "Read-only file system"},
        {AVERROR(ENOENT), "No such file or directory"},
        {AVERROR(EISDIR), "Is a directory"},
        {AVERROR(ENOTDIR), "Not a directory"},
    };
    for (const auto& [c, message] : messages)
        if (c == code)
            return fileName + ": " + message;
    char buf[64];
    std::snprintf(buf, sizeof buf, "Error number %d occurred", code);
    return fileName + ": " + buf;
}

// The offset is the one in force at the given moment, summer time included. Two hours east of UTC
// give 7200 / 86400, about 0.083.
double TimeZoneBiasDays(std::time_t at) {
    std::tm local{};
    localtime_r(&at, &local);
    return local.tm_gmtoff / 86400.0;
}

double UnixToLocalDateTime(int64_t seconds) {
    // Whole days plus a fraction: with no zone offset, 43200 seconds give 25569.5.
    return seconds / 86400.0 + 25569 + TimeZoneBiasDays(static_cast<std::time_t>(seconds));
}

} // namespace ffe
