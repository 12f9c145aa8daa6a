// The arithmetic rules of the audio and video paths, apart from the library
// objects they steer: the volume on every sample layout, the audio drift
// decision and the frame-rate synchronisation.
#pragma once

#include <cstdint>

#include "support/FFLoad.h"

namespace ffe {

// Scales `samples` samples per channel by volume / 256 in place. Integer
// formats round to nearest and saturate (16-bit: (v * volume + 128) >> 8);
// 8-bit samples are unsigned around 128; float formats are only multiplied.
// planes: one plane per channel for a planar format, else one.
void ScaleSamples(uint8_t* const* planes, AVSampleFormat format, int samples, int channels,
                  int volume);

// What a chunk of audio needs before it is converted.
struct TAudioDrift {
    enum TKind { None, Discard, Silence, Compensate } Kind = None;
    int64_t InputSamples = 0; // Discard, Silence: whole samples at the input rate
    int Compensation = 0;     // Compensate: output samples, within +-syncMethod
};

// delta: where the output is behind the input clock, in output samples
// (negative: ahead). Beyond 50 samples, a stream's first correction or one
// past the drift threshold (seconds) inserts silence or discards input;
// below it, a sync method above 1 compensates gradually.
TAudioDrift AudioDriftStep(int syncMethod, double delta, bool isStart, int outputRate,
                           int inputRate, double driftThreshold);

// A time in microseconds as a position in output frame periods (timeBase),
// to the precision the libraries' rescaling gives and never exactly on a
// half period, so that the rounding below never hangs on the last bit.
double OutputFramePosition(int64_t microseconds, AVRational timeBase);

// How a picture whose time is `sync` (in output frame periods) and which
// lasts `duration` periods reaches a constant or variable rate output.
// Frames 0 drops it; of more than one, the first Repeats are copies of the
// previous picture (a gap before this one) and the rest are this one.
struct TVideoSync {
    int Frames = 1;
    int Repeats = 0;
};

// May move nextOutPts (the output's next frame position). syncMethod: -1
// automatic (variable rate when the format allows it), 0 passthrough, 1
// constant rate, 2 variable. A picture is dropped only when it ends before
// the output's next frame.
TVideoSync VideoSyncFrames(int syncMethod, bool variableRateFormat, double sync, double duration,
                           int64_t& nextOutPts);

} // namespace ffe
