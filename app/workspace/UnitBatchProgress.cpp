/*
 * Follows a batch of conversions through three signals of the list and shows its state in the
 * window's title, status bar, tooltips and a closing notification. The start signal fills the task
 * map that the other handlers look rows up in, progress and end signals update a row's entry and
 * redraw the totals, and the closing signal empties the map. A signal for a row outside the map
 * changes nothing.
 */
#include "UnitBatchProgress.h"

#include <algorithm>
#include <cmath>

#include <QLabel>
#include <QProgressBar>

#include "FRMVideoItem.h"
#include "FRMVideoList.h"
#include "UnitDesktopNotify.h"
#include "encoder/FFEncode.h"

using namespace std::chrono;

namespace {

// Before this, the rate of a conversion says little about its end.
constexpr milliseconds SteadyAfter{2000};

milliseconds SteadyNow() { return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()); }

} // namespace

// The window becomes the QObject parent and so deletes the watch with itself. Without a clock
// given, the steady clock is used, which changes of the system time do not disturb.
TBatchWatch::TBatchWatch(TVideoListFrm& list, QWidget& window, TDesktopNotify& notify, Clock clock)
    : QObject(&window), list_(list), window_(window), notify_(notify),
      clock_(clock ? std::move(clock) : Clock(SteadyNow)) {
    connect(&list_, &TVideoListFrm::convertingChanged, this, &TBatchWatch::convertingChanged);
    connect(&list_, &TVideoListFrm::taskProgress, this, &TBatchWatch::taskProgress);
    connect(&list_, &TVideoListFrm::taskEnded, this, &TBatchWatch::taskEnded);
}

QString TBatchWatch::TimeLeftText(milliseconds elapsed, double done) {
    if (elapsed < SteadyAfter || done <= 0.0 || done >= 1.0)
        return {};
    // Assumes the rest goes at the average rate so far, rounded up to whole seconds: 10 s elapsed
    // at 0.25 done gives 10000 * 0.75 / 0.25 / 1000 = 30, shown as "0:30". The check above keeps
    // done from being zero in the division.
    const auto left = static_cast<qint64>(std::ceil(elapsed.count() * (1.0 - done) / done / 1000.0));
    // For 3725 seconds this gives 1, 2 and 5, shown as "1:02:05".
    const qint64 h = left / 3600, m = left / 60 % 60, s = left % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

// The rows of the batch are those the list has just set converting.
void TBatchWatch::convertingChanged(bool converting) {
    if (converting) {
        tasks_.clear();
        finished_ = failed_ = stopped_ = 0;
        // Must be read before showBatchPercent puts the percentage in front of it; the end of the
        // batch restores this text.
        title_ = window_.windowTitle();
        const milliseconds now = clock_();
        for (TVidoeItemFrm* row : list_.Rows())
            if (row->Info().Converting) {
                tasks_[row] = TTask{now, 0.0, {}, false};
                // Clears the error text that a failure in an earlier batch left on the row and its
                // state label.
                row->setToolTip(QString());
                if (auto* state = row->findChild<QLabel*>(QStringLiteral("lblStatu")))
                    state->setToolTip(QString());
            }
        showBatchPercent();
        return;
    }
    if (tasks_.empty())
        return;
    window_.setWindowTitle(title_);
    // Emptied before the call below, which then finds no time left and blanks the status bar's
    // label.
    tasks_.clear();
    showBatchTimeLeft();
    notify_.BatchEnded(finished_, failed_, stopped_);
}

void TBatchWatch::taskProgress(TVidoeItemFrm* row, qint64 outputTime, qint64 duration) {
    const auto it = tasks_.find(row);
    // A duration of zero or less gives no fraction to work with, so the row keeps its last state.
    if (it == tasks_.end() || duration <= 0)
        return;
    TTask& task = it->second;
    task.Done = std::clamp(static_cast<double>(outputTime) / static_cast<double>(duration), 0.0, 1.0);
    // The row's gauge is narrow: its time left is its tooltip.
    task.Left = TimeLeftText(clock_() - task.Started, task.Done);
    if (auto* bar = row->findChild<QProgressBar*>(QStringLiteral("sprgrsbrCvt")))
        bar->setToolTip(task.Left.isEmpty() ? QString() : tr("剩余时间: %1").arg(task.Left));
    showBatchPercent();
}

void TBatchWatch::taskEnded(TVidoeItemFrm* row, int outcome, const QString& error) {
    const auto it = tasks_.find(row);
    // The Ended flag lets each row count once, even if its end is reported again.
    if (it == tasks_.end() || it->second.Ended)
        return;
    it->second.Ended = true;
    // A failed or stopped task counts as fully done too, so the batch's percentage can still reach
    // 100.
    it->second.Done = 1.0;
    switch (static_cast<ffe::TTaskOutcome>(outcome)) {
    case ffe::TTaskOutcome::toFinished:
    case ffe::TTaskOutcome::toFinishedWithWarnings:
        ++finished_;
        break;
    case ffe::TTaskOutcome::toFailed:
        ++failed_;
        row->setToolTip(error);
        if (auto* state = row->findChild<QLabel*>(QStringLiteral("lblStatu")))
            state->setToolTip(error);
        break;
    case ffe::TTaskOutcome::toStopped:
        ++stopped_;
        break;
    }
    // An ended task must not hold up the batch's time left, which is the longest of these texts.
    it->second.Left.clear();
    if (auto* bar = row->findChild<QProgressBar*>(QStringLiteral("sprgrsbrCvt")))
        bar->setToolTip(QString());
    showBatchPercent();
}

void TBatchWatch::showBatchPercent() {
    if (tasks_.empty())
        return;
    double done = 0;
    for (const auto& [row, task] : tasks_)
        done += task.Done;
    // The mean of the tasks' fractions, each weighing the same whatever its length, cut to a whole
    // number: 1.0, 0.5, 0 and 0 give 150 / 4 = 37.
    const int percent = static_cast<int>(done * 100.0 / static_cast<double>(tasks_.size()));
    window_.setWindowTitle(QStringLiteral("%1% - %2").arg(percent).arg(title_));
    showBatchTimeLeft();
}

// The tasks run side by side: the batch ends with the one that has the most
// left. Shown in the window's status bar while any task can tell.
void TBatchWatch::showBatchTimeLeft() {
    auto* label = window_.findChild<QLabel*>(QStringLiteral("lblTimeLeft"));
    if (!label)
        return;
    QString most;
    for (const auto& [row, task] : tasks_)
        if (task.Left.size() > most.size() || (task.Left.size() == most.size() && task.Left > most))
            most = task.Left;
    label->setText(most.isEmpty() ? QString() : tr("剩余时间: %1").arg(most));
}
