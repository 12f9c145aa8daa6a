// The records through which the host describes a conversion to the encoder,
// and how every field and every line of their option text becomes a task
// option. The same record always gives the same calls in the same order.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace ffe {

// The libraries' "no timestamp" marker.
inline constexpr int64_t NoValue = std::numeric_limits<int64_t>::min();

struct TInputOptions {
    std::string FileName;
    std::string FileFormat;
    int64_t StartTime = NoValue; // microseconds
    int ProgramId = -1;
    std::string ExtOptions;
    int Reserved1 = 0;
    int Reserved2 = 0;
};

struct TStreamInfo {
    double Timestamp = -1.0; // local date and time, days since 1899-12-30; 0 = now
    int Year = -1;
    int Track = -1;
    std::string Title, Author, Copyright, Comment, Album, Genre;
};

struct TOutputOptions {
    std::string FileName;
    std::string FileExt;
    std::string FileFormat;
    int PacketSize = -1;
    int MuxRate = -1;
    float MuxMaxDelay = -1.0f;
    float MuxPreload = -1.0f;
    std::string AudioCodec;
    std::string AudioPreset;
    bool AudioDisable = false;
    int AudioVolume = -1;
    int AudioChannels = -1;
    int AudioSampleRate = -1;
    int AudioBitrate = -1;
    int AudioBitrateTolerance = -1;
    std::string AudioLanguage;
    int AudioSyncMethod = 0;
    std::string AudioTag;
    std::string VideoCodec;
    std::string VideoPreset;
    bool VideoDisable = false;
    std::string FrameRate;
    std::string FrameSize;
    std::string AspectRatio;
    int CropTop = -1, CropBottom = -1, CropLeft = -1, CropRight = -1;
    int GopSize = -1;
    int VideoBitrate = -1;
    int VideoMaxRate = -1;
    int VideoMinRate = -1;
    int VideoBitrateTolerance = -1;
    int VideoBufSize = -1;
    int VideoSyncMethod = -1;
    std::string VideoTag;
    std::string VideoFilters;
    std::string VideoLanguage;
    std::string SubtitleCodec;
    std::string SubtitlePreset;
    bool SubtitleDisable = false;
    std::string SubtitleLanguage;
    bool InputSync = false;
    bool CopyTs = false;
    int64_t StartTime = NoValue; // microseconds
    int64_t Duration = NoValue;  // microseconds
    TStreamInfo Info;
    int Target = 0;             // 0 none, 1 VCD, 2 SVCD, 3 DVD
    int TargetNorm = 0;         // 0 auto, 1 PAL, 2 NTSC
    int TargetFallbackNorm = 1; // 1 PAL, other NTSC
    bool AudioHook = false;
    bool VideoInputHook = false;
    bool VideoOutputHook = false;
    int HookBitDepth = 24;
    bool Join = false;
    std::string ExtOptions;
    int Reserved1 = 0;
    int Reserved2 = 0;
};

// What the option records need of a task. Every call may raise the task's
// exception; the encoder turns it into its LastError.
class IOptionSink {
public:
    virtual ~IOptionSink() = default;
    virtual void SetOption(const std::string& name, const std::string& value) = 0;
    virtual bool SetDefaultOptionInt(const std::string& name, int value) = 0;
    virtual void ApplyTarget(const std::string& type, const std::string& norm,
                             const std::string& fallbackNorm) = 0;
    // The length used by progress reports.
    virtual void SetTotalDuration(int64_t microseconds) = 0;
    // Seconds since 1970-01-01 00:00 UTC.
    virtual void SetRecordingTimestamp(int64_t seconds) = 0;
};

// One name=value line of option text: the name lower-cased, both sides kept
// as written otherwise.
struct TOptionLine {
    std::string Name;
    std::string Value;
};
std::vector<TOptionLine> SplitOptionText(const std::string& text);

// The defaults list: "def_<key>" entries and the text's codec, size, preset
// and filter lines, in order.
class TDefaultsList {
public:
    std::string Value(const std::string& name) const; // empty when absent
    bool Has(const std::string& name) const;
    void Set(const std::string& name, const std::string& value);
    void Append(const std::string& name, const std::string& value);
    // Removes and returns the earliest line called name; false when none is left.
    bool TakeFirst(const std::string& name, std::string& value);
    const std::vector<std::pair<std::string, std::string>>& Lines() const { return lines_; }

private:
    std::vector<std::pair<std::string, std::string>> lines_;
};

// Applies the lines of text in order, skipping the preset, filter and
// stream-adding keys, and the codec and size keys unless includeCodecKeys.
void ApplyOptionText(IOptionSink& task, const std::string& text, bool includeCodecKeys);
void ApplyOptionLines(IOptionSink& task, const std::vector<TOptionLine>& lines,
                      bool includeCodecKeys);
// The record's codec, size, preset and filter fields, and those lines of its
// option text (already split).
void BuildDefaults(TDefaultsList& list, const TOutputOptions& record,
                   const std::vector<TOptionLine>& lines);
void ApplyTarget(IOptionSink& task, const TOutputOptions& record);
void ApplyOutputRecord(IOptionSink& task, const TOutputOptions& record);
// After the output exists: the k-th stream-adding line of a kind takes the
// k-th remaining line of each of its keys.
void ApplyStreamOptions(IOptionSink& task, const std::string& text, TDefaultsList& list);

// Before the input is opened.
void ApplyInputOptions(IOptionSink& task, const TInputOptions& record);
// Before the output is created: defaults, target, codecs, presets, option
// text, fields, size and filters. list keeps the defaults for
// ApplyStreamOptions.
void ApplyOutputOptions(IOptionSink& task, const TOutputOptions& record, TDefaultsList& list);

// Microseconds as the seconds text the duration options read ("-1.500000").
std::string MicrosecondsText(int64_t microseconds);
// A local date and time (days since 1899-12-30) as seconds since the epoch,
// with the daylight-saving rules in force at that date.
int64_t LocalDateTimeToUnix(double dateTime);

} // namespace ffe
