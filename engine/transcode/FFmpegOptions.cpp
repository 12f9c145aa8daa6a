// Option state of a task: defaults, reset and release, the option contexts.
#include "support/FFLog.h"
#include "transcode/FFmpeg.h"

namespace ffe {

TCustomFFmpeg::TCustomFFmpeg() {
    About = "transcoding task";
    SetVersion("1.0");
}

TCustomFFmpeg::~TCustomFFmpeg() { ReleaseAll(); }

void TCustomFFmpeg::ResetOptions() {
    static_cast<TTaskOptions&>(*this) = TTaskOptions{};
    TotalDuration = -1;
}

void TCustomFFmpeg::ReleaseAll() {
    OptionContexts = TOptionContexts{};
    // Encoders before their outputs, outputs (which delete what stayed empty)
    // before the inputs.
    OutputCodecs.clear();
    OutputFiles.clear();
    OutputFileRecords.clear();
    InputCodecs.clear();
    InputFiles.clear();
    IntraMatrix.clear();
    InterMatrix.clear();
    VideoRcOverride.clear();
    VStatsFileName.clear();
    VideoCodecName.clear();
    AudioCodecName.clear();
    SubtitleCodecName.clear();
    VideoStandard.clear();
    VideoLanguage.clear();
    AudioLanguage.clear();
    SubtitleLanguage.clear();
    SubtitleCodecTag = 0;
}

void TCustomFFmpeg::ResetState() {
    if (!TFFLoader::Instance().AllLoaded(EngineLibraries))
        return;
    ReleaseAll();
    ResetOptions();
    for (auto& codec : OptionContexts.Codec)
        codec.reset(lavc.avcodec_alloc_context3(nullptr));
    OptionContexts.Format.reset(lavf.avformat_alloc_context());
    OptionContexts.Scaler.reset(lsws.sws_alloc_context());
    for (const auto& codec : OptionContexts.Codec)
        if (!codec)
            throw FFmpegException("avcodec_alloc_context3 failed");
    if (!OptionContexts.Format || !OptionContexts.Scaler)
        throw FFmpegException("option context allocation failed");
    lavu.av_opt_set_int(OptionContexts.Scaler.get(), "sws_flags", SwsFlags, 0);
}

} // namespace ffe
