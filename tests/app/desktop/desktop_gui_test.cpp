// The window on a real X server with a private session bus: files dropped
// on the list become rows, and a batch that ends sends one notification
// with its counts to the notification service.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <QDBusConnection>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "FMMain.h"
#include "FRMVideoItem.h"
#include "FRMVideoList.h"
#include "TestSupport.h"
#include "UnitDesktopShell.h"
#include "UnitMainThreadHost.h"
#include "WindowTestSupport.h"

namespace {

// Stands in for the desktop's notification service on the session bus. The class info gives the
// exported slots the interface name that callers address, so a call to Notify there ends in this
// object.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList Bodies;

public slots:
    // The parameters follow the argument list of the notification interface, because D-Bus picks
    // the slot by its signature; the unnamed ones are needed for the match although just the body
    // is kept.
    uint Notify(const QString&, uint, const QString&, const QString&, const QString& body, const QStringList&,
                const QVariantMap&, int) {
        Bodies << body;
        // The count after appending serves as the notification's id, so ids start at 1; the
        // interface reserves 0.
        return static_cast<uint>(Bodies.size());
    }
};

QString Fixture(const char* name) { return QString::fromStdString(testsupport::Fixture(name)); }

// Each test gets a new window, settings file and output folder in a temporary directory of its
// own, so nothing carries over from one test to the next.
class DesktopGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The application object has to exist before any widget, and the main thread host is in
        // place before the window is built.
        windowtest::App();
        host_ = std::make_unique<TQtMainThreadHost>();
        ASSERT_TRUE(dir_.isValid());
        window_ = std::make_unique<TMainApp>(&dialogs_);
        window_->Adapter().SetOutputFolder(dir_.filePath("out"));
        shell_ = new TDesktopShell(*window_, TLaunch{}, TAppSettings(dir_.filePath("rmconv.conf")), nullptr);
        window_->show();
        // Shown() is called after the window has really appeared on the X server, not merely after
        // show().
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        shell_->Shown();
        ASSERT_TRUE(window_->Adapter().EnsureOutputFolder());
    }
    void TearDown() override {
        // The window goes before the host, the reverse of the order in SetUp.
        window_.reset();
        host_.reset();
    }

    // The source paths in the order of the rows; read afresh on each call, so it can be polled
    // while files are being added.
    QStringList RowFiles() const {
        QStringList files;
        for (const TVidoeItemFrm* row : window_->VideoList()->Rows())
            files << row->Info().FilePath;
        return files;
    }
    // Drops the URLs on the widget under the middle of the list, as a drag
    // from the file manager ends there.
    bool Drop(const QList<QUrl>& urls) {
        TVideoListFrm* list = window_->VideoList();
        const QPoint middle = list->rect().center();
        // childAt returns null where no child covers the point, and then the list itself is the
        // target. The position is converted because a drop event carries coordinates of the widget
        // that receives it.
        QWidget* target = list->childAt(middle);
        target = target ? target : list;
        const QPointF at = target->mapFrom(list, middle);
        // Lives until Drop returns, so files that are added later must come from a copy of the
        // URLs.
        QMimeData data;
        data.setUrls(urls);
        // The enter event has to come first, as in a real drag, since it settles which widget
        // takes the drop. The result is true when both events were accepted.
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        return enter.isAccepted() && drop.isAccepted();
    }
    // Starts a batch of one file and returns while it runs. The list must be empty beforehand,
    // because the wait is for exactly one row.
    void Convert(const QString& file) {
        shell_->AddPaths({QFile::encodeName(file)});
        ASSERT_TRUE(QTest::qWaitFor([&] { return RowFiles().size() == 1; }));
        window_->VideoList()->SelectAll();
        TProfile* mpeg1 = FindProfile(window_->Adapter(), "P107");
        ASSERT_NE(mpeg1, nullptr);
        window_->Adapter().SetCurrentProfile(mpeg1);
        window_->actConvertExecute();
        // Makes sure the batch has begun; otherwise a caller waiting for Converting() to turn
        // false would pass at once.
        ASSERT_TRUE(window_->VideoList()->Converting());
    }

    // Members are destroyed in reverse order, so the dialogs, to which the window holds a pointer,
    // are declared before it and outlive it.
    std::unique_ptr<TQtMainThreadHost> host_;
    QTemporaryDir dir_;
    RecordingDialogs dialogs_;
    std::unique_ptr<TMainApp> window_;
    TDesktopShell* shell_ = nullptr;
};

TEST_F(DesktopGuiTest, FilesAndFoldersDroppedOnTheListBecomeRows) {
    const QString folder = dir_.filePath("drop");
    ASSERT_TRUE(QDir().mkpath(folder + "/sub"));
    ASSERT_TRUE(QFile::copy(Fixture("rv20_ac3.rm"), folder + "/a.rm"));
    // The subfolder and the capital letters of the extension are both part of the test: this file
    // must be found too.
    ASSERT_TRUE(QFile::copy(Fixture("rv10_144.rm"), folder + "/sub/b.RMVB"));
    QFile(folder + "/notes.txt").open(QIODevice::WriteOnly);
    // A link back to the dropped folder: a search that followed it would go round in circles or
    // list the same films again.
    ASSERT_TRUE(QFile::link(folder, folder + "/sub/loop"));
    const QString single = Fixture("rv20_ac3_2s.rm");

    ASSERT_TRUE(Drop({QUrl::fromLocalFile(folder), QUrl::fromLocalFile(single)}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return RowFiles().size() == 3; })) << RowFiles().size();
    const QStringList rows = RowFiles();
    EXPECT_EQ(rows.size(), 3) << rows.join(", ").toStdString();
    for (const QString& f : {folder + "/a.rm", folder + "/sub/b.RMVB", single})
        EXPECT_TRUE(rows.contains(f)) << f.toStdString();
    // The text file is passed over without a message.
    EXPECT_TRUE(dialogs_.Shown.isEmpty()) << dialogs_.Shown.join("; ").toStdString();
}

// A name whose bytes are not UTF-8, dropped by itself and in a folder: its
// row shows the odd bytes escaped, and both convert.
TEST_F(DesktopGuiTest, ADroppedNameThatIsNotUtf8ConvertsFromAFolderAndByItself) {
    const QByteArray folder = QFile::encodeName(dir_.filePath("odd"));
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(folder)));
    // The bytes 0xFF and 0xFE occur in no valid UTF-8 text. The names are kept as QByteArray and
    // the files copied through std::filesystem, so the bytes reach the disk unchanged.
    const QByteArray single = QFile::encodeName(dir_.path()) + "/b \xff.rm";
    const QByteArray inFolder = folder + "/a \xfe.rm";
    for (const QByteArray& name : {single, inFolder})
        ASSERT_TRUE(std::filesystem::copy_file(testsupport::Fixture("rv20_ac3_2s.rm"), name.toStdString()));
    // Each odd byte travels percent-encoded while the slashes stay: "/b \xff.rm" becomes
    // "/b%20%FF.rm".
    const auto url = [](const QByteArray& name) { return QUrl::fromEncoded("file://" + name.toPercentEncoding("/")); };
    ASSERT_TRUE(Drop({url(folder), url(single)}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return RowFiles().size() == 2; })) << dialogs_.Shown.join('\n').toStdString();
    TVideoListFrm* list = window_->VideoList();
    // The rows follow the order of the drop, the folder's file first. The doubled backslash means
    // that the row shows a backslash, x, f and e as four visible characters.
    EXPECT_EQ(list->Rows()[0]->Info().FileName, "a \\xfe.rm");
    EXPECT_EQ(list->Rows()[1]->Info().FileName, "b \\xff.rm");
    window_->Adapter().SetOutputFolder(dir_.filePath("odd out"));
    ASSERT_TRUE(window_->Adapter().EnsureOutputFolder());
    list->SelectAll();
    window_->Adapter().SetCurrentProfile(FindProfile(window_->Adapter(), "P101"));
    window_->actConvertExecute();
    ASSERT_TRUE(list->Converting());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->Converting(); }, 120000));
    for (const TVidoeItemFrm* row : list->Rows())
        EXPECT_EQ(row->findChild<QLabel*>("lblStatu")->text(), "转换完成") << row->Info().FileName.toStdString();
    // The outputs' names are made of the sources' bytes.
    std::vector<std::string> outputs;
    // The first ten bytes are compared: letter, space, odd byte and the seven of "_(new)_". What
    // follows them in the name is left open.
    for (const auto& entry :
         std::filesystem::directory_iterator(QFile::encodeName(window_->Adapter().OutputFolder).toStdString()))
        outputs.push_back(entry.path().filename().string().substr(0, 10));
    // A directory is listed in no particular order.
    std::sort(outputs.begin(), outputs.end());
    EXPECT_EQ(outputs, (std::vector<std::string>{"a \xfe_(new)_", "b \xff_(new)_"}));
    EXPECT_TRUE(dialogs_.Shown.isEmpty()) << dialogs_.Shown.join('\n').toStdString();
}

TEST_F(DesktopGuiTest, AFolderOfManyFilesIsAddedWhileTheWindowGoesOn) {
    const QString folder = dir_.filePath("many");
    ASSERT_TRUE(QDir().mkpath(folder));
    constexpr int Films = 100;
    // A hundred links to one small film give a hundred different paths without copying the data.
    for (int i = 0; i < Films; ++i)
        ASSERT_TRUE(QFile::link(Fixture("rv10_144.rm"), QStringLiteral("%1/f%2.rm").arg(folder).arg(i)));
    // Files that must not become rows, but which the search has to get through as well.
    for (int i = 0; i < 2000; ++i)
        QFile(QStringLiteral("%1/note%2.txt").arg(folder).arg(i)).open(QIODevice::WriteOnly);

    ASSERT_TRUE(Drop({QUrl::fromLocalFile(folder)}));
    // The drop returned before the files were opened, and the event loop
    // turns between the portions.
    EXPECT_LT(RowFiles().size(), Films);
    int turns = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] { ++turns; });
    // A timer of 0 ms fires when the event loop comes round, so turns counts the passes made while
    // the rows are being added.
    ticks.start(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return RowFiles().size() == Films; }, 120000)) << RowFiles().size();
    EXPECT_GT(turns, 1);
}

TEST_F(DesktopGuiTest, EachBatchEndsWithOneNotificationOfItsCounts) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected()) << "runs under dbus-run-session";
    FakeNotifications service;
    // The object is registered before the name, so a call that arrives as soon as the name is
    // taken already finds it.
    ASSERT_TRUE(bus.registerObject("/org/freedesktop/Notifications", &service, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService("org.freedesktop.Notifications"));

    Convert(Fixture("rv20_ac3_2s.rm"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->VideoList()->Converting(); }, 120000));
    // The notification comes over the bus and may arrive after the batch has ended, so it gets a
    // wait of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.Bodies.size() == 1; }));
    EXPECT_EQ(service.Bodies[0], TDesktopNotify::BatchText(1, 0, 0));

    // A long one, stopped at once (the confirmation answered yes).
    window_->VideoList()->ClearAll();
    // The stop action asks for confirmation; with a refusal the batch would go on.
    dialogs_.Answer = true;
    Convert(Fixture("rv20_long.rm"));
    window_->actCvtStopExecute();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->VideoList()->Converting(); }, 120000));
    // Bodies still holds the first batch's text, so the second is at index 1: nothing finished or
    // failed, one stopped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.Bodies.size() == 2; }));
    EXPECT_EQ(service.Bodies[1], TDesktopNotify::BatchText(0, 0, 1));
    bus.unregisterService("org.freedesktop.Notifications");
}

TEST_F(DesktopGuiTest, TheWindowsChoicesAreKeptBetweenRuns) {
    // A file apart from the fixture's rmconv.conf, because the fixture's own window stays open
    // during this test.
    const QString settings = dir_.filePath("kept.conf");
    const QString folder = dir_.filePath("kept-out");
    ASSERT_TRUE(QDir().mkpath(folder));
    QPoint place;
    {
        TMainApp window(&dialogs_);
        auto* shell = new TDesktopShell(window, TLaunch{}, TAppSettings(settings), nullptr);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        shell->Shown();
        window.Adapter().SetOutputFolder(folder);
        window.Adapter().SetCurrentProfile(FindProfile(window.Adapter(), "P102"));
        window.findChild<QWidget*>("panelParams")->show();
        window.move(40, 30);
        // The window system carries out a move in its own time, so the position is awaited before
        // it is noted.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.pos() == QPoint(40, 30); }));
        place = window.pos();
        EXPECT_TRUE(window.close());
    }
    // Simulates another start of the program: a new window and shell over the same settings file,
    // handed to check once shown and destroyed before the next run.
    const auto nextRun = [&](auto check) {
        TMainApp window(&dialogs_);
        auto* shell = new TDesktopShell(window, TLaunch{}, TAppSettings(settings), nullptr);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        shell->Shown();
        check(window);
    };
    nextRun([&](TMainApp& window) {
        EXPECT_EQ(window.Adapter().OutputFolder, folder);
        ASSERT_NE(window.Adapter().CurrentProfile, nullptr);
        EXPECT_EQ(window.Adapter().CurrentProfile->UniqueId, "P102");
        EXPECT_EQ(window.pos(), place);
        EXPECT_TRUE(window.findChild<QWidget*>("panelParams")->isVisible());
    });
    // The folder has gone since: the default one again.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    nextRun([&](TMainApp& window) { EXPECT_EQ(window.Adapter().OutputFolder, TPfDataAdapter::DefaultOutputFolder()); });

    // A file that cannot be read is kept aside, said once in the log, and
    // the defaults are used.
    QFile damaged(settings);
    // Opening for writing empties the file, so none of the valid settings remain.
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // The length is given because the data begins with a zero byte, which would end a C string at
    // once; repeated, it makes 4 * 1024 = 4096 bytes.
    const QByteArray noise = QByteArray("\x00\xff\xfe\x80", 4).repeated(1024);
    damaged.write(noise);
    damaged.close();
    nextRun([&](TMainApp& window) {
        const auto* log = window.findChild<QPlainTextEdit*>("mmoLog");
        ASSERT_NE(log, nullptr);
        EXPECT_EQ(log->toPlainText().count(settings + ".bad"), 1) << log->toPlainText().toStdString();
        EXPECT_EQ(window.Adapter().OutputFolder, TPfDataAdapter::DefaultOutputFolder());
    });
    QFile kept(settings + ".bad");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The file put aside must hold the damaged content byte for byte.
    EXPECT_EQ(kept.readAll(), noise);
}

} // namespace

#include "desktop_gui_test.moc"
