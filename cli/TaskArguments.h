// The words of one conversion task:
//   [input options] -i INPUT [output options] OUTPUT [[output options] OUTPUT]...
// Options use the task's own option names ("-vcodec copy", "-ss 2") or their
// today's spellings ("-c:v copy", see OptionAliases); an option that stands
// alone ("-an") gets an empty value. A file name that begins with "-" is
// given as "./-name", or after "--". Beside the task's options stand the
// command line's own words (-y, -n, -o DIR, ...), which the engine never sees.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct TaskArgument {
    enum Kind { Option, Input, File, Setting };
    Kind kind;
    std::string name;  // Option: the engine's name without "-"; Setting: the word ("-y");
                       // Input, File: the file name
    std::string value; // the option's or the setting's value
    std::string word;  // the option as typed ("-c:v"), for messages

    // The option with its value as typed ("-c:v mpeg4"), for messages.
    std::string Typed() const { return value.empty() ? word : word + " " + value; }
};

// What the task's option table says of an option (by its engine name): it
// takes no value; it is consumed by the next input, and so belongs before "-i".
bool TakesNoValue(const std::string& name);
bool AppliesToInputOnly(const std::string& name);
// Options of the engine's table that answer questions of a command of their
// own and would do nothing inside a task: refused there.
bool AsksForInformation(std::string_view name);

// How many words the command line's own word (-y, -o DIR) takes with its
// value; 0 for any other word.
std::size_t SettingLength(const std::string& word);

// The media libraries, loaded once; raises std::runtime_error with the
// loader's reason when they cannot be.
void NeedEngineLibraries();

// The words as steps in command-line order; a bare word is a File, whose
// role (an output, or with -o DIR an input) the task's plan decides. Raises
// UsageError naming the word for an option neither the engine nor the
// libraries know, a value given to an option that takes none, a missing
// value.
std::vector<TaskArgument> ParseTaskArguments(const std::vector<std::string>& args);

} // namespace cli
