/*
 * Shows pictures handed over by the engine in a small window. Paint creates the window on the
 * first picture and passes each one to ShowPicture, which stores it and requests a repaint;
 * paintEvent then draws from that stored image. The window holds a reference to its previewer, so
 * the previewer must outlive it, which the previewer's destructor ensures by deleting the window.
 */
#include "PreviewWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "BitmapImage.h"
#include "support/MyUtils.h"

TPreviewWindow::TPreviewWindow(ffe::TPreviewer& previewer)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint),
      previewer_(previewer) {
    setObjectName(QStringLiteral("PreviewWindow"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPreviewWindow::ShowPicture(const ffe::Bitmap& bitmap, int64_t pts) {
    // The previewer reuses the bitmap for the next picture: keep a copy.
    picture_ = BitmapImage(bitmap).copy();
    if (!isVisible()) {
        // Sized before centring, because rect() below must already have the picture's size. Later
        // pictures leave a visible window's size and place alone.
        setFixedSize(picture_.size());
        if (QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
        show();
    }
    setWindowTitle(QString::fromStdString(ffe::TimeText(pts)));
    update();
}

void TPreviewWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.drawImage(QPoint(0, 0), picture_);
}

void TPreviewWindow::closeEvent(QCloseEvent* event) {
    previewer_.Close();
    event->accept();
}

// A press anywhere drags the window, as on its title bar.
void TPreviewWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && windowHandle())
        windowHandle()->startSystemMove();
}

TQtPreviewer::~TQtPreviewer() {
    // The QPointer turns null if the window was destroyed elsewhere, and deleting null does
    // nothing.
    delete window_.data();
}

void TQtPreviewer::Paint(const ffe::Bitmap& bitmap, int, int64_t pts) {
    if (!window_)
        window_ = new TPreviewWindow(*this);
    window_->ShowPicture(bitmap, pts);
}

void TQtPreviewer::Install() {
    ffe::SetPreviewerFactory([] { return std::make_unique<TQtPreviewer>(); });
}
