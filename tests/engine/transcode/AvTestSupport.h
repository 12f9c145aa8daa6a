// Helpers of the audio and video path tests: a whole run on the caller, the
// log lines it wrote, and what an output holds once decoded.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "RunTestSupport.h"
#include "support/FFLog.h"
#include "transcode/FFmpeg.h"

namespace avtest {

// Collects the engine's log lines while it lives.
class LogCapture {
public:
    LogCapture() {
        ffe::GetLogger().SetOnLog([this](const void*, unsigned, ffe::TLogLevel, const std::string& text) {
            std::lock_guard lock(mutex_);
            lines_.push_back(text);
        });
    }
    ~LogCapture() { ffe::GetLogger().SetOnLog(nullptr); }
    bool Contains(const std::string& part) const {
        std::lock_guard lock(mutex_);
        for (const auto& line : lines_)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

struct StreamInfo {
    std::string codec;
    int width = 0, height = 0;
    AVRational frameRate{0, 1};
    int sampleRate = 0, channels = 0;
    uint32_t tag = 0;
    double start = 0;    // seconds, first decoded time stamp
    double duration = 0; // seconds: video first to last decoded end, audio samples / rate
    int frames = 0;      // decoded frames (video) or samples (audio)
    double rms = 0;      // audio, samples as floats in [-1, 1]
    bool ptsContinuous = true; // audio: every frame starts where the previous ended
    std::vector<uint8_t> firstLuma; // video: the first picture's Y plane, width x height
    uint64_t lumaHash = 14695981039346656037u; // video: FNV-1a over every picture's Y plane
};

// Decodes every stream of a file; per kind, the stream that decoded the most.
// Empty when the file does not open.
inline std::map<AVMediaType, StreamInfo> Decode(const std::string& file) {
    using namespace ffe;
    std::map<AVMediaType, StreamInfo> result;
    std::map<unsigned, StreamInfo> streams;
    const InputFormatPtr owner = runtest::OpenProbed(file);
    if (!owner)
        return result;
    AVFormatContext* ic = owner.get();
    std::vector<CodecContextPtr> decoders(ic->nb_streams);
    std::vector<double> sums(ic->nb_streams), ends(ic->nb_streams, -1);
    std::vector<double> nextTime(ic->nb_streams, -1);
    for (unsigned s = 0; s < ic->nb_streams; ++s) {
        const AVStream* st = ic->streams[s];
        const AVMediaType type = st->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO)
            continue;
        StreamInfo& info = streams[s];
        info.codec = lavc.avcodec_get_name(st->codecpar->codec_id);
        info.tag = st->codecpar->codec_tag;
        info.width = st->codecpar->width;
        info.height = st->codecpar->height;
        info.frameRate = st->r_frame_rate;
        info.sampleRate = st->codecpar->sample_rate;
        info.channels = st->codecpar->ch_layout.nb_channels;
        info.start = -1;
        const AVCodec* codec = lavc.avcodec_find_decoder(st->codecpar->codec_id);
        decoders[s].reset(lavc.avcodec_alloc_context3(codec));
        lavc.avcodec_parameters_to_context(decoders[s].get(), st->codecpar);
        decoders[s]->pkt_timebase = st->time_base;
        if (lavc.avcodec_open2(decoders[s].get(), codec, nullptr) < 0)
            decoders[s].reset();
    }
    PacketPtr packet(lavc.av_packet_alloc());
    FramePtr frame(lavu.av_frame_alloc());
    const auto take = [&](unsigned s) {
        const AVStream* st = ic->streams[s];
        AVCodecContext* dec = decoders[s].get();
        StreamInfo& info = streams[s];
        while (lavc.avcodec_receive_frame(dec, frame.get()) >= 0) {
            const int64_t ts = frame->best_effort_timestamp;
            const double t = ts == AV_NOPTS_VALUE ? 0 : ts * av_q2d(st->time_base);
            if (info.start < 0)
                info.start = t;
            if (dec->codec_type == AVMEDIA_TYPE_VIDEO) {
                if (info.frames == 0) {
                    for (int y = 0; y < frame->height; ++y)
                        info.firstLuma.insert(info.firstLuma.end(), frame->data[0] + y * frame->linesize[0],
                                              frame->data[0] + y * frame->linesize[0] + frame->width);
                }
                for (int y = 0; y < frame->height; ++y)
                    for (int x = 0; x < frame->width; ++x)
                        info.lumaHash = (info.lumaHash ^ frame->data[0][y * frame->linesize[0] + x]) *
                                        1099511628211u;
                ++info.frames;
                if (ts != AV_NOPTS_VALUE)
                    ends[s] = std::max(ends[s], t + av_q2d(av_inv_q(st->r_frame_rate)));
            } else {
                // Within the container's time-stamp precision.
                if (nextTime[s] >= 0 && ts != AV_NOPTS_VALUE &&
                    std::fabs(t - nextTime[s]) > 1.5 * av_q2d(st->time_base) + 1e-6)
                    info.ptsContinuous = false;
                nextTime[s] = t + static_cast<double>(frame->nb_samples) / frame->sample_rate;
                const int channels = frame->ch_layout.nb_channels;
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < frame->nb_samples; ++i) {
                        double v = 0;
                        switch (frame->format) {
                        case AV_SAMPLE_FMT_S16:
                            v = reinterpret_cast<const int16_t*>(frame->data[0])[i * channels + c] / 32768.0;
                            break;
                        case AV_SAMPLE_FMT_S16P:
                            v = reinterpret_cast<const int16_t*>(frame->extended_data[c])[i] / 32768.0;
                            break;
                        case AV_SAMPLE_FMT_FLTP:
                            v = reinterpret_cast<const float*>(frame->extended_data[c])[i];
                            break;
                        case AV_SAMPLE_FMT_FLT:
                            v = reinterpret_cast<const float*>(frame->data[0])[i * channels + c];
                            break;
                        default:
                            break;
                        }
                        sums[s] += v * v;
                    }
                info.frames += frame->nb_samples;
                ends[s] = t + static_cast<double>(frame->nb_samples) / frame->sample_rate;
            }
        }
    };
    while (lavf.av_read_frame(ic, packet.get()) >= 0) {
        const unsigned s = static_cast<unsigned>(packet->stream_index);
        if (decoders[s] && lavc.avcodec_send_packet(decoders[s].get(), packet.get()) >= 0)
            take(s);
        lavc.av_packet_unref(packet.get());
    }
    for (unsigned s = 0; s < ic->nb_streams; ++s)
        if (decoders[s]) {
            lavc.avcodec_send_packet(decoders[s].get(), nullptr);
            take(s);
            StreamInfo& info = streams[s];
            info.duration = ends[s] - info.start;
            if (decoders[s]->codec_type == AVMEDIA_TYPE_AUDIO && info.sampleRate > 0)
                info.duration = static_cast<double>(info.frames) / info.sampleRate;
            if (decoders[s]->codec_type == AVMEDIA_TYPE_AUDIO && info.frames > 0)
                info.rms = std::sqrt(sums[s] / (static_cast<double>(info.frames) * info.channels));
            const AVMediaType type = decoders[s]->codec_type;
            if (!result.count(type) || result[type].frames < info.frames)
                result[type] = info;
        }
    return result;
}

// What a command wrote (stderr included); status: its exit status.
inline std::string CommandOutput(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (p) {
        char buf[4096];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
    }
    const int r = p ? pclose(p) : -1;
    if (status)
        *status = r;
    return out;
}

// One word for the shell.
inline std::string Quoted(const std::string& word) {
    std::string q = "'";
    for (char c : word)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The ffmpeg command of the same libraries run with the same options: what
// the engine's outputs are held against. dup and drop: its frame-rate
// figures, -1 when it did not say.
struct PeerRun {
    bool ok = false;
    int dup = -1, drop = -1;
    std::string log;
};
inline PeerRun PeerConvert(const std::string& source, const runtest::Steps& options,
                           const std::string& output) {
    std::string command = "ffmpeg -nostdin -y -i " + Quoted(source);
    for (const auto& [name, value] : options)
        command += " -" + name + (value.empty() ? "" : " " + Quoted(value));
    int status = -1;
    PeerRun run;
    run.log = CommandOutput(command + " " + Quoted(output), &status);
    run.ok = status == 0;
    const std::size_t at = run.log.rfind("dup=");
    if (at != std::string::npos)
        std::sscanf(run.log.c_str() + at, "dup=%d drop=%d", &run.dup, &run.drop);
    return run;
}

// How close each file's pictures are to its source's (video stream
// `stream`): all taken at `fps` pictures a second, each picture of a file is
// held against the source's picture of the same time, over the file's
// length. PSNR in dB of the mean error, in the files' order; 100 for no
// error, -1 where it could not be measured.
inline std::vector<double> PicturePsnr(const std::vector<std::string>& files, const std::string& source,
                                       int stream, int fps) {
    const std::string rate = "fps=" + std::to_string(fps);
    const std::string n = std::to_string(files.size());
    std::string command = "ffmpeg -nostdin", graph, maps;
    for (std::size_t k = 0; k < files.size(); ++k)
        command += " -i " + Quoted(files[k]);
    graph = "[" + n + ":" + std::to_string(stream) + "]" + rate + ",split=" + n;
    for (std::size_t k = 0; k < files.size(); ++k)
        graph += "[s" + std::to_string(k) + "]";
    for (std::size_t k = 0; k < files.size(); ++k) {
        const std::string i = std::to_string(k);
        graph += ";[" + i + ":v]" + rate + "[f" + i + "];[f" + i + "][s" + i + "]psnr@file" + i +
                 "=shortest=1[p" + i + "]";
        maps += " -map '[p" + i + "]'";
    }
    const std::string out = CommandOutput(command + " -i " + Quoted(source) + " -lavfi " + Quoted(graph) +
                                          maps + " -f null -");
    std::vector<double> psnr(files.size(), -1);
    for (std::size_t k = 0; k < files.size(); ++k) {
        const std::size_t line = out.find("[psnr@file" + std::to_string(k) + " ");
        const std::size_t at = line == std::string::npos ? line : out.find("average:", line);
        if (at != std::string::npos)
            psnr[k] = out.compare(at + 8, 3, "inf") == 0 ? 100 : std::atof(out.c_str() + at + 8);
    }
    return psnr;
}

} // namespace avtest
