// Progress report, final summary and the per-frame video statistics file.
#include <algorithm>
#include <cmath>

#include "support/FFLog.h"
#include "transcode/FFmpeg.h"
#include "transcode/FFStreamTime.h"

namespace ffe {

namespace {

constexpr std::size_t MaxLine = 1023;

double Psnr(double d) { return -10.0 * std::log10(d); }

// Quality is held in lambda units, so dividing by FF_QP2LAMBDA (118) turns 236 into a quantizer of
// 2.0. A copied stream has no encoder quality and reports -1.
float QuantizerOf(const TOutputStreamState& ost) {
    return ost.StreamCopy ? -1.0f : static_cast<float>(ost.Quality) / FF_QP2LAMBDA;
}

// How far the conversion got: the furthest stream, so that a stream that ends
// early (video shorter than its audio) does not hold the report back.
double FurthestTime(const std::vector<TOutputStreamState>& streams) {
    double furthest = 0;
    for (const auto& ost : streams)
        furthest = std::max(furthest, Seconds(ost.EndPts, ost.Stream->time_base));
    return furthest;
}

} // namespace

// Measures the first output alone. Where the I/O layer cannot tell a size (a negative result), the
// write position stands in for it; without an open output the size is 0.
int64_t TCustomFFmpeg::OutputSizeNow() const {
    AVIOContext* io = Options.OutputFiles.empty() ? nullptr : Options.OutputFiles[0]->pb;
    if (!io)
        return 0;
    const int64_t size = lavf.avio_size(io);
    return size >= 0 ? size : AvioTell(io);
}

void TCustomFFmpeg::AppendVideoFigures(std::string& line, TOutputStreamState& ost, bool final,
                                       TRunProgress& progress) {
    const double elapsed = static_cast<double>(lavu.av_gettime() - TimerStart) / AV_TIME_BASE;
    progress.Frame = ost.FrameNumber;
    // The rate is shown as 0 during the first second, when the quotient would mean little. Later
    // 0.5 is added to round: 300 frames in 12.0 s give 25.
    progress.Fps = elapsed > 1 ? static_cast<int>(ost.FrameNumber / elapsed + 0.5) : 0;
    progress.Quality = QuantizerOf(ost);
    line += TextFmt("frame=%5d fps=%3d q=%3.1f ", progress.Frame, progress.Fps, progress.Quality);
    if (final)
        line += "L";
    if (Options.QpHist) {
        const long qp = std::lrint(progress.Quality);
        if (qp >= 0 && qp < static_cast<long>(QpHistogram.size()))
            ++QpHistogram[qp];
        // A digit is the rounded log2 of the count plus one, in hex, so large counts still fit one
        // character: 0 gives 0, 7 gives 3, 100 gives 7.
        for (int j = 0; j < 32; ++j)
            line += TextFmt("%X", static_cast<int>(std::lrint(std::log2(QpHistogram[j] + 1.0))));
    }
    const AVCodecContext* enc = ost.Encoder;
    if (enc && (enc->flags & AV_CODEC_FLAG_PSNR)) {
        line += "PSNR=";
        double errorSum = 0, scaleSum = 0;
        for (int j = 0; j < 3; ++j) {
            // The final report uses the encoder's running totals and so scales by the frame count;
            // an interim one uses the stream's stored Error with the scale of a single frame.
            const double error = static_cast<double>(final ? enc->error[j] : ost.Error[j]);
            double scale = double(enc->width) * enc->height * 255.0 * 255.0;
            if (final)
                scale *= ost.FrameNumber;
            // The two chroma planes count as a quarter of the luma size, as in 4:2:0, so the
            // combined scale comes to 1.5 times that of luma.
            if (j > 0)
                scale /= 4;
            errorSum += error;
            scaleSum += scale;
            line += TextFmt("%c:%2.2f ", "YUV"[j], Psnr(error / scale));
        }
        line += TextFmt("*:%2.2f ", Psnr(errorSum / scaleSum));
    }
}

// Smallest positive end time over the outputs, the opposite choice to FurthestTime. Streams still
// at zero are ignored: 4.0, 3.5 and 0 give 3.5; with none started the result is 0.
double TCustomFFmpeg::OutputTimeReached() const {
    double reached = 0;
    for (const auto& ost : OutputStreamStates) {
        const double pts = Seconds(ost.EndPts, ost.Stream->time_base);
        if (pts > 0 && (reached == 0 || pts < reached))
            reached = pts;
    }
    return reached;
}

void TCustomFFmpeg::ReportProgress(bool final, int currentInput) {
    TRunProgress progress;
    progress.InputIndex = currentInput;
    progress.Duration = TotalDuration;
    progress.OutputSize = OutputSizeNow();
    std::string line;
    bool found = false;
    for (auto& ost : OutputStreamStates) {
        const bool video = ost.Stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        if (found && video)
            line += TextFmt("q=%2.1f ", QuantizerOf(ost));
        if (!found && video && ost.InActiveGroup) {
            // Nothing is reported before the first video frame.
            if (ost.FrameNumber < 1)
                return;
            AppendVideoFigures(line, ost, final, progress);
            found = true;
        }
    }
    // The 0.01 s floor keeps the bit rate division finite. With 1,000,000 bytes at 10 s the rate
    // is 800 kbit/s.
    const double ti1 = std::max(FurthestTime(OutputStreamStates), 0.01);
    std::shared_ptr<const TRunProgressProc> callback;
    {
        // The lock covers just the copy of the shared pointer. The callback runs unlocked, and the
        // copy keeps it alive if it is replaced meanwhile.
        std::lock_guard lock(RunState.Mutex);
        callback = RunState.Progress;
    }
    if (callback || Options.Verbose > 0 || final) {
        const double size = static_cast<double>(progress.OutputSize);
        progress.BitRate = static_cast<float>(size * 8 / ti1 / 1000);
        progress.OutputTime = static_cast<int64_t>(ti1 * AV_TIME_BASE);
        line += TextFmt("size=%8.0fkB time=%0.2f bitrate=%6.1fkbits/s", size / 1024, ti1,
                        progress.BitRate);
        if (FramesDup || FramesDrop)
            line += TextFmt(" dup=%d drop=%d", FramesDup, FramesDrop);
        if (line.size() > MaxLine)
            line.resize(MaxLine);
        // With a callback set the text line is normally not logged; a change in the duplicate or
        // drop counts lets it through once, until DupDropChanged is set again.
        if ((FramesDup || FramesDrop) && DupDropChanged && Options.Verbose >= 0 && callback) {
            DupDropChanged = false;
            GetLogger().Log(this, llVerbose, line);
        }
        if (callback)
            (*callback)(*this, progress);
        else if (Options.Verbose >= 0)
            GetLogger().Log(this, llVerbose, line);
    }
    if (final && Options.Verbose >= 0) {
        const double sum = static_cast<double>(VideoSize + AudioSize + ExtraSize);
        // Overhead is what the container adds: 1,050,000 bytes written for 1,000,000 of streams
        // and headers is 5%. An empty payload gives 0 instead of a division by zero.
        const double overhead = sum > 0 ? (static_cast<double>(progress.OutputSize) - sum) * 100 / sum : 0;
        GetLogger().LogFmt(this, llVerbose,
                           "video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %f%%\r\n",
                           VideoSize / 1024.0, AudioSize / 1024.0, ExtraSize / 1024.0, overhead);
    }
}

void TCustomFFmpeg::WriteVideoStats(TOutputStreamState& ost, int frameSize) {
    if (!VStatsFile) {
        VStatsFile = TStatsFile::Create(Options.VStatsFileName);
        if (!VStatsFile)
            throw FFmpegException("fopen fail: " + Options.VStatsFileName);
    }
    const AVCodecContext* enc = ost.Encoder;
    if (!enc || enc->codec_type != AVMEDIA_TYPE_VIDEO)
        return;
    std::FILE* f = VStatsFile.get();
    std::fprintf(f, "frame= %5d q= %2.1f ", ost.FrameNumber, QuantizerOf(ost));
    if (enc->flags & AV_CODEC_FLAG_PSNR)
        std::fprintf(f, "PSNR= %6.2f ",
                     Psnr(static_cast<double>(ost.Error[0]) /
                          (double(enc->width) * enc->height * 255.0 * 255.0)));
    std::fprintf(f, "f_size= %6d ", frameSize);
    const double timeBase = av_q2d(enc->time_base);
    double ti1 = static_cast<double>(ost.NextOutPts) * timeBase;
    if (ti1 < 0.01)
        ti1 = 0.01;
    // Treats a time base tick as one frame: 5000 bytes at 1/25 s make 1000 kbit/s. The average
    // divides the video bytes so far by the stream time, floored at 0.01 s.
    const double bitrate = frameSize * 8 / timeBase / 1000.0;
    const double average = static_cast<double>(VideoSize) * 8 / ti1 / 1000.0;
    std::fprintf(f, "s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ",
                 VideoSize / 1024.0, ti1, bitrate, average);
    std::fprintf(f, "type= %c\n", lavu.av_get_picture_type_char(ost.PictType));
}

} // namespace ffe
