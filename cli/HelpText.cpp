/*
 * Builds the command line's help from one set of tables, as plain text for a terminal or as a roff
 * manual page. HelpGroups joins the tables written here with the engine's option table and the
 * aliases, and both printers walk its result, so they list the same options. The tables hold plain
 * text: wrapping and roff escapes are added at printing. Each printer gathers its whole text in a
 * string and writes it with one call.
 */
#include "HelpText.h"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OptionAliases.h"
#include "TaskArguments.h"
#include "transcode/FFmpeg.h"

namespace cli {

namespace {

// Serves the option groups as well as the exit codes, examples and files. Both strings are single
// lines without escapes, because Wrap and Roff rely on that.
struct Entry {
    std::string words; // "-o DIR"
    std::string text;
};

// The title is a view of a literal in Groups and may be copied freely. The entries own their
// strings, since many are put together at run time.
struct Group {
    std::string_view title;
    std::vector<Entry> entries;
};

// The command line's own words and commands, by group.
struct OwnWord {
    std::string_view group, words, text;
};

// Within a group the rows appear in this order. The group must be spelled as in Groups, or the row
// is shown nowhere. Without the profile macros the profiles group stays empty, and both printers
// leave it out.
const OwnWord OwnWords[] = {
    {"general", "-y", "overwrite existing output files without asking"},
    {"general", "-n",
     "never overwrite: a task whose output file exists is skipped (not a failure); "
     "without -y or -n an existing output is asked about on a terminal and refused otherwise"},
    {"general", "-nostdin", "never ask (as when stdin is no terminal)"},
    {"general", "-hide_banner", "accepted; rmconv-cli prints no banner"},
    {"general", "-stats", "accepted; the progress is always shown (on a terminal, one line a task "
                          "fitted to its width; with TERM=dumb or no terminal, plain lines)"},
    {"general", "--libav DIR",
     "load the media libraries from DIR before the system's (first on the line)"},
    {"input", "-i INPUT",
     "the task's input file; a file name that begins with \"-\" is given as ./-name, an output "
     "as -- -name; \"-\" or pipe:0 reads standard input, and \"-\" or pipe:1 as an output writes "
     "standard output (name its format with -f; --progress json then needs :FILE)"},
    {"batch", "--batch", "the conversion form below, said explicitly"},
    {"batch", "-j N", "how many tasks run at a time (default: the number of cores this process may use, as "
              "taskset sets them); before the tasks"},
    {"batch", "--interval MS",
     "time between two progress reports of a task (500); before the tasks"},
    {"batch", "--tasks FILE",
     "read tasks from FILE, one TASK a line (# starts a comment); before the tasks"},
    {"batch", "--progress json[:FILE]",
     "one JSON object a line per event on stdout (json:FILE: into FILE): \"task\" (position from "
     "1), "
     "\"input\", \"output\", \"state\" (running, ended), \"percent\", \"time\" (seconds of "
     "output), "
     "\"fps\", \"size\" (bytes), \"eta\" and \"batch_eta\" (seconds), \"outcome\" (finished, "
     "warnings, failed, stopped, not_started, skipped), \"error\"; null where unknown or not "
     "ended; before "
     "the "
     "tasks"},
    {"batch", "--log-dir DIR",
     "one log file a task, DIR/N-NAME.log: its lines at the level asked, then its outcome; before "
     "the tasks"},
    {"batch", "--next TASK", "start another task"},
    {"batch", "-o DIR",
     "name the outputs after their inputs in DIR: NAME.EXT, the extension from -f (default mp4, "
     "H.264 and AAC), \"NAME (2).EXT\" where the name is another output's or an input's of the "
     "batch or (without -y or -n) an existing file's; with -n an existing NAME.EXT is kept and "
     "its task skipped; "
     "every word that is no option is then an input, and a folder stands for the RealMedia files "
     "below it (the extensions of realmedia.types in the data folder, in any case), in name "
     "order; options before an input are its own, the options "
     "after the last input apply to every output, and -f names the outputs' format wherever it "
     "stands"},
    {"batch", "--tree", "with -o DIR: keep the structure of the folders given below DIR"},
#ifdef RMCONV_HAVE_PROFILES
    {"profiles", "--profiles [--check]",
     "list the profile catalog; --check tests it against the libraries"},
#endif
#ifdef RMCONV_HAVE_BUILDER
    {"profiles",
     "--profile ID [-o DIR] [--size WxH] [--vbitrate TEXT] [--abitrate TEXT] [--volume PCT] "
     "[--clip START DURATION] [--crop TOP BOTTOM LEFT RIGHT] [--watermark TEXT LEFT TOP] [-j N] "
     "FILE...",
     "convert RealMedia files (or the ones below folders) with a catalog profile, as the window "
     "does: -o the output folder (default: Documents/Video Converter), named as the window names "
     "them; --size/--vbitrate/--abitrate/--volume the panels' values (768K, default, 50), --clip "
     "in "
     "seconds or HH:MM:SS, --crop and the watermark's place in percent; prints each finished "
     "output's name. It is a command: it comes first"},
#endif
    {"information", "--help, -h, -help", "this text"},
    {"information", "--help-man", "this text as a manual page"},
    {"information", "--version, -version",
     "list the media libraries: file, state, version, origin"},
    {"information", "--info FILE...", "print each file's information text"},
    {"information", "--thumb OUT.png FILE", "write the file's first picture as PNG"},
    {"information", "--print-state [options] [-i INPUT]...",
     "print the option state a task would run with"},
};

// The engine's options worth a line of their own, by group; the rest of its
// table is listed by name.
struct OptionHelp {
    // The name has no leading dash and must be the engine's own spelling, since it is looked up in
    // the engine's table. An empty value marks an option that takes none.
    std::string_view name, group, value, text;
};

// A row takes its option out of the "other options" list and gives it a line in its group. A row
// whose name the engine does not know is not printed.
const OptionHelp OptionHelps[] = {
    {"loglevel", "general", "LEVEL",
     "quiet, panic, fatal, error, warning, info, verbose or debug; quiet: only errors, no "
     "progress; "
     "verbose: also the set-up (stream mapping, file dumps, muxing overhead)"},
    {"threads", "general", "N",
     "threads of each decoder and encoder; auto or 0 lets the library choose"},
    {"f", "general", "FORMAT",
     "the container format: before -i the input's, after it the output's"},
    {"ss", "general", "POSITION",
     "start at POSITION (seconds, or HH:MM:SS.fff); before -i it seeks the input"},
    {"t", "general", "DURATION", "convert DURATION of the input"},
    {"fs", "general", "BYTES", "stop when the output reaches BYTES"},
    {"map", "general", "FILE.STREAM",
     "which input stream goes to the output, in output stream order"},
    {"metadata", "general", "KEY=VALUE", "a tag of the output (title=...)"},
    {"target", "general", "TYPE",
     "vcd, svcd or dvd, after pal-, ntsc- or film-: their formats and rates"},
    {"shortest", "general", "", "end the output with its shortest stream"},
    {"itsoffset", "input", "OFFSET", "shift the next input's times by OFFSET seconds"},
    {"re", "input", "", "read the input at its own rate"},
    {"vcodec", "output video", "CODEC",
     "the video encoder (libx264, mpeg4, ...) or the format it writes (h264: its encoder); copy "
     "keeps the stream as it is"},
    {"b", "output video", "RATE", "the video bit rate in bits/s (768k)"},
    {"vb", "output video", "RATE", "the same as -b"},
    {"vframes", "output video", "N", "stop after N pictures"},
    {"r", "output video", "RATE", "frames per second (25, 30000/1001)"},
    {"s", "output video", "WxH", "the picture size"},
    {"aspect", "output video", "RATIO", "the display aspect ratio (4:3, 16:9, 1.7777)"},
    {"pix_fmt", "output video", "FORMAT", "the pixel format (yuv420p)"},
    {"qscale", "output video", "Q", "a fixed quality instead of a bit rate"},
    {"vf", "output video", "FILTERS", "the video filter graph (scale=320:-2,hflip)"},
    {"vfilters", "output video", "FILTERS", "the same as -vf"},
    {"croptop", "output video", "N",
     "pixels cut from the top (-cropbottom, -cropleft, -cropright likewise)"},
    {"deinterlace", "output video", "", "deinterlace the pictures"},
    {"pass", "output video", "1|2", "the pass of a two-pass encoding"},
    {"passlogfile", "output video", "PREFIX", "where the two passes keep their statistics"},
    {"vtag", "output video", "FOURCC", "the video's codec tag (DIVX, XVID)"},
    {"vpre", "output video", "NAME", "a preset file of the video encoder"},
    {"vn", "output video", "", "no video"},
    {"acodec", "output audio", "CODEC",
     "the audio encoder (aac, libmp3lame, ...) or the format it writes (mp3: its encoder); copy "
     "keeps the stream as it is"},
    {"ab", "output audio", "RATE", "the audio bit rate in bits/s (128k)"},
    {"ar", "output audio", "HZ", "the sample rate (44100)"},
    {"ac", "output audio", "N", "the channel count"},
    {"aq", "output audio", "Q", "a fixed audio quality"},
    {"vol", "output audio", "N", "the volume, 256 unchanged"},
    {"aframes", "output audio", "N", "stop after N audio frames"},
    {"an", "output audio", "", "no audio"},
    {"scodec", "output audio", "CODEC", "the subtitle encoder; copy keeps the stream as it is"},
    {"sn", "output audio", "", "no subtitles"},
};

// The order of the sections in both outputs. "general" has to stay first, because HelpGroups adds
// the shared aliases and the other options to groups.front().
constexpr std::string_view Groups[] = {"general", "input",    "output video", "output audio",
                                       "batch",   "profiles", "information"};

// Null means that the option has no row here, which is how HelpGroups tells the options it must
// list by name. The pointer goes into the static table and stays valid.
const OptionHelp* HelpOf(std::string_view name) {
    for (const auto& h : OptionHelps)
        if (h.name == name)
            return &h;
    return nullptr;
}

// The engine's options an alias stands for.
std::vector<std::string_view> NamesOf(std::string_view alias) {
    // The names come in the order of the alias table. HelpGroups compares whole lists, so two
    // aliases count as alike only if their options also come in the same order.
    std::vector<std::string_view> names;
    for (const auto& a : OptionAliases())
        if (a.alias == alias)
            names.push_back(a.name);
    return names;
}

// "-vcodec, -c:v, -codec:v CODEC": the option with its today's spellings.
std::string OptionWords(const OptionHelp& help) {
    std::string words = "-" + std::string(help.name);
    // An alias that stands for several options is left out here: shown beside one of them, it
    // would hide that it sets the others too. HelpGroups gives it a line of its own.
    for (const auto& a : OptionAliases())
        if (a.name == help.name && NamesOf(a.alias).size() == 1)
            words += ", -" + std::string(a.alias);
    if (!help.value.empty())
        words += " " + std::string(help.value);
    return words;
}

// The engine's pad options only say that the pad filter took their place.
bool Removed(std::string_view name) {
    // Tests the prefix alone, so an engine option added later whose name begins with "pad" would
    // be listed as gone.
    return name.starts_with("pad");
}

// Options of the engine that are no conversion option of a task here.
bool ListedElsewhere(std::string_view name) {
    // The options -i, -y and -n have rows in OwnWords, and the pad options are named in a sentence
    // of their own. Without this test they would turn up again among the other options.
    return name == "i" || name == "y" || name == "n" || AsksForInformation(name) || Removed(name);
}

// Works in three steps: the tables by group, then the aliases of several options, then what is
// left of the engine's table. The last two are added to the general group, so they stand at its
// end.
std::vector<Group> HelpGroups() {
    std::vector<Group> groups;
    std::string others;
    for (std::string_view title : Groups) {
        Group g{title, {}};
        // The command line's own words come before the engine's options in each group.
        for (const auto& own : OwnWords)
            if (own.group == title)
                g.entries.push_back({std::string(own.words), std::string(own.text)});
        // The lookup keeps the help in step with the engine: a row is printed only if the engine
        // has that option.
        for (const auto& help : OptionHelps)
            if (help.group == title && ffe::TCustomFFmpeg::FindOption(help.name))
                g.entries.push_back({OptionWords(help), std::string(help.text)});
        groups.push_back(std::move(g));
    }
    // "-c, -codec CODEC": the aliases of several options, one line a set.
    std::vector<std::string_view> multiple;
    // The alias table has one row for each pair of alias and option, so an alias of three options
    // turns up three times. The search in multiple keeps it once, at its first place.
    for (const auto& a : OptionAliases())
        if (NamesOf(a.alias).size() > 1 &&
            std::find(multiple.begin(), multiple.end(), a.alias) == multiple.end())
            multiple.push_back(a.alias);
    for (std::size_t m = 0; m < multiple.size(); ++m) {
        const auto names = NamesOf(multiple[m]);
        std::string words = "-" + std::string(multiple[m]);
        // Moves m over the following aliases with the same options and puts them on this line; the
        // outer loop then goes on with the next set. Only neighbours are joined: equal sets with
        // another one between them get two lines.
        for (; m + 1 < multiple.size() && NamesOf(multiple[m + 1]) == names; ++m)
            words += ", -" + std::string(multiple[m + 1]);
        std::string text;
        // Three names a, b and c give "-a, -b and -c"; two give "-a and -b". There are at least
        // two names here, so the first is never also the last.
        for (std::size_t k = 0; k < names.size(); ++k)
            text += (k == 0                  ? "-"
                     : k + 1 == names.size() ? " and -"
                                             : ", -") +
                    std::string(names[k]);
        // The value's name is taken from the first option's row, as the options share one value.
        // Without such a row the aliases are shown alone.
        if (const OptionHelp* help = HelpOf(names.front()))
            words += " " + std::string(help->value);
        groups.front().entries.push_back({words, text + " at once, with one value"});
    }
    std::string removed;
    // Each engine option is sorted once: into the pad options, into the others, or nowhere because
    // it already has a line.
    for (const auto& option : ffe::TCustomFFmpeg::OptionTable()) {
        if (Removed(option.Name))
            removed += (removed.empty() ? "-" : ", -") + std::string(option.Name);
        else if (!HelpOf(option.Name) && !ListedElsewhere(option.Name))
            others += (others.empty() ? "-" : " -") + std::string(option.Name);
    }
    groups.front().entries.push_back(
        {"other options",
         "the engine's table also knows " + others +
             "; and every option of the media libraries' codecs, formats and scaler "
             "by its name (-crf 23, -preset fast, -g 250, -bufsize 2M). " +
             removed + " are gone: -vf pad=... takes their place. Any other option is refused"});
    return groups;
}

// Printed as they stand, without wrapping, so each must be short enough for a terminal. The second
// is a single line, made of two joined literals.
const char* const Synopsis[] = {
    "rmconv-cli [--libav DIR] COMMAND [ARGS...]",
    "rmconv-cli [--libav DIR] [--batch] [-j N] [--tasks FILE] [general options] TASK [--next "
    "TASK]...",
    "  TASK: [input options] -i INPUT [output options] OUTPUT [[output options] OUTPUT]...",
    "rmconv-cli [general options] -o DIR [[input options] INPUT]... [output options]",
};

const Entry ExitCodes[] = {
    {"0", "every task finished (or was skipped by -n)"},
    {"1", "a task failed or was stopped"},
    {"2", "the command line is wrong (an unknown option, a value its option refuses, an output "
          "name that tells no format): one line names the word, and nothing is written"},
    {"3", "every task finished, some from a damaged or cut-short source: their outputs hold what "
          "could be decoded (see the \"warnings\" lines)"},
    {"130", "interrupted (Ctrl+C, SIGTERM, or the terminal closed): every task stopped, what was "
            "written plays; a second interrupt ends at once and leaves only the hidden working files "
            "(.NAME.part-XXXXXX) of the unfinished outputs, removed by the next run that writes them"},
};

// The help shows the command first and its meaning below; the manual page turns them round and
// uses the text as the lead-in to the command.
const Entry Examples[] = {
    {"rmconv-cli -i film.rmvb -c:v libx264 -b:v 768k -c:a aac -b:a 128k film.mp4",
     "one file to MP4 with H.264 video and AAC audio"},
    {"rmconv-cli -o converted --tree archive/ -f matroska",
     "every RealMedia file below archive/ to converted/, in the same folders, as .mkv"},
    {"rmconv-cli --profiles --check", "check that every profile of the catalog can be used"},
};

// A fixed text: the path is not looked up when the help is printed.
const Entry Files[] = {
    {"/usr/share/rmconv/Profile/general.xml",
     "the profile catalog, found in ../share/rmconv/ beside the executable; the environment "
     "variable RMCONV_DATA_DIR names another data folder"},
};

constexpr std::string_view Description =
    "rmconv-cli converts RealMedia videos with the engine of the rmconv window, in the option "
    "names "
    "of the ffmpeg command of the same media libraries. Options precede the file they apply to. "
    "Progress and a summary go to stderr.";

// text wrapped at width, each line after the first indented by indent.
std::string Wrap(std::string_view text, std::size_t column, std::size_t indent,
                 std::size_t width = 79) {
    // column is where the text begins on its first line, which the caller has already filled up to
    // there. With column 26 and width 79, that line has room for 53 characters. The result has no
    // indent in front and no newline at the end; callers add both. Lengths are in bytes, which
    // suits the ASCII text of the tables.
    std::string out, line;
    std::size_t start = column;
    auto flush = [&] {
        out += line + "\n" + std::string(indent, ' ');
        line.clear();
        // From the second line on, the text starts at the indent, whatever the first column was.
        start = indent;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        // For the last word find returns npos, which min turns into the text's size; i then passes
        // the end and the loop stops.
        const std::size_t end = std::min(text.find(' ', i), text.size());
        const std::string_view word = text.substr(i, end - i);
        // The 1 is the blank before the word. At start 26 with 50 characters in the line, a word
        // of 2 ends at 79 and fits, while one of 3 makes 80 and wraps. A word longer than the
        // width is not split, and the test for an empty line avoids a blank line before it.
        if (!line.empty() && start + line.size() + 1 + word.size() > width)
            flush();
        line += (line.empty() ? "" : " ") + std::string(word);
        i = end + 1;
    }
    return out + line;
}

// Changes ASCII letters only, so the headings do not depend on the locale.
std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

// Roff: a backslash doubled, a minus sign as \-, and a line that would read
// as a request begun with \&.
std::string Roff(std::string_view text) {
    // Expects one output line, as only its first character is checked for a request. "-i INPUT"
    // becomes "\-i INPUT". Apply it once, to text and not to macros: a second pass would double
    // the backslashes just added.
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // Done after the loop, which would have doubled the backslash of this prefix.
    if (!out.empty() && (out[0] == '.' || out[0] == '\''))
        out.insert(0, "\\&");
    return out;
}

} // namespace

void PrintHelp(std::FILE* to) {
    std::string text = "usage:";
    // The text ends in a colon only before the first line. "usage: " and the seven blanks are
    // equally wide, so all the lines begin in the same column.
    for (const char* line : Synopsis)
        text += std::string(text.back() == ':' ? " " : "       ") + line + "\n";
    text += "\n" + Wrap(Description, 0, 0) + "\n";
    // The column where the explanations begin, for all groups.
    constexpr std::size_t Column = 26;
    for (const Group& g : HelpGroups()) {
        if (g.entries.empty())
            continue;
        text += "\n" + std::string(g.title) + ":\n";
        for (const Entry& e : g.entries) {
            std::string head = "  " + Wrap(e.words, 2, 4);
            // At least two blanks must part the words from the text, so up to 24 characters, the
            // indent included, share the line. "  -o DIR" has 8 and gets 18 blanks. Longer or
            // wrapped words put the text on the next line, which also keeps the unsigned Column -
            // head.size() from going below zero.
            const bool ownLine = head.find('\n') != std::string::npos || head.size() + 2 > Column;
            head +=
                ownLine ? "\n" + std::string(Column, ' ') : std::string(Column - head.size(), ' ');
            text += head + Wrap(e.text, Column, Column) + "\n";
        }
    }
    text += "\nexit status of a conversion:\n";
    // The code is padded to 5 characters behind two blanks, so the text begins at column 7: "130"
    // gets two blanks, "0" gets four. A code of more than 5 characters would make the unsigned
    // subtraction wrap round.
    for (const Entry& e : ExitCodes)
        text += "  " + e.words + std::string(5 - e.words.size(), ' ') + Wrap(e.text, 7, 7) + "\n";
    using Section = std::pair<const char*, std::span<const Entry>>;
    // The commands and paths are not wrapped, so that they can be copied whole; only the text
    // below them is.
    for (const auto& [title, entries] : {Section{"examples", Examples}, Section{"files", Files}}) {
        text += std::string("\n") + title + ":\n";
        for (const Entry& e : entries)
            text += "  " + e.words + "\n      " + Wrap(e.text, 6, 6) + "\n";
    }
    std::fputs(text.c_str(), to);
}

void PrintManPage(std::FILE* to) {
    // The release date and the version are macros that must expand to string literals, since they
    // are joined with their neighbours at compile time. Keep the blanks around them: an identifier
    // right behind a closing quote would be read as a literal's suffix.
    std::string page = ".TH RMCONV-CLI 1 \"" RMCONV_RELEASE_DATE "\" \"rmconv " RMCONV_VERSION "\" \"User Commands\"\n"
                       ".SH NAME\nrmconv\\-cli \\- convert RealMedia videos from the command line\n"
                       ".SH SYNOPSIS\n.nf\n";
    // Between .nf and .fi roff does not fill lines, so each form of the command keeps a line of
    // its own.
    for (const char* line : Synopsis)
        page += Roff(line) + "\n";
    // Not passed through Wrap: roff fills the lines to the reader's width.
    page += ".fi\n.SH DESCRIPTION\n" + Roff(Description) + "\n";
    for (const Group& g : HelpGroups()) {
        if (g.entries.empty())
            continue;
        // "output video" becomes "OUTPUT VIDEO OPTIONS", while "information" stays without the
        // added word.
        page += ".SH " + Roff(Upper(g.title)) + (g.title == "information" ? "" : " OPTIONS") + "\n";
        // .TP takes the next line as the tag and what follows as the indented text. Words and text
        // are escaped separately because each begins an output line, where a dot would be read as
        // a request.
        for (const Entry& e : g.entries)
            page += ".TP\n.B " + Roff(e.words) + "\n" + Roff(e.text) + "\n";
    }
    page += ".SH EXIT STATUS\n";
    // The codes are digits only and need no escaping.
    for (const Entry& e : ExitCodes)
        page += ".TP\n.B " + e.words + "\n" + Roff(e.text) + "\n";
    page += ".SH EXAMPLES\n";
    // .EX and .EE set the command as an unfilled example, so that it is not broken across lines.
    for (const Entry& e : Examples)
        page += Roff(e.text) + ":\n.PP\n.EX\n" + Roff(e.words) + "\n.EE\n.PP\n";
    page += ".SH FILES\n";
    for (const Entry& e : Files)
        page += ".TP\n.I " + Roff(e.words) + "\n" + Roff(e.text) + "\n";
    page += ".SH SEE ALSO\n.BR rmconv (1),\n.BR ffmpeg (1)\n";
    std::fputs(page.c_str(), to);
}

} // namespace cli
