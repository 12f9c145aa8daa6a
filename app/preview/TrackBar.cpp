/*
 * Draws and drives a seek slider and keeps it in step with playback. TPositionTrack passes
 * playback times to the bar through SetPositionQuiet, which emits no valueChanged, while a user's
 * change comes in through UserChanged and goes out through the seek handler. Positions are bar
 * steps and times are microseconds; follow converts the first into the second and stores it in
 * TrackTime. FileOpened sets the duration and range that the other conversions divide by.
 */
#include "TrackBar.h"

#include <cmath>

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSlider>

#include "UnitTools.h"

TTrackBar::TTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setTickPosition(QSlider::TicksBelow);
}

void TTrackBar::SetSelection(int start, int end) {
    selStart_ = start;
    selEnd_ = end;
    update();
}

void TTrackBar::SetThumbVisible(bool visible) {
    thumbVisible_ = visible;
    update();
}

void TTrackBar::SetPositionQuiet(int position) {
    QSignalBlocker block(this);
    setValue(position);
}

void TTrackBar::mousePressEvent(QMouseEvent* event) {
    // Sent before the value can change, so a listener knows of the press before valueChanged
    // arrives.
    emit MouseDown();
    if (event->button() == Qt::LeftButton) {
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        const QRect handle =
            style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
        if (!handle.contains(event->position().toPoint())) {
            const QRect groove =
                style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
            // Half the handle's width is taken off so that the thumb's centre lands on the click.
            // With a 210 px groove and a 10 px handle, a click 105 px in gives 100 of 200, the
            // middle of the range.
            const int x = event->position().toPoint().x() - groove.x() - handle.width() / 2;
            setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), x,
                                                     groove.width() - handle.width()));
        }
    }
    // Runs after the jump, so the base class sees the handle in its new place and can start a drag
    // from there.
    QSlider::mousePressEvent(event);
}

void TTrackBar::mouseReleaseEvent(QMouseEvent* event) {
    QSlider::mouseReleaseEvent(event);
    emit MouseUp();
}

void TTrackBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    opt.subControls = QStyle::SC_SliderGroove;
    if (thumbVisible_)
        opt.subControls |= QStyle::SC_SliderHandle;
    if (tickPosition() != NoTicks)
        opt.subControls |= QStyle::SC_SliderTickmarks;
    style()->drawComplexControl(QStyle::CC_Slider, &opt, &painter, this);
    // An empty or reversed selection, such as the 0, 0 set by FileOpened, draws no range.
    if (selEnd_ <= selStart_ || maximum() <= minimum())
        return;
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    const int span = groove.width();
    const int x0 = QStyle::sliderPositionFromValue(minimum(), maximum(), selStart_, span);
    const int x1 = QStyle::sliderPositionFromValue(minimum(), maximum(), selEnd_, span);
    QColor colour = palette().color(QPalette::Highlight);
    colour.setAlpha(160);
    painter.fillRect(QRect(groove.x() + x0, groove.center().y() - 2, x1 - x0, 5), colour);
}

TPositionTrack::TPositionTrack(TTrackBar* bar, QLabel* time, QLabel* duration, SeekHandler seek)
    : bar_(bar), time_(time), duration_(duration), seek_(std::move(seek)) {}

QString TPositionTrack::TimeText(int64_t microseconds) {
    return TPFTools::FormatDuration(microseconds).left(8);
}

void TPositionTrack::FileOpened(int64_t duration, int tickFrequency) {
    FileDuration = duration;
    duration_->setText(TimeText(duration));
    time_->setText(QStringLiteral("00:00:00"));
    {
        // Range and value changes can emit valueChanged, which would come back through UserChanged
        // as a seek.
        QSignalBlocker block(bar_);
        bar_->setTickInterval(tickFrequency);
        // One step per pixel of the present width: at 400 px, a 20 s file moves 50 ms a step.
        bar_->setRange(0, bar_->width());
        bar_->setValue(0);
    }
    bar_->SetSelection(0, 0);
    bar_->SetThumbVisible(duration > 0);
    // A seek in the previous file may have left this set, and the new file's first update would
    // then be ignored.
    skipPosition_ = false;
    follow(0);
}

bool TPositionTrack::Position(int64_t pts) {
    time_->setText(TimeText(pts));
    if (pts >= 0 && FileDuration > 0) {
        // The skipped update leaves TrackTime alone too, but the time label and the end test still
        // use its pts.
        if (skipPosition_)
            skipPosition_ = false;
        else {
            // The product is 64-bit because pts is: 400 * 5,000,000 / 20,000,000 gives step 100.
            const int position = static_cast<int>(bar_->maximum() * pts / FileDuration);
            bar_->SetPositionQuiet(position);
            follow(bar_->value());
        }
    }
    // The labels show whole seconds, so equal texts would end a 20.5 s file
    // at 20 s and one under a second at its first picture; a last picture
    // that starts before the duration is stopped by the player's end state.
    return FileDuration > 0 && pts >= FileDuration;
}

void TPositionTrack::UserChanged(int position) {
    follow(position);
    if (bar_->maximum() <= 0)
        return;
    // Set before the handler runs, so that an update arriving during the seek is already skipped.
    skipPosition_ = true;
    seek_(FileDuration * position / bar_->maximum());
}

void TPositionTrack::Rewind() {
    bar_->SetPositionQuiet(0);
    follow(0);
}

void TPositionTrack::follow(int position) {
    const int maximum = bar_->maximum();
    // A bar without a range gives 0 instead of dividing by zero. Step 100 of 400 in a 20 s file
    // gives 5,000,000.
    TrackTime = maximum <= 0 ? 0
                             : static_cast<int64_t>(std::llround(
                                   static_cast<double>(position) / maximum * FileDuration));
}
