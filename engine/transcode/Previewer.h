// The preview window of a task: shows the task's output frames while it
// converts. The engine only knows this interface; the host supplies the
// window through SetPreviewerFactory (the application's is an always-on-top
// tool window captioned with the frame's time). Headless programs get
// THeadlessPreviewer, which records what it was shown.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "inspector/Bitmap.h"

namespace ffe {

class TPreviewer : public std::enable_shared_from_this<TPreviewer> {
public:
    TPreviewer() = default;
    virtual ~TPreviewer() = default;
    TPreviewer(const TPreviewer&) = delete;
    TPreviewer& operator=(const TPreviewer&) = delete;

    // From the task's worker: keeps a copy of the frame and has it painted on
    // the main thread, without waiting for it (frames that arrive before the
    // main thread got round to painting replace each other). Returns False
    // once the window was closed. The caller holds no lock that the main
    // thread may wait for.
    bool ShowFrame(const Bitmap& bitmap, int frameNumber, int64_t pts);

    // The user closed the window (host, main thread): nothing more is painted
    // and ShowFrame returns False from then on. The task goes on converting.
    void Close() { closed_ = true; }
    bool Closed() const { return closed_; }

protected:
    // Main thread. The first call creates the window with a client area the
    // size of the bitmap; every call captions it with TimeText(pts) and draws
    // the bitmap at (0, 0).
    virtual void Paint(const Bitmap& bitmap, int frameNumber, int64_t pts) = 0;

private:
    void paintPending();

    std::mutex mutex_; // the pending frame; never held while calling out
    Bitmap pending_;
    int pendingFrame_ = 0;
    int64_t pendingPts_ = 0;
    bool paintQueued_ = false;
    Bitmap shown_; // main thread only
    std::atomic<bool> closed_{false};
};

// Dropping the last reference frees the previewer on the main thread, after
// any paint still queued for it.
using PreviewerPtr = std::shared_ptr<TPreviewer>;

using TPreviewerFactory = std::function<std::unique_ptr<TPreviewer>()>;
// The host's previewers; an empty factory restores the headless default.
void SetPreviewerFactory(TPreviewerFactory factory);
PreviewerPtr CreatePreviewer();

class THeadlessPreviewer : public TPreviewer {
public:
    // What the window would show; written on the main thread.
    struct TShown {
        int Paints = 0;
        int Width = 0, Height = 0; // the window, fixed by the first frame
        int FrameNumber = 0;
        int64_t Pts = 0;
        std::string Caption;
        Bitmap Frame;
    };
    explicit THeadlessPreviewer(std::shared_ptr<TShown> shown = std::make_shared<TShown>())
        : shown_(std::move(shown)) {}
    const std::shared_ptr<TShown>& Shown() const { return shown_; }

protected:
    void Paint(const Bitmap& bitmap, int frameNumber, int64_t pts) override;

private:
    std::shared_ptr<TShown> shown_;
};

} // namespace ffe
