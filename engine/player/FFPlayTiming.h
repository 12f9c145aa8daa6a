// The player's timing and layout rules as plain functions: frame delay,
// target clock with audio-master correction, late-picture dropping and the
// display rectangle for the aspect modes.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/rational.h>
}

namespace ffe::player {

struct DisplayRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const DisplayRect&) const = default;
};

// Seconds a picture stays on screen: one frame at the stream's rate, half a
// frame more per repeat; 0 when the rate is unknown.
double FrameDelay(AVRational frameRate, int repeatPict);

// The wall-clock schedule of queued pictures.
struct FrameTiming {
    double frameTimer = 0; // when the last queued picture is due
    double lastPts = 0;    // time of the previous picture
    double lastDelay = 0;  // the delay used for it
};

// Above this difference (seconds) the clocks are taken as unrelated and no
// correction is made.
constexpr double NoSyncThreshold = 10.0;

// Schedules a picture of time pts and returns its due time. diff is the video
// clock minus the master clock, used only when audioMaster is set.
double ScheduleFrame(FrameTiming& timing, double pts, bool audioMaster, double diff);

// Whether the picture at the read position is to be dropped unshown. next is
// when the picture after it is due.
struct DropInput {
    double now = 0;
    double next = 0;
    int queued = 1;        // pictures in the queue, this one included
    bool frameDrop = true; // the frame-dropping setting
    bool dropAll = false;  // a seek is waiting for its first picture
    bool isCapture = false;
};
struct DropDecision {
    bool late = false; // counts toward frame skipping
    bool drop = false;
};
DropDecision DecideDrop(const DropInput& in);

// Seconds past its successor's due time after which even the only queued
// picture is dropped.
constexpr double LateDropLimit = 0.5;

// Where a picture goes in a display area of areaW x areaH: aspectRatio < 0
// fills the area, > 0 forces that width/height ratio, 0 uses the picture's
// own shape and sample aspect. The rectangle has even sides and is centred.
DisplayRect FitPicture(float aspectRatio, int areaW, int areaH, int picW, int picH,
                       AVRational sampleAspect);

} // namespace ffe::player
