/*
 * Opens a media file, or attaches to a context opened elsewhere, and turns it into stream counts,
 * tag fields and a text report. OpenFile and OpenIO meet in openContext, which closes the previous
 * context, opens and probes under one deadline and then refreshes the summary. Steps that fail
 * throw through Fail, and Reported turns that into lastError_ and a fallback result. An attached
 * context is described once into snapshot_, from which the getters then answer; an owned one is
 * read on each call. mutex_ is recursive because these methods call one another while holding it.
 */
#include "inspector/FFDecode.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "support/FFLoad.h"
#include "support/FFLog.h"
#include "support/MyUtils.h"
#include "support/UnicodeProtocol.h"

namespace ffe {

namespace {


// Generic names for the keys of ID3v2 tags.
const std::pair<const char*, const char*> Id3v2Keys[] = {
    {"TALB", "album"},     {"TAL", "album"},      {"TCOM", "composer"},   {"TCON", "genre"},
    {"TCO", "genre"},      {"TCOP", "copyright"}, {"TDRL", "date"},       {"TENC", "encoder"},
    {"TEN", "encoder"},    {"TSOA", "albumsort"}, {"TSOP", "authorsort"}, {"TIT2", "title"},
    {"TT2", "title"},      {"TLAN", "language"},  {"TPE1", "artist"},     {"TP1", "artist"},
    {"TPOS", "disc"},      {"TPUB", "publisher"}, {"TRCK", "track"},      {"TRK", "track"},
    {"TSOT", "titlesort"}, {"TYER", "year"},
};

const char* const TimedOut = "the file could not be read in time";

// The match is exact and case-sensitive. An unknown key is returned as the same pointer, so the
// result lives no longer than the argument.
const char* shownKey(const char* key) {
    for (const auto& [id3, name] : Id3v2Keys)
        if (std::strcmp(key, id3) == 0)
            return name;
    return key;
}

// The text belongs to the dictionary and must be used or copied before that is freed. With flags 0
// the whole key must match, ignoring case.
const char* metadataValue(const AVDictionary* m, const char* key) {
    const AVDictionaryEntry* e = lavu.av_dict_get(m, key, nullptr, 0);
    return e ? e->value : nullptr;
}

std::string metadataText(const AVDictionary* m, const char* key) {
    const char* v = metadataValue(m, key);
    return v ? v : "";
}

// Parsing stops at the first character that is not a digit, so "3/12" gives 3 and "2004-05-01"
// gives 2004. A missing or non-numeric value gives 0.
int leadingInt(const AVDictionary* m, const char* key) {
    const char* v = metadataValue(m, key);
    return v ? std::atoi(v) : 0;
}

// The library parses the text to microseconds since 1970, cut here to seconds. 0 stands for a
// missing or unreadable date, and buildInfoText then leaves out the line.
int64_t creationTime(const AVDictionary* m) {
    const char* v = metadataValue(m, "creation_time");
    int64_t us = 0;
    if (!v || lavu.av_parse_time(&us, v, 0) < 0)
        return 0;
    return us / 1000000;
}

// "%d.%.6d" of microseconds, signed as a whole.
std::string secondsText(int64_t us) {
    // The sign is printed separately because the whole part loses it below one second: -500000
    // would divide to 0, but comes out as "-0.500000".
    const int64_t magnitude = us < 0 ? -us : us;
    return TextFmt("%s%" PRId64 ".%.6d", us < 0 ? "-" : "", magnitude / 1000000,
                      static_cast<int>(magnitude % 1000000));
}

// "Time Stamp": the system's standard time-zone bias, no daylight adjustment.
std::string localTimeStamp(int64_t seconds) {
    tzset();
    // timezone counts seconds west of UTC and is set by tzset. One hour east it is -3600, so the
    // subtraction adds an hour, and gmtime_r then formats the result without a daylight rule.
    std::time_t t = static_cast<std::time_t>(seconds - timezone);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

void addMetadataBlock(std::vector<std::string>& lines, const AVDictionary* m,
                      const std::string& indent) {
    if (!m)
        return;
    const int count = lavu.av_dict_count(m);
    // A block holding nothing but the language is dropped, since the loop below skips that key and
    // the heading would stand alone. streamLine shows a stream's language itself.
    if (count == 0 || (count == 1 && lavu.av_dict_get(m, "language", nullptr, 0)))
        return;
    lines.push_back(indent + "Metadata:");
    const AVDictionaryEntry* e = nullptr;
    // An empty key with the ignore-suffix flag matches each entry, and passing the previous one
    // moves on to the next.
    while ((e = lavu.av_dict_get(m, "", e, AV_DICT_IGNORE_SUFFIX)))
        if (std::strcmp(e->key, "language") != 0)
            lines.push_back(
                TextFmt("%s  %-16s: %s", indent.c_str(), shownKey(e->key), e->value));
}

// ", 25 fps", ", 29.97 fps", ", 90k tbn"; nothing when a part is zero.
std::string rateText(AVRational q, const char* unit) {
    if (q.num == 0 || q.den == 0)
        return {};
    const double d = static_cast<double>(q.num) / q.den;
    // Hundredths decide the form: 30000/1001 gives 2997 and prints 29.97, 25/1 gives 2500 and
    // prints 25, 90000/1 gives 9000000, a multiple of 100000, and prints 90k.
    const long long v = std::llround(d * 100);
    if (v % 100)
        return TextFmt(", %3.2f %s", d, unit);
    if (v % (100 * 1000))
        return TextFmt(", %1.0f %s", d, unit);
    return TextFmt(", %1.0fk %s", d / 1000, unit);
}

std::string codecDescription(const AVCodecParameters* par, AVRational* codecTimeBase) {
    // avcodec_string needs a codec context, so a temporary one is filled from the parameters. On
    // failure the text is empty and *codecTimeBase keeps the caller's value.
    CodecContextPtr ctx(lavc.avcodec_alloc_context3(nullptr));
    char buf[256] = {0};
    if (!ctx || lavc.avcodec_parameters_to_context(ctx.get(), par) < 0)
        return {};
    lavc.avcodec_string(buf, sizeof buf, ctx.get(), 0);
    *codecTimeBase = ctx->time_base;
    return buf;
}

std::string streamLine(const AVFormatContext* ic, int index) {
    const AVStream* st = ic->streams[index];
    const AVCodecParameters* par = st->codecpar;
    std::string text = TextFmt("Stream #%d", index);
    if (ic->iformat && (ic->iformat->flags & AVFMT_SHOW_IDS))
        text += TextFmt("[0x%x]", st->id);
    if (const char* lang = metadataValue(st->metadata, "language"))
        text += TextFmt("(%s)", lang);
    // Both parts of an unset time base can be 0, which makes the gcd 0; dividing by 1 instead
    // avoids a division by zero.
    int gcd = static_cast<int>(lavu.av_gcd(st->time_base.num, st->time_base.den));
    if (gcd == 0)
        gcd = 1;
    text += TextFmt(", %d/%d", st->time_base.num / gcd, st->time_base.den / gcd);
    // Preset for the case where codecDescription fails. Inverted below it becomes 1/0, which
    // rateText answers with nothing.
    AVRational codecTimeBase{0, 1};
    text += ": " + codecDescription(par, &codecTimeBase);

    const AVRational sar = st->sample_aspect_ratio;
    // Shown only where the container's pixel shape differs from the codec's. For 720x576 with
    // 16:15 pixels, 11520:8640 reduces to a display ratio of 4:3.
    if (sar.num && av_cmp_q(sar, par->sample_aspect_ratio) != 0) {
        int dn = 0, dd = 0;
        lavu.av_reduce(&dn, &dd, static_cast<int64_t>(par->width) * sar.num,
                       static_cast<int64_t>(par->height) * sar.den, 1024 * 1024);
        text += TextFmt(", PAR %d:%d DAR %d:%d", sar.num, sar.den, dn, dd);
    }
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        text += rateText(st->avg_frame_rate, "fps");
        text += rateText(st->r_frame_rate, "tbr");
        // Swapped to turn seconds per tick into ticks per second: 1/90000 prints as 90k.
        text += rateText(AVRational{st->time_base.den, st->time_base.num}, "tbn");
        // Decoders no longer carry a time base of their own; a zero one is left out.
        text += rateText(AVRational{codecTimeBase.den, codecTimeBase.num}, "tbc");
    }
    if (st->start_time != AV_NOPTS_VALUE)
        text += ", StartTime: " +
                secondsText(lavu.av_rescale_q(st->start_time, st->time_base, AV_TIME_BASE_Q));
    if (st->duration == AV_NOPTS_VALUE)
        text += ", Duration: N/A";
    else
        text += ", Duration: " +
                TimeText(lavu.av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q));
    return text;
}

// Marks the stream as printed so that the last loop of buildInfoText does not repeat it. printed
// must have an entry for index.
void addStream(std::vector<std::string>& lines, const AVFormatContext* ic, int index,
               std::vector<bool>& printed) {
    lines.push_back(streamLine(ic, index));
    addMetadataBlock(lines, ic->streams[index]->metadata, "  ");
    printed[index] = true;
}

} // namespace

TCustomDecoder::TCustomDecoder() {
    RefreshStreamSummary();
}

TCustomDecoder::~TCustomDecoder() {
    // A derived class closes its own part first; this releases the context.
    TCustomDecoder::CloseFile();
}

void TCustomDecoder::SetLastError(int level, const std::string& text) {
    GetLogger().Log(this, LibToLevel(level), text);
    std::lock_guard lock(mutex_);
    lastError_ = text;
}

// An Unlogged failure reaches only lastError_; the others go through SetLastError, which also
// writes the log.
void TCustomDecoder::Report(const TFailure& failure) {
    if (failure.Level != Unlogged) {
        SetLastError(failure.Level, failure.what());
        return;
    }
    std::lock_guard lock(mutex_);
    lastError_ = failure.what();
}

void TCustomDecoder::CheckLibraries() const {
    TFFLoader::Instance().CheckEngineLoaded();
}

// Returns just the TStreamSummary part, copied under the lock so that the counts belong to the
// same refresh.
TStreamSummary TCustomDecoder::Summary() const {
    std::lock_guard lock(mutex_);
    return *this;
}

// A deadline_ of 0 means no limit, which is also what a zero or negative timeout sets.
void TCustomDecoder::StartDeadline(int64_t timeoutUs) {
    deadline_ = timeoutUs > 0 ? lavu.av_gettime_relative() + timeoutUs : 0;
}

bool TCustomDecoder::DeadlinePassed() const {
    return deadline_ != 0 && lavu.av_gettime_relative() > deadline_;
}

// The library polls this during blocking I/O, and a nonzero answer makes it give up. opaque is the
// decoder that openContext registered.
int TCustomDecoder::interruptCallback(void* opaque) {
    return static_cast<const TCustomDecoder*>(opaque)->DeadlinePassed() ? 1 : 0;
}

// Reported catches TFailure alone; other exceptions pass to the caller. The library gets the
// converted name, while texts keep the caller's spelling.
bool TCustomDecoder::OpenFile(const std::string& fileName, const std::string& formatName) {
    return Reported(false, [&] {
        openContext(nullptr, ToLibraryName(fileName), fileName, formatName);
        return true;
    });
}

bool TCustomDecoder::OpenIO(AVIOContext* io, const std::string& displayName,
                            const std::string& formatName) {
    return Reported(false, [&] {
        openContext(io, displayName, displayName, formatName);
        return true;
    });
}

void TCustomDecoder::openContext(AVIOContext* io, const std::string& url,
                                 const std::string& shownName, const std::string& formatName) {
    CheckLibraries();
    std::lock_guard lock(mutex_);
    // Closing comes first, so a failed open, even one with an unknown format name, leaves the
    // inspector closed and not on the previous file.
    CloseFile();
    const AVInputFormat* fmt = nullptr;
    if (!formatName.empty()) {
        fmt = lavf.av_find_input_format(formatName.c_str());
        if (!fmt)
            Fail(Unlogged, TextFmt("Unknown input format: %s", formatName.c_str()));
    }
    AVFormatContext* ic = lavf.avformat_alloc_context();
    if (!ic)
        Fail(AV_LOG_ERROR, ErrorText(shownName, AVERROR(ENOMEM)));
    ic->flags |= AVFMT_FLAG_NONBLOCK;
    // The custom-I/O flag keeps the library from closing io, which stays the caller's.
    if (io) {
        ic->pb = io;
        ic->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    // Must be set before the open call, which can already block on reading.
    ic->interrupt_callback = {interruptCallback, this};
    ic->probesize = ProbeSize;
    ic->max_analyze_duration = AnalyzeDurationUs;
    StartDeadline(OpenTimeoutUs);
    // On failure the library frees the context and clears the pointer.
    const int r = lavf.avformat_open_input(&ic, url.c_str(), fmt, nullptr);
    // The return code alone does not tell a timeout from another error, so the deadline is checked
    // again to choose the text.
    if (r < 0)
        Fail(AV_LOG_ERROR,
             DeadlinePassed() ? shownName + ": " + TimedOut : ErrorText(shownName, r));
    // Ownership starts only now: after a failed open the library has already freed the context,
    // and holding it earlier would free it twice.
    owned_.reset(ic);
    context_ = ic;
    shownName_ = shownName;
    int probed;
    {
        // The inner block ends the lock as soon as probing returns, before the summary and any
        // error handling.
        CodecLocker codecLock;
        probed = lavf.avformat_find_stream_info(ic, nullptr);
    }
    // The callback stays registered for the context's lifetime, so an old deadline left here would
    // abort later reads.
    deadline_ = 0;
    if (probed < 0) {
        CloseFile();
        Fail(Unlogged, TextFmt("%s: could not find codec parameters", shownName.c_str()));
    }
    // Runs after probing because that can still add streams and fill in picture sizes.
    RefreshStreamSummary();
    formatName_ = formatName;
}

void TCustomDecoder::AttachContext(AVFormatContext* context) {
    std::lock_guard lock(mutex_);
    // Attaching the same context again keeps the old snapshot; detach with nullptr first to have
    // it described anew.
    if (context == context_)
        return;
    CheckLibraries();
    CloseFile();
    // owned_ stays empty here, so CloseFile later drops the pointer without freeing the context.
    context_ = context;
    // Must precede the snapshot, since buildInfoText prints the FileSize member that this sets.
    RefreshStreamSummary();
    if (context_) {
        auto snapshot = std::make_unique<Snapshot>();
        snapshot->fileName = contextFileName();
        snapshot->infoText = buildInfoText();
        snapshot->info = readStreamInfo();
        snapshot_ = std::move(snapshot);
    }
}

// Frees the context only when owned_ holds it, and may be called with nothing open. The final
// refresh finds context_ null and puts the summary back to -1.
void TCustomDecoder::CloseFile() {
    std::lock_guard lock(mutex_);
    formatName_.clear();
    shownName_.clear();
    snapshot_.reset();
    context_ = nullptr;
    owned_.reset();
    RefreshStreamSummary();
}

TStreamSummary TCustomDecoder::computeSummary() const {
    TStreamSummary s;
    if (!context_)
        return s;
    const AVFormatContext* ic = context_;
    const int64_t containerSize = ic->pb ? lavf.avio_size(ic->pb) : -1;
    s.FileSize = containerSize;
    // Without an I/O context, or when it cannot tell its size, the file on disk is asked. The
    // regular-file test keeps URLs and devices out, and ec keeps it from throwing.
    if (containerSize <= 0) {
        const std::string name = contextFileName();
        std::error_code ec;
        if (!name.empty() && std::filesystem::is_regular_file(name, ec))
            s.FileSize = FileSizeW(name);
    }
    s.StreamCount = static_cast<int>(ic->nb_streams);
    s.ProgramCount = static_cast<int>(ic->nb_programs);
    // Counts start at 0 because -1 means closed, while a First index stays -1 if there is no such
    // stream. Streams video, audio, audio give counts of 1 and 2 with FirstAudioStream 1.
    s.AudioStreamCount = s.VideoStreamCount = s.SubtitleStreamCount = 0;
    for (int i = 0; i < s.StreamCount; ++i) {
        const AVCodecParameters* par = ic->streams[i]->codecpar;
        switch (par->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            if (s.VideoStreamCount++ == 0) {
                s.FirstVideoStream = i;
                s.FirstVideoWidth = par->width;
                s.FirstVideoHeight = par->height;
            }
            break;
        case AVMEDIA_TYPE_AUDIO:
            if (s.AudioStreamCount++ == 0)
                s.FirstAudioStream = i;
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            if (s.SubtitleStreamCount++ == 0)
                s.FirstSubtitleStream = i;
            break;
        default:
            break;
        }
    }
    return s;
}

void TCustomDecoder::RefreshStreamSummary() {
    std::lock_guard lock(mutex_);
    // Assigns the base part only, replacing the summary fields and leaving the decoder's own
    // members alone.
    static_cast<TStreamSummary&>(*this) = computeSummary();
}

// A name given at opening wins over the context's URL. An attached context has none, so its URL is
// used; context_ must not be null then.
std::string TCustomDecoder::contextFileName() const {
    if (!shownName_.empty())
        return shownName_;
    return context_->url ? FromLibraryName(context_->url) : std::string();
}

TFileStreamInfo TCustomDecoder::readStreamInfo() const {
    const AVFormatContext* ic = context_;
    TFileStreamInfo info;
    info.StartTime = ic->start_time == AV_NOPTS_VALUE ? -1 : ic->start_time;
    info.Duration = ic->duration == AV_NOPTS_VALUE ? -1 : ic->duration;
    info.BitRate = static_cast<int>(ic->bit_rate);
    // The container fields of old are the metadata's now.
    info.Timestamp = creationTime(ic->metadata);
    // A full date such as "2004-05-01" yields its year. Only when that gives 0 is the "year" tag
    // tried.
    info.Year = leadingInt(ic->metadata, "date");
    if (info.Year == 0)
        info.Year = leadingInt(ic->metadata, "year");
    info.Track = leadingInt(ic->metadata, "track");
    info.Title = metadataText(ic->metadata, "title");
    info.Author = metadataText(ic->metadata, "author");
    info.Copyright = metadataText(ic->metadata, "copyright");
    info.Comment = metadataText(ic->metadata, "comment");
    info.Album = metadataText(ic->metadata, "album");
    info.Genre = metadataText(ic->metadata, "genre");
    return info;
}

void TCustomDecoder::RequireLoaded() {
    if (!context_)
        Fail(AV_LOG_WARNING, "file not loaded.");
}

void TCustomDecoder::GetFileStreamInfo(TFileStreamInfo& info) {
    std::lock_guard lock(mutex_);
    // The lock is held for the whole read, so no other thread can close the file halfway through.
    // On failure info is overwritten with the defaults, not left as it was.
    info = Reported(TFileStreamInfo{}, [&] {
        RequireLoaded();
        return snapshot_ ? snapshot_->info : readStreamInfo();
    });
}

std::string TCustomDecoder::GetFileName() {
    std::lock_guard lock(mutex_);
    return Reported(std::string(), [&] {
        RequireLoaded();
        return snapshot_ ? snapshot_->fileName : contextFileName();
    });
}

std::string TCustomDecoder::GetFileInfoText() {
    std::lock_guard lock(mutex_);
    return Reported(std::string(), [&] {
        RequireLoaded();
        return snapshot_ ? snapshot_->infoText : buildInfoText();
    });
}

// Needs a non-null context_ and a current summary. It leaves snapshot_ unread, which lets
// AttachContext use it to fill the snapshot.
std::string TCustomDecoder::buildInfoText() const {
    const AVFormatContext* ic = context_;
    std::vector<std::string> lines;
    lines.push_back("File Name: " + contextFileName());
    lines.push_back(TextFmt("Format Name: %s", ic->iformat ? ic->iformat->name : ""));
    lines.push_back(TextFmt("Format Long Name: %s", ic->iformat && ic->iformat->long_name
                                                           ? ic->iformat->long_name
                                                           : ""));
    lines.push_back("File Size: " + SizeText(FileSize));
    const TFileStreamInfo info = readStreamInfo();
    lines.push_back(info.Duration < 0 ? "Duration: N/A" : "Duration: " + TimeText(info.Duration));
    if (info.StartTime >= 0)
        lines.push_back("StartTime: " + secondsText(info.StartTime));
    // Whole kilobits, rounded down: 128999 prints as 128 kb/s.
    lines.push_back(info.BitRate < 1 ? "Bit Rate: N/A"
                                     : TextFmt("Bit Rate: %d kb/s", info.BitRate / 1000));
    if (info.Timestamp > 0)
        lines.push_back("Time Stamp: " + localTimeStamp(info.Timestamp));
    addMetadataBlock(lines, ic->metadata, "");

    std::vector<bool> printed(ic->nb_streams, false);
    for (unsigned p = 0; p < ic->nb_programs; ++p) {
        const AVProgram* program = ic->programs[p];
        const char* provider = metadataValue(program->metadata, "provider_name");
        const char* name = metadataValue(program->metadata, "name");
        lines.push_back(TextFmt("Program %d %s@%s", program->id, provider ? provider : "N/A",
                                   name ? name : "N/A"));
        addMetadataBlock(lines, program->metadata, "  ");
        // A stream shared by two programs is listed under both, as printed is not tested here.
        // Indexes beyond the stream array are skipped.
        for (unsigned k = 0; k < program->nb_stream_indexes; ++k) {
            const unsigned index = program->stream_index[k];
            if (index < ic->nb_streams)
                addStream(lines, ic, static_cast<int>(index), printed);
        }
    }
    // Picks up streams that belong to no program, which is the whole list for a file without
    // programs.
    for (unsigned i = 0; i < ic->nb_streams; ++i)
        if (!printed[i])
            addStream(lines, ic, static_cast<int>(i), printed);

    std::string text;
    for (const auto& line : lines)
        text += line + "\r\n";
    return text;
}

} // namespace ffe
