// Transcode main loop: input choice, reading, time-stamp correction,
// decoding on send/receive, end of input, join mode, end of run.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "support/FFLog.h"
#include "support/MyUtils.h"
#include "support/UnicodeProtocol.h"
#include "transcode/FFmpeg.h"
#include "transcode/FFStreamTime.h"

namespace ffe {

namespace {

// The result indexes Options.MaxFrames, so the order of the cases is fixed. Other stream types
// give -1, which a caller has to test before it indexes.
int MediaIndex(AVMediaType type) {
    switch (type) {
    case AVMEDIA_TYPE_VIDEO: return 0;
    case AVMEDIA_TYPE_AUDIO: return 1;
    case AVMEDIA_TYPE_DATA: return 2;
    case AVMEDIA_TYPE_SUBTITLE: return 3;
    default: return -1;
    }
}

// The time one decoded frame covers, in microseconds.
int64_t FrameDurationUs(const AVFrame* frame, const AVCodecContext* dec, const AVStream* st) {
    // Sources are tried from the most exact to the roughest: the duration carried by the frame,
    // the sample count for audio, then the decoder's, the average and the real frame rate. With
    // none of them the result is 0 and the predicted time stands still.
    if (frame->pkt_duration > 0)
        return lavu.av_rescale_q(frame->pkt_duration, dec->pkt_timebase, MicrosecondBase);
    // The product is taken in 64 bits because 4096 samples times 1000000 no longer fits in 32.
    // 1024 samples at 48000 Hz give 21333.
    if (dec->codec_type == AVMEDIA_TYPE_AUDIO)
        return dec->sample_rate > 0 ? int64_t{frame->nb_samples} * AV_TIME_BASE / dec->sample_rate : 0;
    AVRational rate = dec->framerate.num ? dec->framerate : st->avg_frame_rate;
    if (rate.num == 0 || rate.den == 0)
        rate = st->r_frame_rate;
    if (rate.num == 0 || rate.den == 0)
        return 0;
    // Each repeat_pict adds half a frame: at 25 frames a second a plain picture lasts 40000 and
    // one with repeat_pict 1 lasts 60000.
    return std::llrint(AV_TIME_BASE * av_q2d(av_inv_q(rate)) * (1.0 + frame->repeat_pict / 2.0));
}

// The time a packet of a stream that is not decoded covers, in microseconds.
int64_t PacketDurationUs(const AVPacket* packet, const AVStream* st) {
    // Packet durations count in the stream's time base, while decoded frames count in the
    // decoder's pkt_timebase.
    if (packet->duration > 0)
        return lavu.av_rescale_q(packet->duration, st->time_base, MicrosecondBase);
    const AVCodecParameters* par = st->codecpar;
    // A codec without a fixed frame size has frame_size 0 here, which gives a duration of 0.
    if (par->codec_type == AVMEDIA_TYPE_AUDIO)
        return par->sample_rate > 0 ? int64_t{par->frame_size} * AV_TIME_BASE / par->sample_rate : 0;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        const AVRational rate = st->avg_frame_rate.num ? st->avg_frame_rate : st->r_frame_rate;
        // Both parts must be non-zero since the rate is inverted: 25/1 becomes one tick of 1/25,
        // which is 40000.
        if (rate.num && rate.den)
            return lavu.av_rescale_q(1, av_inv_q(rate), MicrosecondBase);
    }
    // With 0, ProcessPacket does not advance NextPts, and the next packet needs its own decoding
    // time to move on.
    return 0;
}

// A position in seconds as the run reports it: microseconds, -1 for none.
int64_t ReachedUs(double seconds) {
    // Zero counts as nothing reached, the same as a negative position.
    return seconds > 0 ? std::llrint(seconds * AV_TIME_BASE) : -1;
}

} // namespace

// Runs one conversion from reset to release. An error in set-up, loop or end goes through
// EndFailedRun first, which closes what was begun, and then on to the caller.
void TCustomFFmpeg::Transcode() {
    QpHistogram.fill(0);
    VideoSize = AudioSize = ExtraSize = 0;
    FramesDup = FramesDrop = 0;
    DupDropChanged = false;
    ReadFailure.clear();
    DecodeErrors = 0;
    CutShort.clear();
    {
        // The mutex guards the fields of RunState, so they are reset under it, before any work
        // that can throw.
        std::lock_guard lock(RunState.Mutex);
        RunState.WarningMessage.clear();
        RunState.TimeReached = -1;
    }
    try {
        SetUpTranscode();
        StartCopiedClipsOnKeyPictures();
        MainLoop();
        EndOfRun();
    } catch (const std::exception& e) {
        // The outputs must be ended before the exception leaves. If a partial file stays, its name
        // joins the message in a new FFmpegException; otherwise the bare throw keeps the original
        // type.
        const std::string kept = EndFailedRun();
        if (kept.empty())
            throw;
        throw FFmpegException(TextFmt("%s (%s)", e.what(), kept.c_str()));
    } catch (...) {
        EndFailedRun();
        throw;
    }
    ReleaseRunRecords();
}

// What was written keeps its index so that it plays; an output that got
// nothing, or whose end could not be written, does not play and goes. One
// that stays is named, so that nobody takes it for the whole conversion.
std::string TCustomFFmpeg::EndFailedRun() {
    // False makes a trailer error a log entry instead of a second exception while the first is
    // being handled. Files whose trailer EndOfRun already tried are skipped, as their
    // HeaderWritten flag is cleared.
    WriteTrailers(false);
    std::string lost;
    const std::string kept = RemoveUnplayableOutputs(lost);
    if (!lost.empty())
        GetLogger().Log(this, llError, lost);
    // The time is reported for kept output; with no file left it is -1, whatever had been encoded.
    const int64_t reachedUs = kept.empty() ? -1 : ReachedUs(OutputTimeReached());
    {
        std::lock_guard lock(RunState.Mutex);
        RunState.TimeReached = reachedUs;
    }
    ReleaseRunRecords();
    if (kept.empty())
        return kept;
    return TextFmt("partial output kept, up to %s: %s", TimeText(reachedUs).c_str(), kept.c_str());
}

// Compares the frames counted for this output with the limit for its media type. Types without a
// slot in MaxFrames have no limit.
bool TCustomFFmpeg::OutputReachedMaxFrames(const TOutputStreamState& ost) const {
    const int kind = MediaIndex(ost.Stream->codecpar->codec_type);
    return kind >= 0 && ost.FrameNumber >= Options.MaxFrames[kind];
}

// Finds the input to read next: the one whose output lags furthest behind, or with InputSync the
// one whose own position does. This keeps the outputs interleaved. With outputs at 2.0 s from file
// 0 and 1.5 s from file 1, file 1 is read. A tie goes to the earlier output. The result is -1 when
// no input qualifies or an output examined has reached its frame limit.
int TCustomFFmpeg::ChooseInput(const std::vector<bool>& noPacket) const {
    int current = -1;
    double smallestOut = 1e100, smallestIn = 1e100;
    for (const auto& ost : OutputStreamStates) {
        const TInputStreamState& ist = InputStreamStates[ost.SourceIndex];
        if (ist.PastRecordingTime || noPacket[ist.FileIndex])
            continue;
        // An output without an end time yet counts as 0 and so gets its turn early.
        const double outTime = ost.EndPts == AV_NOPTS_VALUE ? 0.0 : Seconds(ost.EndPts, ost.Stream->time_base);
        // This is in microseconds while outTime is in seconds. The two are compared with their own
        // minimum and never with each other.
        const double inTime = static_cast<double>(ist.Pts);
        // An input at its end is no candidate, but its outputs still reach the frame limit test
        // below.
        if (!InputFileStates[ist.FileIndex].EofReached) {
            if (inTime < smallestIn) {
                smallestIn = inTime;
                if (Options.InputSync)
                    current = ist.FileIndex;
            }
            if (outTime < smallestOut) {
                smallestOut = outTime;
                if (!Options.InputSync)
                    current = ist.FileIndex;
            }
        }
        if (OutputReachedMaxFrames(ost))
            return -1;
    }
    return current;
}

// Rewrites the packet's times in three steps whose order matters: the file's offset, the scale of
// the stream, then the repair of a jump, which compares the already shifted time with the
// predicted one.
void TCustomFFmpeg::CorrectTimestamps(TInputStreamState& ist, AVPacket* packet) {
    const AVRational tb = ist.Stream->time_base;
    const int file = ist.FileIndex;
    const int64_t offset = lavu.av_rescale_q(Options.InputTsOffset[file], MicrosecondBase, tb);
    if (packet->dts != AV_NOPTS_VALUE)
        packet->dts += offset;
    if (packet->pts != AV_NOPTS_VALUE)
        packet->pts += offset;
    const double scale = TsScale(file, ist.StreamIndex);
    // A scale of 0 means that none is set, not that times become zero.
    if (scale != 0) {
        if (packet->pts != AV_NOPTS_VALUE)
            packet->pts = std::llrint(static_cast<double>(packet->pts) * scale);
        if (packet->dts != AV_NOPTS_VALUE)
            packet->dts = std::llrint(static_cast<double>(packet->dts) * scale);
    }
    const AVFormatContext* ic = Options.InputFiles[file].get();
    // A jump is repaired just for formats that declare that their times may break off, and needs
    // both a decoding time and a prediction. CopyTs keeps the source's times, jumps included.
    if (packet->dts == AV_NOPTS_VALUE || ist.NextPts == AV_NOPTS_VALUE ||
        !(ic->iformat->flags & AVFMT_TS_DISCONT) || Options.CopyTs)
        return;
    const int64_t packetTime = lavu.av_rescale_q(packet->dts, tb, MicrosecondBase);
    const int64_t delta = packetTime - ist.NextPts;
    // A jump in either direction beyond the threshold counts, and so does a packet more than 1
    // microsecond before the stream's current position, however small the step.
    if (std::llabs(delta) > static_cast<int64_t>(Options.DtsDeltaThreshold * AV_TIME_BASE) ||
        packetTime + 1 < ist.Pts) {
        // The offset belongs to the file, so later packets of its other streams move as well. With
        // NextPts at 5 s and a packet at 95 s, delta is 90 s and the offset drops by 90 s.
        Options.InputTsOffset[file] -= delta;
        if (Options.Verbose > 2)
            GetLogger().LogFmt(this, llVerbose, "timestamp discontinuity %lld, new offset= %lld",
                               static_cast<long long>(delta),
                               static_cast<long long>(Options.InputTsOffset[file]));
        // This packet already carries the old offset, so it is moved by hand. In a time base of
        // 1/90000 those 90 s are 8100000 ticks, which puts it at 5 s.
        const int64_t shift = lavu.av_rescale_q(delta, MicrosecondBase, tb);
        packet->dts -= shift;
        if (packet->pts != AV_NOPTS_VALUE)
            packet->pts -= shift;
    }
}

// Handles one packet a turn until a stop, a limit or the end of the inputs. It leaves by break
// without draining or writing trailers; EndOfRun does that, so each way out of the loop ends the
// files alike.
void TCustomFFmpeg::MainLoop() {
    TimerStart = lavu.av_gettime();
    int64_t lastReport = TimerStart;
    int current = 0;
    // Marks inputs that had no packet ready, so that ChooseInput passes over them until a packet
    // arrives or the wait below clears the marks.
    std::vector<bool> noPacket(InputFileCount(), false);
    int noPacketCount = 0;
    PacketPtr packet(lavc.av_packet_alloc());
    if (!packet)
        throw FFmpegException("av_packet_alloc fail");
    for (;;) {
        // Asked between packets, so a stop never leaves one half processed.
        if (WaitWhilePausedThenCheckStop())
            break;
        // Joined inputs are read one after the other, so current stays until SwitchJoinInput moves
        // it. The outputs lie in groups of GroupSize, one group for each input: with GroupSize 2,
        // input 1 owns entries 2 and 3.
        if (Joining) {
            for (int n = current * GroupSize; n < (current + 1) * GroupSize; ++n)
                if (OutputReachedMaxFrames(OutputStreamStates[n])) {
                    current = -1;
                    break;
                }
        } else {
            current = ChooseInput(noPacket);
        }
        if (current < 0) {
            // If some input was merely not ready, the marks are cleared and all are tried again
            // after a short sleep, which avoids spinning. Otherwise nothing is left to read.
            if (Joining || noPacketCount == 0)
                break;
            noPacket.assign(noPacket.size(), false);
            noPacketCount = 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // The size is looked at before a read and on the first output alone, so the file can pass
        // the limit by what the last packet added. Zero means no limit.
        if (Options.LimitFileSize != 0 && Options.OutputFiles[0]->pb && AvioTell(Options.OutputFiles[0]->pb) > Options.LimitFileSize)
            break;
        AVFormatContext* ic = Options.InputFiles[current].get();
        const int r = ReadPacket(current, packet.get());
        TInputFileState& file = InputFileStates[current];
        // The states of all inputs share one table and FirstStream is where this file's begin. An
        // index past StreamCount, as from a stream that turns up while reading, has no state and
        // is left alone.
        if (r >= 0 && packet->stream_index < file.StreamCount) {
            TInputStreamState& ist = InputStreamStates[file.FirstStream + packet->stream_index];
            // Taken before CorrectTimestamps changes the packet: CheckInputLength compares Reached
            // with the header's durations, which are in the file's own time.
            const int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (at != AV_NOPTS_VALUE) {
                const int64_t end = lavu.av_rescale_q(at, ist.Stream->time_base, MicrosecondBase) +
                                    PacketDurationUs(packet.get(), ist.Stream);
                // Reordered pictures do not arrive in order of display, so the furthest end is
                // kept rather than the latest one.
                if (ist.Reached == AV_NOPTS_VALUE || end > ist.Reached)
                    ist.Reached = end;
            }
        }
        if (r == AVERROR(EAGAIN)) {
            noPacket[current] = true;
            ++noPacketCount;
            continue;
        }
        if (r < 0) {
            file.EofReached = true;
            // A stop interrupts a waiting read: that is no read error.
            const bool interrupted = r == AVERROR_EXIT && StopRequested();
            if (r == AVERROR_EOF)
                CheckInputLength(current);
            if (r != AVERROR_EOF && !interrupted && ReadFailure.empty()) {
                // The input ends here: what was read is converted, and the
                // task says that the source was damaged.
                ReadFailure = ErrorText(FromLibraryName(ic->url ? ic->url : ""), r);
                GetLogger().Log(this, llError, ReadFailure);
            }
            // With Shortest, the first input to end finishes the run. Otherwise the others read
            // on, and ChooseInput skips this one by its EofReached flag.
            if (Options.Shortest && !Joining)
                break;
            if (!Joining)
                continue;
            if (!SwitchJoinInput(current))
                break;
            continue;
        }
        // A packet came, so inputs that had nothing before are worth asking again.
        noPacket.assign(noPacket.size(), false);
        noPacketCount = 0;
        if (Options.PktDump)
            lavf.av_pkt_dump_log2(nullptr, AV_LOG_DEBUG, packet.get(), Options.HexDump,
                                  ic->streams[packet->stream_index]);
        if (packet->stream_index < file.StreamCount) {
            TInputStreamState& ist = InputStreamStates[file.FirstStream + packet->stream_index];
            // A packet that fails is dropped and the loop goes on; ProcessReadPacket has already
            // counted the error or thrown.
            if (!ist.Discard && ProcessReadPacket(ist, packet.get()) < 0) {
                lavc.av_packet_unref(packet.get());
                continue;
            }
        }
        // The same packet object serves every read, so its data must be let go on both paths.
        lavc.av_packet_unref(packet.get());
        const int64_t now = lavu.av_gettime();
        if (now - lastReport > ProgressIntervalUs) {
            lastReport = now;
            ReportProgress(false, current);
        }
    }
}

// Time-stamp correction, the recording limit and decoding of one packet read.
// Negative when decoding failed.
int TCustomFFmpeg::ProcessReadPacket(TInputStreamState& ist, AVPacket* packet) {
    CorrectTimestamps(ist, packet);
    // The limit is a position on the input's time line, hence the start time is added to the
    // recording time.
    const auto pastLimit = [&](int64_t at) {
        return at != AV_NOPTS_VALUE &&
               lavu.av_compare_ts(at, ist.Stream->time_base, Options.RecordingTime + Options.StartTime,
                                  MicrosecondBase) >= 0;
    };
    // INT64_MAX stands for no limit. Testing it first also keeps the sum in pastLimit from
    // overflowing.
    if (Options.RecordingTime != INT64_MAX && pastLimit(packet->pts)) {
        // A picture held back for reordering, stamped before the limit, may
        // need this one as its reference and come after it: decoded video
        // decodes on until the decoding time passes the limit, and leaves out
        // the pictures past it.
        const bool reordered = ist.DecodingNeeded && ist.Decoder->codec_type == AVMEDIA_TYPE_VIDEO;
        // Once set, ChooseInput no longer reads for this stream. Take a limit of 10 s and a
        // picture shown at 10.04 but decoded at 9.92: reading goes on, and the picture for 9.96
        // that follows it still comes out.
        if (!reordered || packet->dts == AV_NOPTS_VALUE || pastLimit(packet->dts))
            ist.PastRecordingTime = true;
        // DecodeFrames is called directly, not ProcessPacket, so this packet is not copied to
        // outputs that take the stream undecoded.
        if (!reordered || DecodeFrames(ist, packet) >= 0)
            return 0;
        DecodingFailed(ist);
        return -1;
    }
    if (ProcessPacket(ist, packet) >= 0)
        return 0;
    DecodingFailed(ist);
    return -1;
}

// Either ends the run, with ExitOnError, or counts the failure for DamageReport. Callers carry on
// after it returns.
void TCustomFFmpeg::DecodingFailed(const TInputStreamState& ist) {
    const std::string text =
        TextFmt("Error while decoding stream #%d.%d (%s)", ist.FileIndex, ist.StreamIndex,
                MediaTypeName(ist.Stream->codecpar->codec_type).c_str());
    if (Options.ExitOnError)
        throw FFmpegException(text);
    if (Options.Verbose >= 0)
        GetLogger().Log(this, llVerbose, text);
    ++DecodeErrors;
}

// A null packet asks the decoder for the frames it still holds. With flushEncoders the output
// paths and encoders are emptied after it.
void TCustomFFmpeg::DrainInput(TInputStreamState& ist, bool flushEncoders) {
    if (ProcessPacket(ist, nullptr, flushEncoders) < 0)
        DecodingFailed(ist);
}

// Cut short at a packet boundary, a file reads to its end without an error;
// only the durations its header declares for the streams converted tell
// (a multi-rate file declares streams that end early or hold nothing). A
// duration guessed from the bit rate tells nothing, and declared ones are
// rounded, so a small gap is no sign.
void TCustomFFmpeg::CheckInputLength(int index) {
    const AVFormatContext* ic = Options.InputFiles[index].get();
    const TInputFileState& file = InputFileStates[index];
    // The first shortfall found is kept; later inputs do not replace it.
    if (!CutShort.empty() || ic->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
        return;
    for (int s = 0; s < file.StreamCount; ++s) {
        const TInputStreamState& ist = InputStreamStates[file.FirstStream + s];
        const AVStream* st = ist.Stream;
        if (ist.Discard || ist.Reached == AV_NOPTS_VALUE || st->duration == AV_NOPTS_VALUE ||
            st->duration <= 0)
            continue;
        // Reached includes the stream's start time, so the declared end has to include it too. An
        // unknown start counts as 0.
        const int64_t start =
            st->start_time != AV_NOPTS_VALUE ? lavu.av_rescale_q(st->start_time, st->time_base, MicrosecondBase) : 0;
        const int64_t declared = lavu.av_rescale_q(st->duration, st->time_base, MicrosecondBase);
        // Half a second or one percent, whichever is more. A stream declared as 60 s gets 0.6 s:
        // ending at 59.5 s passes, ending at 59 s is reported.
        const int64_t slack = std::max<int64_t>(AV_TIME_BASE / 2, declared / 100);
        if (ist.Reached + slack >= start + declared)
            continue;
        CutShort = TextFmt("%s: the source ends at %s of its %s",
                           FromLibraryName(ic->url ? ic->url : "").c_str(),
                           TimeText(ist.Reached - start).c_str(), TimeText(declared).c_str());
        GetLogger().Log(this, llWarning, CutShort);
        return;
    }
}

// Joins the read error, the missing length and the count of failed packets with semicolons. An
// empty result means that there is no damage to report.
std::string TCustomFFmpeg::DamageReport() const {
    std::string report;
    const auto add = [&report](const std::string& part) {
        if (!part.empty())
            report += (report.empty() ? "" : "; ") + part;
    };
    add(ReadFailure);
    add(CutShort);
    if (DecodeErrors > 0)
        add(TextFmt(DecodeErrors == 1 ? "%d packet did not decode" : "%d packets did not decode",
                    DecodeErrors));
    return report;
}

// A source that holds data, but none in the streams the output takes (an
// audio stream declared and never filled), is named as such.
std::string TCustomFFmpeg::EmptyOutputReason(int file) const {
    std::string reason = TextFmt("Output file #%d is empty, nothing was encoded", file);
    bool sourceHasData = false;
    // Reached is set as soon as any timed packet is read, even for streams that no output takes.
    for (const auto& ist : InputStreamStates)
        sourceHasData = sourceHasData || ist.Reached != AV_NOPTS_VALUE;
    std::string empty;
    for (const auto& ost : OutputStreamStates) {
        const TInputStreamState& ist = InputStreamStates[ost.SourceIndex];
        std::string kind = MediaTypeName(ist.Stream->codecpar->codec_type);
        // The cast to unsigned char is needed because tolower is undefined for negative values
        // other than EOF.
        for (char& c : kind)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // When joining, all outputs feed one file, so each of them is considered. The search keeps
        // a kind from being named twice.
        if ((Joining || ost.FileIndex == file) && ist.Reached == AV_NOPTS_VALUE &&
            empty.find(kind) == std::string::npos)
            empty += (empty.empty() ? "" : " and ") + kind;
    }
    if (sourceHasData && !empty.empty())
        reason += ": the source's " + empty + " stream holds no packets";
    return reason;
}

void TCustomFFmpeg::ForEachOutputOf(const TInputStreamState& ist,
                                    const std::function<void(TOutputStreamState&)>& fn) {
    // The index comes from the address, so ist must be an element of InputStreamStates itself; a
    // copy would give a meaningless number.
    const int index = static_cast<int>(&ist - InputStreamStates.data());
    for (auto& ost : OutputStreamStates)
        if (ost.SourceIndex == index)
            fn(ost);
}

// Sends a frame to the path for its media type. A null frame is passed on too: ProcessPacket uses
// it to mark the end. Subtitles have a path of their own and would throw here.
void TCustomFFmpeg::DeliverFrame(TOutputStreamState& ost, TInputStreamState& ist, AVFrame* frame) {
    switch (ost.Encoder->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
        DoAudioOut(ost, ist, frame);
        break;
    case AVMEDIA_TYPE_VIDEO:
        DoVideoOut(ost, ist, frame);
        break;
    default:
        throw FFmpegException("invalid codec_type");
    }
}

// Subtitles use the library's older call, one packet in and at most one subtitle out. There is
// nothing to drain, so a null packet is no error.
int TCustomFFmpeg::DecodeSubtitle(TInputStreamState& ist, const AVPacket* packet) {
    if (!packet)
        return 0;
    SubtitlePtr subtitle = NewSubtitle();
    int got = 0;
    const int r = lavc.avcodec_decode_subtitle2(ist.Decoder, subtitle.get(), &got,
                                                const_cast<AVPacket*>(packet));
    if (r < 0)
        return -1;
    if (!got)
        return 0;
    // ProcessPacket has set ist.Pts from the packet before this, so the start time is tested
    // against the subtitle's own packet.
    if (Options.StartTime == 0 || ist.Pts >= Options.StartTime)
        ForEachOutputOf(ist, [&](TOutputStreamState& ost) {
            if (ost.EncodingNeeded)
                EncodeSubtitle(ost, ist, *subtitle, packet->pts);
        });
    return 0;
}

// Sends one packet, or null to begin draining, and then takes every frame the decoder has ready.
// Each frame gets a time, is cut to the start and the limit, and goes to the encoded outputs of
// this stream.
int TCustomFFmpeg::DecodeFrames(TInputStreamState& ist, const AVPacket* packet) {
    int r = lavc.avcodec_send_packet(ist.Decoder, packet);
    // AVERROR_EOF means that the decoder is already draining; the frames left in it can still be
    // fetched.
    if (r < 0 && r != AVERROR_EOF)
        return -1;
    FramePtr frame(lavu.av_frame_alloc());
    if (!frame)
        throw FFmpegException("av_frame_alloc fail");
    int frames = 0;
    // A drained decoder answers a damaged picture with an error and then goes
    // on with the pictures behind it: those are kept. One that answers
    // nothing but errors is given up.
    constexpr int DrainErrorLimit = 64;
    int drainErrors = 0;
    bool failed = false;
    for (;;) {
        r = lavc.avcodec_receive_frame(ist.Decoder, frame.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            break;
        if (r < 0) {
            // Remembered so that a drain which recovers still returns an error at its end and is
            // counted once.
            failed = true;
            // With a packet the first error ends the call, and the main loop goes on with the next
            // packet.
            if (packet || ++drainErrors >= DrainErrorLimit)
                return -1;
            continue;
        }
        // A good frame restarts the count, so it takes 64 errors in a row to give up.
        drainErrors = 0;
        // Testing for exactly 2 gives at most one message a packet. It appears once for a stream
        // at Verbose 1 and for each such packet above that.
        if (packet && ++frames == 2 && ist.Decoder->codec_type == AVMEDIA_TYPE_VIDEO &&
            ((!ist.MultiFrameWarned && Options.Verbose > 0) || Options.Verbose > 1)) {
            GetLogger().LogFmt(this, llError, "Multiple frames in a packet from stream %d",
                               packet->stream_index);
            ist.MultiFrameWarned = true;
        }
        const int64_t best = frame->best_effort_timestamp;
        // A frame without a time takes the predicted one. A time of 90000 in 1/90000 becomes
        // 1000000, and at 25 frames a second NextPts is then 1040000.
        ist.Pts = best != AV_NOPTS_VALUE
                      ? lavu.av_rescale_q(best, ist.Decoder->pkt_timebase, MicrosecondBase)
                      : ist.NextPts;
        ist.NextPts = ist.Pts + FrameDurationUs(frame.get(), ist.Decoder, ist.Stream);
        if (Options.RateEmu)
            EmulateRate(ist);
        // The loop sets Pts to the time of each frame handed back, which the outputs then see.
        // NextPts was computed before it and so stays on the decoder's time line.
        for (const auto& [kept, at] : FromClipStart(ist, frame.get())) {
            ist.Pts = at;
            const bool pastLimit = Options.RecordingTime != INT64_MAX &&
                                   ist.Pts >= Options.RecordingTime + Options.StartTime;
            if ((Options.StartTime == 0 || ist.Pts >= Options.StartTime) && !pastLimit)
                ForEachOutputOf(ist, [&](TOutputStreamState& ost) {
                    if (ost.EncodingNeeded)
                        DeliverFrame(ost, ist, kept);
                });
        }
        lavu.av_frame_unref(frame.get());
    }
    return failed ? -1 : 0;
}

// Sleeps while the stream is ahead of the clock counted from WallStart. A lead of 40500
// microseconds sleeps 40 ms; a stream that is behind is not delayed.
void TCustomFFmpeg::EmulateRate(const TInputStreamState& ist) {
    const int64_t now = lavu.av_gettime() - ist.WallStart;
    if (ist.Pts - now > 1000)
        std::this_thread::sleep_for(std::chrono::milliseconds((ist.Pts - now) / 1000));
}

// Takes a packet to copied and encoded outputs alike, since one stream can feed both. A null
// packet drains the decoder and, with flushEncoders, everything behind it.
int TCustomFFmpeg::ProcessPacket(TInputStreamState& ist, const AVPacket* packet,
                                 bool flushEncoders) {
    if (ist.NextPts == AV_NOPTS_VALUE)
        ist.NextPts = ist.Pts;
    // A decoding time resets both the position and the prediction, so rounding in the durations
    // does not add up.
    if (packet && packet->dts != AV_NOPTS_VALUE)
        ist.Pts = ist.NextPts =
            lavu.av_rescale_q(packet->dts, ist.Stream->time_base, MicrosecondBase);
    if (packet) {
        // Without a decoder no frame sets the time, so the position is the predicted one and the
        // packet's duration moves the prediction. For decoded streams DecodeFrames does this.
        if (!ist.DecodingNeeded) {
            ist.Pts = ist.NextPts;
            ist.NextPts += PacketDurationUs(packet, ist.Stream);
            if (Options.RateEmu)
                EmulateRate(ist);
        }
        if (Options.StartTime == 0 || ist.Pts >= Options.StartTime)
            ForEachOutputOf(ist, [&](TOutputStreamState& ost) {
                if (!ost.EncodingNeeded)
                    CopyPacket(ost, ist, *packet);
            });
    }
    if (!ist.DecodingNeeded)
        return 0;
    const int r = ist.Decoder->codec_type == AVMEDIA_TYPE_SUBTITLE ? DecodeSubtitle(ist, packet)
                                                                   : DecodeFrames(ist, packet);
    if (packet || !flushEncoders)
        return r;
    // Whatever the drain answered, what was decoded before it is still in
    // the paths and the encoders, and goes to the file.
    ForEachOutputOf(ist, [&](TOutputStreamState& ost) {
        if (!ost.EncodingNeeded)
            return;
        if (ost.Encoder->codec_type == AVMEDIA_TYPE_SUBTITLE)
            return;
        // The path is emptied before the encoder gets its null frame: an encoder told of the end
        // accepts no further frames.
        DeliverFrame(ost, ist, nullptr);
        EncodeAndWrite(ost, nullptr);
    });
    return r;
}

// Join mode, at the end of input k: its decoders are drained (the encoders
// keep running across the seam, so the time line continues), the counters
// carry over and the next input is shifted behind this one. False after the
// last input.
bool TCustomFFmpeg::SwitchJoinInput(int& current) {
    const TInputFileState& file = InputFileStates[current];
    for (int s = 0; s < file.StreamCount; ++s) {
        TInputStreamState& ist = InputStreamStates[file.FirstStream + s];
        if (!ist.DecodingNeeded)
            continue;
        // Encoders are flushed at the last input alone; flushing them at a seam would end them
        // while later inputs still need them.
        const bool last = current >= InputFileCount() - 1;
        DrainInput(ist, last);
        // A drained decoder refuses packets until it is reset. Flushed then keeps EndOfRun from
        // draining it again.
        lavc.avcodec_flush_buffers(ist.Decoder);
        ist.Flushed = true;
    }
    const int tableSize = static_cast<int>(OutputStreamStates.size());
    // This must follow the drain, which still adds frames to the counters. Each group copies from
    // the one before it, so the values run through to the last group.
    for (int n = (current + 1) * GroupSize; n < tableSize; ++n) {
        OutputStreamStates[n].NextOutPts = OutputStreamStates[n - GroupSize].NextOutPts;
        OutputStreamStates[n].FrameNumber = OutputStreamStates[n - GroupSize].FrameNumber;
        OutputStreamStates[n].EndPts = OutputStreamStates[n - GroupSize].EndPts;
    }
    double duration = 0.0;
    if ((current + 1) * GroupSize < tableSize)
        for (int n = current * GroupSize; n < (current + 1) * GroupSize; ++n) {
            TOutputStreamState& ost = OutputStreamStates[n];
            // The longest output decides, so that no stream overlaps the next input. EndPts was
            // carried over from earlier groups, so this is the length of everything joined so far
            // and not of this input alone.
            duration = std::max(duration, Seconds(ost.EndPts, ost.Stream->time_base));
            ost.InActiveGroup = false;
        }
    if (current >= InputFileCount() - 1)
        return false;
    // If video ends at 60.00 s and audio at 60.02 s, the next input moves by 60020000, on top of
    // any offset it already has. A clip start lies on the same time line and has to move with it.
    Options.InputTsOffset[current + 1] += std::llrint(duration * AV_TIME_BASE);
    if (Options.InputClipStart[current + 1] != AV_NOPTS_VALUE)
        Options.InputClipStart[current + 1] += std::llrint(duration * AV_TIME_BASE);
    ++current;
    return true;
}

void TCustomFFmpeg::WriteTrailers(bool raise) {
    for (int i = 0; i < OutputFileCount(); ++i) {
        // Joined outputs all write to the first file, which gets one trailer.
        if (Joining && i > 0)
            break;
        // The table can be shorter than the list of outputs when set-up failed early. A file
        // without a header must not get a trailer.
        if (i >= static_cast<int>(HeaderWritten.size()) || !HeaderWritten[i])
            continue;
        AVFormatContext* oc = Options.OutputFiles[i];
        // Cleared before the attempt, so that a second call after an error here does not end the
        // same file twice.
        HeaderWritten[i] = false;
        const TOutputFile& record = OutputRecord(oc);
        // A muxer that reads its output again as it ends it (faststart)
        // finds it by the name it has until then.
        if (record.Working) {
            // The context owns its url and frees it with the library's allocator, so the new text
            // has to come from av_strdup.
            lavu.av_free(oc->url);
            oc->url = lavu.av_strdup(record.Working->LibraryUrl().c_str());
        }
        int r = lavf.av_write_trailer(oc);
        // A write error can hide in the buffered tail: the close tells.
        if (r >= 0 && oc->pb && !(oc->oformat->flags & AVFMT_NOFILE)) {
            lavf.avio_flush(oc->pb);
            r = oc->pb->error;
        }
        TrailerWritten[i] = r >= 0;
        if (r < 0) {
            const std::string text = ErrorText(record.FileName, r);
            GetLogger().Log(this, llError, text);
            // The throw leaves later files unended with their flags still set; EndFailedRun calls
            // this again and ends them.
            if (raise)
                throw FFmpegException(text);
        }
    }
}

// A source that is damaged or cut short converts as far as it decodes: the
// task finishes with the damage as its warning. With nothing written, it fails.
void TCustomFFmpeg::EndOfRun() {
    // Streams drained at a seam in join mode are passed over. The rest must be drained before the
    // trailers, as draining still writes packets.
    for (auto& ist : InputStreamStates)
        if (ist.DecodingNeeded && !ist.Flushed)
            DrainInput(ist);
    WriteTrailers(true);
    ReportProgress(true, -1);
    const bool stopped = StopRequested();
    // A run that was stopped may leave an output empty. Otherwise that is a failure, and a read
    // error explains it better than the general reason.
    for (int i = 0; i < static_cast<int>(PacketsWritten.size()); ++i)
        if (PacketsWritten[i] == 0 && !stopped)
            throw FFmpegException(!ReadFailure.empty() ? ReadFailure : EmptyOutputReason(i));
    std::string lost;
    RemoveUnplayableOutputs(lost);
    // A first pass that ran to its end leaves its log for the second.
    for (auto& ost : OutputStreamStates)
        if (ost.PassLog && !stopped)
            if (std::string log = ost.PassLog.Finish(); !log.empty())
                lost += (lost.empty() ? "" : "; ") + log;
    // Raised after all outputs and pass logs were handled, so one message names everything that
    // was lost.
    if (!lost.empty())
        throw FFmpegException(lost);
    // A stopped run gives no damage warning, since its output is incomplete by request.
    const std::string damage = stopped ? std::string() : DamageReport();
    const int64_t reachedUs = ReachedUs(OutputTimeReached());
    if (!damage.empty())
        GetLogger().LogFmt(this, llWarning, "Finished with warnings, the output reaches %s: %s",
                           TimeText(reachedUs).c_str(), damage.c_str());
    // The results are set under one lock, so a reader that takes the same mutex sees them as a
    // set.
    std::lock_guard lock(RunState.Mutex);
    RunState.Completed = !stopped;
    RunState.WarningMessage = damage;
    RunState.TimeReached = reachedUs;
}

} // namespace ffe
