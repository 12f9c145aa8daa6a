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

// How many times a picture whose time is `sync` (in output frame periods) is
// encoded: 0 drops it, more than 1 duplicates it. May move nextOutPts (the
// output's next frame position). syncMethod: -1 automatic (variable rate
// when the format allows it), 0 passthrough, 1 constant rate, 2 variable.
int VideoSyncFrames(int syncMethod, bool variableRateFormat, double sync, int64_t& nextOutPts);

} // namespace ffe
