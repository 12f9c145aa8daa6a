/*
 * Hands frames from a working thread to a previewer that paints on the main thread. ShowFrame
 * stores the newest frame under a mutex and has at most one paint outstanding, which paintPending
 * carries out. CreatePreviewer builds the object from the installed factory, or a headless one
 * that records what it was given.
 */
#include "transcode/Previewer.h"

#include <utility>

#include "support/MainThread.h"
#include "support/MyUtils.h"

namespace ffe {
namespace {

struct FactorySlot {
    std::mutex mutex;
    TPreviewerFactory factory;
};

FactorySlot& factorySlot() {
    static FactorySlot slot;
    return slot;
}

// Windows are created and destroyed on the main thread only; a posted
// deletion runs after every paint posted before it.
void destroyOnMainThread(TPreviewer* previewer) {
    if (MainThread::isMainThread())
        delete previewer;
    else
        MainThread::post([previewer] { delete previewer; });
}

} // namespace

bool TPreviewer::ShowFrame(const Bitmap& bitmap, int frameNumber, int64_t pts) {
    if (closed_)
        return false;
    bool queue = false;
    {
        std::lock_guard lock(mutex_);
        pending_ = bitmap;
        pendingFrame_ = frameNumber;
        pendingPts_ = pts;
        // Frames 5, 6 and 7 arriving before the main thread runs cause one post, which paints 7.
        queue = !paintQueued_;
        paintQueued_ = true;
    }
    if (MainThread::isMainThread())
        paintPending();
    else if (queue)
        MainThread::post([weak = weak_from_this()] {
            // The post holds no ownership, so a previewer released in the meantime is simply not
            // painted.
            if (auto self = weak.lock())
                self->paintPending();
        });
    return !closed_;
}

void TPreviewer::paintPending() {
    int frameNumber;
    int64_t pts;
    {
        std::lock_guard lock(mutex_);
        // A direct paint on the main thread may already have taken the frame that a post was
        // queued for.
        if (!paintQueued_)
            return;
        // The swap lets Paint run without the lock, so ShowFrame can store the next frame
        // meanwhile.
        std::swap(shown_, pending_);
        frameNumber = pendingFrame_;
        pts = pendingPts_;
        paintQueued_ = false;
    }
    if (!closed_)
        Paint(shown_, frameNumber, pts);
}

void SetPreviewerFactory(TPreviewerFactory factory) {
    auto& slot = factorySlot();
    std::lock_guard lock(slot.mutex);
    slot.factory = std::move(factory);
}

PreviewerPtr CreatePreviewer() {
    TPreviewerFactory factory;
    {
        auto& slot = factorySlot();
        std::lock_guard lock(slot.mutex);
        // Copied so that the factory runs unlocked and may itself call SetPreviewerFactory.
        factory = slot.factory;
    }
    std::unique_ptr<TPreviewer> previewer =
        factory ? factory() : std::make_unique<THeadlessPreviewer>();
    return PreviewerPtr(previewer.release(), destroyOnMainThread);
}

void THeadlessPreviewer::Paint(const Bitmap& bitmap, int frameNumber, int64_t pts) {
    TShown& shown = *shown_;
    // Width and Height keep the first picture's size, while the fields below follow the latest
    // one.
    if (shown.Paints++ == 0) {
        shown.Width = bitmap.width();
        shown.Height = bitmap.height();
    }
    shown.FrameNumber = frameNumber;
    shown.Pts = pts;
    shown.Caption = TimeText(pts);
    shown.Frame = bitmap;
}

} // namespace ffe
