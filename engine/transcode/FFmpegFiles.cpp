// Input and output files of a task: opening and probing inputs, creating
// outputs and their streams from the option state.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <system_error>
#include <utility>
#include <vector>

#include "support/FFLog.h"
#include "support/MyUtils.h"
#include "support/UnicodeProtocol.h"
#include "transcode/FFmpeg.h"

namespace ffe {

// Closes the output and removes its file if nothing was written to it. The order matters: the name
// is read while the context still exists, because the url is freed with it, and the size is taken
// after the context is gone.
TOutputFile::~TOutputFile() {
    if (!Context)
        return;
    const AVFormatContext* oc = Context.get();
    // Only a file opened here under its final name qualifies: not one written through a working
    // file, not a muxer that does without a file, and not I/O handed in by the caller.
    const bool ownFile = !Working && oc->pb && oc->oformat && !(oc->oformat->flags & AVFMT_NOFILE) &&
                         !(oc->flags & AVFMT_FLAG_CUSTOM_IO);
    const std::string name = ownFile ? FromLibraryName(oc->url ? oc->url : "") : std::string();
    Context.reset();
    if (!name.empty() && FileSizeW(name) == 0)
        DeleteRegularFile(name);
}

// The caller owns the copy, so a library call that removes the entries it recognises can work on
// it while the option state keeps its own. A null source gives an empty pointer, which the library
// takes as an empty dictionary.
DictionaryPtr CopyDictionary(const AVDictionary* source) {
    AVDictionary* copy = nullptr;
    if (source)
        lavu.av_dict_copy(&copy, source, 0);
    return DictionaryPtr(copy);
}

namespace {

// av_dict_set may allocate the dictionary or replace the pointer, so the owner lets go of it for
// the call and takes back whatever comes out. An existing value under the same key is overwritten.
void DictSet(DictionaryPtr& dict, const char* key, const std::string& value) {
    AVDictionary* raw = dict.release();
    lavu.av_dict_set(&raw, key, value.c_str(), 0);
    dict.reset(raw);
}

// Text beyond 2047 characters is cut off. A format with a single %s leaves b unused.
std::string Format(const char* fmt, const std::string& a, const std::string& b = {}) {
    char text[2048];
    std::snprintf(text, sizeof text, fmt, a.c_str(), b.c_str());
    return text;
}

// The search runs on the class alone, without an object: with the fake-object flag, av_opt_find
// expects a pointer to a class pointer, hence &cls.
bool HasPrivateOption(const AVClass* cls, const char* name) {
    return cls && lavu.av_opt_find(&cls, name, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ);
}

} // namespace

// Turns the shape of the whole picture into the shape of one pixel. 16:9 on 720x576 gives 1.7778 *
// 576 / 720 = 1.4222, which is 64/45. Without a size the picture counts as 4:3, so 16:9 gives 4/3.
// Numerator and denominator stay within 255.
AVRational SampleAspect(float displayAspect, int width, int height) {
    const double sar = width && height ? static_cast<double>(displayAspect) * height / width
                                       : displayAspect * 3.0 / 4.0;
    return lavu.av_d2q(sar, 255);
}

namespace {

// The rates an encoder lists and accepts. MPEG-1 lists five rates beyond its
// standard's eight, which it refuses unless told to be unofficial.
std::vector<AVRational> AcceptedRates(const AVCodec* codec, int strict) {
    std::vector<AVRational> rates;
    for (const AVRational* r = codec->supported_framerates; r->num != 0; ++r)
        rates.push_back(*r);
    constexpr std::size_t Mpeg1Standard = 8;
    if (codec->id == AV_CODEC_ID_MPEG1VIDEO && strict > FF_COMPLIANCE_UNOFFICIAL &&
        rates.size() > Mpeg1Standard)
        rates.resize(Mpeg1Standard);
    // av_find_nearest_q_idx walks the list up to a zero entry, so the terminator that the copy
    // loop left out goes back on, after any shortening.
    rates.push_back(AVRational{0, 0});
    return rates;
}

// The rate an encoder opens on: the nearest one it accepts, unless the rate
// is forced. MPEG-4 counts its time base in 16 bits, so a rate such as
// 786435/65536 becomes the nearest one it can write (12/1).
AVRational EncoderRate(const AVCodec* codec, AVRational rate, bool forced, int strict) {
    // An encoder without a rate list takes the rate as it is, and so does a forced rate.
    if (codec && codec->supported_framerates && !forced) {
        const std::vector<AVRational> rates = AcceptedRates(codec, strict);
        rate = rates[lavu.av_find_nearest_q_idx(rate, rates.data())];
    }
    if (codec && codec->id == AV_CODEC_ID_MPEG4)
        lavu.av_reduce(&rate.num, &rate.den, rate.num, rate.den, 65535);
    return rate;
}

} // namespace

// Describes the picture as the decoder will deliver it. The stream's sample aspect goes before the
// decoder's; with neither, pixels count as square. 720x576 at 64/45 gives an aspect of 1.7778.
TSourceVideo SourceVideo(AVFormatContext* input, AVStream* st, const AVCodecContext* dec) {
    TSourceVideo source{dec->width, dec->height, 0, lavf.av_guess_frame_rate(input, st, nullptr)};
    const AVRational sar = st->sample_aspect_ratio.num ? st->sample_aspect_ratio : dec->sample_aspect_ratio;
    double ratio = sar.num && sar.den ? av_q2d(sar) : 0;
    if (source.Width * source.Height != 0)
        ratio = ratio != 0 ? source.Width * ratio / source.Height
                           : static_cast<double>(source.Width) / source.Height;
    else if (ratio == 0)
        ratio = 4.0 / 3.0;
    source.Aspect = static_cast<float>(ratio);
    // The decoder opens with no more than the reduction it can do.
    const int lowres = dec->codec ? std::min(dec->lowres, static_cast<int>(dec->codec->max_lowres)) : 0;
    // Each step of lowres halves both sides: 1920x1080 at 1 becomes 960x540. The aspect was worked
    // out from the full size before this, so the bits lost in the shift do not distort it.
    if (lowres > 0) {
        source.Width >>= lowres;
        source.Height >>= lowres;
    }
    return source;
}

namespace {

// The time base is the inverse of the rate, so 25/1 counts in 1/25 and one tick is one frame. The
// compliance level is read from the context, so the options have to be copied into it before this
// call.
void SetEncoderRate(AVCodecContext* enc, const AVCodec* codec, AVRational rate, bool forced) {
    enc->framerate = EncoderRate(codec, rate, forced, enc->strict_std_compliance);
    enc->time_base = AVRational{enc->framerate.den, enc->framerate.num};
}

// The wanted entry when the encoder lists it (or lists nothing), else its first.
template <typename T> T FirstUnlessListed(const T* list, T wanted, T end) {
    if (!list)
        return wanted;
    for (const T* p = list; *p != end; ++p)
        if (*p == wanted)
            return wanted;
    // The encoder's first entry stands in for a value it does not list. If the list holds nothing
    // but its terminator, that terminator is returned.
    return list[0];
}

AVPixelFormat ChoosePixelFormat(const AVCodec* codec, AVPixelFormat wanted, int strict) {
    if (!codec)
        return wanted;
    // Below normal compliance MJPEG keeps these two formats without its list being asked.
    if (codec->id == AV_CODEC_ID_MJPEG && strict < FF_COMPLIANCE_NORMAL &&
        (wanted == AV_PIX_FMT_YUV420P || wanted == AV_PIX_FMT_YUV422P))
        return wanted;
    return FirstUnlessListed(codec->pix_fmts, wanted, AV_PIX_FMT_NONE);
}

AVSampleFormat ChooseSampleFormat(const AVCodec* codec, AVSampleFormat wanted) {
    return codec ? FirstUnlessListed(codec->sample_fmts, wanted, AV_SAMPLE_FMT_NONE) : wanted;
}

int ChooseSampleRate(const AVCodec* codec, int wanted) {
    if (!codec || !codec->supported_samplerates)
        return wanted;
    int best = codec->supported_samplerates[0];
    // The comparison is strict, so of two equally near rates the one listed first wins: 46050 lies
    // 1950 from both 44100 and 48000.
    for (const int* p = codec->supported_samplerates; *p; ++p)
        if (std::abs(*p - wanted) < std::abs(best - wanted))
            best = *p;
    return best;
}

// The encoder's rate, not the requested one, gives the time base: the
// samples are counted in it.
void SetEncoderSampleRate(const void* owner, AVCodecContext* enc, const AVCodec* codec, int wanted) {
    enc->sample_rate = ChooseSampleRate(codec, wanted);
    if (enc->sample_rate != wanted)
        GetLogger().LogFmt(owner, llWarning, "Requested sampling rate unsupported using closest supported (%d)",
                           enc->sample_rate);
    enc->time_base = AVRational{1, enc->sample_rate};
}

// The input's layout when it has the wanted channel count, else the default
// one; an encoder that lists its layouts gets the closest one it supports.
void ChooseChannelLayout(const AVCodec* codec, uint64_t inputMask, int channels,
                         AVChannelLayout& layout) {
    // A mask has one bit per speaker, so its bit count is its channel count. The 5.1 mask 0x3F has
    // six bits: it is used when six channels are wanted, while a wish for two falls back to
    // default stereo. A zero mask means the input's layout is not known.
    if (inputMask && __builtin_popcountll(inputMask) == channels)
        lavu.av_channel_layout_from_mask(&layout, inputMask);
    else
        lavu.av_channel_layout_default(&layout, channels);
    if (!codec || !codec->ch_layouts)
        return;
    const AVChannelLayout* best = nullptr;
    for (const AVChannelLayout* p = codec->ch_layouts; p->nb_channels; ++p) {
        // The compare function returns 0 for equal layouts, so the layout chosen above stays when
        // the encoder lists it.
        if (!lavu.av_channel_layout_compare(p, &layout))
            return;
        // Closeness is measured in channel count alone, and the first listed layout wins a tie.
        if (!best || std::abs(p->nb_channels - channels) < std::abs(best->nb_channels - channels))
            best = p;
    }
    if (best) {
        lavu.av_channel_layout_uninit(&layout);
        lavu.av_channel_layout_copy(&layout, best);
    }
}

// An empty matrix leaves the target as it was, so the encoder goes on with its own default.
void SetMatrix(uint16_t*& target, const std::vector<uint16_t>& matrix) {
    if (matrix.empty())
        return;
    // The context frees its matrices itself: each gets its own copy.
    target = static_cast<uint16_t*>(lavu.av_malloc(matrix.size() * sizeof(uint16_t)));
    if (!target)
        throw FFmpegException("Cannot allocate matrix");
    std::copy(matrix.begin(), matrix.end(), target);
}

// "start,end,q" entries separated by "/": a fixed quantiser q > 0, else the
// quality factor -q/100.
void ParseRcOverride(AVCodecContext* enc, const std::string& text) {
    if (text.empty())
        return;
    std::vector<RcOverride> entries;
    size_t pos = 0;
    // The bound includes text.size(), so a trailing "/" yields one more, empty item, which fails
    // to parse. "0,100,5/101,200,-80" gives two entries: frames 0 to 100 at qscale 5, then frames
    // 101 to 200 with qscale 0 and a quality factor of 0.8.
    while (pos <= text.size()) {
        const size_t end = std::min(text.find('/', pos), text.size());
        const std::string item = text.substr(pos, end - pos);
        int start = 0, last = 0, q = 0, used = 0;
        // %n stores how many characters were read without counting as a field. Comparing it with
        // the length rejects an item with something behind its numbers, such as "1,2,3x".
        if (std::sscanf(item.c_str(), "%d,%d,%d%n", &start, &last, &q, &used) != 3 ||
            used != static_cast<int>(item.size()))
            throw FFmpegException("error parsing rc_override");
        RcOverride entry{};
        entry.start_frame = start;
        entry.end_frame = last;
        entry.qscale = q > 0 ? q : 0;
        entry.quality_factor = q > 0 ? 1.0f : -q / 100.0f;
        entries.push_back(entry);
        pos = end + 1;
    }
    // The array comes from av_malloc because the codec context frees it along with itself. The
    // entries are gathered in a vector first, so a parse error throws before anything is attached
    // to the context.
    enc->rc_override = static_cast<RcOverride*>(lavu.av_malloc(entries.size() * sizeof(RcOverride)));
    if (!enc->rc_override)
        throw FFmpegException("Cannot allocate rc_override");
    std::copy(entries.begin(), entries.end(), enc->rc_override);
    enc->rc_override_count = static_cast<int>(entries.size());
}

// Probing and reading a slow or stalled input give up once the task is asked
// to stop.
int InterruptOnStop(void* task) { return static_cast<const TCustomFFmpeg*>(task)->StopRequested() ? 1 : 0; }

// The language is cleared once used, so it marks one stream and does not carry over to the next of
// its kind.
void SetLanguage(AVStream* st, std::string& language) {
    if (language.empty())
        return;
    lavu.av_dict_set(&st->metadata, "language", language.c_str(), 0);
    language.clear();
}

} // namespace

// Returns 0 where no scale was set, including for files or streams outside the table, so callers
// need no range check of their own.
double TCustomFFmpeg::TsScale(int file, int stream) const {
    if (file < 0 || stream < 0 || file >= static_cast<int>(Options.InputTsScale.size()))
        return 0;
    const auto& scales = Options.InputTsScale[file];
    return stream < static_cast<int>(scales.size()) ? scales[stream] : 0;
}

// Finds the record by the identity of its context. The reference points into the option state's
// list and must not be kept across adding or removing an output.
TOutputFile& TCustomFFmpeg::OutputRecord(const AVFormatContext* output) {
    for (auto& record : Options.OutputFileRecords)
        if (record.Context.get() == output)
            return record;
    throw FFmpegException("Output file is not part of this task");
}

// The video option context speaks for the other kinds too: decoders and encoders of audio and
// subtitles are chosen with the same level.
int TCustomFFmpeg::Strictness() const {
    const auto& video = OptionContexts.Codec[0];
    return video ? video->strict_std_compliance : FF_COMPLIANCE_NORMAL;
}

// Looks a codec up by name and throws if it is unknown, of another kind, or experimental without
// leave. The results are cleared first, so an empty name returns AV_CODEC_ID_NONE and a null
// codec, which leaves the choice to the caller or to probing.
void TCustomFFmpeg::ChooseCodec(const std::string& name, AVMediaType type, AVCodecID& id, int strict,
                                bool encoder, const AVCodec** chosen) {
    id = AV_CODEC_ID_NONE;
    if (chosen)
        *chosen = nullptr;
    if (name.empty())
        return;
    const std::string word = encoder ? "encoder" : "decoder";
    const AVCodec* codec = encoder ? lavc.avcodec_find_encoder_by_name(name.c_str())
                                   : lavc.avcodec_find_decoder_by_name(name.c_str());
    if (!codec)
        throw FFmpegException(Format("Unknown %s '%s'", word, name));
    if (codec->type != type)
        throw FFmpegException(Format("Invalid %s type '%s'", word, name));
    // Compliance levels fall as they get more lenient, with experimental at the bottom, so any
    // higher value refuses the codec.
    if ((codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL) && strict > FF_COMPLIANCE_EXPERIMENTAL) {
        std::string text = Format("%s '%s' is experimental and might produce bad results.\n"
                                  "Add '-strict experimental' if you want to use it.",
                                  word, codec->name);
        // The library's default codec for the same id may be this very one or another experimental
        // one, so it is suggested only when it lacks that flag.
        const AVCodec* other =
            encoder ? lavc.avcodec_find_encoder(codec->id) : lavc.avcodec_find_decoder(codec->id);
        if (other && !(other->capabilities & AV_CODEC_CAP_EXPERIMENTAL))
            text += "\n" + Format("Or use the non experimental %s '%s'.", word, other->name);
        throw FFmpegException(text);
    }
    id = codec->id;
    if (chosen)
        *chosen = codec;
}

// A null result is no error: avformat_open_input then detects the format from the content.
const AVInputFormat* TCustomFFmpeg::InputFormat(const std::string& wanted) {
    if (wanted.empty())
        return nullptr;
    const AVInputFormat* format = lavf.av_find_input_format(wanted.c_str());
    if (!format)
        throw FFmpegException("Unknown input format: \"" + wanted + "\"");
    return format;
}

// A format asked for by name is final. Without one the file name decides, and since there is no
// content to probe, a name that matches no muxer is an error.
const AVOutputFormat* TCustomFFmpeg::OutputFormat(const std::string& wanted,
                                                  const std::string& fileName) {
    if (!wanted.empty()) {
        const AVOutputFormat* format = lavf.av_guess_format(wanted.c_str(), nullptr, nullptr);
        if (!format)
            throw FFmpegException(
                Format("Requested output format '%s' is not a suitable output format", wanted));
        return format;
    }
    const AVOutputFormat* format =
        lavf.av_guess_format(nullptr, ToLibraryName(fileName).c_str(), nullptr);
    if (!format)
        throw FFmpegException(Format("Unable to find a suitable output format for '%s'", fileName));
    return format;
}

// Opens and probes an input, seeks to its start time and prepares a decoder per stream. The input
// lists are filled at the end, so an exception from any of these steps leaves no half-registered
// input behind.
void TCustomFFmpeg::AddInputFile(const std::string& fileName) {
    if (InputFileCount() >= TTaskOptions::MaxFiles)
        throw FFmpegException("Too many input files (at most " +
                              std::to_string(TTaskOptions::MaxFiles) + ")");
    const AVInputFormat* format = InputFormat(Options.FileFormat);
    Options.FileFormat.clear();
    // Whatever happens, the per-input options do not reach the next input.
    struct TConsumeInputOptions {
        TCustomFFmpeg& task;
        ~TConsumeInputOptions() {
            task.Options.VideoCodecName.clear();
            task.Options.AudioCodecName.clear();
            task.Options.SubtitleCodecName.clear();
            task.Options.VideoChannel = 0;
        }
    } consume{*this};

    // Taken out of the options at once, so that a prepared I/O context serves one file even if
    // this one fails to open.
    AVIOContext* io = std::exchange(Options.NextIO, nullptr);
    InputFormatPtr context(lavf.avformat_alloc_context());
    if (!context)
        throw FFmpegException("avformat_alloc_context failed");
    if (io) {
        context->pb = io;
        // With this flag libavformat leaves closing pb to whoever created it.
        context->flags |= AVFMT_FLAG_CUSTOM_IO;
    }

    // The raw and device demuxers read the picture and sound parameters.
    DictionaryPtr options = CopyDictionary(Options.FormatPrivOpts.get());
    // These settings go on top of the private format options: where both hold the same key, the
    // value set here wins. A setting that was not given adds no key, which leaves the demuxer its
    // default.
    if (const TPictureSize size = AskedSize(AskedGeometry()); size.Width > 0 && size.Height > 0)
        DictSet(options, "video_size", std::to_string(size.Width) + "x" + std::to_string(size.Height));
    if (Options.FramePixFmt != AV_PIX_FMT_NONE)
        DictSet(options, "pixel_format", lavu.av_get_pix_fmt_name(Options.FramePixFmt));
    if (Options.FrameRate.num > 0 && Options.FrameRate.den > 0)
        DictSet(options, "framerate", std::to_string(Options.FrameRate.num) + "/" + std::to_string(Options.FrameRate.den));
    if (Options.AudioSampleRate > 0)
        DictSet(options, "sample_rate", std::to_string(Options.AudioSampleRate));
    if (Options.AudioChannels > 0)
        DictSet(options, "channels", std::to_string(Options.AudioChannels));
    if (!Options.VideoStandard.empty())
        DictSet(options, "standard", Options.VideoStandard);
    if (Options.VideoChannel)
        DictSet(options, "channel", std::to_string(Options.VideoChannel));
    if (Options.LoopInput)
        DictSet(options, "loop", "1");
    CopyOptions(OptionContexts.Format.get(), context.get(), AV_OPT_FLAG_DECODING_PARAM);

    // The order is video, audio, subtitle; TakeInputStream reads the array by the same positions.
    // An entry stays null when no decoder was named, and the id of AV_CODEC_ID_NONE then leaves
    // the choice to the library.
    const AVCodec* forced[3] = {};
    ChooseCodec(Options.VideoCodecName, AVMEDIA_TYPE_VIDEO, context->video_codec_id, Strictness(), false, &forced[0]);
    ChooseCodec(Options.AudioCodecName, AVMEDIA_TYPE_AUDIO, context->audio_codec_id, Strictness(), false, &forced[1]);
    ChooseCodec(Options.SubtitleCodecName, AVMEDIA_TYPE_SUBTITLE, context->subtitle_codec_id, Strictness(), false, &forced[2]);
    context->video_codec = forced[0];
    context->audio_codec = forced[1];
    context->subtitle_codec = forced[2];
    context->flags |= AVFMT_FLAG_NONBLOCK;
    // Set before the open, so that opening can be interrupted as well as probing and reading. The
    // context keeps the plain pointer, so the task has to outlive its inputs.
    context->interrupt_callback = {InterruptOnStop, this};
    // Comes after ChooseCodec, which would otherwise reset the id.
    if (Options.PgmyuvCompat)
        context->video_codec_id = AV_CODEC_ID_PGMYUV;

    AVFormatContext* raw = context.release(); // freed by the open on failure
    AVDictionary* rawOptions = options.release();
    int ret = lavf.avformat_open_input(&raw, ToLibraryName(fileName).c_str(), format, &rawOptions);
    // The open returns the entries it did not use in rawOptions. They get an owner again before
    // the error check, so that the throw does not leak them.
    options.reset(rawOptions);
    if (ret < 0)
        throw FFmpegException(ErrorText(fileName, ret));
    InputFormatPtr input(raw);
    // A "loop" entry that is still there was not taken by the demuxer.
    if (Options.LoopInput && lavu.av_dict_get(options.get(), "loop", nullptr, 0))
        GetLogger().Log(this, llWarning, "loop_input is not supported by this input format");

    // Done before the probing below, so that the streams of other programs are already marked as
    // discarded by then.
    if (Options.ProgramId != 0)
        SelectProgram(input.get());
    {
        // avformat_find_stream_info may open decoders itself, so the codec lock is held around it,
        // and no longer than that.
        CodecLocker lock;
        ret = lavf.avformat_find_stream_info(input.get(), nullptr);
    }
    // With a negative Verbose a failed probe is passed over, and the input is used with what is
    // known about it.
    if (ret < 0 && Options.Verbose >= 0) {
        const std::string text = fileName + ": could not find codec parameters";
        GetLogger().Log(this, llVerbose, text);
        throw FFmpegException(text);
    }

    // StartTime counts from the beginning of the content, while a container may start its clock
    // elsewhere. Ten seconds into an input that starts at 1.4 s is a timestamp of 11.4 s.
    int64_t timestamp = Options.StartTime;
    if (input->start_time != AV_NOPTS_VALUE)
        timestamp += input->start_time;
    const bool clipped = Options.StartTime != 0;
    if (clipped) {
        // Seeks to a point at or before the timestamp, so the first packets may lie ahead of the
        // start. A failed seek is logged at most, and the input is read from where it stands.
        ret = lavf.av_seek_frame(input.get(), -1, timestamp, AVSEEK_FLAG_BACKWARD);
        if (ret < 0 && Options.Verbose > 0)
            GetLogger().LogFmt(this, llVerbose, "%s: could not seek to position %0.3f",
                               fileName.c_str(), timestamp / 1000000.0);
        Options.StartTime = 0;
    }

    // Collected before the input joins Options.InputFiles, because TakeInputStream uses the
    // present file count as the index of this file.
    std::vector<TInputCodec> codecs;
    for (unsigned i = 0; i < input->nb_streams; ++i)
        codecs.push_back(TakeInputStream(input.get(), static_cast<int>(i), forced));

    // Keeps the longest input's duration; joining replaces it later with the sum.
    if (input->duration != AV_NOPTS_VALUE && input->duration > TotalDuration)
        TotalDuration = input->duration;
    const int index = InputFileCount();
    if (Options.Verbose >= 0)
        lavf.av_dump_format(input.get(), index, fileName.c_str(), 0);
    // The offset moves the start to zero unless timestamps are copied. With a timestamp of 11.4 s
    // and no offset option it is -11.4 s, which puts the clip start at 0; with CopyTs it is 0 and
    // the clip start stays at 11.4 s.
    Options.InputTsOffset.push_back(Options.CopyTs ? Options.InputTsOffsetOption : Options.InputTsOffsetOption - timestamp);
    // Expressed on the shifted clock, so it needs the offset that was just added.
    Options.InputClipStart.push_back(clipped ? timestamp + Options.InputTsOffset.back() : AV_NOPTS_VALUE);
    Options.InputFiles.push_back(std::move(input));
    // Grows the table where needed but never shortens it, so scales already set for later inputs
    // remain.
    if (Options.InputTsScale.size() < Options.InputFiles.size())
        Options.InputTsScale.resize(Options.InputFiles.size());
    for (auto& codec : codecs)
        Options.InputCodecs.push_back(std::move(codec));
}

// Discards every stream and then brings back those of the wanted program. In this order a stream
// shared with another program stays enabled, since a program that does not match changes only its
// own discard flag. ProgramId is cleared after a match and so applies to one input.
void TCustomFFmpeg::SelectProgram(AVFormatContext* input) {
    for (unsigned i = 0; i < input->nb_streams; ++i)
        input->streams[i]->discard = AVDISCARD_ALL;
    bool found = false;
    for (unsigned p = 0; p < input->nb_programs; ++p) {
        AVProgram* program = input->programs[p];
        if (program->id != Options.ProgramId) {
            program->discard = AVDISCARD_ALL;
            continue;
        }
        found = true;
        for (unsigned s = 0; s < program->nb_stream_indexes; ++s)
            input->streams[program->stream_index[s]]->discard = AVDISCARD_DEFAULT;
    }
    if (!found)
        throw FFmpegException("Specified program id not found");
    Options.ProgramId = 0;
}

// Builds the entry that ties a stream to its decoder. Entries are made for streams of other kinds
// too, but without a decoder, so that there is one per stream. The decoder is configured here and
// not opened.
TInputCodec TCustomFFmpeg::TakeInputStream(AVFormatContext* input, int index,
                                           const AVCodec* const forced[3]) {
    AVStream* st = input->streams[index];
    const AVCodecParameters* par = st->codecpar;
    TInputCodec entry;
    entry.FileIndex = InputFileCount();
    entry.StreamIndex = index;
    const AVCodec* byName = nullptr;
    // Indexes the option contexts and typeFlags, where subtitles sit at 3; in the forced array
    // they are at 2.
    int slot = 0;
    switch (par->codec_type) {
    case AVMEDIA_TYPE_VIDEO: byName = forced[0]; slot = 0; break;
    case AVMEDIA_TYPE_AUDIO: byName = forced[1]; slot = 1; break;
    case AVMEDIA_TYPE_SUBTITLE: byName = forced[2]; slot = 3; break;
    default: return entry; // data and attachments are not decoded
    }
    // A decoder chosen by name goes before the default one for the id. The result may be null, for
    // which the library still allocates a general context.
    entry.Codec = byName ? byName : lavc.avcodec_find_decoder(par->codec_id);
    entry.Decoder.reset(lavc.avcodec_alloc_context3(entry.Codec));
    if (!entry.Decoder || lavc.avcodec_parameters_to_context(entry.Decoder.get(), par) < 0)
        throw FFmpegException("avcodec_alloc_context3 failed");
    AVCodecContext* dec = entry.Decoder.get();
    // Tells the decoder the unit of the packet timestamps, which the stream parameters do not
    // carry.
    dec->pkt_timebase = st->time_base;
    dec->thread_count = Options.ThreadCount;

    static constexpr int typeFlags[4] = {AV_OPT_FLAG_VIDEO_PARAM, AV_OPT_FLAG_AUDIO_PARAM, 0,
                                         AV_OPT_FLAG_SUBTITLE_PARAM};
    if (par->codec_type != AVMEDIA_TYPE_SUBTITLE)
        CopyOptions(OptionContexts.Codec[slot].get(), dec, AV_OPT_FLAG_DECODING_PARAM | typeFlags[slot]);
    // The decoder's own options of the kind; the encoders' ones stay unused here.
    const DictionaryPtr& privateOptions =
        slot == 0 ? Options.VideoPrivOpts : slot == 1 ? Options.AudioPrivOpts : Options.SubtitlePrivOpts;
    // av_opt_set_dict2 removes the entries it applies and hands back the rest, so it works on a
    // copy. leftOver then owns the remainder and frees it.
    AVDictionary* unused = CopyDictionary(privateOptions.get()).release();
    lavu.av_opt_set_dict2(dec, &unused, AV_OPT_SEARCH_CHILDREN);
    const DictionaryPtr leftOver(unused);

    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        LogFrameRates(st);
        // Disabling the kind outranks a partial discard level. The streams are still registered,
        // so the indexes do not shift.
        if (Options.VideoDisable)
            st->discard = AVDISCARD_ALL;
        else if (Options.VideoDiscard)
            st->discard = static_cast<AVDiscard>(Options.VideoDiscard);
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        if (Options.AudioDisable)
            st->discard = AVDISCARD_ALL;
    } else if (Options.SubtitleDisable) {
        st->discard = AVDISCARD_ALL;
    }
    return entry;
}

// Speaks up only when both rates are known. av_cmp_q compares values, so 50/2 and 25/1 count as
// equal.
void TCustomFFmpeg::LogFrameRates(const AVStream* st) {
    const AVRational container = st->r_frame_rate, average = st->avg_frame_rate;
    if (container.num > 0 && container.den > 0 && average.num > 0 && average.den > 0 &&
        av_cmp_q(container, average) != 0 && Options.Verbose >= 0)
        GetLogger().LogFmt(this, llInfo,
                           "Seems stream %d codec frame rate differs from container frame rate: "
                           "%2.2f (%d/%d) -> %2.2f (%d/%d)",
                           st->index, av_q2d(average), average.num, average.den, av_q2d(container),
                           container.num, container.den);
}

// Fills in what the output options left open from the source, so a rate, format or layout set when
// the stream was created stays. Without sizes the encoder keeps its width and height, but the
// sample aspect is still worked out anew for them.
void TCustomFFmpeg::DeriveFromSource(TOutputStreamState& ost, const TInputStreamState& ist, bool sizes) {
    AVCodecContext* enc = ost.Encoder;
    const AVCodecParameters* par = ist.Stream->codecpar;
    if (enc->codec_type == AVMEDIA_TYPE_VIDEO && ist.Decoder) {
        const TSourceVideo source = SourceVideo(Options.InputFiles[ist.FileIndex].get(), ist.Stream, ist.Decoder);
        // The size and aspect are the output's; the bands are the task's at set-up.
        TAskedGeometry asked = ost.Asked;
        asked.Crop = AskedGeometry().Crop;
        const TGeometry picture = ResolveGeometry(asked, {source.Width, source.Height, source.Aspect});
        if (sizes) {
            enc->width = picture.Width;
            enc->height = picture.Height;
        }
        // Has to follow the sizes, because the pixel shape depends on the width and height the
        // encoder ends up with.
        enc->sample_aspect_ratio = ost.Stream->sample_aspect_ratio =
            SampleAspect(picture.Aspect, enc->width, enc->height);
        // A source with no usable rate is taken as 25 frames per second. The encoder's own list
        // may still change the value unless ForceFps is set.
        if (enc->framerate.num <= 0 || enc->framerate.den <= 0)
            SetEncoderRate(enc, ost.Codec,
                           source.Rate.num > 0 && source.Rate.den > 0 ? source.Rate : AVRational{25, 1},
                           Options.ForceFps);
        if (enc->pix_fmt == AV_PIX_FMT_NONE)
            enc->pix_fmt = ChoosePixelFormat(
                ost.Codec, ist.Decoder->pix_fmt == AV_PIX_FMT_NONE ? AV_PIX_FMT_YUV420P : ist.Decoder->pix_fmt,
                enc->strict_std_compliance);
    } else if (enc->codec_type == AVMEDIA_TYPE_AUDIO) {
        // An empty stream (SureStream files declare some) says nothing.
        if (enc->ch_layout.nb_channels == 0) {
            const bool known = par->ch_layout.nb_channels > 0;
            // Only a layout in native order is described by a mask. Any other passes 0 and gets
            // the default layout for its channel count, and an unknown one counts as stereo.
            const uint64_t mask = known && par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? par->ch_layout.u.mask : 0;
            ChooseChannelLayout(ost.Codec, mask, known ? par->ch_layout.nb_channels : 2, enc->ch_layout);
        }
        if (enc->sample_fmt == AV_SAMPLE_FMT_NONE)
            enc->sample_fmt = ChooseSampleFormat(ost.Codec, static_cast<AVSampleFormat>(par->format));
        if (enc->sample_rate <= 0)
            SetEncoderSampleRate(this, enc, ost.Codec, par->sample_rate > 0 ? par->sample_rate : 44100);
    }
}

// Creates an output in stages: context, streams, metadata, then the file itself. If a stage
// throws, the codec entries added for it are dropped again. Returns the number of entries in the
// output list, which joining raises above the number of files.
int TCustomFFmpeg::AddOutputFile(const std::string& fileName, bool join) {
    // Once joining, the output list holds the same context once per input, so no further output
    // can be added.
    if (Joining)
        throw FFmpegException("Cannot join more than one output file.");
    if (static_cast<int>(Options.OutputFileRecords.size()) >= TTaskOptions::MaxFiles)
        throw FFmpegException("Too many output files (at most " +
                              std::to_string(TTaskOptions::MaxFiles) + ")");
    Options.UseVideoFilters = !Options.VideoFilters.empty();
    AVIOContext* io = std::exchange(Options.NextIO, nullptr);
    const std::string libraryName = ToLibraryName(fileName);
    const AVOutputFormat* format = OutputFormat(std::exchange(Options.FileFormat, {}), fileName);
    AVFormatContext* raw = nullptr;
    if (lavf.avformat_alloc_output_context2(&raw, format, nullptr, libraryName.c_str()) < 0 || !raw)
        throw FFmpegException("avformat_alloc_context failed");
    // The record owns the context from here on, so that a later throw frees it. oc remains a plain
    // pointer to it and stays valid when the record is moved into the list.
    TOutputFile record;
    record.Context.reset(raw);
    record.FileName = fileName;
    AVFormatContext* oc = raw;
    if (io && !(format->flags & AVFMT_NOFILE)) {
        oc->pb = io;
        oc->flags |= AVFMT_FLAG_CUSTOM_IO;
    }

    // Marks where this output's codec entries begin. They hold pointers into oc, so on failure
    // they have to go together with it.
    const size_t codecsBefore = Options.OutputCodecs.size();
    try {
        AddDefaultStreams(oc, join);
    } catch (...) {
        Options.OutputCodecs.resize(codecsBefore);
        throw;
    }

    if (Options.RecTimestamp != 0) {
        // The text takes 27 characters: 86400 becomes 1970-01-02T00:00:00.000000Z.
        char when[32];
        const std::time_t seconds = static_cast<std::time_t>(Options.RecTimestamp);
        std::tm utc{};
        gmtime_r(&seconds, &utc);
        std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S.000000Z", &utc);
        lavu.av_dict_set(&oc->metadata, "creation_time", when, 0);
    }
    // Setting a key again overwrites it, so walking backwards lets the first of two entries with
    // the same key win. An entry named creation_time also replaces the one written above.
    for (auto it = Options.Metadata.rbegin(); it != Options.Metadata.rend(); ++it)
        lavu.av_dict_set(&oc->metadata, it->first.c_str(), it->second.c_str(), 0);
    Options.Metadata.clear();

    // Registered before OpenOutput, which finds the record through OutputRecord and throws if it
    // is not in the list.
    Options.OutputFileRecords.push_back(std::move(record));
    Options.OutputFiles.push_back(oc);
    try {
        OpenOutput(oc, fileName);
    } catch (...) {
        Options.OutputFiles.pop_back();
        Options.OutputFileRecords.pop_back(); // closes and deletes what was created
        Options.OutputCodecs.resize(codecsBefore);
        throw;
    }

    // A joined output follows its inputs one after another, so the same context is listed once per
    // input: three inputs give three entries but a single record. The duration becomes the sum of
    // the known ones, or -1 if none is known.
    if (join && InputFileCount() > 1) {
        Joining = true;
        int64_t sum = 0;
        for (const auto& input : Options.InputFiles)
            if (input->duration != AV_NOPTS_VALUE && input->duration > 0)
                sum += input->duration;
        TotalDuration = sum == 0 ? -1 : sum;
        for (int i = 1; i < InputFileCount(); ++i)
            Options.OutputFiles.push_back(oc);
    }
    return OutputFileCount();
}

// Decides which kinds of stream the output gets. A kind needs a reason on the output side, namely
// stream copy, a default codec of the muxer or a codec name. If there are inputs, one of them has
// to contain it, and it must not be disabled.
void TCustomFFmpeg::AddDefaultStreams(AVFormatContext* oc, bool join) {
    const AVOutputFormat* format = oc->oformat;
    bool video = Options.VideoStreamCopy || format->video_codec != AV_CODEC_ID_NONE || !Options.VideoCodecName.empty();
    bool audio = Options.AudioStreamCopy || format->audio_codec != AV_CODEC_ID_NONE || !Options.AudioCodecName.empty();
    bool subtitle = Options.SubtitleStreamCopy || format->subtitle_codec != AV_CODEC_ID_NONE ||
                    !Options.SubtitleCodecName.empty();
    if (!Options.InputFiles.empty()) {
        bool hasVideo = false, hasAudio = false, hasSubtitle = false;
        // A joined output takes its streams from the first input, so what the others contain does
        // not count.
        const size_t inputs = join ? 1 : Options.InputFiles.size();
        for (size_t f = 0; f < inputs; ++f)
            for (unsigned s = 0; s < Options.InputFiles[f]->nb_streams; ++s)
                switch (Options.InputFiles[f]->streams[s]->codecpar->codec_type) {
                case AVMEDIA_TYPE_VIDEO: hasVideo = true; break;
                case AVMEDIA_TYPE_AUDIO: hasAudio = true; break;
                case AVMEDIA_TYPE_SUBTITLE: hasSubtitle = true; break;
                default: break;
                }
        video = video && hasVideo;
        audio = audio && hasAudio;
        subtitle = subtitle && hasSubtitle;
    }
    video = video && !Options.VideoDisable;
    audio = audio && !Options.AudioDisable;
    subtitle = subtitle && !Options.SubtitleDisable;
    // The disable flags concern this output only.
    Options.VideoDisable = Options.AudioDisable = Options.SubtitleDisable = false;

    // Puts the name of the failed step in front of the message. Other exception types pass through
    // unchanged.
    auto add = [&](bool wanted, void (TCustomFFmpeg::*create)(AVFormatContext*), const char* what) {
        if (!wanted)
            return;
        try {
            (this->*create)(oc);
        } catch (const FFmpegException& e) {
            throw FFmpegException(Format("%s fail: %s", what, e.what()));
        }
    };
    // The calls run in this order, so the streams in the file are numbered video, audio, subtitle,
    // with absent kinds leaving no gap.
    add(video, &TCustomFFmpeg::NewVideoStream, "new_video_stream");
    add(audio, &TCustomFFmpeg::NewAudioStream, "new_audio_stream");
    add(subtitle, &TCustomFFmpeg::NewSubtitleStream, "new_subtitle_stream");
}

// Opens the destination and hands the muxer its settings; the header is not written yet. The
// caller removes the record if this throws.
void TCustomFFmpeg::OpenOutput(AVFormatContext* oc, const std::string& fileName) {
    const AVOutputFormat* format = oc->oformat;
    // A muxer that writes numbered files needs a number pattern such as %d in the name.
    if ((format->flags & AVFMT_NEEDNUMBER) && !lavf.av_filename_number_test(oc->url))
        throw FFmpegException(ErrorText(fileName, AVERROR(EDOM)));
    TOutputFile& record = OutputRecord(oc);
    record.Replace = !Options.NoOverwrite;
    // Nothing is opened for a muxer that handles its own output or when the caller supplied the
    // I/O.
    if (!(format->flags & AVFMT_NOFILE) && !(oc->flags & AVFMT_FLAG_CUSTOM_IO)) {
        // A local file is written under its working name; the muxer and the
        // codecs were chosen by the final one.
        std::string url = oc->url;
        if (const std::string path = FilePathOf(fileName); TWorkingFile::Wanted(path)) {
            record.Working = TWorkingFile::Create(path);
            if (!record.Working)
                throw FFmpegException(ErrorText(fileName, AVERROR(errno)));
            url = record.Working->LibraryUrl();
        }
        const int ret = lavf.avio_open2(&oc->pb, url.c_str(), AVIO_FLAG_WRITE, &oc->interrupt_callback, nullptr);
        if (ret < 0)
            throw FFmpegException(ErrorText(fileName, ret));
    }

    // The muxer's own options travel to the header writer; a value the muxer
    // rejects fails here rather than when the transcode starts.
    record.HeaderOptions = CopyDictionary(Options.FormatPrivOpts.get());
    // The muxer counts in microseconds, so a preload of 0.5 s is passed as 500000. It is added
    // only if the muxer knows the option.
    if (HasPrivateOption(format->priv_class, "preload"))
        DictSet(record.HeaderOptions, "preload", std::to_string(static_cast<int64_t>(Options.MuxPreload * 1000000)));
    if (Options.LoopOutput != -1 && HasPrivateOption(format->priv_class, "loop"))
        DictSet(record.HeaderOptions, "loop", std::to_string(Options.LoopOutput));
    if (oc->priv_data) {
        const AVDictionaryEntry* entry = nullptr;
        // An empty key with the ignore-suffix flag matches every entry, so this visits the whole
        // dictionary. Keys the muxer does not have are skipped; a known key with a bad value ends
        // the set-up.
        while ((entry = lavu.av_dict_get(record.HeaderOptions.get(), "", entry, AV_DICT_IGNORE_SUFFIX)))
            if (HasPrivateOption(format->priv_class, entry->key) &&
                lavu.av_opt_set(oc->priv_data, entry->key, entry->value, 0) < 0)
                throw FFmpegException(fileName + ": Invalid encoding parameters");
    }
    oc->max_delay = static_cast<int>(Options.MuxMaxDelay * 1000000);
    oc->flags |= AVFMT_FLAG_NONBLOCK;
    CopyOptions(OptionContexts.Format.get(), oc, AV_OPT_FLAG_ENCODING_PARAM);
    // NewStream has read the ids for this output by now, so the map starts empty for the next one.
    Options.StreamIdMap.fill(0);
}

// Adds a stream and its codec entry. The bitstream filters are moved into the entry and the
// caller's list is emptied, so they apply to one stream. The returned reference must not be used
// after another entry is added.
TOutputCodec& TCustomFFmpeg::NewStream(AVFormatContext* oc, std::vector<std::string>& bitstreamFilters,
                                       AVMediaType type, bool streamCopy, uint32_t tag) {
    AVStream* st = lavf.avformat_new_stream(oc, nullptr);
    if (!st)
        throw FFmpegException("Could not alloc stream");
    const unsigned index = oc->nb_streams - 1;
    // A stream beyond the end of the map gets id 0.
    st->id = index < Options.StreamIdMap.size() ? Options.StreamIdMap[index] : 0;
    // The stream tells its kind before the set-up fills in its parameters.
    st->codecpar->codec_type = type;
    // A copied stream has no encoder, so its tag goes straight into the parameters; for an encoded
    // one NewEncoder sets it on the context.
    if (streamCopy)
        st->codecpar->codec_tag = tag;
    TOutputCodec entry;
    entry.File = oc;
    entry.Stream = st;
    entry.StreamCopy = streamCopy;
    entry.BitstreamFilters = std::move(bitstreamFilters);
    bitstreamFilters.clear();
    Options.OutputCodecs.push_back(std::move(entry));
    return Options.OutputCodecs.back();
}

// Allocates the encoder and gives it the settings common to all kinds; the caller adds its own and
// opens nothing. slot selects the option context: 0 video, 1 audio, 3 subtitle.
AVCodecContext* TCustomFFmpeg::NewEncoder(TOutputCodec& entry, const std::string& codecName, int slot,
                                          int typeFlag, uint32_t tag, bool globalHeader) {
    const AVMediaType type = entry.Stream->codecpar->codec_type;
    AVCodecID id = AV_CODEC_ID_NONE;
    const AVCodec* codec = nullptr;
    if (!codecName.empty()) {
        ChooseCodec(codecName, type, id, Strictness(), true, &codec);
    } else {
        // Without a name, the muxer and the file name suggest the codec. The lookup may find no
        // encoder for it, in which case Codec is null and the context is a general one.
        id = lavf.av_guess_codec(entry.File->oformat, nullptr, entry.File->url, nullptr, type);
        codec = lavc.avcodec_find_encoder(id);
    }
    entry.Codec = codec;
    entry.Encoder.reset(lavc.avcodec_alloc_context3(codec));
    AVCodecContext* enc = entry.Encoder.get();
    if (!enc)
        throw FFmpegException("avcodec_alloc_context3 failed");
    // Set by hand because a context allocated without a codec does not know its kind or id.
    enc->codec_type = type;
    enc->codec_id = entry.Stream->codecpar->codec_id = id;
    enc->thread_count = Options.ThreadCount;
    CopyOptions(OptionContexts.Codec[slot].get(), enc, AV_OPT_FLAG_ENCODING_PARAM | typeFlag);
    // The tag and the header flag come after the copied options, so that these cannot undo them.
    if (tag)
        enc->codec_tag = tag;
    if (globalHeader)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return enc;
}

// Creates the video stream and applies the settings given for it. What was not given, such as
// size, rate or pixel format, is left unset for DeriveFromSource. A copied stream gets no encoder.
void TCustomFFmpeg::NewVideoStream(AVFormatContext* oc) {
    TOutputCodec& entry = NewStream(oc, Options.VideoBitstreamFilters, AVMEDIA_TYPE_VIDEO, Options.VideoStreamCopy, Options.VideoCodecTag);
    AVStream* st = entry.Stream;
    entry.Asked = AskedGeometry();
    if (!Options.VideoStreamCopy) {
        // Zero follows the muxer's wish, bit 1 asks for global headers and bit 2 for local ones. A
        // value of 2 therefore sets no global header even where the muxer wants one.
        const bool globalHeader =
            (Options.VideoGlobalHeader & 1) || (Options.VideoGlobalHeader == 0 && (oc->oformat->flags & AVFMT_GLOBALHEADER));
        AVCodecContext* enc =
            NewEncoder(entry, Options.VideoCodecName, 0, AV_OPT_FLAG_VIDEO_PARAM, Options.VideoCodecTag, globalHeader);
        const AVCodec* codec = entry.Codec;
        if (Options.VideoGlobalHeader & 2)
            enc->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;

        if (Options.FrameRate.num > 0 && Options.FrameRate.den > 0)
            SetEncoderRate(enc, codec, Options.FrameRate, Options.ForceFps);
        if (Options.FramePixFmt != AV_PIX_FMT_NONE)
            enc->pix_fmt = ChoosePixelFormat(codec, Options.FramePixFmt, enc->strict_std_compliance);
        if (Options.IntraOnly)
            enc->gop_size = 0;
        if (Options.VideoQScale != 0 || Options.SameQuality) {
            enc->flags |= AV_CODEC_FLAG_QSCALE;
            // The library measures quality in lambda units, 118 to one quantiser step, so a scale
            // of 5 becomes 590.
            enc->global_quality = static_cast<int>(FF_QP2LAMBDA * Options.VideoQScale);
        }
        SetMatrix(enc->intra_matrix, Options.IntraMatrix);
        SetMatrix(enc->inter_matrix, Options.InterMatrix);
        ParseRcOverride(enc, Options.VideoRcOverride);
        // An occupancy that was not set starts at three quarters of the buffer: 1835008 bits give
        // 1376256.
        if (enc->rc_initial_buffer_occupancy == 0)
            enc->rc_initial_buffer_occupancy = enc->rc_buffer_size * 3 / 4;
        // The option counts bits and the encoder counts from 8, so 8 becomes 0 and 10 becomes 2.
        enc->intra_dc_precision = Options.IntraDcPrecision - 8;
        if (Options.MeThreshold)
            GetLogger().Log(this, llVerbose, "me_threshold is not supported by the encoders, ignored");
        if (Options.DoPsnr)
            enc->flags |= AV_CODEC_FLAG_PSNR;
        if (Options.PassNumber == 1)
            enc->flags |= AV_CODEC_FLAG_PASS1;
        else if (Options.PassNumber == 2)
            enc->flags |= AV_CODEC_FLAG_PASS2;
        // Copied, so that later changes to the shared options do not reach this stream.
        entry.CodecOptions = CopyDictionary(Options.VideoPrivOpts.get());
    }
    SetLanguage(st, Options.VideoLanguage);
    // What has been used for this stream is reset, so that the next output starts without it.
    Options.VideoDisable = false;
    Options.VideoCodecName.clear();
    Options.VideoStreamCopy = 0;
    Options.FramePixFmt = AV_PIX_FMT_NONE;
}

void TCustomFFmpeg::NewAudioStream(AVFormatContext* oc) {
    TOutputCodec& entry = NewStream(oc, Options.AudioBitstreamFilters, AVMEDIA_TYPE_AUDIO, Options.AudioStreamCopy, Options.AudioCodecTag);
    AVStream* st = entry.Stream;
    if (!Options.AudioStreamCopy) {
        AVCodecContext* enc = NewEncoder(entry, Options.AudioCodecName, 1, AV_OPT_FLAG_AUDIO_PARAM, Options.AudioCodecTag,
                                         oc->oformat->flags & AVFMT_GLOBALHEADER);
        const AVCodec* codec = entry.Codec;
        // The very low limit marks an unset quality, because zero and negative values can be
        // meant.
        if (Options.AudioQScale > -99999) {
            enc->flags |= AV_CODEC_FLAG_QSCALE;
            enc->global_quality = static_cast<int>(FF_QP2LAMBDA * Options.AudioQScale);
        }
        // The input's layout is not consulted here, so the mask is 0 and the default layout for
        // the count is taken, or the closest one the encoder lists. Without a count the layout
        // stays empty and DeriveFromSource fills it in.
        if (Options.AudioChannels > 0) {
            lavu.av_channel_layout_uninit(&enc->ch_layout);
            ChooseChannelLayout(codec, 0, Options.AudioChannels, enc->ch_layout);
        }
        if (Options.AudioSampleFmt != AV_SAMPLE_FMT_NONE)
            enc->sample_fmt = ChooseSampleFormat(codec, Options.AudioSampleFmt);
        if (Options.AudioSampleRate > 0)
            SetEncoderSampleRate(this, enc, codec, Options.AudioSampleRate);
        entry.CodecOptions = CopyDictionary(Options.AudioPrivOpts.get());
    }
    SetLanguage(st, Options.AudioLanguage);
    Options.AudioDisable = false;
    Options.AudioCodecName.clear();
    Options.AudioStreamCopy = 0;
}

// Follows the same steps as the other kinds, with fewer settings to apply.
void TCustomFFmpeg::NewSubtitleStream(AVFormatContext* oc) {
    TOutputCodec& entry =
        NewStream(oc, Options.SubtitleBitstreamFilters, AVMEDIA_TYPE_SUBTITLE, Options.SubtitleStreamCopy, Options.SubtitleCodecTag);
    if (!Options.SubtitleStreamCopy) {
        AVCodecContext* enc = NewEncoder(entry, Options.SubtitleCodecName, 3, AV_OPT_FLAG_SUBTITLE_PARAM,
                                         Options.SubtitleCodecTag, oc->oformat->flags & AVFMT_GLOBALHEADER);
        // Subtitles have no frame or sample rate to count in, so their times are in microseconds.
        enc->time_base = AV_TIME_BASE_Q;
        entry.CodecOptions = CopyDictionary(Options.SubtitlePrivOpts.get());
    }
    SetLanguage(entry.Stream, Options.SubtitleLanguage);
    Options.SubtitleDisable = false;
    Options.SubtitleCodecName.clear();
    Options.SubtitleStreamCopy = 0;
}

} // namespace ffe
