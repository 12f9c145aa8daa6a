// The conversion list: the rows, the user's selection, the admission of new
// sources, and the conversions of the selected items through the encoder,
// with the encoder's events mapped back to the rows.
//
// Every operation runs on the main thread; only the output hook runs on a
// task's worker, and it reads nothing but the copies taken when its task
// started.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <QFrame>
#include <QByteArrayList>
#include <QList>
#include <QPair>
#include <QPoint>
#include <QString>
#include <QStringList>

#include "EntyMediaInfo.h"
#include "IEncoder.h"
#include "IInspector.h"
#include "UnitFailureSummary.h"
#include "UnitWaterMark.h"
#include "support/UsableCores.h"

class QHeaderView;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class IUiDialogs;
class TPfDataAdapter;
class TVidoeItemFrm;
namespace ffe {
class TFFLogger;
}

class TVideoListFrm : public QFrame {
    Q_OBJECT
public:
    // The engine's encoder and inspectors.
    TVideoListFrm(TPfDataAdapter& adapter, IUiDialogs& dialogs, QWidget* parent = nullptr);
    // Any encoder and inspectors (tests give scripted ones).
    TVideoListFrm(TPfDataAdapter& adapter, IUiDialogs& dialogs, std::unique_ptr<IEncoder> encoder,
                  TInspectorFactory inspectors, QWidget* parent = nullptr);
    ~TVideoListFrm() override;

    // Opens each path with an inspector; RealMedia sources become rows in
    // the order given, the others are refused, all of them in one message.
    // Paths are the file system's bytes, shown as TPFTools::DisplayName.
    void AddFiles(const QByteArrayList& files);
    // Refused (nothing changes) while the row's task runs. Always false.
    bool RemoveRow(TVidoeItemFrm* row);
    bool MoveRowUp(TVidoeItemFrm* row);
    bool MoveRowDown(TVidoeItemFrm* row);
    // A click on a row with its modifiers; true when the row is now selected.
    bool SelectRow(const QString& key, Qt::KeyboardModifiers shift, TMediaInfo* item);
    void ClearSelection();
    void RemoveSelected();
    void ClearAll();
    void SelectAll();
    void UnselectAll();
    void RefreshEstimates();
    void ShowEffectMark(bool hasEffects);
    // Adds a task for every selected item with a profile and starts them,
    // at most MaxRunning at once, the others waiting; true when tasks were
    // started.
    bool StartConversion();
    // 2 pauses, 3 resumes.
    bool PauseResume(int code);
    // Asks every task to stop and waits for them; the list ends idle once
    // the final event has arrived.
    bool StopConversion();
    // The conversions show their output pictures in preview windows.
    void SetPreview(bool value) { FFEncoder->SetPreview(value); }

    bool Converting() const { return converting_; }
    // How many tasks run at once: the cores the process may use unless set.
    int MaxRunning() const { return maxRunning_; }
    void SetMaxRunning(int count) { maxRunning_ = count; }
    // The rows in their order.
    const QList<TVidoeItemFrm*>& Rows() const { return rows_; }
    TVidoeItemFrm* FindRow(const QString& key) const;
    // The selected keys, in the order of selection.
    QStringList SelectionKeys() const;
    bool IsRunning(const TVidoeItemFrm* row) const;
    // Whether the profile chooser was opened from a row (the main window
    // knows); without it, never.
    void SetChooserFromRow(std::function<bool()> fromRow) { fromRow_ = std::move(fromRow); }
    TPfDataAdapter& Adapter() const { return adapter_; }
    IUiDialogs& Dialogs() const { return dialogs_; }

public slots:
    void FFLoggerLog(unsigned threadId, int level, const QString& message);
    void FFEncoderProgress(const ffe::TProgressInfo& info);
    // On the main thread, in delivery order.
    void FFEncoderTerminate(const ffe::TTerminateInfo& info);
    // On the task's worker.
    void FFEncoderVideoOutputHook(ffe::THookInfo& hook);
    void FFEncoderVideoInputHook(ffe::THookInfo& hook);
    void FFEncoderAudioHook(int taskIndex, int64_t pts);
    void scrlbxVLContentResize();
    // The data adapter's profile listener.
    void ProfileChanged(TProfile* profile);

signals:
    // True once tasks were started; false after the final event (the list is
    // idle again and its tasks are cleared).
    void convertingChanged(bool converting);
    // The selection was emptied: the parameter panels show no profile.
    void selectionCleared();
    // A row's requests for the main window's actions.
    void profileChooserRequested(QPoint position);
    void itemPropertyRequested(const QString& infoText);
    void effectEditorRequested();
    // For the window's view of a batch: a running task's progress
    // (microseconds of output and of the source), and how each task of the
    // batch ended (an ffe::TTaskOutcome, with the error text of a failure).
    void taskProgress(TVidoeItemFrm* row, qint64 outputTime, qint64 duration);
    void taskEnded(TVidoeItemFrm* row, int outcome, const QString& error);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the output hook of one task draws, copied when it started.
    struct TRunEntry {
        TVidoeItemFrm* Row = nullptr;
        std::optional<TWaterMarkSnapshot> WaterMark;
    };

    void buildControls();
    void wireEvents();
    void loadLibraries();
    void addTask(TVidoeItemFrm* row);
    void finishConversion();
    void startNextWaiting();
    void reportFailures();
    void freeRow(TVidoeItemFrm* row);
    void setCurrentItem(TMediaInfo* item);
    int selectionIndex(const QString& key) const;
    void selectionAppend(TVidoeItemFrm* row);
    void selectionRemove(const QString& key);
    TVidoeItemFrm* runningRow(int taskIndex) const;
    TVidoeItemFrm* rowOf(const TMediaInfo* item) const;
    // Engine calls that raise end here, logged, instead of in Qt's loop.
    bool guarded(const char* what, const std::function<void()>& call);
    void log(const QString& line);

    TPfDataAdapter& adapter_;
    IUiDialogs& dialogs_;
    // Held while the list lives: terminations posted to the main thread
    // check it before they touch the list.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::unique_ptr<ffe::TFFLogger> FFLogger;
    std::unique_ptr<IEncoder> FFEncoder;
    TInspectorFactory inspectors_;
    std::function<bool()> fromRow_;

    QHeaderView* shdrcntrlHeader = nullptr;
    QScrollArea* scrlbxVLContent = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QLabel* imgGuideInfo = nullptr;
    QLabel* imgIdxpic = nullptr;

    QList<TVidoeItemFrm*> rows_;
    QList<QPair<QString, TMediaInfo*>> selection_;
    mutable std::mutex runningLock_; // shared with the output hook
    std::map<int, TRunEntry> running_;
    bool converting_ = false;
    bool finalPending_ = false;  // the final event came before every termination
    int started_ = 0;            // tasks started in this conversion
    int terminated_ = 0;         // their terminations handled
    bool stopping_ = false;      // inside StopConversion's wait
    int maxRunning_ = ffe::UsableCores();
    int nextToStart_ = 0;        // the task the encoder starts when a slot frees
    TFailureSummary failures_;   // the batch's tasks that could not be made or failed
};
