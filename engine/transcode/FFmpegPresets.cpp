// Presets (named bundles of encoder options) and disc targets.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "support/FFLog.h"
#include "support/MyUtils.h"
#include "transcode/FFmpeg.h"
#include "transcode/FFmpegParse.h"

namespace ffe {

namespace {

using TLine = std::pair<std::string, std::string>;
using TLines = std::vector<TLine>;

// The libx264 defaults every long preset starts from.
const TLines DefaultLines = {
    {"coder", "1"},      {"flags", "+loop"},
    {"cmp", "+chroma"},  {"partitions", "+parti8x8+parti4x4+partp8x8+partb8x8"},
    {"me_method", "hex"}, {"subq", "7"},
    {"me_range", "16"},  {"g", "250"},
    {"keyint_min", "25"}, {"sc_threshold", "40"},
    {"i_qfactor", "0.71"}, {"b_strategy", "1"},
    {"qcomp", "0.6"},    {"qmin", "10"},
    {"qmax", "51"},      {"qdiff", "4"},
    {"bf", "3"},         {"refs", "3"},
    {"directpred", "1"}, {"trellis", "1"},
    {"flags2", "+mixed_refs+wpred+dct8x8+fastpskip"}, {"wpredp", "2"},
};

// TranslatePresetLine keeps just the items with a plus, so this list, which has none, comes out as
// "partitions=none".
const char* const PartFirstPass = "-parti8x8-parti4x4-partp8x8-partb8x8";
// Comes out as "i8x8,i4x4,p8x8,p4x4,b8x8". The defaults differ from it by lacking p4x4.
const char* const PartAll = "+parti8x8+parti4x4+partp8x8+partp4x4+partb8x8";
// The minus before partb8x8 has the same effect as leaving the item out: the result is
// "i8x8,i4x4,p8x8,p4x4".
const char* const PartLossless = "+parti8x8+parti4x4+partp8x8+partp4x4-partb8x8";

// A long preset: the default lines with these values changed; "-" drops the
// line, and a key the defaults lack ("cqp") goes before their last line.
struct TPresetDiff {
    // Without the "libx264-" prefix, which BuiltInPresets adds. SharedTexts refers to presets by
    // this short form.
    const char* Name;
    // Applied in the order written, which matters when one change drops the line that another is
    // placed against (see ApplyDiff).
    TLines Changes;
};

// Built on the first call and kept until the program ends, so the reference and the Name pointers
// taken from it stay valid.
const std::vector<TPresetDiff>& LongPresets() {
    static const std::vector<TPresetDiff> presets = {
        {"fast", {{"subq", "6"}, {"refs", "2"}, {"flags2", "+bpyramid+mixed_refs+wpred+dct8x8+fastpskip"}}},
        {"fast_firstpass", {{"partitions", PartFirstPass}, {"me_method", "dia"}, {"subq", "2"}, {"refs", "1"}, {"trellis", "0"}, {"flags2", "+bpyramid-mixed_refs+wpred-dct8x8+fastpskip"}}},
        {"faster", {{"subq", "4"}, {"refs", "2"}, {"flags2", "+bpyramid-mixed_refs+wpred+dct8x8+fastpskip"}, {"wpredp", "1"}}},
        {"faster_firstpass", {{"partitions", PartFirstPass}, {"me_method", "dia"}, {"subq", "2"}, {"refs", "1"}, {"trellis", "0"}, {"flags2", "+bpyramid-mixed_refs+wpred-dct8x8+fastpskip"}, {"wpredp", "1"}}},
        {"fastfirstpass", {{"partitions", "-parti8x8-parti4x4-partp8x8-partp4x4-partb8x8"}, {"me_method", "dia"}, {"subq", "2"}, {"refs", "1"}, {"directpred", "3"}, {"trellis", "0"}, {"flags2", "-bpyramid-wpred-mixed_refs-dct8x8+fastpskip"}}},
        {"hq", {{"me_method", "umh"}, {"subq", "8"}, {"b_strategy", "2"}, {"refs", "4"}, {"directpred", "3"}, {"flags2", "+wpred+mixed_refs+dct8x8+fastpskip"}}},
        {"lossless_fast", {{"coder", "0"}, {"partitions", "-parti8x8+parti4x4+partp8x8-partp4x4-partb8x8"}, {"subq", "3"}, {"bf", "-"}, {"refs", "-"}, {"trellis", "-"}, {"flags2", "+fastpskip"}, {"wpredp", "0"}, {"cqp", "0"}}},
        {"lossless_max", {{"partitions", PartLossless}, {"me_method", "esa"}, {"subq", "8"}, {"bf", "-"}, {"refs", "16"}, {"trellis", "-"}, {"flags2", "+mixed_refs+dct8x8+fastpskip"}, {"cqp", "0"}}},
        {"lossless_medium", {{"partitions", "-parti8x8+parti4x4+partp8x8+partp4x4-partb8x8"}, {"subq", "5"}, {"bf", "-"}, {"refs", "-"}, {"trellis", "-"}, {"flags2", "+fastpskip"}, {"cqp", "0"}}},
        {"lossless_slow", {{"partitions", PartLossless}, {"me_method", "umh"}, {"subq", "6"}, {"bf", "-"}, {"refs", "2"}, {"trellis", "-"}, {"flags2", "+dct8x8+fastpskip"}, {"cqp", "0"}}},
        {"lossless_slower", {{"partitions", PartLossless}, {"me_method", "umh"}, {"subq", "8"}, {"bf", "-"}, {"refs", "4"}, {"trellis", "-"}, {"flags2", "+mixed_refs+dct8x8+fastpskip"}, {"cqp", "0"}}},
        {"lossless_ultrafast", {{"coder", "0"}, {"partitions", "-parti8x8-parti4x4-partp8x8-partp4x4-partb8x8"}, {"me_method", "dia"}, {"subq", "0"}, {"bf", "-"}, {"refs", "-"}, {"trellis", "-"}, {"flags2", "+fastpskip"}, {"wpredp", "-"}, {"cqp", "0"}}},
        {"max", {{"partitions", PartAll}, {"me_method", "tesa"}, {"subq", "10"}, {"me_range", "24"}, {"b_strategy", "2"}, {"refs", "16"}, {"directpred", "3"}, {"trellis", "2"}, {"flags2", "+wpred+mixed_refs+dct8x8-fastpskip"}}},
        {"medium", {{"flags2", "+bpyramid+mixed_refs+wpred+dct8x8+fastpskip"}}},
        {"medium_firstpass", {{"partitions", PartFirstPass}, {"me_method", "dia"}, {"subq", "2"}, {"refs", "1"}, {"trellis", "0"}, {"flags2", "+bpyramid-mixed_refs+wpred-dct8x8+fastpskip"}}},
        {"normal", {{"subq", "6"}, {"refs", "2"}, {"directpred", "3"}, {"trellis", "0"}, {"flags2", "+wpred+dct8x8+fastpskip"}}},
        {"placebo", {{"partitions", PartAll}, {"me_method", "tesa"}, {"subq", "10"}, {"me_range", "24"}, {"b_strategy", "2"}, {"bf", "16"}, {"refs", "16"}, {"directpred", "3"}, {"trellis", "2"}, {"flags2", "+bpyramid+mixed_refs+wpred+dct8x8-fastpskip"}}},
        {"slow", {{"me_method", "umh"}, {"subq", "8"}, {"b_strategy", "2"}, {"refs", "5"}, {"directpred", "3"}, {"flags2", "+bpyramid+mixed_refs+wpred+dct8x8+fastpskip"}}},
        {"slow_firstpass", {{"partitions", PartFirstPass}, {"me_method", "dia"}, {"subq", "2"}, {"b_strategy", "2"}, {"refs", "1"}, {"directpred", "3"}, {"trellis", "0"}, {"flags2", "+bpyramid-mixed_refs+wpred-dct8x8+fastpskip"}}},
        {"slower", {{"partitions", PartAll}, {"me_method", "umh"}, {"subq", "9"}, {"b_strategy", "2"}, {"refs", "8"}, {"directpred", "3"}, {"trellis", "2"}, {"flags2", "+bpyramid+mixed_refs+wpred+dct8x8+fastpskip"}}},
        {"slowfirstpass", {{"subq", "6"}, {"b_strategy", "2"}, {"refs", "1"}, {"directpred", "3"}, {"trellis", "0"}, {"flags2", "+wpred+dct8x8+fastpskip"}}},
        {"superfast", {{"partitions", "+parti8x8+parti4x4-partp8x8-partb8x8"}, {"me_method", "dia"}, {"subq", "1"}, {"refs", "1"}, {"trellis", "0"}, {"flags2", "+bpyramid-mixed_refs+wpred+dct8x8+fastpskip-mbtree"}, {"wpredp", "0"}}},
        {"superfast_firstpass", {{"partitions", PartFirstPass}, {"me_method", "dia"}, {"subq", "1"}, {"refs", "1"}, {"trellis", "0"}, {"flags2", "+bpyramid-mixed_refs+wpred-dct8x8+fastpskip-mbtree"}, {"wpredp", "0"}}},
        {"ultrafast", {{"coder", "0"}, {"flags", "-loop"}, {"partitions", PartFirstPass}, {"me_method", "dia"}, {"subq", "0"}, {"sc_threshold", "0"}, {"b_strategy", "0"}, {"bf", "0"}, {"refs", "1"}, {"trellis", "0"}, {"flags2", "-bpyramid-mixed_refs-wpred-dct8x8+fastpskip-mbtree"}, {"wpredp", "0"}}},
        {"veryfast", {{"subq", "2"}, {"refs", "1"}, {"trellis", "0"}, {"flags2", "+bpyramid-mixed_refs+wpred+dct8x8+fastpskip-mbtree"}, {"wpredp", "0"}}},
        {"veryfast_firstpass", {{"partitions", PartFirstPass}, {"me_method", "dia"}, {"subq", "2"}, {"refs", "1"}, {"trellis", "0"}, {"flags2", "+bpyramid-mixed_refs+wpred-dct8x8+fastpskip-mbtree"}, {"wpredp", "0"}}},
        {"veryslow", {{"partitions", PartAll}, {"me_method", "umh"}, {"subq", "10"}, {"me_range", "24"}, {"b_strategy", "2"}, {"bf", "8"}, {"refs", "16"}, {"directpred", "3"}, {"trellis", "2"}, {"flags2", "+bpyramid+mixed_refs+wpred+dct8x8+fastpskip"}}},
        {"veryslow_firstpass", {{"partitions", PartFirstPass}, {"me_method", "dia"}, {"subq", "2"}, {"me_range", "24"}, {"b_strategy", "2"}, {"bf", "8"}, {"refs", "1"}, {"directpred", "3"}, {"trellis", "0"}, {"flags2", "+bpyramid-mixed_refs+wpred-dct8x8+fastpskip"}}},
    };
    // The order of the entries has no effect on callers, because BuiltInPresets sorts the finished
    // table by name.
    return presets;
}

// Entries that share their text with another one.
const std::pair<const char*, const char*> SharedTexts[] = {
    {"placebo_firstpass", "placebo"},
    {"slower_firstpass", "slow_firstpass"},
    {"ultrafast_firstpass", "ultrafast"},
};

// These are complete presets, not differences: BuiltInPresets renders them without going through
// ApplyDiff, so a value of "-" would not drop a line here. "baseline" comes out as coder=0, bf=0,
// weightb=0, 8x8dct=0, wpredp=0.
const std::pair<const char*, TLines> ShortPresets[] = {
    {"baseline", {{"coder", "0"}, {"bf", "0"}, {"flags2", "-wpred-dct8x8"}, {"wpredp", "0"}}},
    {"main", {{"flags2", "-dct8x8"}}},
    {"ipod320", {{"coder", "0"}, {"bf", "0"}, {"flags2", "-wpred-dct8x8"}, {"level", "13"}, {"maxrate", "768000"}, {"bufsize", "3000000"}, {"wpredp", "0"}}},
    {"ipod640", {{"coder", "0"}, {"bf", "0"}, {"refs", "1"}, {"flags2", "-wpred-dct8x8"}, {"level", "30"}, {"maxrate", "10000000"}, {"bufsize", "10000000"}, {"wpredp", "0"}}},
};

// Works on a copy of DefaultLines, so a changed line keeps the place it has among the defaults and
// the lines not named in the changes stay as they are.
TLines ApplyDiff(const TLines& changes) {
    TLines lines = DefaultLines;
    for (const auto& change : changes) {
        // The lambda below reads change.first rather than key, because C++17 does not let a lambda
        // capture a structured binding.
        const auto& [key, value] = change;
        auto it = std::find_if(lines.begin(), lines.end(),
                               [&](const TLine& l) { return l.first == change.first; });
        // The anchor for a new key is "wpredp", the last default. "lossless_fast" thus gets cqp
        // just before wpredp. "lossless_ultrafast" has dropped wpredp by the time cqp is applied,
        // so the inner search returns end() and the line is appended. A "-" for a key that is not
        // there would also land in this branch and be inserted as a value.
        if (it == lines.end())
            lines.insert(std::find_if(lines.begin(), lines.end(),
                                      [&](const TLine& l) { return l.first == DefaultLines.back().first; }),
                         {key, value});
        else if (value == "-")
            lines.erase(it);
        else
            it->second = value;
    }
    // With "medium", whose single change is flags2, this is the default list with one value
    // replaced.
    return lines;
}

// libx264's own names for the flags2 bits of the old option set.
const std::pair<const char*, std::pair<const char*, const char*>> Flags2Options[] = {
    {"mixed_refs", {"mixed-refs", "1"}}, {"wpred", {"weightb", "1"}},
    {"dct8x8", {"8x8dct", "1"}},         {"fastpskip", {"fast-pskip", "1"}},
    {"bpyramid", {"b-pyramid", "normal"}}, {"mbtree", {"mbtree", "1"}},
};
// The order of this table does not show in the result: TranslatePresetLine walks the items of the
// value first and looks each one up here.
const std::pair<const char*, const char*> PartitionNames[] = {
    {"parti8x8", "i8x8"}, {"parti4x4", "i4x4"}, {"partp8x8", "p8x8"},
    {"partp4x4", "p4x4"}, {"partb8x8", "b8x8"},
};

// "+a-b+c" as (sign, name) items.
std::vector<std::pair<char, std::string>> FlagItems(const std::string& value) {
    // An item without a sign in front counts as switched on, so "a-b" gives (+, a) and (-, b).
    std::vector<std::pair<char, std::string>> items;
    // Each round moves forward, by the sign, by the name or by both, so the loop ends for any
    // text. Two signs in a row, or one at the very end, give an item with an empty name.
    for (size_t pos = 0; pos < value.size();) {
        const char sign = value[pos] == '-' ? '-' : '+';
        if (value[pos] == '+' || value[pos] == '-')
            ++pos;
        // For "+a-b" the first round has pos 1 and end 2 and takes "a"; the second has pos 3 and
        // finds no further sign. The count npos - pos is then larger than what is left, and substr
        // cuts it to the rest of the text, "b".
        const size_t end = value.find_first_of("+-", pos);
        items.emplace_back(sign, value.substr(pos, end - pos));
        // Stays on the next sign, not behind it, because the next round has to read it.
        pos = end == std::string::npos ? value.size() : end;
    }
    return items;
}

// One preset line in today's libx264 vocabulary: relative flag lists become
// the encoder's own options, renamed options take their new names.
TLines TranslatePresetLine(const std::string& name, const std::string& value) {
    // Names are compared exactly, including case, here and in the cases below. A name that matches
    // none of them passes through unchanged at the end.
    if (name == "directpred")
        return {{"direct-pred", value}};
    if (name == "cqp")
        return {{"qp", value}};
    // Old-style lists are recognised by "part" in the value. A list already in the new form, such
    // as "i8x8,p8x8" or "none", holds no such text and is passed on untouched.
    if (name == "partitions" && value.find("part") != std::string::npos) {
        std::string list;
        // The result follows the order of the items: the default value becomes
        // "i8x8,i4x4,p8x8,b8x8". Items with a minus, and names PartitionNames lacks, add nothing.
        for (const auto& [sign, item] : FlagItems(value))
            for (const auto& [old, current] : PartitionNames)
                if (sign == '+' && item == old)
                    list += (list.empty() ? "" : ",") + std::string(current);
        // An empty value would be refused as an invalid line when the preset text is read back, so
        // a list with everything off has to be spelled out.
        return {{name, list.empty() ? "none" : list}};
    }
    // One flags2 line can become several lines. "+bpyramid-mixed_refs+wpred" gives
    // b-pyramid=normal, mixed-refs=0 and weightb=1, in that order.
    if (name == "flags2") {
        TLines lines;
        std::string rest;
        // The item is kept as a named variable as well, since the search lambda needs something it
        // may capture.
        for (const auto& flag : FlagItems(value)) {
            const auto& [sign, item] = flag;
            auto known = std::find_if(std::begin(Flags2Options), std::end(Flags2Options),
                                      [&](const auto& f) { return flag.second == f.first; });
            if (known == std::end(Flags2Options)) {
                // Flags that Flags2Options does not know are gathered with their signs and leave
                // as one flags2 line behind the translated ones.
                rest += sign + item;
                continue;
            }
            const auto& [option, on] = known->second;
            // b-pyramid takes a named mode, so it is switched off with "none" where the other
            // options take "0".
            const bool pyramid = std::string(option) == "b-pyramid";
            lines.emplace_back(option, sign == '+' ? on : pyramid ? "none" : "0");
        }
        // Left out when every flag was translated, so that no line with an empty value is
        // produced.
        if (!rest.empty())
            lines.emplace_back(name, rest);
        return lines;
    }
    return {{name, value}};
}

// The text made here goes through TranslatePresetLine a second time when ApplyPreset reads it.
// That is harmless as long as the new names and values match none of the cases there, so a
// renaming added to that function must not turn its own result into something else.
std::string PresetText(const TLines& lines) {
    std::string text;
    for (const auto& [name, value] : lines)
        for (const auto& [newName, newValue] : TranslatePresetLine(name, value))
            text += newName + "=" + newValue + "\n";
    return text;
}

// One finished entry: the full name including "libx264-", and the options as "name=value" lines
// that each end in a newline.
struct TOptionsPreset {
    std::string Name;
    std::string Options;
};

// The table is computed once, inside the initialiser of a static, which C++ runs a single time
// even when several threads arrive together. Later calls just return the reference.
const std::vector<TOptionsPreset>& BuiltInPresets() {
    static const std::vector<TOptionsPreset> table = [] {
        std::vector<TOptionsPreset> presets;
        for (const auto& [name, lines] : ShortPresets)
            presets.push_back({std::string("libx264-") + name, PresetText(lines)});
        // The default lines get an entry of their own, as they are not among the long presets.
        presets.push_back({"libx264-default", PresetText(DefaultLines)});
        for (const auto& diff : LongPresets())
            presets.push_back({std::string("libx264-") + diff.Name, PresetText(ApplyDiff(diff.Changes))});
        // A shared entry is rendered again from its source, giving the same text under a second
        // name. The source must be a long preset; one not found there would add no entry.
        for (const auto& [name, source] : SharedTexts)
            for (const auto& preset : LongPresets())
                if (std::string(preset.Name) == source)
                    presets.push_back({std::string("libx264-") + name, PresetText(ApplyDiff(preset.Changes))});
        // Plain byte order, in which "_" comes before the lower-case letters: "libx264-fast",
        // "libx264-fast_firstpass", "libx264-faster", "libx264-faster_firstpass",
        // "libx264-fastfirstpass". PresetNames hands the names out in this order.
        std::sort(presets.begin(), presets.end(),
                  [](const TOptionsPreset& a, const TOptionsPreset& b) { return a.Name < b.Name; });
        return presets;
    }();
    return table;
}

// Read in binary mode, so line ends arrive as they are in the file and ApplyPreset has to deal
// with carriage returns itself. A file that cannot be opened gives the same empty text as an empty
// one.
std::string ReadWholeFile(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// The names carry the "libx264-" prefix and can be given to FindPreset as they are.
std::vector<std::string> TCustomFFmpeg::PresetNames() {
    std::vector<std::string> names;
    for (const auto& preset : BuiltInPresets())
        names.push_back(preset.Name);
    return names;
}

// Wants the full name with its prefix. An empty result means "not built in"; ApplyPreset relies on
// that to try the next source.
std::string TCustomFFmpeg::FindPreset(const std::string& name) {
    for (const auto& preset : BuiltInPresets())
        if (SameText(preset.Name, name))
            return preset.Options;
    return {};
}

// The first letter of kind decides where the preset is looked up: "f" goes straight to a file, "v"
// and "a" use the video or audio codec's name, and anything else the subtitle codec's. The sources
// are tried in turn: the built-in preset of that name, the one with the codec's name in front,
// then a file at that path.
void TCustomFFmpeg::ApplyPreset(const std::string& kind, const std::string& value) {
    // An empty argument is ignored without an error. It also guarantees that kind[0] below exists.
    if (kind.empty() || value.empty())
        return;
    std::string presetName = value;
    std::string text;
    if (kind[0] != 'f') {
        text = FindPreset(value);
        const std::string& codecName = kind[0] == 'v'   ? Options.VideoCodecName
                                       : kind[0] == 'a' ? Options.AudioCodecName
                                                        : Options.SubtitleCodecName;
        // With the video codec "libx264" and the value "hq", the first search fails and
        // "libx264-hq" is found. This needs the codec to have been chosen before the preset is
        // applied.
        if (text.empty() && !codecName.empty()) {
            presetName = codecName + "-" + value;
            text = FindPreset(presetName);
        }
    }
    if (text.empty()) {
        if (!FileExistsW(value))
            throw FFmpegException("Preset \"" + value + "\" not found");
        // Sets the name back to the path, since the search above may have put the codec's name in
        // front; the error messages below quote it.
        presetName = value;
        text = ReadWholeFile(value);
    }

    // A carriage return becomes a line end of its own, which covers files with "\r\n" and with
    // "\r" alone. "a=1\r\nb=2" then has an empty line in the middle, which the loop skips.
    std::string lines = Trim(text);
    for (auto& c : lines)
        if (c == '\r')
            c = '\n';
    std::istringstream stream(lines);
    for (std::string raw; std::getline(stream, raw);) {
        const std::string line = Trim(raw);
        if (line.empty())
            continue;
        // Split at the first "=", so a value may itself contain one: "x=a=b" gives "x" and "a=b".
        // Without any "=", the whole line is the name and the argument stays empty.
        const auto equals = line.find('=');
        const std::string name = Trim(line.substr(0, equals));
        const std::string arg = equals == std::string::npos ? std::string() : Trim(line.substr(equals + 1));
        // Both sides are required. There is no syntax for remarks, so a line of plain words ends
        // the preset with this error.
        if (name.empty() || arg.empty())
            throw FFmpegException(presetName + ": Invalid syntax: \"" + line + "\"");
        // Options are set while the text is being read. When a later line throws, those from the
        // earlier lines remain set.
        for (const auto& [option, optionValue] : TranslatePresetLine(name, arg)) {
            // The codec names have setters of their own and do not pass through SetDefaultOption,
            // whose false result is what marks an unknown option or a bad argument.
            if (SameText(option, "acodec"))
                SetAudioCodec(optionValue);
            else if (SameText(option, "vcodec"))
                SetVideoCodec(optionValue);
            else if (SameText(option, "scodec"))
                SetSubtitleCodec(optionValue);
            else if (!SetDefaultOption(option, optionValue))
                throw FFmpegException(presetName + ": Invalid option or argument: \"" + line +
                                      "\", parsed as \"" + option + "\" = \"" + optionValue + "\"");
        }
    }
}

// An optional prefix fixes the norm: "pal-dvd" becomes the type "dvd" with the norm "pal". A plain
// "dvd" leaves the norm to be detected, with NTSC as the last resort.
void TCustomFFmpeg::SetTargetOption(const std::string& text) {
    const std::string target = Trim(text);
    for (const char* norm : {"pal", "ntsc", "film"}) {
        const std::string prefix = std::string(norm) + "-";
        // A target shorter than the prefix compares unequal, so no length check is needed. The
        // comparison respects case.
        if (target.compare(0, prefix.size(), prefix) == 0) {
            ApplyTarget(target.substr(prefix.size()), norm, "ntsc");
            return;
        }
    }
    ApplyTarget(target, "auto", "ntsc");
}

// Looks first at the frame rate set in the options, then at the video streams of the opened inputs
// in order, and uses the fallback when none of them has a rate it recognises.
TCustomFFmpeg::TNorm TCustomFFmpeg::DetectNorm(const std::string& fallbackNorm) const {
    auto byRate = [](double rate, TNorm& norm) {
        // Rounded to thousandths because the rates are fractions: 30000/1001 is 29.97003 and gives
        // 29970, 24000/1001 gives 23976. Exactly 24 or 30 gives 24000 or 30000 and matches neither
        // norm.
        const long milli = std::lround(rate * 1000);
        if (milli == 23976 || milli == 29970)
            norm = normNTSC;
        else if (milli == 25000)
            norm = normPAL;
        else
            return false;
        return true;
    };
    TNorm norm = normPAL;
    // A rate that fits no norm, such as 50, does not end the search; the inputs are asked next.
    if (Options.FrameRate.num > 0 && Options.FrameRate.den > 0 && byRate(av_q2d(Options.FrameRate), norm))
        return norm;
    // A stream whose rate is unknown says nothing.
    for (const auto& input : Options.InputFiles)
        for (unsigned i = 0; i < input->nb_streams; ++i) {
            const AVStream* st = input->streams[i];
            if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
                continue;
            // r_frame_rate is preferred, and avg_frame_rate steps in when it is not set.
            const AVRational rate = st->r_frame_rate.num > 0 && st->r_frame_rate.den > 0
                                        ? st->r_frame_rate
                                        : st->avg_frame_rate;
            if (rate.num > 0 && rate.den > 0 && byRate(av_q2d(rate), norm))
                return norm;
        }
    // Film can only come from here, as a detected 23.976 counts as NTSC above. Any other text
    // means PAL.
    return fallbackNorm == "film" ? normFilm : fallbackNorm == "ntsc" ? normNTSC : normPAL;
}

// Sets codecs, container, picture and rates for one kind of disc or tape. The norm is "pal",
// "ntsc" or "film"; any other text starts the detection, and fallbackNorm matters in that case
// alone.
void TCustomFFmpeg::ApplyTarget(const std::string& targetType, const std::string& norm,
                                const std::string& fallbackNorm) {
    TNorm n;
    if (norm == "pal")
        n = normPAL;
    else if (norm == "ntsc")
        n = normNTSC;
    else if (norm == "film")
        n = normFilm;
    else {
        n = DetectNorm(fallbackNorm);
        if (Options.Verbose > 0)
            GetLogger().LogFmt(this, llVerbose, "Assuming %s for target.", n == normPAL ? "PAL" : "NTSC");
    }
    // Film shares the picture sizes and the "g" value of NTSC and differs from it in the frame
    // rate.
    const bool pal = n == normPAL;
    const char* rate = pal ? "25" : n == normNTSC ? "30000/1001" : "24000/1001";
    // The result of SetDefaultOption is dropped here, whereas ApplyPreset treats false as an
    // error.
    auto library = [this](const char* name, const char* value) { SetDefaultOption(name, value); };
    // An opened input gives its own aspect at set-up.
    auto assumeAspect = [this](const char* aspect) {
        // An aspect ratio that is already set is kept.
        if (Options.FrameAspectRatio != 0 || !Options.InputFiles.empty())
            return;
        SetAspect(aspect);
        GetLogger().LogFmt(this, llInfo, "Assuming %s for aspect ratio", aspect);
    };

    if (targetType == "vcd") {
        SetVideoCodec("mpeg1video");
        SetAudioCodec("mp2");
        SetFileFormat("vcd");
        SetFrameSize(pal ? "352x288" : "352x240");
        SetFrameRate(rate);
        // 15 pictures at 25 per second and 18 at 29.97 both last about 0.6 seconds.
        library("g", pal ? "15" : "18");
        // The same figure for average, maximum and minimum asks for a constant bit rate.
        library("b", "1150000");
        library("maxrate", "1150000");
        library("minrate", "1150000");
        library("bufsize", "327680");
        library("ab", "224000");
        Options.AudioSampleRate = 44100;
        Options.AudioChannels = 2;
        library("packetsize", "2324");
        library("muxrate", "1411200");
        Options.MuxPreload = 0.44f;
        assumeAspect("4:3");
    } else if (targetType == "svcd" || targetType == "dvd") {
        // The two targets share one branch and differ in the values chosen by this flag.
        const bool dvd = targetType == "dvd";
        SetVideoCodec("mpeg2video");
        SetAudioCodec(dvd ? "ac3" : "mp2");
        SetFileFormat(targetType);
        SetFrameSize(dvd ? (pal ? "720x576" : "720x480") : (pal ? "480x576" : "480x480"));
        SetFrameRate(rate);
        library("g", pal ? "15" : "18");
        library("b", dvd ? "6000000" : "2040000");
        library("maxrate", dvd ? "9000000" : "2516000");
        // No lower limit, so the bit rate may vary up to maxrate, unlike the "vcd" target.
        library("minrate", "0");
        library("bufsize", "1835008");
        if (!dvd)
            library("scan_offset", "1");
        library("ab", dvd ? "448000" : "224000");
        Options.AudioSampleRate = dvd ? 48000 : 44100;
        // Mono is raised to stereo; every other count, an unset one included, is left alone. The
        // "vcd" and "dv" targets set two channels in all cases.
        if (Options.AudioChannels == 1)
            Options.AudioChannels = 2;
        library("packetsize", dvd ? "2048" : "2324");
        if (dvd)
            library("muxrate", "10080000");
        assumeAspect(dvd ? "16:9" : "4:3");
    } else if (targetType == "dv" || targetType == "dv50") {
        // Sets no codecs, bit rates or aspect ratio, unlike the targets above.
        SetFileFormat("dv");
        SetFrameSize(pal ? "720x576" : "720x480");
        // "dv50" takes yuv422p in every norm, while "dv" takes yuv420p for PAL and yuv411p
        // otherwise.
        SetPixelFormat(targetType == "dv50" ? "yuv422p" : pal ? "yuv420p" : "yuv411p");
        SetFrameRate(rate);
        Options.AudioSampleRate = 48000;
        Options.AudioChannels = 2;
    } else {
        // Reached before any option has been changed, since the steps above the branches only work
        // out the norm.
        throw FFmpegException("Unknown target type");
    }
}

} // namespace ffe
