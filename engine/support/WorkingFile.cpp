/*
 * Creates an output under a hidden name and renames it when told that it is whole. Create clears
 * what ended runs left, then opens a new file under a random name and locks it. Device and inode,
 * noted at that moment, tell later whether a name still leads to this file; Commit and Discard
 * check that before they act on the working name. Whichever of the two settles the file first sets
 * done_, so the destructor can call Discard in every case.
 */
#include "support/WorkingFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>

namespace ffe {

namespace {

constexpr std::size_t SuffixLength = 6;
constexpr const char* PartMark = ".part-";

struct TSplitName {
    std::string Folder, Base;
};

// "a.mp4" splits into "." and "a.mp4", "/a.mp4" into "/" and "a.mp4", "out/a.mp4" into "out" and
// "a.mp4".
TSplitName Split(const std::string& name) {
    const auto slash = name.rfind('/');
    if (slash == std::string::npos)
        return {".", name};
    return {slash == 0 ? "/" : name.substr(0, slash), name.substr(slash + 1)};
}

std::string Join(const std::string& folder, const std::string& base) {
    return folder == "/" ? "/" + base : folder + "/" + base;
}

std::string RandomSuffix() {
    static constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    // sizeof counts the closing zero too: 63 for 62 characters, so the last index picked is 61.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof Letters - 2);
    std::string suffix;
    for (std::size_t i = 0; i < SuffixLength; ++i)
        suffix += Letters[pick(random)];
    return suffix;
}

// A working file that no live run holds (its lock went with its process)
// is what a killed run left: it is removed. Links and folders of that name
// are not ours and stay.
void RemoveLeftovers(const std::string& folder, const std::string& prefix) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // For "a.mp4" the prefix is ".a.mp4.part-", 12 characters, so just names of 18 that begin
        // with it pass.
        if (name.size() != prefix.size() + SuffixLength || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        // O_NOFOLLOW refuses a link, and O_NONBLOCK keeps a pipe of that name from holding up the
        // open.
        const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        // The lock attempt fails at once while a live run holds the file, which then stays.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(dirFd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

bool Same(const struct stat& a, dev_t device, ino_t inode) {
    return a.st_dev == device && a.st_ino == inode;
}

} // namespace

TWorkingFile::TWorkingFile(std::string finalName, std::string working, int fd)
    : final_(std::move(finalName)), working_(std::move(working)), fd_(fd) {
    // Asked of the descriptor, so the identity is that of the file opened even if its name has
    // changed hands.
    struct stat st {};
    ::fstat(fd_, &st);
    device_ = st.st_dev;
    inode_ = st.st_ino;
}

TWorkingFile::~TWorkingFile() {
    Discard();
}

std::string TWorkingFile::WorkingPrefix(const std::string& fileName) {
    // The working name must stay a name the file system takes.
    const std::size_t room = NAME_MAX - 1 - std::strlen(PartMark) - SuffixLength;
    // With a NAME_MAX of 255, room is 255 - 1 - 6 - 6 = 242 bytes; a longer name is cut here,
    // while final_ keeps it whole.
    return "." + fileName.substr(0, room) + PartMark;
}

bool TWorkingFile::Wanted(const std::string& finalName) {
    if (finalName.empty() || finalName.back() == '/')
        return false;
    struct stat st {};
    // lstat looks at a link itself, so a link to a device or to nothing is wanted too; a failure
    // other than absence says no.
    if (::lstat(finalName.c_str(), &st) != 0)
        return errno == ENOENT;
    return S_ISREG(st.st_mode) || S_ISLNK(st.st_mode);
}

std::unique_ptr<TWorkingFile> TWorkingFile::Create(const std::string& finalName) {
    const TSplitName split = Split(finalName);
    const std::string prefix = WorkingPrefix(split.Base);
    RemoveLeftovers(split.Folder, prefix);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string working = Join(split.Folder, prefix + RandomSuffix());
        const int fd = ::open(working.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            // Only a name already taken is worth another draw; other failures go to the caller
            // through errno.
            if (errno == EEXIST)
                continue;
            return nullptr;
        }
        // Held while the file is written: a later run sees that it is alive.
        ::flock(fd, LOCK_EX | LOCK_NB);
        return std::unique_ptr<TWorkingFile>(new TWorkingFile(finalName, working, fd));
    }
    errno = EEXIST;
    return nullptr;
}

std::string TWorkingFile::LibraryUrl() const {
    // The open descriptor names this very file, whatever becomes of its name.
    const std::string own = "/proc/self/fd/" + std::to_string(fd_);
    struct stat st {};
    if (::stat(own.c_str(), &st) == 0 && Same(st, device_, inode_))
        return "file:" + own;
    return "file:" + working_;
}

std::string TWorkingFile::Landed() const {
    struct stat st {};
    // The descriptor reaches the file even after its last name is deleted, which a link count of 0
    // shows.
    if (::fstat(fd_, &st) == 0 && st.st_nlink == 0)
        return final_ + ": the output was removed during the conversion";
    if (::lstat(working_.c_str(), &st) != 0)
        return final_ + ": the output was removed during the conversion (its folder or its working file " +
               working_ + " is gone)";
    if (!Same(st, device_, inode_))
        return final_ + ": the output was replaced during the conversion (another file took its working name " +
               working_ + ")";
    return {};
}

std::string TWorkingFile::Commit(bool replace) {
    if (done_)
        return {};
    // Nothing is unlinked here: the working name is gone or belongs to another file.
    if (std::string lost = Landed(); !lost.empty()) {
        ::close(std::exchange(fd_, -1));
        done_ = true;
        return lost;
    }
    int result = replace ? ::rename(working_.c_str(), final_.c_str())
                         : ::renameat2(AT_FDCWD, working_.c_str(), AT_FDCWD, final_.c_str(), RENAME_NOREPLACE);
    if (result != 0 && !replace && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the flag: a new link never replaces either.
        result = ::link(working_.c_str(), final_.c_str());
        if (result == 0)
            ::unlink(working_.c_str());
    }
    if (result != 0) {
        // Saved first, since the calls in Discard may overwrite errno.
        const int error = errno;
        Discard();
        if (error == EEXIST)
            return final_ + ": a file of that name appeared during the conversion and is kept";
        if (error == ENOENT)
            return final_ + ": the output was removed during the conversion (its folder is gone)";
        return final_ + ": the output could not take its name: " + std::strerror(error);
    }
    done_ = true;
    struct stat st {};
    // Checked while the descriptor is open: that keeps the inode in use, so its number cannot pass
    // to a new file.
    const bool there = ::lstat(final_.c_str(), &st) == 0 && Same(st, device_, inode_);
    ::close(std::exchange(fd_, -1));
    if (!there)
        return final_ + ": the output was removed or replaced as it took its name";
    return {};
}

void TWorkingFile::Discard() {
    if (!done_) {
        done_ = true;
        struct stat st {};
        if (::lstat(working_.c_str(), &st) == 0 && Same(st, device_, inode_))
            ::unlink(working_.c_str());
    }
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
}

} // namespace ffe
