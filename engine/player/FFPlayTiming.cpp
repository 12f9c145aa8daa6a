/*
 * Works out when a picture is due, whether a late one is dropped and where it sits in the display
 * area. The functions keep no state: the schedule lives in the caller's FrameTiming, which
 * ScheduleFrame advances with each call, so pictures must be passed in the order they are queued.
 */
#include "player/FFPlayTiming.h"

#include <algorithm>
#include <cmath>

namespace ffe::player {

double FrameDelay(AVRational frameRate, int repeatPict) {
    if (frameRate.num <= 0 || frameRate.den <= 0)
        return 0;
    return static_cast<double>(frameRate.den) / frameRate.num * (1 + 0.5 * repeatPict);
}

double ScheduleFrame(FrameTiming& timing, double pts, bool audioMaster, double diff) {
    double delay = pts - timing.lastPts;
    if (delay <= 0 || delay >= NoSyncThreshold)
        delay = timing.lastDelay; // a jump or a bad time: keep the previous pace
    else
        timing.lastDelay = delay;
    timing.lastPts = pts;

    if (audioMaster && std::fabs(diff) < NoSyncThreshold) {
        // Inside the threshold the delay stays as it is. With a delay of 0.04 s, a diff of -0.05
        // makes the picture due at once and +0.05 stretches the wait to 0.08 s; lastDelay keeps
        // the uncorrected 0.04.
        const double threshold = std::max(0.01, delay);
        if (diff <= -threshold)
            delay = 0;
        else if (diff >= threshold)
            delay = 2 * delay;
    }
    timing.frameTimer += delay;
    return timing.frameTimer;
}

DropDecision DecideDrop(const DropInput& in) {
    DropDecision d;
    d.late = (in.frameDrop && in.now > in.next && !in.isCapture) || in.dropAll;
    d.drop = d.late && (in.queued > 1 || in.now > in.next + LateDropLimit || in.dropAll);
    return d;
}

namespace {
// Rounded to the nearest integer (ties to even) with the lowest bit cleared.
int EvenRound(double v) {
    return static_cast<int>(std::nearbyint(v)) & ~1;
}
} // namespace

DisplayRect FitPicture(float aspectRatio, int areaW, int areaH, int picW, int picH,
                       AVRational sampleAspect) {
    double aspect;
    if (aspectRatio < 0 && areaW > 0 && areaH > 0) {
        aspect = static_cast<double>(areaW) / areaH;
    } else if (aspectRatio > 0) {
        aspect = aspectRatio;
    } else {
        aspect = sampleAspect.num != 0 && sampleAspect.den != 0
                     ? static_cast<double>(sampleAspect.num) / sampleAspect.den
                     : 0;
        if (aspect <= 0)
            aspect = 1;
        aspect = picH > 0 ? aspect * picW / picH : 1;
    }
    int h = areaH;
    // A 1920x1080 picture with square pixels in a 640x480 area gives 852 here, too wide, so w
    // becomes 640, h 360 and y 60.
    int w = EvenRound(h * aspect);
    if (w > areaW) {
        w = areaW;
        h = EvenRound(w / aspect);
    }
    return {(areaW - w) / 2, (areaH - h) / 2, w, h};
}

} // namespace ffe::player
