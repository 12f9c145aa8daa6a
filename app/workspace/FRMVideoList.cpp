/*
 * Turns chosen files into rows and runs the selected ones through the encoder as one batch.
 * AddFiles opens each file with an inspector and makes a row; StartConversion makes a task for
 * each selected row with a profile and enters it in running_ under its task index, by which
 * encoder events find their row again. rows_ holds the display order, selection_ the order of
 * selecting, and the adapter's CurrentItem points into a row. runningLock_ guards running_; row
 * states are set after it is released. A batch ends in finishConversion, once the encoder's final
 * event and the counted terminations are both in.
 */
#include "FRMVideoList.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QEvent>
#include <QImage>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "FRMVideoItem.h"
#include "UiDialogs.h"
#include "UnitFailureWords.h"
#include "UnitNamedControls.h"
#include "UnitPfDataAdapter.h"
#include "UnitTools.h"
#include "UnitWaterMark.h"
#include "support/FFLog.h"

namespace {

// Title is the untranslated text, marked for the translation tools; buildControls passes it
// through tr(), so the table itself can stay constexpr.
struct THeaderSection {
    const char* Title;
    int Width;
};
// The order here is the column order. Column 1, the file name, is the one whose width later
// changes with the list's width.
constexpr THeaderSection HeaderSections[] = {
    {QT_TRANSLATE_NOOP("TVideoListFrm", " 预览"), 108},   {QT_TRANSLATE_NOOP("TVideoListFrm", "文件名称"), 160},
    {QT_TRANSLATE_NOOP("TVideoListFrm", "格式"), 60},     {QT_TRANSLATE_NOOP("TVideoListFrm", "总计时长"), 80},
    {QT_TRANSLATE_NOOP("TVideoListFrm", "转换方案"), 166}, {QT_TRANSLATE_NOOP("TVideoListFrm", "输出大小"), 68},
    {QT_TRANSLATE_NOOP("TVideoListFrm", "状态"), 100},
};

// The engine takes narrow file names, so the path is converted to the platform's file name
// encoding.
std::string LocalName(const QString& path) { return QFile::encodeName(path).toStdString(); }

} // namespace

// Uses the built-in engine for both encoding and inspecting. The constructor below does the actual
// work and accepts any other encoder and inspector factory.
TVideoListFrm::TVideoListFrm(TPfDataAdapter& adapter, IUiDialogs& dialogs, QWidget* parent)
    : TVideoListFrm(adapter, dialogs, MakeEngineEncoder(), EngineInspectorFactory(), parent) {}

TVideoListFrm::TVideoListFrm(TPfDataAdapter& adapter, IUiDialogs& dialogs, std::unique_ptr<IEncoder> encoder,
                             TInspectorFactory inspectors, QWidget* parent)
    : QFrame(parent), adapter_(adapter), dialogs_(dialogs), FFEncoder(std::move(encoder)),
      inspectors_(std::move(inspectors)) {
    setObjectName(QStringLiteral("TVideoListFrm"));
    resize(937, 514);
    // The logger has to exist before wireEvents, which hooks it up only when it was created.
    try {
        FFLogger = std::make_unique<ffe::TFFLogger>();
    } catch (const std::exception& e) {
        // Another logger owns the engine's lines; the list goes on without.
        log(QStringLiteral("***%1").arg(FromEngine(e.what())));
    }
    buildControls();
    wireEvents();
    loadLibraries();
}

TVideoListFrm::~TVideoListFrm() {
    // Registering null under id 1 replaces the listener set in wireEvents, so no profile change
    // calls into a list that is being destroyed.
    adapter_.AddProfileListener(1, nullptr);
    // Terminations already posted to the main thread hold a weak pointer to alive_. Once it has
    // expired they return without touching the list.
    alive_.reset();
    // The tasks stop while the rows they draw for still exist.
    FFEncoder.reset();
    // Goes after the encoder, so lines written while the tasks are stopping still find their
    // logger.
    FFLogger.reset();
    // The rows are child widgets and die only in the base class destructor, after this body. The
    // adapter outlives them, so a current item that belongs to a row is cleared here.
    for (TVidoeItemFrm* row : rows_)
        if (adapter_.CurrentItem == &row->Info())
            adapter_.CurrentItem = nullptr;
}

void TVideoListFrm::buildControls() {
    shdrcntrlHeader = new QHeaderView(Qt::Horizontal, this);
    shdrcntrlHeader->setObjectName(QStringLiteral("shdrcntrlHeader"));
    auto* model = new QStandardItemModel(0, int(std::size(HeaderSections)), shdrcntrlHeader);
    for (int i = 0; i < int(std::size(HeaderSections)); ++i)
        model->setHorizontalHeaderItem(i, new QStandardItem(tr(HeaderSections[i].Title)));
    shdrcntrlHeader->setModel(model);
    for (int i = 0; i < int(std::size(HeaderSections)); ++i)
        shdrcntrlHeader->resizeSection(i, HeaderSections[i].Width);
    shdrcntrlHeader->setFixedHeight(24);
    // A disabled header ignores the mouse, so the user cannot drag the columns away from the rows;
    // resizing from code still works.
    shdrcntrlHeader->setEnabled(false);

    scrlbxVLContent = make<QScrollArea>(this, "scrlbxVLContent");
    // Lets the content widget follow the width of the scroll area, which is why the horizontal
    // scroll bar can be switched off.
    scrlbxVLContent->setWidgetResizable(true);
    scrlbxVLContent->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = new QWidget;
    rowsLayout_ = new QVBoxLayout(content_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(3);
    const QString resources = adapter_.AppFolder + QStringLiteral("Resource/");
    imgGuideInfo = make<QLabel>(content_, "imgGuideInfo");
    imgGuideInfo->setPixmap(QPixmap(resources + QStringLiteral("imgGuideInfo.png")));
    imgIdxpic = make<QLabel>(content_, "imgIdxpic");
    imgIdxpic->setPixmap(QPixmap(resources + QStringLiteral("imgIdxpic.png")));
    rowsLayout_->addWidget(imgIdxpic, 0, Qt::AlignHCenter);
    rowsLayout_->addWidget(imgGuideInfo, 0, Qt::AlignHCenter);
    // The stretch takes up the spare height and keeps the rows at the top. Rows are inserted ahead
    // of the two pictures and this stretch, so a row's layout index equals its index in rows_.
    rowsLayout_->addStretch(1);
    scrlbxVLContent->setWidget(content_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(shdrcntrlHeader);
    layout->addWidget(scrlbxVLContent, 1);
}

void TVideoListFrm::wireEvents() {
    // The list needs the scroll area's resize events to adjust the name column; see eventFilter.
    scrlbxVLContent->installEventFilter(this);
    if (FFLogger)
        FFLogger->SetOnLog([this](const void*, unsigned threadId, ffe::TLogLevel level, const std::string& text) {
            FFLoggerLog(threadId, int(level), FromEngine(text));
        });
    // Captured weakly so that the handler itself does not keep alive_ from expiring in the
    // destructor.
    std::weak_ptr<int> alive = alive_;
    TEncoderEvents events;
    events.OnProgress = [this](const ffe::TProgressInfo& info) { FFEncoderProgress(info); };
    // Terminations come on a thread of the encoder: handled on the main
    // thread, behind whatever it was already asked to run.
    events.OnTerminate = [this, alive](const ffe::TTerminateInfo& info) {
        // info is captured by value because the posted call runs after the encoder's event has
        // returned. The other events are not posted: they run directly where the encoder raises
        // them.
        ffe::MainThread::post([this, alive, info] {
            if (alive.lock())
                FFEncoderTerminate(info);
        });
    };
    events.OnVideoInputHook = [this](ffe::THookInfo& hook) { FFEncoderVideoInputHook(hook); };
    events.OnVideoOutputHook = [this](ffe::THookInfo& hook) { FFEncoderVideoOutputHook(hook); };
    events.OnAudioHook = [this](int taskIndex, int64_t pts) { FFEncoderAudioHook(taskIndex, pts); };
    FFEncoder->SetEvents(std::move(events));
    adapter_.AddProfileListener(1, [this](TProfile* profile) { ProfileChanged(profile); });
}

// A failure to load is only logged, so the list can still be built. An encoder whose libraries are
// already loaded is not asked again.
void TVideoListFrm::loadLibraries() {
    bool loaded = false;
    guarded("LoadLibraries", [&] {
        loaded = FFEncoder->LibrariesLoaded() ||
                 FFEncoder->LoadLibraries(LocalName(adapter_.AppFolder + adapter_.LibFolderName));
    });
    if (!loaded)
        log(FromEngine(FFEncoder->LastError()));
}

// Keeps engine exceptions out of the Qt event handlers by logging them under the name of the call.
// False means that the call threw, not that it reported failure, so callers keep a separate result
// variable that starts out as failure.
bool TVideoListFrm::guarded(const char* what, const std::function<void()>& call) {
    try {
        call();
        return true;
    } catch (const std::exception& e) {
        log(QStringLiteral("***%1: %2").arg(QLatin1String(what), FromEngine(e.what())));
        return false;
    }
}

void TVideoListFrm::log(const QString& line) { adapter_.Log(line); }

void TVideoListFrm::setCurrentItem(TMediaInfo* item) { adapter_.SetCurrentItem(item); }

// ---------------------------------------------------------------------------
// Rows

TVidoeItemFrm* TVideoListFrm::FindRow(const QString& key) const {
    for (TVidoeItemFrm* row : rows_)
        if (row->Info().Key == key)
            return row;
    return nullptr;
}

// Finds the owner by address alone and does not read through the pointer. An item that belongs to
// no row in the list gives null.
TVidoeItemFrm* TVideoListFrm::rowOf(const TMediaInfo* item) const {
    if (!item)
        return nullptr;
    for (TVidoeItemFrm* row : rows_)
        if (&row->Info() == item)
            return row;
    return nullptr;
}

// The rows come in the order of the files; the files the list refuses are
// told in one message at the end, each with what is wrong in words.
void TVideoListFrm::AddFiles(const QByteArrayList& files) {
    TFailureSummary refused;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const std::string path = files[i].toStdString();
        const QString shown = TPFTools::DisplayName(files[i]);
        // Each file gets its own inspector, because an admitted row takes it over and keeps it.
        std::unique_ptr<IInspector> inspector = inspectors_();
        bool opened = false;
        TSourceFacts source;
        guarded("OpenFile", [&] {
            opened = inspector->OpenFile(path, "");
            if (opened)
                source = SourceFactsOf(*inspector);
        });
        if (!opened) {
            // The reason is read while the inspector still exists; it is closed at the end of this
            // loop pass.
            const std::string reason = inspector->LastError();
            // The name is shown once in each place. With "a.avi" and the reason "a.avi: no
            // stream", the log keeps the text as it is, while the report gets "no stream", since
            // it is handed the name separately. A reason without the name gets it put in front for
            // the log.
            const QString error = TPFTools::DisplayName(QByteArray::fromStdString(reason));
            log(tr("***文件打开失败: %1").arg(error.contains(shown) ? error : shown + QStringLiteral(": ") + error));
            refused.Add(shown, workspace::FailureWords(path, reason), QString(error).remove(shown + QStringLiteral(": ")));
            continue; // the inspector closes here
        }
        // A file can open and still be refused for its kind. Its inspector is closed before the
        // refusal is noted.
        if (!AdmittedSource(source)) {
            inspector.reset();
            refused.Add(source.FileName, tr("不是本产品所支持的输入视频格式,无法添加到列表."), QString());
            continue;
        }
        auto* row = new TVidoeItemFrm(*this, adapter_, content_);
        // selection_ refers to rows by this key, so it must be unique in the list. The position in
        // the batch is appended to the random letters: the third file's key ends in 2.
        const QString key = TPFTools::RandomLetters16() + QString::number(i);
        row->setObjectName(key);
        row->Info().Key = key;
        guarded("AttachSource", [&] { row->AttachSource(std::move(inspector)); });
        // rows_.size() is read before the append, so the new row lands right behind the existing
        // ones and before the guide pictures.
        rowsLayout_->insertWidget(int(rows_.size()), row);
        rows_.append(row);
        connect(row, &TVidoeItemFrm::profileChooserRequested, this, &TVideoListFrm::profileChooserRequested);
        connect(row, &TVidoeItemFrm::itemPropertyRequested, this, &TVideoListFrm::itemPropertyRequested);
        connect(row, &TVidoeItemFrm::effectEditorRequested, this, &TVideoListFrm::effectEditorRequested);
    }
    if (!rows_.isEmpty()) {
        imgIdxpic->hide();
        imgGuideInfo->hide();
    }
    if (!refused.Empty())
        dialogs_.Report(tr("以下 %n 个文件无法添加到列表:", nullptr, refused.Count()) + refused.Text(),
                        refused.Detail());
}

// True for every row that has a task in the current batch, including those still waiting for a
// free encoder.
bool TVideoListFrm::IsRunning(const TVidoeItemFrm* row) const {
    std::lock_guard lock(runningLock_);
    return std::any_of(running_.begin(), running_.end(), [&](const auto& entry) { return entry.second.Row == row; });
}

// Callers must first make sure the row has no task, because running_ holds plain pointers to rows.
// The row leaves rows_ at once, so lookups no longer find it although the object lives on until
// the event loop deletes it. The selection entry is left to the caller.
void TVideoListFrm::freeRow(TVidoeItemFrm* row) {
    if (adapter_.CurrentItem == &row->Info())
        setCurrentItem(nullptr);
    rows_.removeOne(row);
    rowsLayout_->removeWidget(row);
    row->hide();
    // The row may be inside one of its own handlers.
    row->deleteLater();
}

bool TVideoListFrm::RemoveRow(TVidoeItemFrm* row) {
    // A row with a task stays, since encoder events will still look it up and draw on it.
    if (!rows_.contains(row) || IsRunning(row))
        return false;
    selectionRemove(row->Info().Key);
    freeRow(row);
    if (selection_.isEmpty())
        setCurrentItem(nullptr);
    return false;
}

// The list and the layout are changed together so that their indexes keep matching. The top row,
// and a row that is not in the list (index -1), stay as they are.
bool TVideoListFrm::MoveRowUp(TVidoeItemFrm* row) {
    const qsizetype at = rows_.indexOf(row);
    if (at > 0) {
        rows_.swapItemsAt(at, at - 1);
        rowsLayout_->removeWidget(row);
        rowsLayout_->insertWidget(int(at - 1), row);
    }
    return false;
}

// Moving a row down is the same as moving its lower neighbour up: in A B C, moving A down lifts B
// to index 0 and gives B A C. The last row has no neighbour and stays.
bool TVideoListFrm::MoveRowDown(TVidoeItemFrm* row) {
    const qsizetype at = rows_.indexOf(row);
    if (at >= 0 && at + 1 < rows_.size())
        MoveRowUp(rows_[at + 1]);
    return false;
}

void TVideoListFrm::RemoveSelected() {
    // The loop works on a copy because selectionRemove changes selection_ while it runs.
    const auto entries = selection_;
    for (const auto& [key, item] : entries) {
        TVidoeItemFrm* row = FindRow(key);
        if (!row || item->Converting || IsRunning(row))
            continue;
        // The item pointers in the copy remain valid here, as freeRow only schedules the deletion.
        freeRow(row);
        selectionRemove(key);
        if (selection_.isEmpty())
            setCurrentItem(nullptr);
    }
}

void TVideoListFrm::ClearAll() {
    // Runs from the end, so removing a row does not shift the indexes still to be visited. Rows
    // with a task are kept, but the current item is cleared in any case.
    for (qsizetype i = rows_.size() - 1; i >= 0; --i) {
        TVidoeItemFrm* row = rows_[i];
        if (IsRunning(row))
            continue;
        selectionRemove(row->Info().Key);
        freeRow(row);
    }
    setCurrentItem(nullptr);
}

// ---------------------------------------------------------------------------
// Selection

int TVideoListFrm::selectionIndex(const QString& key) const {
    for (qsizetype i = 0; i < selection_.size(); ++i)
        if (selection_[i].first == key)
            return int(i);
    return -1;
}

// Does not check for duplicates: callers either test selectionIndex first or have just cleared the
// selection.
void TVideoListFrm::selectionAppend(TVidoeItemFrm* row) { selection_.append({row->Info().Key, &row->Info()}); }

// A key that is not selected is ignored, so callers need not check. The row's highlight is not
// touched.
void TVideoListFrm::selectionRemove(const QString& key) {
    const int at = selectionIndex(key);
    if (at >= 0)
        selection_.removeAt(at);
}

QStringList TVideoListFrm::SelectionKeys() const {
    QStringList keys;
    for (const auto& entry : selection_)
        keys << entry.first;
    return keys;
}

// Returns whether the clicked row is selected afterwards. Ctrl toggles the one row, Shift selects
// a range, and a plain click selects the row alone. Highlights are switched on here only for a
// range; for the other two cases the clicked row's own look is left to the caller.
bool TVideoListFrm::SelectRow(const QString& key, Qt::KeyboardModifiers shift, TMediaInfo* item) {
    TVidoeItemFrm* clicked = FindRow(key);
    if (!clicked)
        return false;
    if (shift & Qt::ControlModifier) {
        if (selectionIndex(key) < 0) {
            selectionAppend(clicked);
            setCurrentItem(item);
            return true;
        }
        // Deselecting by Ctrl leaves no current item, even when other rows are still selected.
        selectionRemove(key);
        setCurrentItem(nullptr);
        return false;
    }
    // With nothing selected there is no anchor: the click stands alone.
    TVidoeItemFrm* anchor = selection_.isEmpty() ? nullptr : FindRow(selection_.last().first);
    // The anchor is the row selected last. If that is row 4 and row 1 is clicked, the ends are
    // swapped and rows 1 to 4 are selected from top to bottom. Row 4 is then last in selection_
    // and serves as the anchor of the next Shift-click.
    if ((shift & Qt::ShiftModifier) && anchor) {
        qsizetype a = rows_.indexOf(anchor), b = rows_.indexOf(clicked);
        if (a > b)
            std::swap(a, b);
        // The indexes were taken before this call because the anchor comes from selection_, which
        // is emptied here.
        ClearSelection();
        for (qsizetype p = a; p <= b; ++p) {
            rows_[p]->SetHighlight(true);
            selectionAppend(rows_[p]);
        }
        setCurrentItem(item);
        return true;
    }
    // Clicking the only selected row again changes nothing, so selectionCleared is not emitted and
    // the current item is not set anew.
    if (selection_.size() == 1 && selection_.first().first == key)
        return true;
    ClearSelection();
    selectionAppend(clicked);
    setCurrentItem(item);
    return true;
}

// Takes the highlight off while the keys are still known, then empties the list. The current item
// is left for the caller to set or clear.
void TVideoListFrm::ClearSelection() {
    for (const auto& entry : selection_)
        if (TVidoeItemFrm* row = FindRow(entry.first))
            row->SetHighlight(false);
    selection_.clear();
    emit selectionCleared();
}

void TVideoListFrm::SelectAll() {
    // Goes from bottom to top, so the topmost row that was newly added becomes the current item
    // and the last entry of the selection.
    for (qsizetype i = rows_.size() - 1; i >= 0; --i) {
        TVidoeItemFrm* row = rows_[i];
        if (selectionIndex(row->Info().Key) >= 0)
            continue;
        row->SetHighlight(true);
        selectionAppend(row);
        setCurrentItem(&row->Info());
    }
}

void TVideoListFrm::UnselectAll() {
    for (qsizetype i = rows_.size() - 1; i >= 0; --i) {
        TVidoeItemFrm* row = rows_[i];
        // The highlight is taken off every row, selected or not, which also corrects a row whose
        // look and selection differ.
        row->SetHighlight(false);
        if (selectionIndex(row->Info().Key) < 0)
            continue;
        selectionRemove(row->Info().Key);
        if (selection_.isEmpty())
            setCurrentItem(nullptr);
    }
}

void TVideoListFrm::RefreshEstimates() {
    // When fromRow_ is set and answers true, the change belongs to the current item alone;
    // otherwise it applies to the whole selection. ProfileChanged makes the same choice.
    if (fromRow_ && fromRow_()) {
        if (TVidoeItemFrm* row = rowOf(adapter_.CurrentItem))
            row->UpdateSizeEstimate();
        return;
    }
    for (const auto& entry : selection_)
        if (TVidoeItemFrm* row = FindRow(entry.first))
            row->UpdateSizeEstimate();
}

void TVideoListFrm::ShowEffectMark(bool hasEffects) {
    TVidoeItemFrm* row = rowOf(adapter_.CurrentItem);
    // A converting row runs with options that were already handed to the encoder, so its mark and
    // estimate are left alone.
    if (!row || row->Info().Converting)
        return;
    row->ShowEffectMark(hasEffects);
    row->UpdateSizeEstimate();
}

void TVideoListFrm::ProfileChanged(TProfile* profile) {
    if (!profile)
        return;
    if (fromRow_ && fromRow_()) {
        // With no current item (a Ctrl-click just deselected it) nothing changes.
        TVidoeItemFrm* row = rowOf(adapter_.CurrentItem);
        if (row && !row->Info().Converting)
            row->ApplyProfile(profile);
        return;
    }
    // A converting row keeps the profile it runs with; the rows after it
    // still get the new one.
    for (const auto& entry : selection_) {
        if (entry.second->Converting)
            continue;
        if (TVidoeItemFrm* row = FindRow(entry.first))
            row->ApplyProfile(profile);
    }
}

// ---------------------------------------------------------------------------
// Conversion

void TVideoListFrm::addTask(TVidoeItemFrm* row) {
    ffe::TOutputOptions out;
    QString error;
    if (!row->BuildOutputOptions(out, error)) {
        log(QString());
        log(tr("***不能进行转换, 错误: %1").arg(error));
        log(QString());
        failures_.Add(row->Info().FilePath, QString(), error);
        return;
    }
    ffe::TInputOptions in = row->BuildInputOptions();
    int index = -1;
    if (!guarded("AddTask", [&] { index = FFEncoder->AddTask(in.FileName, &in); }))
        return;
    if (index < 0) {
        const std::string reason = FFEncoder->LastError();
        log(QString());
        log(tr("***文件打开失败: %1").arg(FromEngine(reason)));
        log(QString());
        failures_.Add(row->Info().FilePath, workspace::FailureWords(in.FileName, reason), FromEngine(reason));
        return;
    }
    bool set = false;
    guarded("SetOutputFile", [&] { set = FFEncoder->SetOutputFile(index, out.FileName, &out); });
    if (set) {
        // The watermark is captured now, so the output hook works from the entry and does not have
        // to read the row's item while the task runs.
        TRunEntry entry{row, std::nullopt};
        if (row->Info().WaterMark)
            entry.WaterMark = WaterMarkSnapshot(*row->Info().WaterMark);
        std::lock_guard lock(runningLock_);
        running_[index] = std::move(entry);
        return;
    }
    // Read before RemoveTask, which could replace the encoder's last error. The half-made task is
    // then removed so that it is not started with the batch.
    const std::string reason = FFEncoder->LastError();
    guarded("RemoveTask", [&] { FFEncoder->RemoveTask(index); });
    log(QString());
    log(tr("***不能进行转换, 错误: %1").arg(FromEngine(reason)));
    log(QString());
    failures_.Add(row->Info().FilePath, workspace::FailureWords(in.FileName, reason), FromEngine(reason));
}

bool TVideoListFrm::StartConversion() {
    // converting_ stays true until finishConversion, so a new start is also refused while
    // terminations are still queued on the main thread. If Working throws, converting_ alone
    // decides.
    bool working = converting_;
    guarded("Working", [&] { working = working || FFEncoder->Working(); });
    if (working) {
        dialogs_.Warning(tr("转换中的任务尚未结束,请稍后再试"));
        return false;
    }
    failures_ = {};
    const auto entries = selection_;
    for (const auto& [key, item] : entries)
        if (TVidoeItemFrm* row = FindRow(key); row && item->Profile)
            addTask(row);
    // The rows are copied out so that SetState runs without the lock, which the encoder's hooks
    // also need.
    std::vector<TVidoeItemFrm*> rows;
    {
        std::lock_guard lock(runningLock_);
        for (const auto& entry : running_)
            rows.push_back(entry.second.Row);
    }
    if (rows.empty()) {
        reportFailures(); // no batch will end to tell them
        return false;
    }
    // With 5 tasks and maxRunning_ 2, nextToStart_ becomes 2: the first two rows show converting
    // and the other three waiting. A limit below 1 counts as 1, and one above the task count is
    // cut to it. The counters must be set before StartTask, as terminations are compared with
    // them.
    started_ = int(rows.size());
    terminated_ = 0;
    finalPending_ = false;
    converting_ = true;
    // Every selected item gets its task, but only so many run at once; the
    // encoder starts the others in task order as running ones end.
    nextToStart_ = std::min(started_, std::max(maxRunning_, 1));
    // Locked from now on: a row cannot be removed before its first progress.
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i]->SetState(int(i) < nextToStart_ ? 1 : 6, 0);
    const bool ok = guarded("StartTask", [&] {
        FFEncoder->SetThreadPriority(ffe::TThreadPriority::tpNormal);
        FFEncoder->StartTask(nextToStart_);
    });
    // Undoes the start: the rows go to stopped, running_ is emptied so that they are no longer
    // locked, and the encoder drops its tasks. convertingChanged was not emitted yet, so there is
    // nothing to take back.
    if (!ok) {
        for (TVidoeItemFrm* row : rows)
            row->SetState(4, 0);
        {
            std::lock_guard lock(runningLock_);
            running_.clear();
        }
        converting_ = false;
        guarded("ClearTasks", [&] { FFEncoder->ClearTasks(); });
        return false;
    }
    emit convertingChanged(true);
    return true;
}

// Code 2 pauses and any other code resumes. The same code is passed on to every row in running_,
// including those still waiting.
bool TVideoListFrm::PauseResume(int code) {
    guarded(code == 2 ? "PauseTask" : "ResumeTask", [&] {
        if (code == 2)
            FFEncoder->PauseTask();
        else
            FFEncoder->ResumeTask();
    });
    std::vector<TVidoeItemFrm*> rows;
    {
        std::lock_guard lock(runningLock_);
        for (const auto& entry : running_)
            rows.push_back(entry.second.Row);
    }
    for (TVidoeItemFrm* row : rows)
        row->SetState(code, 0);
    return true;
}

bool TVideoListFrm::StopConversion() {
    // StopTask below keeps handling events while it waits, so a second stop request can arrive
    // inside the first one; it returns here.
    if (stopping_)
        return true;
    {
        // Set before the encoder is told to stop, so progress that arrives during the wait shows
        // the row as stopping and not as a percentage.
        std::lock_guard lock(runningLock_);
        for (auto& entry : running_)
            entry.second.Row->Info().StopRequested = true;
    }
    nextToStart_ = started_; // the encoder starts none of the waiting tasks now
    // The wait keeps the main thread's queue and Qt's events running:
    // terminations, even the final one, may be handled inside it.
    stopping_ = true;
    guarded("StopTask", [&] { FFEncoder->StopTask(true); });
    stopping_ = false;
    // Rows whose termination was handled during the wait have already left running_ and got their
    // final state there. Only the remaining ones are marked here.
    std::vector<TVidoeItemFrm*> rows;
    {
        std::lock_guard lock(runningLock_);
        for (const auto& entry : running_)
            rows.push_back(entry.second.Row);
    }
    for (TVidoeItemFrm* row : rows)
        row->SetState(4, 0);
    // Until every termination is in, the encoder refuses to clear; the
    // final event clears then.
    bool all = false;
    guarded("AllTerminated", [&] { all = FFEncoder->AllTerminated(); });
    if (all)
        guarded("ClearTasks", [&] { FFEncoder->ClearTasks(); });
    setCurrentItem(nullptr);
    return true;
}

TVidoeItemFrm* TVideoListFrm::runningRow(int taskIndex) const {
    std::lock_guard lock(runningLock_);
    const auto it = running_.find(taskIndex);
    return it == running_.end() ? nullptr : it->second.Row;
}

void TVideoListFrm::FFLoggerLog(unsigned threadId, int level, const QString& message) {
    // The message is filled in last, so a percent sign with a digit in the engine's text is not
    // taken for a placeholder.
    log(QStringLiteral("#%1.%2: %3").arg(threadId).arg(level).arg(message));
}

void TVideoListFrm::FFEncoderProgress(const ffe::TProgressInfo& info) {
    // Progress can come in after the task has left running_; without a row it is dropped.
    TVidoeItemFrm* row = runningRow(info.TaskIndex);
    if (!row)
        return;
    if (row->Info().StopRequested) {
        row->SetState(5, 0);
        return;
    }
    // An unknown length still shows that the row converts.
    int64_t percent = 0;
    // An output time of 45 in a duration of 180 gives 4500 / 180 = 25. A time past the end, such
    // as 190, would give 105 and is held at 100. Unknown or zero durations stay at 0, which also
    // avoids the division by zero.
    if (info.Duration > 0)
        percent = std::clamp<int64_t>(info.OutputTime * 100 / info.Duration, 0, 100);
    row->SetState(1, int(percent));
    emit taskProgress(row, info.OutputTime, info.Duration);
}

void TVideoListFrm::FFEncoderTerminate(const ffe::TTerminateInfo& info) {
    // A negative index marks the end of the whole batch, not of one task. It may overtake a task's
    // own termination: with 3 started and 2 counted it is only remembered, and the third
    // termination then finishes the batch at the end of this method.
    if (info.TaskIndex < 0) {
        if (!converting_)
            return;
        // A late termination of an earlier task is still on its way.
        if (terminated_ < started_) {
            finalPending_ = true;
            return;
        }
        finishConversion();
        return;
    }
    TVidoeItemFrm* row = runningRow(info.TaskIndex);
    // An index that is not in running_ is not counted, so a repeated termination cannot end the
    // batch early.
    if (!row)
        return;
    ++terminated_;
    {
        // The entry goes before the state changes and taskEnded, so whoever reacts to them already
        // finds the row free.
        std::lock_guard lock(runningLock_);
        running_.erase(info.TaskIndex);
    }
    if (info.Finished) {
        row->SetState(0, 100);
        if (info.Warning) {
            // Finished from a damaged source: the output holds what could be read.
            const QString warning = FromEngine(info.WarningMsg);
            row->ShowWarning(warning);
            log(QStringLiteral("%1: %2").arg(row->Info().FileName, warning));
        }
        // A finished row leaves the selection at once; a stopped or failed one stays selected
        // until finishConversion clears everything.
        selectionRemove(row->Info().Key);
        row->SetHighlight(false);
    } else {
        row->SetState(4, 0);
    }
    if (info.Exception) {
        const QString error = FromEngine(info.ExceptionMsg);
        log(QStringLiteral("***%1: %2").arg(row->Info().FilePath, error));
        failures_.Add(row->Info().FilePath,
                      workspace::FailureWords(row->BuildInputOptions().FileName, info.ExceptionMsg), error);
    }
    startNextWaiting();
    emit taskEnded(row, int(info.Outcome()), FromEngine(info.ExceptionMsg));
    // Comes after taskEnded, so the last task's signal is sent before convertingChanged(false).
    if (finalPending_ && terminated_ >= started_ && converting_)
        finishConversion();
}

// The encoder has just started the next task in task order in the slot
// that ended: its row leaves the waiting state at once.
void TVideoListFrm::startNextWaiting() {
    // nextToStart_ is the index of the next waiting task. It equals started_ when none is waiting,
    // and StopConversion sets it so to keep rows from turning to converting after a stop.
    if (nextToStart_ >= started_)
        return;
    if (TVidoeItemFrm* next = runningRow(nextToStart_++))
        next->SetState(1, 0);
}

void TVideoListFrm::finishConversion() {
    // Cleared first, so a further final event is ignored by FFEncoderTerminate.
    converting_ = false;
    finalPending_ = false;
    std::vector<TVidoeItemFrm*> rows;
    {
        std::lock_guard lock(runningLock_);
        for (const auto& entry : running_)
            rows.push_back(entry.second.Row);
        running_.clear();
    }
    // Rows whose termination never came are not left locked.
    for (TVidoeItemFrm* row : rows) {
        row->SetState(4, 0);
        emit taskEnded(row, int(ffe::TTaskOutcome::toStopped), QString());
    }
    ClearSelection();
    guarded("ClearTasks", [&] { FFEncoder->ClearTasks(); });
    emit convertingChanged(false);
    reportFailures(); // after the list is idle again
}

// One message for the batch: the tasks that could not be made and those
// that failed.
void TVideoListFrm::reportFailures() {
    if (failures_.Empty())
        return;
    // The failures are taken out before the message opens, so failures_ is already empty if
    // anything gets back here while it is showing.
    const TFailureSummary failures = std::exchange(failures_, {});
    dialogs_.Report(tr("以下 %n 个文件转换失败:", nullptr, failures.Count()) + failures.Text(), failures.Detail());
}

void TVideoListFrm::FFEncoderVideoOutputHook(ffe::THookInfo& hook) {
    std::optional<TWaterMarkSnapshot> mark;
    {
        std::lock_guard lock(runningLock_);
        const auto it = running_.find(hook.TaskIndex);
        if (it == running_.end() || !it->second.WaterMark)
            return;
        // Copied under the lock and drawn after it is released, so drawing does not hold up other
        // users of running_, and the mark stays valid if the entry is erased meanwhile.
        mark = it->second.WaterMark;
    }
    if (!hook.Bitmap)
        return;
    // The drawn picture is not copied back, so the mark reaches the output only because the image
    // works on the hook's own bitmap memory; a detached copy would lose it.
    QImage picture = HookImage(*hook.Bitmap);
    if (!picture.isNull())
        DrawWaterMark(picture, *mark);
}

// Nothing is drawn on the source's pictures.
void TVideoListFrm::FFEncoderVideoInputHook(ffe::THookInfo& hook) {
    hook.Update = false;
    hook.StopHook = true;
}

void TVideoListFrm::FFEncoderAudioHook(int, int64_t) {}

void TVideoListFrm::scrlbxVLContentResize() {
    // A list up to 1000 pixels wide gets a name column of 150, and from 1001 on it gets 450. The
    // other columns keep their widths.
    shdrcntrlHeader->resizeSection(1, scrlbxVLContent->width() <= 1000 ? 150 : 450);
}

bool TVideoListFrm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scrlbxVLContent && event->type() == QEvent::Resize)
        scrlbxVLContentResize();
    // The event is passed on to the base class and not swallowed, so the scroll area still does
    // its own resizing.
    return QFrame::eventFilter(watched, event);
}
