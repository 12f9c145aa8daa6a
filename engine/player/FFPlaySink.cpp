/*
 * Gives read access to a decoded frame and stands in for a screen by logging what it is asked to
 * show. Both show calls stamp the time, keep the latest picture or bitmap, then pass an entry
 * through one common step to the log and the onShown hook. One mutex guards the log, and readers
 * get copies.
 */
#include "player/FFPlaySink.h"

#include <utility>

#include "support/FFLoad.h"

namespace ffe::player {

VideoPicture::VideoPicture(FramePtr frame, int64_t ptsUs, AVRational sampleAspect)
    : frame_(std::move(frame)), ptsUs_(ptsUs), sampleAspect_(sampleAspect) {}

int VideoPicture::width() const {
    return frame_->width;
}
int VideoPicture::height() const {
    return frame_->height;
}
const uint8_t* VideoPicture::plane(int i) const {
    return frame_->data[i];
}
int VideoPicture::pitch(int i) const {
    return frame_->linesize[i];
}

std::pair<int, int> OffscreenSink::clientSize() const {
    std::lock_guard lock(mutex_);
    return client_;
}

bool OffscreenSink::configure(int w, int h, bool) {
    std::lock_guard lock(mutex_);
    configured_.emplace_back(w, h);
    // A refused size is logged too, since the entry is added before this test.
    return w > 0 && h > 0;
}

void OffscreenSink::showPicture(std::shared_ptr<const VideoPicture> pic, DisplayRect rect) {
    Shown s{pic->ptsUs(), pic->width(), pic->height(), rect, lavu.av_gettime_relative()};
    {
        std::lock_guard lock(mutex_);
        lastPicture_ = std::move(pic);
    }
    // The lock above must be released by now: record takes the same mutex, which is not recursive.
    record(s);
}

void OffscreenSink::showBitmap(std::shared_ptr<const Bitmap> bmp, DisplayRect rect) {
    Shown s{-1, rect.w, rect.h, rect, lavu.av_gettime_relative()};
    {
        std::lock_guard lock(mutex_);
        lastBitmap_ = std::move(bmp);
    }
    record(s);
}

void OffscreenSink::record(Shown s) {
    {
        std::lock_guard lock(mutex_);
        shown_.push_back(s);
    }
    // Called without the lock, so that an override can call shown() or clear() without deadlock.
    onShown(s);
}

std::vector<OffscreenSink::Shown> OffscreenSink::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

std::vector<std::pair<int, int>> OffscreenSink::configured() const {
    std::lock_guard lock(mutex_);
    return configured_;
}

std::shared_ptr<const VideoPicture> OffscreenSink::lastPicture() const {
    std::lock_guard lock(mutex_);
    return lastPicture_;
}

std::shared_ptr<const Bitmap> OffscreenSink::lastBitmap() const {
    std::lock_guard lock(mutex_);
    return lastBitmap_;
}

void OffscreenSink::clear() {
    std::lock_guard lock(mutex_);
    shown_.clear();
    configured_.clear();
}

} // namespace ffe::player
