// Option handlers that parse, check or convert a value before storing it.
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "support/FFLog.h"
#include "support/MyUtils.h"
#include "transcode/FFmpeg.h"
#include "transcode/FFmpegParse.h"

namespace ffe {

namespace {

// The program's folder, with its trailing delimiter.
std::string ProgramFolder() {
    // Linux exposes the running executable as this symlink. If it can't be read the result is
    // empty, so a file name appended to it becomes relative to the working directory.
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : IncludeTrailingDelimiter(exe.parent_path().string());
}

// Packs the first character into the lowest byte, which is why the loop runs backwards: "XVID"
// gives 0x44495658. The cast to unsigned char keeps a character above 127 from sign-extending over
// the bytes already shifted in. Any length but four is refused, so short tags need their padding
// spaces.
uint32_t FourCC(const std::string& value, const char* kind) {
    if (value.size() != 4)
        throw FFmpegException(std::string(kind) + " tag parameter must be 4 chars");
    uint32_t tag = 0;
    for (int i = 3; i >= 0; --i)
        tag = tag << 8 | static_cast<unsigned char>(value[i]);
    return tag;
}

// An empty value leaves both fields as they were. "copy" is not a codec name: it sets the flag and
// leaves the name empty.
void SetCodecName(const std::string& value, std::string& codecName, int& streamCopy) {
    if (value.empty())
        return;
    codecName.clear();
    if (value == "copy")
        streamCopy = 1;
    else
        codecName = value;
}

// Coefficients outside 1..255 make the encoders divide by zero or wrap.
void ParseMatrix(const std::string& value, std::vector<uint16_t>& matrix) {
    // All 64 entries exist from the start, so the loop can assign by index.
    matrix.assign(64, 0);
    size_t pos = 0;
    for (int i = 0; i < 64; ++i) {
        int coefficient = 0;
        const bool number = ReadLeadingInt(value, pos, coefficient);
        // The last coefficient needs no comma after it, and the short circuit then leaves pos
        // alone. For the others pos moves to the next comma, and the increment at the end of the
        // loop steps past it.
        const bool separated = i == 63 || (pos = value.find(',', pos)) != std::string::npos;
        if (!number || coefficient < 1 || coefficient > 255 || !separated) {
            // Emptied before throwing, so a caller that catches the exception never sees a partly
            // filled matrix. The index reported counts from 0.
            matrix.clear();
            throw FFmpegException("Syntax error in matrix \"" + value + "\" at coeff " +
                                  std::to_string(i));
        }
        matrix[i] = static_cast<uint16_t>(coefficient);
        ++pos;
    }
}

// "a<sep>b": two integers with one separator character between them.
bool ReadIndexPair(const std::string& value, size_t& pos, int& first, int& second) {
    // Text that ends right after the first number fails here, since there is no separator to skip.
    // Which character separates the two is not checked, so "0:1" and "0.1" read alike. On success
    // pos is left for the caller to go on from.
    if (!ReadLeadingInt(value, pos, first) || pos >= value.size())
        return false;
    ++pos;
    return ReadLeadingInt(value, pos, second);
}

[[noreturn]] void InvalidValue(const std::string& option, const std::string& value) {
    throw FFmpegException("Invalid value \"" + value + "\" for option \"" + option + "\"");
}

// Gives microseconds in both modes: a length of time when duration is true, otherwise a date
// counted from the Unix epoch. The option name serves only the error text.
int64_t ParseTime(const std::string& option, const std::string& value, bool duration) {
    int64_t us = 0;
    if (lavu.av_parse_time(&us, value.c_str(), duration ? 1 : 0) < 0)
        throw FFmpegException(std::string("Invalid ") + (duration ? "duration" : "date") +
                              " specification for " + option + ": " + value);
    return us;
}

} // namespace

void TCustomFFmpeg::SetFileFormat(const std::string& value) {
    if (value.empty())
        return;
    // The old name is stored as image2 plus a flag, so later code sees a format name of "image2"
    // and must look at PgmyuvCompat to tell the two apart.
    if (value == "pgmyuv") {
        Options.PgmyuvCompat = true;
        GetLogger().Log(this, llInfo, "pgmyuv format is deprecated, use image2");
        Options.FileFormat = "image2";
        return;
    }
    Options.FileFormat = value;
}

void TCustomFFmpeg::SetFrameRate(const std::string& value) {
    if (value.empty())
        return;
    // Parsed into a local, so a bad value throws with the earlier rate still in place.
    AVRational rate{0, 0};
    if (lavu.av_parse_video_rate(&rate, value.c_str()) < 0)
        throw FFmpegException("Incorrect frame rate");
    Options.FrameRate = rate;
}

void TCustomFFmpeg::SetFrameSize(const std::string& value) {
    if (value.empty())
        return;
    int width = 0, height = 0;
    if (lavu.av_parse_video_size(&width, &height, value.c_str()) < 0)
        throw FFmpegException("Incorrect frame size");
    Options.FrameWidth = width;
    Options.FrameHeight = height;
    // Cuts belong to the size they were given after, so a new size starts with none. A band given
    // before the size stays in the Crop fields but takes nothing off this size.
    Options.FrameWidthCut = Options.FrameHeightCut = 0;
}

// Takes "16:9", stored as about 1.778, or a plain decimal such as "1.85". A part that isn't a
// number, or a zero height, leaves the ratio at 0 and is rejected by the check at the end.
void TCustomFFmpeg::SetAspect(const std::string& value) {
    double ratio = 0;
    if (const auto colon = value.find(':'); colon != std::string::npos) {
        const int width = StrToIntDef(value.substr(0, colon), 0);
        const int height = StrToIntDef(value.substr(colon + 1), 0);
        if (height > 0)
            ratio = static_cast<double>(width) / height;
    } else {
        ratio = StrToFloatDef(value, 0);
    }
    const float stored = static_cast<float>(ratio);
    // Tested after narrowing, because a tiny double such as 1e-50 is positive but becomes 0 as a
    // float. Writing it as !(stored > 0) also catches NaN, for which every comparison is false.
    if (!(stored > 0) || !std::isfinite(stored))
        throw FFmpegException("Incorrect aspect ratio specification.");
    Options.FrameAspectRatio = stored;
}

void TCustomFFmpeg::SetPixelFormat(const std::string& value) {
    if (value == "list") {
        char line[128];
        // Starts at AV_PIX_FMT_NONE, which is -1, because the library answers a negative format
        // with the column headings. Numbers without a descriptor name no format and are skipped.
        for (int fmt = AV_PIX_FMT_NONE; fmt < AV_PIX_FMT_NB; ++fmt)
            if (fmt == AV_PIX_FMT_NONE || lavu.av_pix_fmt_desc_get(static_cast<AVPixelFormat>(fmt)))
                GetLogger().Log(this, llInfo,
                                Trim(lavu.av_get_pix_fmt_string(line, sizeof line,
                                                                static_cast<AVPixelFormat>(fmt))));
        return;
    }
    const AVPixelFormat fmt = lavu.av_get_pix_fmt(value.c_str());
    if (fmt == AV_PIX_FMT_NONE)
        throw FFmpegException("Unknown pixel format requested: " + value);
    Options.FramePixFmt = fmt;
}

void TCustomFFmpeg::SetSampleFormat(const std::string& value) {
    if (value == "list") {
        char line[128];
        // As with pixel formats, the first pass at -1 yields the heading line.
        for (int fmt = AV_SAMPLE_FMT_NONE; fmt < AV_SAMPLE_FMT_NB; ++fmt)
            GetLogger().Log(this, llInfo,
                            Trim(lavu.av_get_sample_fmt_string(line, sizeof line,
                                                               static_cast<AVSampleFormat>(fmt))));
        return;
    }
    // A name the library doesn't know is stored as AV_SAMPLE_FMT_NONE; unlike SetPixelFormat,
    // nothing is thrown here.
    Options.AudioSampleFmt = lavu.av_get_sample_fmt(value.c_str());
}

// A band given after a size was asked comes off that size, as the picture
// being asked for is the cropped one: it is recorded as a cut of the size and
// must leave some of it. Without an asked size the output is the mapped
// stream's picture less the bands, and they are checked there at set-up.
void TCustomFFmpeg::Crop(int value, int& band, int& cut, int askedSize, const char* name, bool vertical) {
    if (value <= 0)
        return;
    if (askedSize > 0) {
        // Compares with what earlier cuts have left, and >= keeps at least one pixel. With a
        // height of 480, a top band of 60 makes the cut 60; a bottom band of 60 is then tested
        // against 420 and makes it 120, so AskedSize yields 360. Throwing comes before any change,
        // so a refused band leaves cut and band as they were.
        if (value >= askedSize - cut)
            throw FFmpegException(std::string(vertical ? "Vertical" : "Horizontal") +
                                  " crop dimensions are outside the range of the original image.\n"
                                  "Remember to crop first and scale second.");
        cut += value;
    }
    GetLogger().LogFmt(this, llWarning, "%s is deprecated in favor of the crop avfilter", name);
    band = value;
}

void TCustomFFmpeg::SetCropTop(int value) {
    Crop(value, Options.CropTop, Options.FrameHeightCut, Options.FrameHeight, "CropTop", true);
}
void TCustomFFmpeg::SetCropBottom(int value) {
    Crop(value, Options.CropBottom, Options.FrameHeightCut, Options.FrameHeight, "CropBottom", true);
}
void TCustomFFmpeg::SetCropLeft(int value) {
    Crop(value, Options.CropLeft, Options.FrameWidthCut, Options.FrameWidth, "CropLeft", false);
}
void TCustomFFmpeg::SetCropRight(int value) {
    Crop(value, Options.CropRight, Options.FrameWidthCut, Options.FrameWidth, "CropRight", false);
}

// The braces fill TAskedGeometry and TBands by position, so this order must follow their
// declarations. Neighbouring fields are ints, and a swapped pair would still compile.
TAskedGeometry TCustomFFmpeg::AskedGeometry() const {
    return {Options.FrameWidth,
            Options.FrameHeight,
            Options.FrameWidthCut,
            Options.FrameHeightCut,
            {Options.CropTop, Options.CropBottom, Options.CropLeft, Options.CropRight},
            Options.FrameAspectRatio};
}

void TCustomFFmpeg::SetQScale(double value) {
    // The negated test refuses NaN along with zero and negative values.
    if (!(value > 0) || value > 255)
        throw FFmpegException("qscale must be > 0.0 and <= 255");
    Options.VideoQScale = static_cast<float>(value);
}

void TCustomFFmpeg::SetBitRate(const std::string& option, const std::string& value) {
    if (!SetDefaultOption(option, value))
        return;
    // The number is read from the codec context rather than from the text, since a value may carry
    // a suffix: "200k" means 200000 and passes, while a bare "200" draws the warning. A low rate
    // is only warned about, not refused. "ab" looks at the second context and other options at the
    // first.
    const auto& context = OptionContexts.Codec[option == "ab" ? 1 : 0];
    int64_t bitRate = 0;
    if (lavu.av_opt_get_int(context.get(), "b", 0, &bitRate) >= 0 && bitRate < 1000)
        GetLogger().Log(this, llWarning,
                        "WARNING: The bitrate parameter is set too low. It takes bits/s as "
                        "argument, not kbits/s");
}

void TCustomFFmpeg::SetVideoCodec(const std::string& value) {
    SetCodecName(value, Options.VideoCodecName, Options.VideoStreamCopy);
}
void TCustomFFmpeg::SetAudioCodec(const std::string& value) {
    SetCodecName(value, Options.AudioCodecName, Options.AudioStreamCopy);
}
void TCustomFFmpeg::SetSubtitleCodec(const std::string& value) {
    SetCodecName(value, Options.SubtitleCodecName, Options.SubtitleStreamCopy);
}

void TCustomFFmpeg::SetVideoTag(const std::string& value) {
    if (!value.empty())
        Options.VideoCodecTag = FourCC(value, "video");
}
void TCustomFFmpeg::SetAudioTag(const std::string& value) {
    if (!value.empty())
        Options.AudioCodecTag = FourCC(value, "audio");
}
void TCustomFFmpeg::SetSubtitleTag(const std::string& value) {
    if (!value.empty())
        Options.SubtitleCodecTag = FourCC(value, "subtitle");
}

void TCustomFFmpeg::SetIntraMatrix(const std::string& value) {
    ParseMatrix(value, Options.IntraMatrix);
}
void TCustomFFmpeg::SetInterMatrix(const std::string& value) {
    ParseMatrix(value, Options.InterMatrix);
}

void TCustomFFmpeg::SetRcOverride(const std::string& value) {
    Options.VideoRcOverride = value;
}

void TCustomFFmpeg::AddStreamMap(const std::string& value) {
    // Checked before parsing, so at the limit even a malformed map gets this message. The list
    // grows only after the whole value has parsed.
    if (static_cast<int>(Options.StreamMaps.size()) >= TTaskOptions::MaxStreamMaps)
        throw FFmpegException("Too many stream maps (at most " + std::to_string(TTaskOptions::MaxStreamMaps) +
                              ")");
    TStreamMap map;
    size_t pos = 0;
    if (!ReadIndexPair(value, pos, map.FileIndex, map.StreamIndex))
        InvalidValue("map", value);
    // A stream is its own sync reference unless a second pair follows. "0:1" syncs to 0:1, while
    // "0:1:0:2" maps stream 1 of file 0 and syncs it to stream 2 of the same file.
    map.SyncFileIndex = map.FileIndex;
    map.SyncStreamIndex = map.StreamIndex;
    if (pos < value.size()) {
        // Steps over the one character between the pairs; as inside a pair, any character will do.
        ++pos;
        if (!ReadIndexPair(value, pos, map.SyncFileIndex, map.SyncStreamIndex))
            InvalidValue("map", value);
    }
    Options.StreamMaps.push_back(map);
}

void TCustomFFmpeg::AddMetaDataMap(const std::string& value) {
    if (static_cast<int>(Options.MetaDataMaps.size()) >= TTaskOptions::MaxMetaDataMaps)
        throw FFmpegException("Too many metadata maps (at most " + std::to_string(TTaskOptions::MaxMetaDataMaps) +
                              ")");
    TMetaDataMap map;
    size_t pos = 0;
    // The output file comes first in the value and the input file second.
    if (!ReadIndexPair(value, pos, map.OutFile, map.InFile))
        InvalidValue("map_meta_data", value);
    Options.MetaDataMaps.push_back(map);
}

void TCustomFFmpeg::SetTsScale(const std::string& value) {
    size_t pos = 0;
    int stream = 0;
    double scale = 0;
    if (!ReadLeadingInt(value, pos, stream))
        InvalidValue("itsscale", value);
    if (stream < 0 || stream >= TTaskOptions::MaxStreams)
        throw FFmpegException("stream index over MAX_STREAMS(" + std::to_string(TTaskOptions::MaxStreams) + ")");
    // The increment skips the separator after the stream index, so "2:0.5" reads its scale from
    // "0.5".
    if (pos >= value.size() || !ReadLeadingFloat(value, ++pos, scale))
        InvalidValue("itsscale", value);
    if (InputFileCount() >= TTaskOptions::MaxFiles)
        throw FFmpegException("Too many input files (at most " + std::to_string(TTaskOptions::MaxFiles) + ")");
    // The scale goes to the input that will be added next, so this option must come before the
    // file it applies to. With one input already listed, "2:0.5" lands in list 1, which grows to
    // {0, 0, 0.5}; streams that were passed over hold 0.
    const size_t file = Options.InputFiles.size();
    if (Options.InputTsScale.size() <= file)
        Options.InputTsScale.resize(file + 1);
    auto& scales = Options.InputTsScale[file];
    if (scales.size() <= static_cast<size_t>(stream))
        scales.resize(stream + 1, 0);
    scales[stream] = scale;
}

void TCustomFFmpeg::SetRecordingTime(const std::string& value) {
    // ParseTime returns int64_t, which selects the overload below rather than calling this one
    // again.
    SetRecordingTime(ParseTime("t", value, true));
}

void TCustomFFmpeg::SetRecordingTime(int64_t microseconds) {
    // AV_NOPTS_VALUE stands for no time given, and both the option and TotalDuration then keep
    // their values.
    if (microseconds == AV_NOPTS_VALUE)
        return;
    Options.RecordingTime = microseconds;
    TotalDuration = microseconds;
}

void TCustomFFmpeg::SetStartTime(const std::string& value) {
    SetStartTime(ParseTime("ss", value, true));
}

void TCustomFFmpeg::SetStartTime(int64_t microseconds) {
    if (microseconds != AV_NOPTS_VALUE)
        Options.StartTime = microseconds;
}

void TCustomFFmpeg::SetInputTsOffset(const std::string& value) {
    Options.InputTsOffsetOption = ParseTime("itsoffset", value, true);
}

void TCustomFFmpeg::SetTimestamp(const std::string& value) {
    // Stored in whole seconds, rounded to nearest: 1500000 microseconds becomes 2.
    Options.RecTimestamp = std::llround(ParseTime("timestamp", value, false) / 1000000.0);
}

void TCustomFFmpeg::AddMetadata(const std::string& value) {
    // Splits at the first '=', so a value may hold more of them: "title=a=b" gives the key "title"
    // and the value "a=b".
    const auto equals = value.find('=');
    if (equals == std::string::npos)
        throw FFmpegException("Missing =");
    Options.Metadata.emplace_back(value.substr(0, equals), value.substr(equals + 1));
}

void TCustomFFmpeg::SetStreamId(const std::string& option, const std::string& value) {
    const auto colon = value.find(':');
    const std::string index = colon == std::string::npos ? value : value.substr(0, colon);
    const std::string id = colon == std::string::npos ? std::string() : value.substr(colon + 1);
    const auto syntaxError = [&] {
        return FFmpegException("Invalid value \"" + value + "\" for option \"" + option +
                               "\", required syntax is \"index:value\"");
    };
    // A missing colon leaves id empty, so "5", "5:" and ":5" all end here, before any number
    // conversion.
    if (index.empty() || id.empty())
        throw syntaxError();
    const int streamIndex = StrToInt(index);
    const int streamId = StrToInt(id);
    // Only the index is bounded; the id is stored as converted. Repeating an index replaces its
    // earlier id.
    if (streamIndex < 0 || streamIndex >= TTaskOptions::MaxStreams)
        throw syntaxError();
    Options.StreamIdMap[streamIndex] = streamId;
}

void TCustomFFmpeg::SetPass(int value) {
    if (value != 1 && value != 2)
        throw FFmpegException("pass number can be only 1 or 2");
    Options.PassNumber = value;
}

void TCustomFFmpeg::SetVStats() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // The reentrant form writes to the caller's struct instead of a buffer shared between threads.
    localtime_r(&now, &local);
    char stamp[16];
    // Zero padding keeps the stamp at six digits, so 09:05:07 gives "vstats_090507.log". The name
    // holds no date, so the same time on another day produces the same name.
    std::snprintf(stamp, sizeof stamp, "%02d%02d%02d", local.tm_hour, local.tm_min, local.tm_sec);
    Options.VStatsFileName = ProgramFolder() + "vstats_" + stamp + ".log";
}

void TCustomFFmpeg::SetVStatsFile(const std::string& value) {
    Options.VStatsFileName = value;
}

void TCustomFFmpeg::AddBitstreamFilter(const std::string& option, const std::string& value) {
    if (value.empty() || value[0] == '=')
        return;
    // Only the part before '=' is looked up and kept; without an '=' substr takes the whole value.
    const std::string name = value.substr(0, value.find('='));
    if (!lavc.av_bsf_get_by_name(name.c_str()))
        throw FFmpegException("Unknown bitstream filter " + Trim(value));
    // The option's first letter picks the chain: 'v' for video, 'a' for audio, anything else for
    // subtitles. Filters are appended, so a chain keeps the order in which they were given.
    auto& chain = option[0] == 'v'   ? Options.VideoBitstreamFilters
                  : option[0] == 'a' ? Options.AudioBitstreamFilters
                                     : Options.SubtitleBitstreamFilters;
    chain.push_back(name);
}

} // namespace ffe
