#include "VideoSurface.h"

#include <QPainter>
#include <QResizeEvent>

#include "BitmapImage.h"

TVideoSurface::TVideoSurface(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

void TVideoSurface::SetCaption(const QString& caption) {
    caption_ = caption;
    update();
}

void TVideoSurface::Clear() {
    {
        std::lock_guard lock(mutex_);
        frame_.reset();
        fresh_ = false;
    }
    update();
}

bool TVideoSurface::HasPicture() const {
    std::lock_guard lock(mutex_);
    return frame_ != nullptr;
}

ffe::player::DisplayRect TVideoSurface::PictureRect() const {
    std::lock_guard lock(mutex_);
    return rect_;
}

std::pair<int, int> TVideoSurface::clientSize() const {
    return {width_.load(), height_.load()};
}

bool TVideoSurface::configure(int w, int h, bool) {
    return w > 0 && h > 0;
}

void TVideoSurface::present(std::shared_ptr<const ffe::Bitmap> frame,
                            ffe::player::DisplayRect rect) {
    {
        std::lock_guard lock(mutex_);
        frame_ = std::move(frame);
        rect_ = rect;
        fresh_ = true;
    }
    ++presented_;
    // One queued repaint at a time: pictures that arrive before it ran
    // replace each other.
    if (!updateQueued_.exchange(true))
        QMetaObject::invokeMethod(this, [this] {
            updateQueued_ = false;
            update();
        }, Qt::QueuedConnection);
}

void TVideoSurface::paintEvent(QPaintEvent*) {
    std::shared_ptr<const ffe::Bitmap> frame;
    ffe::player::DisplayRect at;
    {
        std::lock_guard lock(mutex_);
        frame = frame_;
        at = rect_;
        if (fresh_)
            ++painted_;
        fresh_ = false;
    }
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (frame) {
        painter.drawImage(QPoint(at.x, at.y), BitmapImage(*frame));
        return;
    }
    if (!caption_.isEmpty()) {
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawText(rect(), Qt::AlignCenter, caption_);
    }
}

void TVideoSurface::resizeEvent(QResizeEvent* event) {
    width_ = event->size().width();
    height_ = event->size().height();
    QWidget::resizeEvent(event);
}
