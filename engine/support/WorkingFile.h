// An output under construction. It is written under a hidden working name
// in its own folder (".NAME.EXT.part-XXXXXX") and takes its final name only
// when it is whole, so that whatever ends the process, no final name holds
// a file that does not play. The working name lives beside the final one so
// that the rename is atomic.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace ffe {

class TWorkingFile {
  public:
    TWorkingFile(const TWorkingFile&) = delete;
    TWorkingFile& operator=(const TWorkingFile&) = delete;
    // Removes the working file unless it took its final name.
    ~TWorkingFile();

    // Whether finalName is written under a working name: a local file that
    // is absent, a regular file or a link (devices and pipes are written
    // where they are).
    static bool Wanted(const std::string& finalName);
    // Creates the working file of finalName (never through a link, never
    // over an existing file), first removing those that a run that ended
    // without finishing left there. nullptr with errno when it cannot.
    static std::unique_ptr<TWorkingFile> Create(const std::string& finalName);

    const std::string& FinalName() const { return final_; }
    const std::string& WorkingName() const { return working_; }
    // The name through which the libraries open exactly this file.
    std::string LibraryUrl() const;

    // Gives the working file its final name: replacing what is there when
    // replace (a link itself, never its target), else keeping a file that
    // appeared meanwhile. Empty when done, else why the output is lost; the
    // working file is gone either way.
    std::string Commit(bool replace);

    // The prefix of the working names of finalName's file name.
    static std::string WorkingPrefix(const std::string& fileName);

  private:
    TWorkingFile(std::string finalName, std::string working, int fd);
    std::string Landed() const;
    void Discard();

    std::string final_, working_;
    int fd_ = -1; // held open (and locked) while the file is written
    dev_t device_ = 0;
    ino_t inode_ = 0;
    bool done_ = false;
};

} // namespace ffe
