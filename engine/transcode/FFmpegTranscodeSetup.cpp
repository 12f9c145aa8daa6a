// Transcode set-up: run records, stream mapping, stream parameters, codecs,
// metadata, chapters, headers and the mapping log.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <malloc.h>
#include <mutex>
#include <system_error>
#include <tuple>

#include "support/FFLog.h"
#include "support/MyUtils.h"
#include "support/UnicodeProtocol.h"
#include "transcode/FFmpeg.h"
#include "transcode/FFStreamTime.h"

namespace ffe {

namespace {

AVMediaType TypeOf(const AVStream* st) { return st->codecpar->codec_type; }

// Before its encoder opens, an encoded stream's type is only in the encoder.
AVMediaType TypeOf(const TOutputStreamState& ost) {
    return ost.Encoder ? ost.Encoder->codec_type : ost.Stream->codecpar->codec_type;
}

// An encoder must give the same bytes for the same input, whichever task of
// the process runs it. x264 (in its AVX-512 code at least) reads parts of its
// large picture buffers that it never wrote, so its output depends on what
// they held: nothing in a fresh process, where they are new pages, but
// whatever an earlier task freed once glibc has raised its mmap threshold
// (it does so each time a large block is freed) and serves such blocks from
// the reused heap. Fixing the threshold at its initial value keeps every
// large block a new, zero-filled mapping, as in a fresh process.
void KeepLargeBlocksFresh() {
    // Setting the threshold by hand also switches off glibc's own raising of it. The setting is
    // process-wide, hence once; OpenEncoders calls this before it opens its first encoder.
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 128 * 1024); });
}

// The search goes on after a program with the right id that does not list the stream, so programs
// sharing an id are covered. An unknown id gives false.
bool ProgramListsStream(const AVFormatContext* ic, int programId, int streamIndex) {
    for (unsigned p = 0; p < ic->nb_programs; ++p) {
        const AVProgram* program = ic->programs[p];
        if (program->id != programId)
            continue;
        for (unsigned i = 0; i < program->nb_stream_indexes; ++i)
            if (static_cast<int>(program->stream_index[i]) == streamIndex)
                return true;
    }
    return false;
}

bool IsRmOutput(const AVFormatContext* output) {
    return std::strcmp(output->oformat->name, "rm") == 0;
}

// Codecs whose packets the rm muxer cannot write back as they were read: the
// interleaved audio would leave a header its own demuxer refuses, and the
// later video codecs are labelled as the older one and lose their header.
bool RmCannotCopy(AVCodecID id) {
    return id == AV_CODEC_ID_COOK || id == AV_CODEC_ID_ATRAC3 || id == AV_CODEC_ID_SIPR ||
           id == AV_CODEC_ID_RA_288 || id == AV_CODEC_ID_RV30 || id == AV_CODEC_ID_RV40;
}

// Called for audio and video copies before their parameters are copied, so the run stops before a
// header is written. Other outputs and codecs pass through without effect.
void RefuseCopyIntoRm(const AVCodecParameters* in, const AVFormatContext* output) {
    if (RmCannotCopy(in->codec_id) && IsRmOutput(output))
        throw FFmpegException(TextFmt(
            "-%ccodec copy of %s %s into rm is not supported (the file would not be readable)",
            in->codec_type == AVMEDIA_TYPE_AUDIO ? 'a' : 'v', lavc.avcodec_get_name(in->codec_id),
            in->codec_type == AVMEDIA_TYPE_AUDIO ? "audio" : "video"));
}

bool IsRealVideo(AVCodecID id) {
    return id == AV_CODEC_ID_RV10 || id == AV_CODEC_ID_RV20 || id == AV_CODEC_ID_RV30 ||
           id == AV_CODEC_ID_RV40;
}

// Writes from the last byte backwards, taking the low eight bits at each step: 320 in two bytes
// becomes 01 40 in hex. Bits above the requested width are dropped.
void PutBE(uint8_t* at, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i, value >>= 8)
        at[i] = static_cast<uint8_t>(value);
}

// Matroska keeps RealVideo's whole 26-byte "VIDO" header before the codec's
// own bytes, and its reader skips that much: the bare codec header the rm
// reader gives would be cut to nothing and the pictures would not decode.
void AddRealVideoHeader(AVCodecParameters* out, const AVStream* in) {
    // Must follow avcodec_parameters_copy, since the codec id, picture size and extra data are
    // read from out; the input stream is needed only for its frame rate.
    if (!IsRealVideo(out->codec_id))
        return;
    constexpr int HeaderSize = 26;
    const int size = HeaderSize + out->extradata_size;
    // Zeroed memory fills the fields not set below, and the padding that FFmpeg requires after
    // extra data. It comes from FFmpeg's allocator because codecpar takes ownership and frees it
    // that way.
    auto* data = static_cast<uint8_t*>(lavu.av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!data)
        throw FFmpegException("Could not allocate the RealVideo header");
    const char* fourcc = out->codec_id == AV_CODEC_ID_RV10   ? "RV10"
                         : out->codec_id == AV_CODEC_ID_RV20 ? "RV20"
                         : out->codec_id == AV_CODEC_ID_RV30 ? "RV30"
                                                             : "RV40";
    PutBE(data, static_cast<uint32_t>(size), 4);
    std::memcpy(data + 4, "VIDO", 4);
    std::memcpy(data + 8, fourcc, 4);
    PutBE(data + 12, static_cast<uint32_t>(out->width), 2);
    PutBE(data + 14, static_cast<uint32_t>(out->height), 2);
    PutBE(data + 16, 12, 2); // bits per pixel
    const AVRational rate = in->avg_frame_rate.num > 0 ? in->avg_frame_rate : in->r_frame_rate;
    // The rate is 16.16 fixed point: 25/1 is stored as 1638400, and 30000/1001 as 1964115. The
    // 64-bit product avoids overflow; an unknown rate leaves the field at zero.
    if (rate.num > 0 && rate.den > 0)
        PutBE(data + 22, static_cast<uint32_t>(static_cast<int64_t>(rate.num) * 65536 / rate.den), 4);
    if (out->extradata_size > 0)
        std::memcpy(data + HeaderSize, out->extradata, out->extradata_size);
    lavu.av_freep(&out->extradata);
    out->extradata = data;
    out->extradata_size = size;
}

bool IsMatroskaOutput(const AVFormatContext* output) {
    return std::strcmp(output->oformat->name, "matroska") == 0;
}

} // namespace

// Flattens the streams of the input files into one list, file by file. FirstStream is a file's
// offset in it: with files of 2 and 3 streams, stream 1 of file 1 is entry 2 + 1 = 3. MapStreams
// finds mapped streams by this sum.
void TCustomFFmpeg::BuildInputTables() {
    int first = 0;
    for (int i = 0; i < InputFileCount(); ++i) {
        AVFormatContext* ic = Options.InputFiles[i].get();
        TInputFileState file;
        file.FirstStream = first;
        file.StreamCount = static_cast<int>(ic->nb_streams);
        InputFileStates.push_back(std::move(file));
        for (int s = 0; s < InputFileStates.back().StreamCount; ++s) {
            TInputStreamState ist;
            ist.FileIndex = i;
            ist.StreamIndex = s;
            ist.Stream = ic->streams[s];
            // The decoder context is borrowed from the options, which keep ownership. OpenDecoders
            // refuses a stream that must be decoded but has no context here.
            for (auto& entry : Options.InputCodecs)
                if (entry.FileIndex == i && entry.StreamIndex == s) {
                    ist.Decoder = entry.Decoder.get();
                    ist.Codec = entry.Codec;
                }
            if (Options.RateEmu)
                ist.WallStart = lavu.av_gettime();
            InputStreamStates.push_back(std::move(ist));
        }
        first += InputFileStates.back().StreamCount;
    }
}

// Lists the output streams across files in one sequence. Their running number n is the index for
// StreamMaps and, outside join mode, for OutputCodecs. The checks come first, so a bad map is
// refused before an entry is made.
void TCustomFFmpeg::BuildOutputTable() {
    int total = 0;
    for (int i = 0; i < OutputFileCount(); ++i) {
        AVFormatContext* oc = Options.OutputFiles[i];
        if (oc->nb_streams == 0) {
            lavf.av_dump_format(oc, i, oc->url, 1);
            throw FFmpegException(TextFmt("Output file #%d does not contain any stream", i));
        }
        total += static_cast<int>(oc->nb_streams);
    }
    // Number of streams in the one joined output. In join mode entries n, n + GroupSize and so on
    // stand for the same output stream, fed by successive inputs.
    GroupSize = static_cast<int>(Options.OutputFiles[0]->nb_streams);
    // Maps are matched to output streams by position, so a partial list cannot be used; an empty
    // one selects the automatic choice in MapStreams.
    if (!Options.StreamMaps.empty() && static_cast<int>(Options.StreamMaps.size()) != total)
        throw FFmpegException("Number of stream maps must match number of output streams");
    const auto valid = [this](int file, int stream) {
        return file >= 0 && file < InputFileCount() && stream >= 0 &&
               stream < InputFileStates[file].StreamCount;
    };
    for (const auto& map : Options.StreamMaps) {
        if (!valid(map.FileIndex, map.StreamIndex))
            throw FFmpegException(TextFmt("Could not find input stream #%d.%d", map.FileIndex,
                                          map.StreamIndex));
        // The sync stream is checked as strictly as the source, since MapStreams indexes the
        // tables with both without another test.
        if (!valid(map.SyncFileIndex, map.SyncStreamIndex))
            throw FFmpegException(TextFmt("Could not find sync stream #%d.%d", map.SyncFileIndex,
                                          map.SyncStreamIndex));
    }
    int n = 0;
    for (int i = 0; i < OutputFileCount(); ++i) {
        AVFormatContext* oc = Options.OutputFiles[i];
        for (unsigned s = 0; s < oc->nb_streams; ++s, ++n) {
            TOutputStreamState ost;
            ost.FileIndex = i;
            ost.StreamIndex = static_cast<int>(s);
            ost.File = oc;
            ost.Stream = oc->streams[s];
            // Join mode repeats the one output: every group shares group 0's coders.
            const int codecIndex = Joining ? n % GroupSize : n;
            // A stream without a codec entry is copied. For an entry that asks for copying,
            // Encoder is set to null, and TypeOf relies on that to read the type from codecpar.
            if (codecIndex < OutputCodecCount()) {
                TOutputCodec& entry = Options.OutputCodecs[codecIndex];
                ost.StreamCopy = entry.StreamCopy;
                ost.Codec = entry.Codec;
                ost.Encoder = entry.StreamCopy ? nullptr : entry.Encoder.get();
                ost.Asked = entry.Asked;
            } else {
                ost.StreamCopy = true;
            }
            OutputStreamStates.push_back(std::move(ost));
        }
    }
}

// Automatic choice. Without the probe's frame counts (no longer public) the
// candidates are ranked as the library's own best-stream choice ranks them
// (it prefers streams that carried packets while probing, which matters for
// RealMedia files that declare empty streams), then by having a decoder, then
// by picture size or channel count; a tie keeps the earlier stream.
int TCustomFFmpeg::ChooseSourceStream(const TOutputStreamState& ost) {
    const AVMediaType type = TypeOf(ost);
    const auto usable = [&](const TInputStreamState& ist) {
        return TypeOf(ist.Stream) == type && ist.Stream->discard != AVDISCARD_ALL;
    };
    int chosen = -1;
    std::tuple<bool, bool, int64_t> best{false, false, -1};
    for (int k = 0; k < static_cast<int>(InputStreamStates.size()); ++k) {
        const TInputStreamState& ist = InputStreamStates[k];
        // MapStreams clears Discard once an output takes a stream, so this skips the taken ones:
        // two audio outputs get two different audio inputs while enough are left.
        if (!ist.Discard || !usable(ist))
            continue;
        const AVFormatContext* ic = Options.InputFiles[ist.FileIndex].get();
        if (Options.ProgramId != 0 && !ProgramListsStream(ic, Options.ProgramId, ist.StreamIndex))
            continue;
        // In join mode the output entries of file index i are fed by input file i alone.
        if (Joining && ist.FileIndex != ost.FileIndex)
            continue;
        const AVCodecParameters* par = ist.Stream->codecpar;
        // The library may return an error code here; it is negative and so matches no stream
        // index.
        const bool libraryBest = lavf.av_find_best_stream(const_cast<AVFormatContext*>(ic), type,
                                                          -1, -1, nullptr, 0) == ist.StreamIndex;
        const bool decodable = par->codec_id != AV_CODEC_ID_NONE &&
                               (ist.Codec || lavc.avcodec_find_decoder(par->codec_id));
        const int64_t size = type == AVMEDIA_TYPE_VIDEO
                                 ? int64_t{par->width} * par->height
                                 : int64_t{par->ch_layout.nb_channels};
        // Tuples compare left to right, so size matters only between streams equal in the first
        // two fields: if neither is the library's choice, a decodable 640x360 stream beats an
        // undecodable 1920x1080 one.
        const std::tuple<bool, bool, int64_t> rank{libraryBest, decodable, size};
        if (chosen < 0 || rank > best) {
            best = rank;
            chosen = k;
        }
    }
    // Second pass when nothing untaken is left: a stream already in use may feed another output.
    // There is no early exit, so the last usable one wins. With a program id or in join mode the
    // result stays -1 instead, and MapStreams throws.
    if (chosen < 0 && Options.ProgramId == 0 && !Joining)
        for (int k = 0; k < static_cast<int>(InputStreamStates.size()); ++k)
            if (usable(InputStreamStates[k]))
                chosen = k;
    return chosen;
}

void TCustomFFmpeg::MapStreams() {
    for (std::size_t n = 0; n < OutputStreamStates.size(); ++n) {
        TOutputStreamState& ost = OutputStreamStates[n];
        const AVMediaType outType = TypeOf(ost);
        int sync;
        if (!Options.StreamMaps.empty()) {
            const TStreamMap& map = Options.StreamMaps[n];
            ost.SourceIndex = InputFileStates[map.FileIndex].FirstStream + map.StreamIndex;
            const AVMediaType inType = TypeOf(InputStreamStates[ost.SourceIndex].Stream);
            if (inType != outType) {
                lavf.av_dump_format(ost.File, ost.FileIndex, ost.File->url, 1);
                throw FFmpegException(TextFmt(
                    "Codec type mismatch for mapping #%d.%d (%s) -> #%d.%d (%s)", map.FileIndex,
                    map.StreamIndex, MediaTypeName(inType).c_str(), ost.FileIndex,
                    ost.StreamIndex, MediaTypeName(outType).c_str()));
            }
            sync = InputFileStates[map.SyncFileIndex].FirstStream + map.SyncStreamIndex;
        } else {
            ost.SourceIndex = ChooseSourceStream(ost);
            if (ost.SourceIndex < 0) {
                lavf.av_dump_format(ost.File, ost.FileIndex, ost.File->url, 1);
                throw FFmpegException(TextFmt(
                    "Could not find input stream matching output stream #%d.%d (%s)",
                    ost.FileIndex, ost.StreamIndex, MediaTypeName(outType).c_str()));
            }
            sync = ost.SourceIndex;
        }
        InputStreamStates[ost.SourceIndex].Discard = false;
        // A raw pointer into the vector: InputStreamStates must not grow from here until
        // ReleaseRunRecords clears the outputs.
        ost.SyncInput = &InputStreamStates[sync];
        ost.InActiveGroup = true;
    }
}

// Volume, hooks and previews act on decoded pictures or samples, which a copy does not produce, so
// asking for them together with a copy is an error and not silently ignored.
void TCustomFFmpeg::SetStreamCopyParameters(TOutputStreamState& ost, TInputStreamState& ist) {
    const AVCodecParameters* in = ist.Stream->codecpar;
    AVCodecParameters* out = ost.Stream->codecpar;
    // Read before the copy below overwrites it; a nonzero tag already set on the output wins over
    // the input's.
    const uint32_t forcedTag = out->codec_tag;
    if (in->codec_type == AVMEDIA_TYPE_AUDIO) {
        if (Options.AudioVolume != 256)
            throw FFmpegException("-acodec copy and -vol are incompatible (frames are not decoded)");
        if (AudioHookEnabled)
            throw FFmpegException(
                "-acodec copy and AudioHook are incompatible (frames are not decoded)");
        RefuseCopyIntoRm(in, ost.File);
    } else if (in->codec_type == AVMEDIA_TYPE_VIDEO) {
        if (VideoInputHookEnabled || VideoOutputHookEnabled)
            throw FFmpegException(
                "-vcodec copy and VideoHook are incompatible (frames are not decoded)");
        if (Options.UseHooks)
            throw FFmpegException("-vcodec copy and -vhook are incompatible (frames are not decoded)");
        if (PreviewFlags != 0)
            throw FFmpegException(
                "-vcodec copy and PostHooks are incompatible (frames are not decoded)");
        RefuseCopyIntoRm(in, ost.File);
        // RV10 and RV20 are the RealVideo codecs that RefuseCopyIntoRm lets through; they need the
        // slice table removed and, below, a time base of one tick per picture.
        ost.StripSliceTable = IsRmOutput(ost.File) && (in->codec_id == AV_CODEC_ID_RV10 ||
                                                        in->codec_id == AV_CODEC_ID_RV20);
    } else if (in->codec_type != AVMEDIA_TYPE_SUBTITLE) {
        throw FFmpegException("invalid codec_type of output stream");
    }
    // Replaces whatever out held, hence the tag saved above and the changes to aspect, block_align
    // and extra data made below.
    const int r = lavc.avcodec_parameters_copy(out, in);
    if (r < 0)
        throw FFmpegException(ErrorText("avcodec_parameters_copy", r));
    // The input's tag is kept only where the output format maps it to the same codec.
    out->codec_tag = forcedTag;
    if (forcedTag == 0) {
        const AVCodecTag* const* table = ost.File->oformat->codec_tag;
        // The input tag also goes over when the format has no tag table, or when the table has no
        // tag for this codec. In the remaining case the tag does not mean this codec there, so it
        // stays 0 and the muxer is left to choose.
        if (!table || lavf.av_codec_get_id(table, in->codec_tag) == in->codec_id ||
            lavf.av_codec_get_tag(table, in->codec_id) == 0)
            out->codec_tag = in->codec_tag;
    }
    if (IsMatroskaOutput(ost.File))
        AddRealVideoHeader(out, ist.Stream);
    ost.Stream->time_base = ist.Stream->time_base;
    // The rm muxer stamps each picture by its count at the rate its stream's
    // time base gives (see CopyPacket): one picture per tick.
    if (ost.StripSliceTable) {
        const AVRational rate = ist.Stream->r_frame_rate.num > 0 ? ist.Stream->r_frame_rate
                                                                  : ist.Stream->avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0)
            throw FFmpegException(TextFmt("-vcodec copy of %s video into rm is not supported without "
                                          "a frame rate (the file would play at the wrong speed)",
                                          lavc.avcodec_get_name(in->codec_id)));
        // The time base is the rate inverted: 25/1 gives 1/25. The check above keeps a zero rate
        // from becoming a zero denominator.
        ost.Stream->time_base = AVRational{rate.den, rate.num};
    }
    // The same ratio goes to the stream and to codecpar, because avformat_write_header refuses
    // video whose two ratios are set and clearly disagree.
    if (in->codec_type == AVMEDIA_TYPE_VIDEO && ost.Asked.Aspect > 0)
        ost.Stream->sample_aspect_ratio = out->sample_aspect_ratio =
            SampleAspect(ost.Asked.Aspect, in->width, in->height);
    if (in->codec_type == AVMEDIA_TYPE_AUDIO &&
        ((out->block_align == 1 && out->codec_id == AV_CODEC_ID_MP3) ||
         out->codec_id == AV_CODEC_ID_AC3))
        out->block_align = 0;
}

// Prepares a stream for decoding and encoding without opening a codec. OpenDecoders and
// OpenEncoders later act on the two flags, which are set once the path set-up has not thrown.
void TCustomFFmpeg::SetEncodingParameters(TOutputStreamState& ost, TInputStreamState& ist,
                                          int n) {
    AVCodecContext* enc = ost.Encoder;
    if (!enc)
        throw FFmpegException("invalid codec_type of output stream");
    // Join mode's later groups share group 0's encoder, and its size.
    DeriveFromSource(ost, ist, !Joining || n < GroupSize);
    switch (enc->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
        SetUpAudioPath(ost, ist);
        break;
    case AVMEDIA_TYPE_VIDEO:
        if (enc->pix_fmt == AV_PIX_FMT_NONE)
            throw FFmpegException("Video pixel format is unknown, stream cannot be encoded");
        SetUpVideoPath(ost, ist);
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        break;
    default:
        throw FFmpegException("invalid codec_type of output stream");
    }
    ost.EncodingNeeded = true;
    ist.DecodingNeeded = true;
    // The pass log is read before OpenEncoders runs, because an encoder takes stats_in when it
    // opens.
    if (enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2))
        OpenPassLog(ost, n);
}

// n goes into the file name, so both passes must list their output streams in the same order: by
// default stream 1 writes ffmpeg2pass-1.log in pass 1 and reads it in pass 2.
void TCustomFFmpeg::OpenPassLog(TOutputStreamState& ost, int n) {
    std::string name =
        TextFmt("%s-%d.log", Options.PassLogFile.empty() ? "ffmpeg2pass" : Options.PassLogFile.c_str(), n);
    if (name.size() > 1023)
        name.resize(1023);
    AVCodecContext* enc = ost.Encoder;
    if (enc->flags & AV_CODEC_FLAG_PASS1) {
        ost.PassLog = TStatsFile::Create(name);
        if (!ost.PassLog)
            throw FFmpegException(TextFmt("Cannot write log file %s for pass-1 encoding",
                                          name.c_str()));
        return;
    }
    FilePtr file(std::fopen(name.c_str(), "rb"));
    // A failure to open, seek or tell ends up as a negative size, so one test below covers them.
    // An empty file has size 0 and is accepted.
    const long size = file && std::fseek(file.get(), 0, SEEK_END) == 0 ? std::ftell(file.get()) : -1;
    if (size < 0)
        throw FFmpegException(TextFmt(
            "Cannot read file: Error reading log file \"%s\" for pass-2 encoding", name.c_str()));
    std::rewind(file.get());
    // One extra byte holds the terminator, as stats_in is a C string. A short read is tolerated:
    // the text ends after the bytes actually got. FFmpeg's allocator is needed because the
    // context's buffer is freed with av_freep.
    char* text = static_cast<char*>(lavu.av_malloc(static_cast<std::size_t>(size) + 1));
    if (!text)
        throw FFmpegException(TextFmt(
            "Could not allocate file buffer: Error reading log file \"%s\" for pass-2 encoding",
            name.c_str()));
    const std::size_t got = std::fread(text, 1, static_cast<std::size_t>(size), file.get());
    text[got] = '\0';
    lavu.av_freep(&enc->stats_in);
    enc->stats_in = text;
}

// A later input of a join writes into the stream the first one set up: its
// packets must be of the same codec and go out in the same form.
void TCustomFFmpeg::JoinCopiedStream(TOutputStreamState& ost, const TInputStreamState& ist,
                                     const TOutputStreamState& first) {
    // first is the entry for the same output stream in group 0, and its source is the one whose
    // parameters went into the file. Only the codec ids are compared.
    const AVCodecParameters* in = ist.Stream->codecpar;
    const AVCodecParameters* lead = InputStreamStates[first.SourceIndex].Stream->codecpar;
    if (in->codec_id != lead->codec_id)
        throw FFmpegException(TextFmt("Cannot join %s into a copy of %s: input #%d differs from the "
                                      "first (the file would not be readable)",
                                      lavc.avcodec_get_name(in->codec_id),
                                      lavc.avcodec_get_name(lead->codec_id), ist.FileIndex));
    // Carried over because SetStreamCopyParameters, which works this flag out, does not run for
    // the later groups.
    ost.StripSliceTable = first.StripSliceTable;
}

void TCustomFFmpeg::SetStreamParameters() {
    // Entries are handled in order, so in join mode group 0 is complete before a later group
    // refers to it through n % GroupSize.
    for (std::size_t n = 0; n < OutputStreamStates.size(); ++n) {
        TOutputStreamState& ost = OutputStreamStates[n];
        TInputStreamState& ist = InputStreamStates[ost.SourceIndex];
        // Join mode's later groups share the output's streams, so metadata and disposition come
        // from the first input. AV_DICT_DONT_OVERWRITE keeps the tags the output already has.
        if (!Joining || static_cast<int>(n) < GroupSize) {
            lavu.av_dict_copy(&ost.Stream->metadata, ist.Stream->metadata, AV_DICT_DONT_OVERWRITE);
            ost.Stream->disposition = ist.Stream->disposition;
        }
        if (ost.StreamCopy) {
            if (!Joining || static_cast<int>(n) < GroupSize)
                SetStreamCopyParameters(ost, ist);
            else
                JoinCopiedStream(ost, ist, OutputStreamStates[n % GroupSize]);
        } else {
            SetEncodingParameters(ost, ist, static_cast<int>(n));
        }
    }
}

void TCustomFFmpeg::OpenDecoders() {
    for (auto& ist : InputStreamStates) {
        if (!ist.DecodingNeeded)
            continue;
        const AVCodecID id = ist.Stream->codecpar->codec_id;
        const AVCodec* codec = ist.Codec ? ist.Codec : lavc.avcodec_find_decoder(id);
        const std::string type = MediaTypeName(TypeOf(ist.Stream));
        if (!codec || !ist.Decoder) {
            LogStreamMapping();
            const std::string text =
                TextFmt("Decoder (codec id %d) not found for input stream #%d.%d (%s)", id,
                        ist.FileIndex, ist.StreamIndex, type.c_str());
            GetLogger().Log(this, llError, text);
            throw FFmpegException(text);
        }
        // The decoder is told the unit of the packet timestamps before it opens, since it cannot
        // learn this from the packets.
        ist.Decoder->pkt_timebase = ist.Stream->time_base;
        int r;
        {
            // Opening is serialised through CodecLocker; the lock ends before the error handling,
            // which logs and throws.
            CodecLocker lock;
            r = lavc.avcodec_open2(ist.Decoder, codec, nullptr);
        }
        if (r < 0) {
            LogStreamMapping();
            const std::string text =
                ErrorText(TextFmt("Error while opening decoder for input stream #%d.%d (%s)",
                                  ist.FileIndex, ist.StreamIndex, type.c_str()),
                          r);
            GetLogger().Log(this, llError, text);
            throw FFmpegException(text);
        }
    }
}

void TCustomFFmpeg::OpenEncoders() {
    KeepLargeBlocksFresh();
    for (std::size_t n = 0; n < OutputStreamStates.size(); ++n) {
        TOutputStreamState& ost = OutputStreamStates[n];
        if (!ost.EncodingNeeded || (Joining && static_cast<int>(n) >= GroupSize))
            continue;
        AVCodecContext* enc = ost.Encoder;
        const AVCodec* codec = ost.Codec ? ost.Codec : lavc.avcodec_find_encoder(enc->codec_id);
        const std::string type = MediaTypeName(enc->codec_type);
        if (!codec) {
            LogStreamMapping();
            const std::string text =
                TextFmt("Encoder (codec id %d) not found for output stream #%d.%d (%s)",
                        enc->codec_id, ost.FileIndex, ost.StreamIndex, type.c_str());
            GetLogger().Log(this, llError, text);
            throw FFmpegException(text);
        }
        const AVCodecContext* dec = InputStreamStates[ost.SourceIndex].Decoder;
        // Text subtitle encoders take their style header from the decoder.
        if (enc->codec_type == AVMEDIA_TYPE_SUBTITLE && dec && dec->subtitle_header &&
            !enc->subtitle_header) {
            // The zeroed extra byte ends the header with a NUL that subtitle_header_size does not
            // count. A header already present on the encoder is left alone.
            enc->subtitle_header = static_cast<uint8_t*>(lavu.av_mallocz(dec->subtitle_header_size + 1));
            if (!enc->subtitle_header)
                throw FFmpegException("av_mallocz fail");
            std::memcpy(enc->subtitle_header, dec->subtitle_header, dec->subtitle_header_size);
            enc->subtitle_header_size = dec->subtitle_header_size;
        }
        if (enc->codec_type == AVMEDIA_TYPE_SUBTITLE && enc->time_base.num == 0)
            enc->time_base = MicrosecondBase;
        // Must be set before opening: formats with this flag want the codec headers in extradata
        // and not in the packets.
        if (ost.File->oformat->flags & AVFMT_GLOBALHEADER)
            enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        const int codecIndex = Joining ? static_cast<int>(n) % GroupSize : static_cast<int>(n);
        DictionaryPtr options = codecIndex < OutputCodecCount()
                                    ? CopyDictionary(Options.OutputCodecs[codecIndex].CodecOptions.get())
                                    : DictionaryPtr{};
        // avcodec_open2 takes the dictionary by pointer, consumes the entries it knows and hands
        // back the rest. Ownership is released for the call and taken back right after, even on
        // failure, so the leftovers can be listed below and are freed.
        AVDictionary* dict = options.release();
        int r;
        {
            CodecLocker lock;
            ost.SavedCodecId = enc->codec_id;
            r = lavc.avcodec_open2(enc, codec, &dict);
        }
        options.reset(dict);
        if (r < 0) {
            LogStreamMapping();
            const std::string text = TextFmt(
                "Error while opening encoder for output stream #%d.%d (%s) - maybe incorrect "
                "parameters such as bit_rate, rate, width or height. Please check error log "
                "message to find out more detail information.",
                ost.FileIndex, ost.StreamIndex, type.c_str());
            GetLogger().Log(this, llError, ErrorText(codec->name, r));
            GetLogger().Log(this, llError, text);
            throw FFmpegException(text);
        }
        // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, so this walks what the
        // encoder left unused.
        for (const AVDictionaryEntry* e = nullptr;
             (e = lavu.av_dict_get(options.get(), "", e, AV_DICT_IGNORE_SUFFIX));)
            GetLogger().LogFmt(this, llVerbose, "Codec option '%s' not used by %s", e->key,
                               codec->name);
        // Counts global header bytes for the overhead figure in the final report.
        ExtraSize += enc->extradata_size;
        // Opening fills in extradata and other values, so codecpar is taken from the encoder
        // afterwards; the bitstream filters and the header depend on it.
        r = lavc.avcodec_parameters_from_context(ost.Stream->codecpar, enc);
        if (r < 0)
            throw FFmpegException(ErrorText("avcodec_parameters_from_context", r));
        ost.Stream->time_base = enc->time_base;
        // The muxers take the stream's rate from here (a default duration, a rate field).
        if (enc->codec_type == AVMEDIA_TYPE_VIDEO)
            ost.Stream->avg_frame_rate = enc->framerate;
    }
}

void TCustomFFmpeg::InitInitialTimes() {
    for (auto& ist : InputStreamStates) {
        const AVRational rate = ist.Stream->avg_frame_rate;
        const int delay = ist.Decoder ? ist.Decoder->has_b_frames : ist.Stream->codecpar->video_delay;
        // The clock starts below zero by the reorder delay: 2 frames at 25 fps give -80000
        // microseconds. An unknown rate gives 0 and avoids dividing by it.
        ist.Pts = rate.num != 0 ? -std::llrint(delay * 1000000.0 / av_q2d(rate)) : 0;
        ist.NextPts = AV_NOPTS_VALUE;
        ist.IsStart = true;
    }
}

// Without maps, each output takes the first input's tags (title, author,
// copyright, ...); what the output was given itself stays.
void TCustomFFmpeg::CopyMetadataMaps() {
    // In join mode the outputs repeat one file, so filling the first is enough.
    if (Options.MetaDataMaps.empty() && InputFileCount() > 0)
        for (int j = 0; j < OutputFileCount() && !(Joining && j > 0); ++j)
            lavu.av_dict_copy(&Options.OutputFiles[j]->metadata, Options.InputFiles[0]->metadata,
                              AV_DICT_DONT_OVERWRITE);
    for (const auto& map : Options.MetaDataMaps) {
        const char* which = nullptr;
        int index = 0;
        if (map.OutFile < 0 || map.OutFile >= OutputFileCount())
            which = "output", index = map.OutFile;
        else if (map.InFile < 0 || map.InFile >= InputFileCount())
            which = "input", index = map.InFile;
        if (which) {
            LogStreamMapping();
            const std::string text = TextFmt("Invalid %s file index %d map_meta_data(%d,%d)", which,
                                             index, map.OutFile, map.InFile);
            GetLogger().Log(this, llError, text);
            throw FFmpegException(text);
        }
        // Because nothing is overwritten, the earliest map wins when several give the same key to
        // one output.
        lavu.av_dict_copy(&Options.OutputFiles[map.OutFile]->metadata,
                          Options.InputFiles[map.InFile]->metadata, AV_DICT_DONT_OVERWRITE);
    }
}

void TCustomFFmpeg::CopyChapters() {
    for (int i = 0; i < InputFileCount(); ++i) {
        const AVFormatContext* ic = Options.InputFiles[i].get();
        if (ic->nb_chapters == 0)
            continue;
        for (int j = 0; j < OutputFileCount(); ++j) {
            if (Joining && j > 0)
                break;
            AVFormatContext* oc = Options.OutputFiles[j];
            for (unsigned c = 0; c < ic->nb_chapters; ++c) {
                const AVChapter* in = ic->chapters[c];
                // The shift is the start of the run on this input's own clock, in the chapter's
                // time base. With a start of 10 s and no input offset, a chapter from 8 to 15 s
                // becomes 0 to 5 s.
                const int64_t offset = lavu.av_rescale_q(Options.StartTime - Options.InputTsOffset[i],
                                                         MicrosecondBase, in->time_base);
                const bool limited = Options.RecordingTime != INT64_MAX;
                // INT64_MAX means no limit and is kept as it is: rescaling it would lose that
                // meaning, and adding offset to it could overflow, hence the limited test before
                // the sum below.
                const int64_t rt =
                    limited ? lavu.av_rescale_q(Options.RecordingTime, MicrosecondBase, in->time_base)
                            : INT64_MAX;
                if (in->end < offset)
                    continue;
                // Relies on chapters being in time order: the first one beyond the recording limit
                // ends the loop for this output.
                if (limited && in->start > rt + offset)
                    break;
                auto* out = static_cast<AVChapter*>(lavu.av_mallocz(sizeof(AVChapter)));
                if (!out)
                    throw FFmpegException("av_mallocz fail");
                out->id = in->id;
                out->time_base = in->time_base;
                out->start = std::max<int64_t>(0, in->start - offset);
                out->end = std::min(rt, in->end - offset);
                lavu.av_dict_copy(&out->metadata, in->metadata, 0);
                // nb_chapters is unsigned while the array helper counts in an int, so a copy is
                // passed and stored back on success. The nofree variant leaves the existing array
                // intact on failure, so just the new chapter is freed here.
                int count = static_cast<int>(oc->nb_chapters);
                if (lavu.av_dynarray_add_nofree(&oc->chapters, &count, out) < 0) {
                    lavu.av_dict_free(&out->metadata);
                    lavu.av_free(out);
                    throw FFmpegException("av_realloc fail");
                }
                oc->nb_chapters = static_cast<unsigned>(count);
            }
        }
    }
}

void TCustomFFmpeg::InitBitstreamFilters() {
    for (std::size_t n = 0; n < OutputStreamStates.size(); ++n) {
        TOutputStreamState& ost = OutputStreamStates[n];
        const int codecIndex = Joining ? static_cast<int>(n) % GroupSize : static_cast<int>(n);
        if (codecIndex >= OutputCodecCount())
            continue;
        for (const std::string& name : Options.OutputCodecs[codecIndex].BitstreamFilters) {
            const AVBitStreamFilter* filter = lavc.av_bsf_get_by_name(name.c_str());
            if (!filter)
                throw FFmpegException(TextFmt("Unknown bitstream filter %s", name.c_str()));
            AVBSFContext* raw = nullptr;
            int r = lavc.av_bsf_alloc(filter, &raw);
            // Owned from here on, so the throws below free it. A failed allocation leaves it null,
            // and the tests of r then skip its use.
            BsfContextPtr bsf(raw);
            if (r >= 0) {
                // Filters form a chain: the first takes the stream's parameters and time base, a
                // later one takes what the filter before it gives.
                const AVCodecParameters* par =
                    ost.BitstreamFilters.empty() ? ost.Stream->codecpar
                                                 : ost.BitstreamFilters.back()->par_out;
                // par_in and time_base_in must be set before av_bsf_init, which works out par_out
                // and time_base_out from them.
                r = lavc.avcodec_parameters_copy(bsf->par_in, par);
                bsf->time_base_in = ost.BitstreamFilters.empty()
                                        ? ost.Stream->time_base
                                        : ost.BitstreamFilters.back()->time_base_out;
            }
            if (r >= 0)
                r = lavc.av_bsf_init(bsf.get());
            if (r < 0)
                throw FFmpegException(ErrorText(TextFmt("Error initializing bitstream filter %s",
                                                        name.c_str()),
                                                r));
            ost.BitstreamFilters.push_back(std::move(bsf));
        }
        // The muxer sees what the last filter gives (it may change the extra data).
        if (!ost.BitstreamFilters.empty()) {
            const AVBSFContext* last = ost.BitstreamFilters.back().get();
            const int r = lavc.avcodec_parameters_copy(ost.Stream->codecpar, last->par_out);
            if (r < 0)
                throw FFmpegException(ErrorText("avcodec_parameters_copy", r));
            ost.Stream->time_base = last->time_base_out;
        }
    }
}

void TCustomFFmpeg::WriteHeaders() {
    // Until this point the vectors are empty after a previous release, which
    // RemoveUnplayableOutputs reads as nothing written.
    HeaderWritten.assign(OutputFileCount(), false);
    TrailerWritten.assign(OutputFileCount(), false);
    // Join mode writes one file, however often the list repeats it.
    PacketsWritten.assign(Joining ? 1 : OutputFileCount(), 0);
    for (int i = 0; i < OutputFileCount(); ++i) {
        if (Joining && i > 0)
            break;
        AVFormatContext* oc = Options.OutputFiles[i];
        // A copy is passed because avformat_write_header replaces the dictionary with the options
        // it did not use; the ones in the output's record stay as given.
        DictionaryPtr options = CopyDictionary(OutputRecord(oc).HeaderOptions.get());
        AVDictionary* dict = options.release();
        const int r = lavf.avformat_write_header(oc, &dict);
        options.reset(dict);
        if (r < 0) {
            LogStreamMapping();
            const std::string text = ErrorText(
                TextFmt("Could not write header for output file #%d (incorrect codec parameters ?)",
                        i),
                r);
            GetLogger().Log(this, llError, text);
            throw FFmpegException(text);
        }
        // Set as soon as the header is out, file by file, so a failure on a later file leaves the
        // earlier ones marked.
        HeaderWritten[i] = true;
        for (const AVDictionaryEntry* e = nullptr;
             (e = lavu.av_dict_get(options.get(), "", e, AV_DICT_IGNORE_SUFFIX));)
            GetLogger().LogFmt(this, llVerbose, "Muxer option '%s' not used by %s", e->key,
                               oc->oformat->name);
    }
    LogSessionDescription();
}

// Outputs that all go out as RTP are announced together: a receiver needs the
// session description to take them.
void TCustomFFmpeg::LogSessionDescription() {
    const int count = Joining ? std::min(1, OutputFileCount()) : OutputFileCount();
    if (count == 0)
        return;
    for (int i = 0; i < count; ++i)
        if (std::strcmp(Options.OutputFiles[i]->oformat->name, "rtp") != 0)
            return;
    char sdp[2048];
    // Failure here does not stop the run: the description is informational, and without it nothing
    // is logged.
    if (lavf.av_sdp_create(Options.OutputFiles.data(), count, sdp, sizeof sdp) < 0)
        return;
    std::string text(sdp);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    GetLogger().Log(this, llInfo, "SDP:\r\n" + text);
}

void TCustomFFmpeg::LogStreamMapping() {
    for (int i = 0; i < OutputFileCount(); ++i) {
        if (Joining && i > 0)
            break;
        // Goes through the library's own dump, so a negative Verbose does not suppress it; that
        // setting silences just the mapping lines below.
        lavf.av_dump_format(Options.OutputFiles[i], i, Options.OutputFiles[i]->url, 1);
    }
    if (Options.Verbose < 0)
        return;
    auto& log = GetLogger();
    log.Log(this, llVerbose, "Stream mapping:");
    for (const auto& ost : OutputStreamStates) {
        if (ost.SourceIndex < 0 || ost.SourceIndex >= static_cast<int>(InputStreamStates.size()))
            continue;
        const TInputStreamState& ist = InputStreamStates[ost.SourceIndex];
        const std::string type = MediaTypeName(TypeOf(ost));
        // Join mode shows file 0 as the target of the repeated entries, as they write to one file.
        log.LogFmt(this, llVerbose, "  Stream #%d.%d -> #%d.%d (%s)", ist.FileIndex,
                   ist.StreamIndex, Joining ? 0 : ost.FileIndex, ost.StreamIndex, type.c_str());
        if (ost.SyncInput && ost.SyncInput != &ist)
            log.LogFmt(this, llVerbose, " [sync #%d.%d (%s)]", ost.SyncInput->FileIndex,
                       ost.SyncInput->StreamIndex, type.c_str());
    }
}

// The order is a chain of dependencies: the tables come before mapping, mapping before parameters,
// and the parameter step marks which codecs to open. Encoders fill codecpar, the bitstream filters
// then transform it, and the headers are written from the result. Tags and chapters must also be
// in place by then.
void TCustomFFmpeg::SetUpTranscode() {
    BuildInputTables();
    BuildOutputTable();
    MapStreams();
    SetStreamParameters();
    // Decoders first: a subtitle encoder takes its header from its decoder.
    OpenDecoders();
    OpenEncoders();
    InitInitialTimes();
    CopyMetadataMaps();
    CopyChapters();
    InitBitstreamFilters();
    WriteHeaders();
    LogStreamMapping();
}

// Closes the outputs and sorts them: the names of usable files are returned, and failures are
// appended to lost. A file counts as usable when it has received packets and its trailer was
// written.
std::string TCustomFFmpeg::RemoveUnplayableOutputs(std::string& lost) {
    std::string kept;
    for (int i = 0; i < OutputFileCount(); ++i) {
        if (Joining && i > 0)
            break;
        AVFormatContext* oc = Options.OutputFiles[i];
        // Skips outputs with no file of their own to close: not open, not file-based, or with I/O
        // supplied from outside the library.
        if (!oc->pb || (oc->oformat->flags & AVFMT_NOFILE) || (oc->flags & AVFMT_FLAG_CUSTOM_IO))
            continue;
        TOutputFile& record = OutputRecord(oc);
        // The index tests cover a run that failed before WriteHeaders sized these vectors; such a
        // file counts as unfinished.
        const bool written = i < static_cast<int>(PacketsWritten.size()) && PacketsWritten[i] > 0;
        const bool ended = i < static_cast<int>(TrailerWritten.size()) && TrailerWritten[i];
        // Closing comes before committing or deleting, as it flushes the last buffered bytes. It
        // also clears pb, so a second call would pass over this output.
        const int closed = lavf.avio_closep(&oc->pb);
        // Without a Working object there is nothing to commit, so an unfinished output is deleted
        // by its own name.
        if (!record.Working) {
            if (written && ended)
                kept += (kept.empty() ? "" : ", ") + record.FileName;
            else
                DeleteRegularFile(FromLibraryName(oc->url ? oc->url : ""));
            continue;
        }
        // Commit runs only after the close succeeded and reports failure as text, empty on
        // success. A failed output is named in lost and not in kept.
        if (written && ended) {
            const std::string failure =
                closed < 0 ? ErrorText(record.FileName, closed) : record.Working->Commit(record.Replace);
            if (failure.empty())
                kept += (kept.empty() ? "" : ", ") + record.FileName;
            else
                lost += (lost.empty() ? "" : "; ") + failure;
        }
        record.Working.reset();
    }
    return kept;
}

void TCustomFFmpeg::ReleaseRunRecords() {
    EncodeThreads.clear();
    // Outputs are cleared before inputs because their SyncInput pointers refer into
    // InputStreamStates.
    OutputStreamStates.clear();
    InputStreamStates.clear();
    InputFileStates.clear();
    HeaderWritten.clear();
    TrailerWritten.clear();
    PacketsWritten.clear();
    // A task runs once: its statistics are complete.
    if (const std::string lost = VStatsFile.Finish(); !lost.empty())
        GetLogger().Log(this, llError, lost);
}

} // namespace ffe
