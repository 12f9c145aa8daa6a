// A widget the player draws its pictures on. The play thread converts each
// shown picture to an RGB bitmap of its display rectangle; the widget keeps
// the latest and paints it, so the main thread copies nothing. Child widgets
// (masks, buttons, frames) are ordinary widgets over it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include <QWidget>

#include "player/FFPlaySink.h"

class TVideoSurface : public QWidget, public ffe::player::RgbDisplaySink {
    Q_OBJECT
public:
    explicit TVideoSurface(QWidget* parent = nullptr);

    // Drawn on black while no picture is shown.
    void SetCaption(const QString& caption);
    QString Caption() const { return caption_; }
    // Forgets the last picture: the caption shows again.
    void Clear();
    bool HasPicture() const;
    // Where the last picture went in the widget.
    ffe::player::DisplayRect PictureRect() const;

    // Pictures handed over by the player, and pictures painted.
    int FramesPresented() const { return presented_; }
    int FramesPainted() const { return painted_; }

    std::pair<int, int> clientSize() const override;
    bool configure(int w, int h, bool force) override;

protected:
    void present(std::shared_ptr<const ffe::Bitmap> frame, ffe::player::DisplayRect rect) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const ffe::Bitmap> frame_;
    ffe::player::DisplayRect rect_;
    bool fresh_ = false; // frame_ not painted yet
    std::atomic<bool> updateQueued_{false};
    std::atomic<int> width_{0}, height_{0};
    std::atomic<int> presented_{0}, painted_{0};
    QString caption_;
};
