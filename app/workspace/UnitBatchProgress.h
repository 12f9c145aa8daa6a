// A long batch seen from the desktop: each converting row tells the time it
// has left (its gauge's tooltip) and the window's status bar the batch's,
// the window's title the whole batch's percentage, a failed row
// its error text as a tooltip, and one notification tells how the batch
// ended.
#pragma once

#include <chrono>
#include <functional>
#include <map>

#include <QObject>
#include <QString>

class QWidget;
class TDesktopNotify;
class TVideoListFrm;
class TVidoeItemFrm;

class TBatchWatch : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::milliseconds()>;

    // clock: a steady time (tests give their own).
    TBatchWatch(TVideoListFrm& list, QWidget& window, TDesktopNotify& notify, Clock clock = {});

    // "m:ss", or "h:mm:ss" from an hour on; empty while too little is done
    // to tell.
    static QString TimeLeftText(std::chrono::milliseconds elapsed, double done);

private:
    struct TTask {
        std::chrono::milliseconds Started{};
        double Done = 0; // 0..1
        QString Left;    // its time left, empty while unknown
        bool Ended = false;
    };

    void convertingChanged(bool converting);
    void taskProgress(TVidoeItemFrm* row, qint64 outputTime, qint64 duration);
    void taskEnded(TVidoeItemFrm* row, int outcome, const QString& error);
    void showBatchPercent();
    void showBatchTimeLeft();

    TVideoListFrm& list_;
    QWidget& window_;
    TDesktopNotify& notify_;
    Clock clock_;
    QString title_; // the window's own title, while a batch shows its percentage
    std::map<TVidoeItemFrm*, TTask> tasks_;
    int finished_ = 0, failed_ = 0, stopped_ = 0;
};
