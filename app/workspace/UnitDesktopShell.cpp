#include "UnitDesktopShell.h"

#include <cstdio>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTimer>

#include "FMMain.h"
#include "FRMVideoItem.h"
#include "FRMVideoList.h"
#include "UnitBatchProgress.h"
#include "UnitFileDrop.h"
#include "UnitPfDataAdapter.h"
#include "UnitSingleInstance.h"

namespace {

// A self-test waiting for rows that never come still ends.
constexpr int SelfTestLimitMs = 30000;
constexpr int SelfTestPollMs = 50;
constexpr int AddPortion = 16;
constexpr int AddRetryMs = 100;

} // namespace

const QString TDesktopShell::AppId = QStringLiteral("org.rmconv.rmconv");

TDesktopShell::TDesktopShell(TMainApp& window, TLaunch launch, TAppSettings settings,
                             TSingleInstance* instance)
    : QObject(&window), window_(window), launch_(std::move(launch)), settings_(std::move(settings)),
      remembered_(settings_.Load(TPfDataAdapter::DefaultOutputFolder())) {
    window_.Adapter().SetOutputFolder(remembered_.OutputFolder);
    if (settings_.Kept())
        window_.Adapter().Log(tr("***设置文件无法读取，已另存为 %1，使用默认设置").arg(settings_.KeptName()));
    if (!remembered_.Geometry.isEmpty())
        window_.restoreGeometry(remembered_.Geometry);
    window_.installEventFilter(this);
    if (instance)
        connect(instance, &TSingleInstance::FilesReceived, this, [this](const QList<QByteArray>& names) {
            // Before the window is up (the splash still shows) they wait
            // with the launch's own.
            if (!window_.VideoList()) {
                launch_.Files += names;
                return;
            }
            AddPaths(names);
            if (window_.isMinimized())
                window_.showNormal();
            window_.raise();
            window_.activateWindow();
        });
}

void TDesktopShell::Shown() {
    TVideoListFrm* list = window_.VideoList();
    if (TProfile* profile = FindProfile(window_.Adapter(), remembered_.ProfileId))
        window_.Adapter().SetCurrentProfile(profile);
    restorePanels();
    if (list) {
        new TFileDrop(list, TMainApp::kMediaFilter, [this](const TExpandedFiles& files) { AddFiles(files); });
        new TBatchWatch(*list, window_, notify_);
    }
    AddPaths(launch_.Files);
    if (launch_.SelfTest)
        runSelfTest();
}

void TDesktopShell::AddPaths(const QByteArrayList& paths) {
    AddFiles(TFileDrop::Expand(paths, TMainApp::kMediaFilter));
}

// Each file is opened and probed as it is added: a folder of thousands goes
// in by small portions, one per turn of the event loop, so that the window
// keeps drawing and answering meanwhile.
void TDesktopShell::AddFiles(const TExpandedFiles& files) {
    for (const QString& missing : files.Missing)
        window_.Adapter().Log(tr("***文件不存在: %1").arg(missing));
    pending_ += files.Files;
    schedulePending(0);
}

void TDesktopShell::schedulePending(int delayMs) {
    if (scheduled_ || pending_.isEmpty())
        return;
    scheduled_ = true;
    QTimer::singleShot(delayMs, this, &TDesktopShell::addPending);
}

// The list's message for a file it refuses runs an event loop of its own:
// the next portion waits until the one being added is done.
void TDesktopShell::addPending() {
    scheduled_ = false;
    if (adding_) {
        schedulePending(AddRetryMs);
        return;
    }
    const QByteArrayList portion = pending_.mid(0, AddPortion);
    pending_.remove(0, portion.size());
    adding_ = true;
    window_.AddMediaFiles(portion);
    adding_ = false;
    schedulePending(0);
}

QStringList TDesktopShell::Report() const {
    const TPfDataAdapter& adapter = window_.Adapter();
    QStringList lines{QStringLiteral("title\t") + window_.windowTitle(),
                      QStringLiteral("catalog\t") + (adapter.Loaded ? adapter.AppFolder : adapter.LoadError)};
    for (const QAction* menu : window_.menuBar()->actions())
        if (menu->isVisible())
            lines << QStringLiteral("menu\t") + menu->text();
    if (const TVideoListFrm* list = window_.VideoList())
        for (const TVidoeItemFrm* row : list->Rows())
            lines << QStringLiteral("row\t") + row->Info().FilePath;
    if (const auto* log = window_.findChild<QPlainTextEdit*>(QStringLiteral("mmoLog")))
        for (const QString& line : log->toPlainText().split(u'\n', Qt::SkipEmptyParts))
            lines << QStringLiteral("log\t") + line;
    return lines;
}

TRemembered TDesktopShell::Current() const {
    TRemembered r = remembered_;
    r.OutputFolder = window_.Adapter().OutputFolder;
    if (const TProfile* profile = window_.Adapter().CurrentProfile)
        r.ProfileId = profile->UniqueId;
    r.Geometry = window_.saveGeometry();
    if (const auto* columns = window_.findChild<QSplitter*>(QStringLiteral("spltrContent")))
        r.Panels = columns->saveState();
    if (const auto* params = window_.findChild<QWidget*>(QStringLiteral("panelParams")))
        r.ParamsShown = !params->isHidden();
    return r;
}

void TDesktopShell::restorePanels() {
    if (auto* params = window_.findChild<QWidget*>(QStringLiteral("panelParams")))
        params->setVisible(remembered_.ParamsShown);
    if (auto* columns = window_.findChild<QSplitter*>(QStringLiteral("spltrContent"));
        columns && !remembered_.Panels.isEmpty())
        columns->restoreState(remembered_.Panels);
}

// The window is asked to close while all it shows is still there (closing
// frees the frames): a refused close only saves once more.
bool TDesktopShell::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && event->type() == QEvent::Close && window_.VideoList()) {
        if (!settings_.Save(Current()))
            std::fprintf(stderr, "rmconv: cannot save the settings in %s\n",
                         settings_.FileName().toLocal8Bit().constData());
    }
    return QObject::eventFilter(watched, event);
}

void TDesktopShell::runSelfTest() {
    // A test that hands files over once the window is up waits for this.
    std::fprintf(stderr, "rmconv: shown\n");
    auto* poll = new QTimer(this);
    const QDeadlineTimer limit(SelfTestLimitMs);
    connect(poll, &QTimer::timeout, this, [this, poll, limit] {
        const TVideoListFrm* list = window_.VideoList();
        const int rows = list ? int(list->Rows().size()) : 0;
        if ((rows < launch_.SelfTestRows || !pending_.isEmpty()) && !limit.hasExpired())
            return;
        poll->stop();
        if (!launch_.SelfTestShot.isEmpty() && !window_.grab().save(launch_.SelfTestShot))
            std::fprintf(stderr, "rmconv: cannot save %s\n", launch_.SelfTestShot.toLocal8Bit().constData());
        for (const QString& line : Report())
            std::printf("%s\n", line.toUtf8().constData());
        std::fflush(stdout);
        QCoreApplication::exit(rows < launch_.SelfTestRows ? 1 : 0);
    });
    poll->start(SelfTestPollMs);
}
