// The program on a real X server, driven as a user drives it: a RealMedia
// file added through the add-file button, the chooser opened from the row,
// a profile picked with the pointer, the conversion started; screenshots of
// the window at the start, with the chooser open and after the conversion
// are kept in the build tree for people to look at.
#include <gtest/gtest.h>

#include <stdexcept>

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "FMFloatConvert.h"
#include "FMMain.h"
#include "FRMVideoItem.h"
#include "FRMVideoList.h"
#include "TestSupport.h"
#include "UnitApplication.h"
#include "UnitMainThreadHost.h"
#include "WindowTestSupport.h"
#include "app/WidgetCheck.h"
#include "inspector/FFDecode.h"

using namespace windowtest;

namespace {

// What the screen shows of these windows, the main window's frame first.
QImage Screenshot(const QList<QWidget*>& windows) {
    QRect area;
    for (const QWidget* w : windows)
        area |= w->frameGeometry();
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    return screen.copy(area).toImage();
}

void Save(const QImage& image, const QString& name) {
    const QString dir = qEnvironmentVariable("RMCONV_SCREENSHOTS");
    ASSERT_FALSE(dir.isEmpty());
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(image.save(QDir(dir).filePath(name))) << name.toStdString();
}

// The program's own application object, made before anything needs one.
void ConverterApp() {
    static int argc = 1;
    static char name[] = "window_gui_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance())
        new TVideoConverterApp(argc, argv);
}

// An object whose handler of user events raises.
class TThrower : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User)
            throw std::runtime_error("a handler failed");
        return QObject::event(event);
    }
};

// A real pointer: the X server sends the moves to whatever window is there.
void PointAt(QWidget* widget, QPoint at) {
    QTest::mouseMove(widget, at);
    QTest::qWait(50);
}

TEST(WindowOnScreen, AnExceptionLeavingAHandlerIsShownAndTheProgramGoesOn) {
    ConverterApp();
    TThrower thrower;
    QString shown;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->accept();
        }
    });
    closer.start(20);
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 10000));
    EXPECT_EQ(shown, "a handler failed");
    // Events still flow.
    bool later = false;
    QTimer::singleShot(0, [&] { later = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return later; }, 5000));
}

TEST(WindowOnScreen, TheProgramStartsAndEndsWhenAsked) {
    ConverterApp();
    QTemporaryDir home;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("RMCONV_QUIT_WHEN_SHOWN", "1");
    program.setProcessEnvironment(env);
    program.start(ShippedFolder() + "rmconv", {});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}

TEST(WindowOnScreen, AUserConvertsARealMediaFileWithAProfileFromTheRow) {
    ConverterApp();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    TQtMainThreadHost host;
    QTemporaryDir home;
    const ScopedEnv homeEnv("HOME", home.path());
    const ScopedEnv dataEnv("RMCONV_DATA_DIR", ShippedFolder());
    RecordingDialogs dialogs;
    const QString source = QString::fromStdString(testsupport::Fixture("rv20_ac3.rm"));
    dialogs.Files = {source};

    bool shown = false;
    auto window = StartUp(*qApp, 0, [&](TMainApp&) { shown = true; }, &dialogs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown; }, 10000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    QTest::qWait(100);
    Save(Screenshot({window.get()}), "window_at_start.png");
    EXPECT_TRUE(widgetcheck::Readable(window.get()));

    // Add the file with the toolbar's button.
    QToolButton* add = window->findChild<QToolButton*>("tbtnAddFile");
    QTest::mouseClick(add, Qt::LeftButton, {}, QPoint(20, 25));
    TVideoListFrm* list = window->VideoList();
    ASSERT_EQ(list->Rows().size(), 1) << dialogs.Shown.join('\n').toStdString();
    TVidoeItemFrm* row = list->Rows().first();
    QTest::mouseClick(row->findChild<QWidget*>("spnlVideoItem"), Qt::LeftButton, {}, QPoint(300, 10));
    ASSERT_EQ(window->Adapter().CurrentItem, &row->Info());

    // The chooser from the row's profile icon, the first category hovered.
    QLabel* icon = row->findChild<QLabel*>("imgProfile");
    QTest::mouseClick(icon, Qt::LeftButton, {}, icon->rect().center());
    TFloatConvertForm* chooser = window->Chooser();
    ASSERT_TRUE(chooser && chooser->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser));
    auto* categories = chooser->findChild<QListWidget*>("lstCatelog");
    auto* profiles = chooser->findChild<QListWidget*>("lstProfiles");
    PointAt(categories->viewport(), categories->visualItemRect(categories->item(0)).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return profiles->count() > 0; }, 5000)) << "the hover reached the list";
    const QPoint first = profiles->visualItemRect(profiles->item(0)).center();
    PointAt(profiles->viewport(), first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return profiles->currentRow() == 0; }, 5000));
    QTest::qWait(100);
    Save(Screenshot({window.get(), chooser}), "window_with_chooser.png");
    EXPECT_TRUE(widgetcheck::Readable(chooser));

    TProfile* chosen = chooser->ProfileAt(0);
    QTest::mouseClick(profiles->viewport(), Qt::LeftButton, {}, first);
    EXPECT_FALSE(chooser->isVisible());
    ASSERT_EQ(row->Info().Profile, chosen);

    QToolButton* convert = window->findChild<QToolButton*>("tbtnConvert");
    ASSERT_TRUE(convert->isEnabled());
    QTest::mouseClick(convert, Qt::LeftButton);
    ASSERT_TRUE(list->Converting());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->Converting(); }, 120000));
    EXPECT_EQ(row->findChild<QLabel*>("lblStatu")->text(), "转换完成");
    QTest::qWait(100);
    Save(Screenshot({window.get()}), "window_after_conversion.png");
    EXPECT_TRUE(widgetcheck::Readable(window.get()));

    const QDir out(home.filePath("Documents/Video Converter"));
    const QStringList outputs = out.entryList(QDir::Files);
    ASSERT_EQ(outputs.size(), 1);
    ffe::TFFDecoder decoder;
    ASSERT_TRUE(decoder.OpenFile(out.filePath(outputs[0]).toStdString())) << decoder.LastError();
    EXPECT_TRUE(decoder.DecodeNextFrame(-1)) << decoder.LastError();
    EXPECT_TRUE(window->close());
    window.reset();
}

} // namespace
