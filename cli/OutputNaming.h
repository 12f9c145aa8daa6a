// What becomes of the output files: named after their inputs under -o DIR,
// and an existing one overwritten (-y), kept (-n) or asked about.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "BatchCommand.h"

namespace cli {

struct OutputPolicy {
    enum Overwrite { Ask, Always, Never };
    Overwrite overwrite = Ask;
    bool noStdin = false; // -nostdin: never ask, as when stdin is no terminal
    std::string folder;   // -o DIR: the outputs are named after their inputs in it
    bool tree = false;    // --tree: below DIR as below the folder given
};

// The file name extension of an output format ("matroska": "mkv"); "mp4"
// when none is given.
std::string FormatExtension(const std::string& format);

// Free names in the output folder: NAME.EXT after the input, "NAME (2).EXT"
// and so on where the name is an input of the batch, drawn already, or
// (without -y or -n) an existing file.
class OutputNamer {
  public:
    OutputNamer(const OutputPolicy& policy, const std::vector<std::string>& inputs);
    // root: the folder given that input was found below ("" for a file given).
    std::string Name(const std::string& input, const std::string& root, const std::string& ext);

  private:
    bool Free(const std::string& file) const;
    const OutputPolicy& policy_;
    std::set<std::string> taken_; // as weakly canonical paths
};

// Before anything is written: a task whose output exists is skipped with -n
// or when the user says no, fails unless -y or the user's yes, and its
// folders are made under -o DIR.
void SettleOutputs(std::vector<PreparedTask>& tasks, const OutputPolicy& policy);

} // namespace cli
