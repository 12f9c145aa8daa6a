// One transcoding task: an option list plus file names in, a transcode out.
//
// The class is large; its implementation is split by concern:
//   options, presets, targets, input and output files   FFmpegOptions*.cpp, FFmpegFiles.cpp
//   set-up, main loop, stream copy, progress, run        FFmpegTranscode*.cpp, FFmpegRun.cpp
//   audio and video paths                                FFmpegAudio.cpp, FFmpegVideo.cpp
#pragma once

#include "support/FFBaseComponent.h"
#include "support/FFLoad.h"
#include "support/FFmpegException.h"

namespace ffe {

class TCustomFFmpeg : public TFFBaseComponent {
public:
    TCustomFFmpeg();
    ~TCustomFFmpeg() override;
    TCustomFFmpeg(const TCustomFFmpeg&) = delete;
    TCustomFFmpeg& operator=(const TCustomFFmpeg&) = delete;

    // ===== options, presets, targets, input and output files =====

    // ===== set-up, main loop, stream copy, subtitles, progress, run control =====

    // ===== audio and video paths =====

protected:
    // ===== options, presets, targets, input and output files =====

    // ===== set-up, main loop, stream copy, subtitles, progress, run control =====

    // ===== audio and video paths =====
};

class TFFmpeg : public TCustomFFmpeg {};

} // namespace ffe
