/*
 * Does the sample and frame arithmetic of a transcode: volume, audio drift and frame timing.
 * ScaleSamples picks a scaler by the packed form of the sample format and runs it over each plane.
 * AudioDriftStep and VideoSyncFrames return a small result and leave acting on it to the caller.
 * OutputFramePosition gives positions in frame periods, the unit VideoSyncFrames works in. Nothing
 * is remembered between calls but nextOutPts, which the caller holds.
 */
#include "transcode/FFmpegAudioVideoRules.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace ffe {

namespace {

// Wide has to hold sample times volume: int32_t does for 16-bit samples up to volume 65535. Adding
// 128 before the shift sends halves upwards, so at volume 128 a 3 becomes 2 and a -3 becomes -1.
template <class T, class Wide>
void ScaleInteger(uint8_t* data, std::size_t count, int volume) {
    T* p = reinterpret_cast<T*>(data);
    for (std::size_t i = 0; i < count; ++i) {
        const Wide v = (static_cast<Wide>(p[i]) * volume + 128) >> 8;
        p[i] = static_cast<T>(std::clamp<Wide>(v, std::numeric_limits<T>::min(),
                                               std::numeric_limits<T>::max()));
    }
}

void ScaleUnsigned8(uint8_t* p, std::size_t count, int volume) {
    for (std::size_t i = 0; i < count; ++i) {
        // The scaling works on the distance from 128: 200 at volume 512 gives 72 * 2 + 128 = 272,
        // stored as 255.
        const int v = (((p[i] - 128) * volume + 128) >> 8) + 128;
        p[i] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
}

// 64-bit samples: the product may not fit, so the scaling saturates in
// long double.
void ScaleInteger64(uint8_t* data, std::size_t count, int volume) {
    int64_t* p = reinterpret_cast<int64_t*>(data);
    constexpr long double lo = static_cast<long double>(std::numeric_limits<int64_t>::min());
    constexpr long double hi = static_cast<long double>(std::numeric_limits<int64_t>::max());
    for (std::size_t i = 0; i < count; ++i) {
        const long double v = std::round(static_cast<long double>(p[i]) * volume / 256.0L);
        // The range is tested before the cast, because converting a value outside int64_t is
        // undefined.
        p[i] = v <= lo ? std::numeric_limits<int64_t>::min()
               : v >= hi ? std::numeric_limits<int64_t>::max()
                         : static_cast<int64_t>(v);
    }
}

template <class T>
void ScaleFloat(uint8_t* data, std::size_t count, int volume) {
    T* p = reinterpret_cast<T*>(data);
    const T factor = static_cast<T>(volume) / static_cast<T>(256);
    for (std::size_t i = 0; i < count; ++i)
        p[i] *= factor;
}

} // namespace

void ScaleSamples(uint8_t* const* planes, AVSampleFormat format, int samples, int channels,
                  int volume) {
    if (samples <= 0 || channels <= 0)
        return;
    const bool planar = lavu.av_sample_fmt_is_planar(format);
    const int planeCount = planar ? channels : 1;
    // Stereo with 1024 samples is two runs of 1024 when planar, one run of 2048 when packed.
    const std::size_t count = static_cast<std::size_t>(samples) * (planar ? 1 : channels);
    for (int c = 0; c < planeCount; ++c) {
        uint8_t* p = planes[c];
        switch (lavu.av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_U8: ScaleUnsigned8(p, count, volume); break;
        case AV_SAMPLE_FMT_S16: ScaleInteger<int16_t, int32_t>(p, count, volume); break;
        case AV_SAMPLE_FMT_S32: ScaleInteger<int32_t, int64_t>(p, count, volume); break;
        case AV_SAMPLE_FMT_S64: ScaleInteger64(p, count, volume); break;
        case AV_SAMPLE_FMT_FLT: ScaleFloat<float>(p, count, volume); break;
        case AV_SAMPLE_FMT_DBL: ScaleFloat<double>(p, count, volume); break;
        default: return;
        }
    }
}

TAudioDrift AudioDriftStep(int syncMethod, double delta, bool isStart, int outputRate,
                           int inputRate, double driftThreshold) {
    TAudioDrift step;
    if (syncMethod == 0 || std::fabs(delta) <= 50 || outputRate <= 0)
        return step;
    if (isStart || std::fabs(delta) > outputRate * driftThreshold) {
        // At 48000 out and 44100 in, a delta of 4800 becomes 4410 samples of silence and -4800
        // discards 4410. A shift that truncates to zero leaves Kind at None.
        const auto inputDelta = static_cast<int64_t>(delta * inputRate / outputRate);
        if (inputDelta < 0) {
            step.Kind = TAudioDrift::Discard;
            step.InputSamples = -inputDelta;
        } else if (inputDelta > 0) {
            step.Kind = TAudioDrift::Silence;
            step.InputSamples = inputDelta;
        }
    } else if (syncMethod > 1) {
        step.Kind = TAudioDrift::Compensate;
        step.Compensation = static_cast<int>(std::clamp<double>(std::trunc(delta), -syncMethod,
                                                                syncMethod));
    }
    return step;
}

double OutputFramePosition(int64_t microseconds, AVRational timeBase) {
    // As many bits below the period as the time base's denominator leaves.
    const int extra = std::clamp(30 - static_cast<int>(std::bit_width(static_cast<unsigned>(timeBase.den))), 0, 16);
    const AVRational fine{timeBase.num, timeBase.den << extra};
    double position = static_cast<double>(lavu.av_rescale_q(microseconds, AVRational{1, AV_TIME_BASE}, fine)) /
                      static_cast<double>(1 << extra);
    // The nudge of 2^-17 is half the finest step of 2^-16, so 0.5 ends up just above the half and
    // rounds to 1, and -0.5 rounds to -1.
    position += (position > 0 ? 1.0 : -1.0) / (1 << 17);
    return position;
}

TVideoSync VideoSyncFrames(int syncMethod, bool variableRateFormat, double sync, double duration,
                           int64_t& nextOutPts) {
    TVideoSync result;
    if (syncMethod == 0) {
        nextOutPts = std::llrint(sync);
        return result;
    }
    double delta0 = sync - static_cast<double>(nextOutPts); // where it starts, past the next frame
    const double delta = delta0 + duration;                 // where it ends
    // A picture that starts a little early but reaches the next frame is
    // clipped to it, so that a variable rate never goes back in time.
    if (delta0 < 0 && delta > 0) {
        sync = static_cast<double>(nextOutPts);
        delta0 = 0;
    }
    if (syncMethod == 2 || (syncMethod < 0 && variableRateFormat)) {
        if (delta <= -0.6)
            result.Frames = 0;
        else if (delta > 0.6)
            nextOutPts = std::llrint(sync);
        // Between the two limits the picture is still written once, at the unchanged nextOutPts.
        return result;
    }
    if (delta < -1.1) {
        result.Frames = 0;
    } else if (delta > 1.1) {
        // With nextOutPts 10, sync 12 and duration 1, delta is 3 and delta0 is 2: three frames, of
        // which round(1.4) = 1 repeats the previous picture.
        result.Frames = static_cast<int>(std::lrintf(static_cast<float>(delta)));
        if (delta0 > 1.1)
            result.Repeats = static_cast<int>(std::llrintf(static_cast<float>(delta0 - 0.6)));
    }
    return result;
}

} // namespace ffe
