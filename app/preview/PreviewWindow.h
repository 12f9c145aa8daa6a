// The window in which a task shows its output pictures while it converts:
// always on top, captioned with the picture's time. Closing it ends the
// previews of that task only; the conversion goes on.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include "transcode/Previewer.h"

class TPreviewWindow : public QWidget {
    Q_OBJECT
public:
    explicit TPreviewWindow(ffe::TPreviewer& previewer);

    void ShowPicture(const ffe::Bitmap& bitmap, int64_t pts);
    const QImage& Picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    ffe::TPreviewer& previewer_;
    QImage picture_;
};

// The engine's previewer with a window of the program.
class TQtPreviewer : public ffe::TPreviewer {
public:
    ~TQtPreviewer() override;
    TPreviewWindow* Window() const { return window_; }

    // From now on every task's preview opens such a window.
    static void Install();

protected:
    void Paint(const ffe::Bitmap& bitmap, int frameNumber, int64_t pts) override;

private:
    QPointer<TPreviewWindow> window_;
};
