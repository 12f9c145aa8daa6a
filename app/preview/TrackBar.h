// The position and volume track bars of the player panel and the effects
// editor, and the position logic the two share.
#pragma once

#include <cstdint>
#include <functional>

#include <QSlider>

class QLabel;

// A horizontal slider with a selection range drawn on its groove, a thumb
// that can be hidden, a jump to the clicked place, and signals for the
// mouse going down and up anywhere on it.
class TTrackBar : public QSlider {
    Q_OBJECT
public:
    explicit TTrackBar(QWidget* parent = nullptr);

    void SetSelection(int start, int end);
    int SelStart() const { return selStart_; }
    int SelEnd() const { return selEnd_; }
    void SetThumbVisible(bool visible);
    bool ThumbVisible() const { return thumbVisible_; }
    // A move made by the program: no valueChanged, so nothing seeks.
    void SetPositionQuiet(int position);

signals:
    void MouseDown();
    void MouseUp();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int selStart_ = 0, selEnd_ = 0;
    bool thumbVisible_ = true;
};

// The thumb, the time labels and the seeks of one player. A position update
// moves the thumb without seeking back; a user's change seeks, and the one
// position update after it (already on its way) does not move the thumb.
class TPositionTrack {
public:
    using SeekHandler = std::function<void(int64_t)>;
    TPositionTrack(TTrackBar* bar, QLabel* time, QLabel* duration, SeekHandler seek);

    // "hh:mm:ss" of a time in microseconds.
    static QString TimeText(int64_t microseconds);

    void FileOpened(int64_t duration, int tickFrequency);
    // True when the position has reached the duration: the playback ended.
    bool Position(int64_t pts);
    // From the bar's valueChanged: only the user's changes get there.
    void UserChanged(int position);
    // Thumb to 0, quietly.
    void Rewind();

    int64_t FileDuration = 0;
    int64_t TrackTime = 0; // the time at the thumb, µs

private:
    void follow(int position);

    TTrackBar* bar_;
    QLabel* time_;
    QLabel* duration_;
    SeekHandler seek_;
    bool skipPosition_ = false;
};
