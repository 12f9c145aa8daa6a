/*
 * Turns the input and output records into an ordered series of calls on an option sink. For an
 * output, ApplyOutputOptions collects codecs, presets, size and filters from the fields and the
 * option text in a defaults list, then sends the options that must precede the output's creation.
 * ApplyStreamOptions runs after it with the same list and uses up its queued lines for the added
 * streams, so the list has to live across both calls. Values refused here or by the sink leave as
 * exceptions, with the earlier calls already made.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <initializer_list>

#include "encoder/FFEncodeOptions.h"
#include "support/FFmpegException.h"

namespace ffe {

namespace {

// The match is exact; keys typed in capitals are found because SplitOptionText has lower-cased the
// names.
bool IsOneOf(const std::string& name, std::initializer_list<const char*> keys) {
    return std::any_of(keys.begin(), keys.end(), [&](const char* k) { return name == k; });
}

bool IsCodecOrSizeKey(const std::string& n) { return IsOneOf(n, {"acodec", "vcodec", "scodec", "s"}); }
bool IsPresetOrFilterKey(const std::string& n) {
    return IsOneOf(n, {"apre", "vpre", "spre", "vfilters", "vf"});
}
bool IsStreamAddingKey(const std::string& n) {
    return IsOneOf(n, {"newaudio", "newvideo", "newsubtitle"});
}

std::string Trim(const std::string& s) {
    // Control characters count as blank too. The cast keeps bytes from 128 up, as in UTF-8 text,
    // from comparing as negative and being trimmed.
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    std::size_t b = 0, e = s.size();
    while (b < e && blank(s[b]))
        ++b;
    while (e > b && blank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a replacement is not scanned again. from
    // must not be empty: it would be found at every position and the loop would not end.
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

std::string FloatText(float value) {
    char buf[32];
    // to_chars writes the shortest text that reads back as the same float and ignores the locale,
    // so 0.7f gives 0.7 with a point, not a comma.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return ec == std::errc() ? std::string(buf, end) : std::to_string(value);
}

// The library options take integers through their own setter; a value the
// libraries refuse fails the call like any other refused option.
void SetLibraryInt(IOptionSink& task, const char* name, int value) {
    // Zero and negative values mean unset and do not reach the task, so they cannot raise the
    // error.
    if (value > 0 && !task.SetDefaultOptionInt(name, value))
        throw FFmpegException("Invalid value \"" + std::to_string(value) + "\" for option \"" + name + "\"");
}

void SetPositive(IOptionSink& task, const char* name, int value) {
    if (value > 0)
        task.SetOption(name, std::to_string(value));
}

void SetFlagWhenTrue(IOptionSink& task, const char* name, bool value) {
    // False sends nothing, so a record cannot switch off a flag that its option text switched on.
    if (value)
        task.SetOption(name, "1");
}

void SetNotEmpty(IOptionSink& task, const char* name, const std::string& value) {
    if (!value.empty())
        task.SetOption(name, value);
}

void ApplyTimestamp(IOptionSink& task, double timestamp) {
    // Exactly 0 takes the current time and a positive value is converted from local time. A
    // negative one, such as the default -1, sends no timestamp.
    if (timestamp == 0)
        task.SetRecordingTimestamp(static_cast<int64_t>(std::time(nullptr)));
    else if (timestamp > 0)
        task.SetRecordingTimestamp(LocalDateTimeToUnix(timestamp));
}

void ApplyMetadata(IOptionSink& task, const TStreamInfo& info) {
    // Each pair is an option call of its own: a Year of 1999 is sent as metadata with the value
    // year=1999.
    auto add = [&](const char* key, const std::string& value) {
        if (!value.empty())
            task.SetOption("metadata", std::string(key) + "=" + value);
    };
    if (info.Year > 0)
        add("year", std::to_string(info.Year));
    if (info.Track > 0)
        add("track", std::to_string(info.Track));
    add("title", info.Title);
    add("author", info.Author);
    add("copyright", info.Copyright);
    add("comment", info.Comment);
    add("album", info.Album);
    add("genre", info.Genre);
}

} // namespace

std::vector<TOptionLine> SplitOptionText(const std::string& text) {
    // Only the ends of the whole text are trimmed. An empty line in the middle becomes an entry
    // with an empty name, which the users of the lines pass over.
    std::string t = Trim(text);
    // The pair has to go before the lone CR, or each CRLF would become two line breaks.
    ReplaceAll(t, "\r\n", "\n");
    ReplaceAll(t, "\r", "\n");
    ReplaceAll(t, "<CRLF>", "\n");
    std::vector<TOptionLine> lines;
    std::size_t start = 0;
    while (start < t.size()) {
        std::size_t end = t.find('\n', start);
        if (end == std::string::npos)
            end = t.size();
        std::string line = t.substr(start, end - start);
        start = end + 1;
        TOptionLine l;
        // The first equals sign splits the line: metadata=title=A gives the name metadata and the
        // value title=A. Without one, substr runs to the end of the line and the value stays
        // empty.
        std::size_t eq = line.find('=');
        l.Name = line.substr(0, eq);
        if (eq != std::string::npos)
            l.Value = line.substr(eq + 1);
        // Folding just A to Z keeps the result independent of the locale and leaves UTF-8 bytes
        // alone.
        std::transform(l.Name.begin(), l.Name.end(), l.Name.begin(), [](unsigned char c) {
            return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        });
        lines.push_back(std::move(l));
    }
    return lines;
}

std::string TDefaultsList::Value(const std::string& name) const {
    // The earliest entry of a name wins; later ones come into reach once TakeFirst has removed
    // those before them.
    for (const auto& [n, v] : lines_)
        if (n == name)
            return v;
    return {};
}

// An entry with an empty value counts as absent.
bool TDefaultsList::Has(const std::string& name) const { return !Value(name).empty(); }

void TDefaultsList::Set(const std::string& name, const std::string& value) {
    for (auto& [n, v] : lines_)
        if (n == name) {
            v = value;
            return;
        }
    Append(name, value);
}

void TDefaultsList::Append(const std::string& name, const std::string& value) {
    // No search for an earlier entry: repeated names must pile up, as TakeFirst hands them out one
    // by one.
    lines_.emplace_back(name, value);
}

bool TDefaultsList::TakeFirst(const std::string& name, std::string& value) {
    auto it = std::find_if(lines_.begin(), lines_.end(), [&](const auto& l) { return l.first == name; });
    if (it == lines_.end())
        return false;
    value = it->second;
    lines_.erase(it);
    return true;
}

void ApplyOptionText(IOptionSink& task, const std::string& text, bool includeCodecKeys) {
    ApplyOptionLines(task, SplitOptionText(text), includeCodecKeys);
}

void ApplyOptionLines(IOptionSink& task, const std::vector<TOptionLine>& lines,
                      bool includeCodecKeys) {
    for (const auto& line : lines) {
        // For an output, presets and filters travel through the defaults list, and stream-adding
        // lines have to wait until the output exists.
        if (line.Name.empty() || IsPresetOrFilterKey(line.Name) || IsStreamAddingKey(line.Name))
            continue;
        // ApplyOutputOptions sends these from the defaults list. Sending the text's line as well
        // would put it after the field that is meant to beat it.
        if (!includeCodecKeys && IsCodecOrSizeKey(line.Name))
            continue;
        task.SetOption(line.Name, line.Value);
    }
}

void BuildDefaults(TDefaultsList& list, const TOutputOptions& r,
                   const std::vector<TOptionLine>& lines) {
    const std::pair<const char*, const std::string*> fields[] = {
        {"def_acodec", &r.AudioCodec},    {"def_vcodec", &r.VideoCodec}, {"def_scodec", &r.SubtitleCodec},
        {"def_apre", &r.AudioPreset},     {"def_vpre", &r.VideoPreset},  {"def_spre", &r.SubtitlePreset},
        {"def_s", &r.FrameSize},          {"def_vf", &r.VideoFilters},
    };
    // The fields are set before the text is read, which is what gives them precedence over it.
    for (const auto& [key, value] : fields)
        if (!value->empty())
            list.Set(key, *value);
    for (auto line : lines) {
        if (line.Value.empty() || !(IsCodecOrSizeKey(line.Name) || IsPresetOrFilterKey(line.Name)))
            continue;
        // Both spellings then share def_vf and one queue. The loop works on a copy, so the
        // caller's lines keep their names.
        if (line.Name == "vfilters")
            line.Name = "vf";
        // The first line of a key becomes the default unless a field already did, and every line
        // is also queued under its plain name. With no VideoCodec, the lines vcodec=a and vcodec=b
        // give def_vcodec a and the queue a, b.
        if (!list.Has("def_" + line.Name))
            list.Set("def_" + line.Name, line.Value);
        list.Append(line.Name, line.Value);
    }
}

void ApplyTarget(IOptionSink& task, const TOutputOptions& r) {
    static const char* const types[] = {"vcd", "svcd", "dvd"};
    // Other values send no target; the test also guards the index into types.
    if (r.Target < 1 || r.Target > 3)
        return;
    const char* norm = r.TargetNorm == 1 ? "pal" : r.TargetNorm == 2 ? "ntsc" : "auto";
    task.ApplyTarget(types[r.Target - 1], norm, r.TargetFallbackNorm == 1 ? "pal" : "ntsc");
}

// A field at its default leaves what the option text gave in force: a value
// the user gave always wins over a record's default.
void ApplyOutputRecord(IOptionSink& task, const TOutputOptions& r) {
    SetNotEmpty(task, "f", r.FileFormat);
    SetLibraryInt(task, "packetsize", r.PacketSize);
    SetLibraryInt(task, "muxrate", r.MuxRate);
    if (r.MuxMaxDelay > 0)
        task.SetOption("muxdelay", FloatText(r.MuxMaxDelay));
    if (r.MuxPreload > 0)
        task.SetOption("muxpreload", FloatText(r.MuxPreload));
    SetFlagWhenTrue(task, "an", r.AudioDisable);
    // Volume 0 is a real setting, so only negative values mean unset.
    if (r.AudioVolume >= 0)
        task.SetOption("vol", std::to_string(r.AudioVolume));
    SetPositive(task, "ac", r.AudioChannels);
    SetPositive(task, "ar", r.AudioSampleRate);
    SetLibraryInt(task, "ab", r.AudioBitrate);
    SetLibraryInt(task, "abt", r.AudioBitrateTolerance);
    SetNotEmpty(task, "alang", r.AudioLanguage);
    // Here 0 is the unset mark, so negative values are sent.
    if (r.AudioSyncMethod != 0)
        task.SetOption("async", std::to_string(r.AudioSyncMethod));
    SetNotEmpty(task, "atag", r.AudioTag);
    SetFlagWhenTrue(task, "vn", r.VideoDisable);
    SetNotEmpty(task, "r", r.FrameRate);
    SetNotEmpty(task, "aspect", r.AspectRatio);
    SetPositive(task, "croptop", r.CropTop);
    SetPositive(task, "cropbottom", r.CropBottom);
    SetPositive(task, "cropleft", r.CropLeft);
    SetPositive(task, "cropright", r.CropRight);
    SetLibraryInt(task, "g", r.GopSize);
    SetLibraryInt(task, "vb", r.VideoBitrate);
    SetLibraryInt(task, "maxrate", r.VideoMaxRate);
    SetLibraryInt(task, "minrate", r.VideoMinRate);
    SetLibraryInt(task, "bt", r.VideoBitrateTolerance);
    SetLibraryInt(task, "bufsize", r.VideoBufSize);
    // Only -1 is unset; 0 must get through as a method of its own.
    if (r.VideoSyncMethod != -1)
        task.SetOption("vsync", std::to_string(r.VideoSyncMethod));
    SetNotEmpty(task, "vtag", r.VideoTag);
    SetNotEmpty(task, "vlang", r.VideoLanguage);
    SetFlagWhenTrue(task, "sn", r.SubtitleDisable);
    SetNotEmpty(task, "slang", r.SubtitleLanguage);
    SetFlagWhenTrue(task, "isync", r.InputSync);
    SetFlagWhenTrue(task, "copyts", r.CopyTs);
    // Only the marker means unset, so a start of 0 is still sent.
    if (r.StartTime != NoValue)
        task.SetOption("ss", MicrosecondsText(r.StartTime));
    if (r.Duration != NoValue) {
        task.SetOption("t", MicrosecondsText(r.Duration));
        task.SetTotalDuration(r.Duration);
    }
    ApplyTimestamp(task, r.Info.Timestamp);
    ApplyMetadata(task, r.Info);
}

void ApplyStreamOptions(IOptionSink& task, const std::string& text, TDefaultsList& list) {
    for (const auto& line : SplitOptionText(text)) {
        static const std::vector<const char*> audio = {"acodec", "apre"},
                                              video = {"vcodec", "vpre", "s", "vf"},
                                              subtitle = {"scodec", "spre"};
        const std::vector<const char*>* keys = line.Name == "newaudio"      ? &audio
                                               : line.Name == "newvideo"    ? &video
                                               : line.Name == "newsubtitle" ? &subtitle
                                                                            : nullptr;
        if (!keys)
            continue;
        for (const char* key : *keys) {
            std::string value;
            // A queued line serves one stream, while the default stays in the list for all that
            // follow. With the queue a, b and the default a, three newvideo lines get a, b and a.
            if (!list.TakeFirst(key, value))
                value = list.Value(std::string("def_") + key);
            SetNotEmpty(task, key, value);
        }
        // Sent after its keys, so that they are already set when the stream is added.
        task.SetOption(line.Name, line.Value);
    }
}

void ApplyInputOptions(IOptionSink& task, const TInputOptions& r) {
    // An input has no defaults list, so its codec and size lines go straight from the text. The
    // record's own fields follow.
    ApplyOptionText(task, r.ExtOptions, true);
    SetNotEmpty(task, "f", r.FileFormat);
    if (r.StartTime != NoValue)
        task.SetOption("ss", MicrosecondsText(r.StartTime));
    // Program 0 can be chosen; only negative numbers mean none.
    if (r.ProgramId >= 0)
        task.SetOption("programid", std::to_string(r.ProgramId));
}

void ApplyOutputOptions(IOptionSink& task, const TOutputOptions& r, TDefaultsList& list) {
    const std::vector<TOptionLine> lines = SplitOptionText(r.ExtOptions);
    // The list should start empty for each output: def_ entries left from another would win over
    // this text, and its queued lines would be handed out first.
    BuildDefaults(list, r, lines);
    ApplyTarget(task, r);
    for (const char* key : {"acodec", "vcodec", "scodec", "apre", "vpre", "spre"})
        SetNotEmpty(task, key, list.Value(std::string("def_") + key));
    ApplyOptionLines(task, lines, false);
    ApplyOutputRecord(task, r);
    // Read from the list, where field and text are already settled, and sent after the target and
    // the crop fields.
    SetNotEmpty(task, "s", list.Value("def_s"));
    SetNotEmpty(task, "vf", list.Value("def_vf"));
}

std::string MicrosecondsText(int64_t us) {
    // Whole seconds and the remainder apart, so that no precision is lost.
    const char* sign = us < 0 ? "-" : "";
    // Negating in unsigned arithmetic keeps the smallest int64_t defined, where -us would
    // overflow.
    uint64_t mag = us < 0 ? 0 - static_cast<uint64_t>(us) : static_cast<uint64_t>(us);
    char buf[48];
    // The sign is printed apart because a whole part of 0 would lose it: -500000 gives -0.500000.
    std::snprintf(buf, sizeof buf, "%s%llu.%06llu", sign, static_cast<unsigned long long>(mag / 1000000),
                  static_cast<unsigned long long>(mag % 1000000));
    return buf;
}

int64_t LocalDateTimeToUnix(double dateTime) {
    constexpr double LastDay = 2958466.0; // 10000-01-01
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (!(dateTime >= 0 && dateTime < LastDay))
        throw FFmpegException("Invalid timestamp: " + std::to_string(dateTime));
    const double days = std::floor(dateTime);
    std::tm local{};
    local.tm_year = -1; // 1899
    local.tm_mon = 11;
    // mktime carries the oversized day into months and years: 25569 days after 30 December 1899 is
    // 1 January 1970.
    local.tm_mday = 30 + static_cast<int>(days);
    // The fraction becomes seconds of the day, 0.5 giving 43200, which mktime carries into hours.
    // Rounding can reach 86400, which becomes the next midnight.
    local.tm_sec = static_cast<int>(std::lround((dateTime - days) * 86400.0));
    local.tm_isdst = -1; // the rules of that date decide
    const std::time_t t = std::mktime(&local);
    // mktime reports a time it cannot represent as -1.
    if (t == static_cast<std::time_t>(-1))
        throw FFmpegException("Invalid timestamp: " + std::to_string(dateTime));
    return static_cast<int64_t>(t);
}

} // namespace ffe
