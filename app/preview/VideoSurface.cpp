#include "VideoSurface.h"

#include <QPainter>
#include <QRegion>
#include <QResizeEvent>

#include "BitmapImage.h"

// Every pixel is painted by paintEvent, so Qt neither clears the widget nor
// paints what lies under it first.
TVideoSurface::TVideoSurface(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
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
    // replace each other. It paints at once rather than asking for a later
    // update, so the main thread goes through its loop once per picture.
    if (!updateQueued_.exchange(true))
        QMetaObject::invokeMethod(this, [this] {
            updateQueued_ = false;
            repaint();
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
    if (frame) {
        // Black only around the picture: its own pixels are written once.
        const QRect picture(at.x, at.y, frame->width(), frame->height());
        for (const QRect& margin : QRegion(rect()).subtracted(picture))
            painter.fillRect(margin, Qt::black);
        painter.drawImage(picture.topLeft(), BitmapImage(*frame));
        return;
    }
    painter.fillRect(rect(), Qt::black);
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
