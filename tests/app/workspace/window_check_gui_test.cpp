// The program on a real X server of 1366 x 768, in Chinese and in English:
// a user adds two files, picks a profile from the row, opens the full
// parameter panel, converts, pauses and resumes, looks at the media
// information, the effects editor and the about box. At each step every
// visible widget of every window open is checked (widgetcheck) and a
// screenshot kept in the build tree ($RMCONV_SCREENSHOTS/check_<language>_<step>.png).
#include <gtest/gtest.h>

#include <functional>

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>

#include "FMEffects.h"
#include "FMFloatConvert.h"
#include "FMItmDetail.h"
#include "FMMain.h"
#include "FRMVideoItem.h"
#include "FRMVideoList.h"
#include "PreviewWindow.h"
#include "VideoSurface.h"
#include "TestSupport.h"
#include "UnitApplication.h"
#include "UnitLanguage.h"
#include "UnitMainThreadHost.h"
#include "WindowTestSupport.h"
#include "app/WidgetCheck.h"

using namespace windowtest;

namespace {

void ConverterApp() {
    static int argc = 1;
    static char name[] = "window_check_gui_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance())
        new TVideoConverterApp(argc, argv);
    // As the program does: a task's previews in a window of ours.
    TQtPreviewer::Install();
}

class WindowInLanguage : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ConverterApp();
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(TLanguage::Install(*qApp, QString::fromLatin1(GetParam())));
    }
    void TearDown() override {
        for (QTranslator* t : qApp->findChildren<QTranslator*>())
            QCoreApplication::removeTranslator(t);
        TPfDataAdapter::Language = TCatalogLanguage::Chinese;
    }
    bool English() const { return QString::fromLatin1(GetParam()) == QLatin1String("en"); }

    // The check of every window shown, and the screen's picture of them.
    void Step(const char* step, const QList<QWidget*>& windows) {
        QTest::qWait(150);
        QRect area;
        for (QWidget* w : windows) {
            area |= w->frameGeometry();
            EXPECT_TRUE(widgetcheck::Readable(w, English())) << step << ", " << w->objectName().toStdString();
        }
        const QString dir = qEnvironmentVariable("RMCONV_SCREENSHOTS");
        ASSERT_FALSE(dir.isEmpty());
        ASSERT_TRUE(QDir().mkpath(dir));
        const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
        const QString name = QStringLiteral("check_%1_%2.png").arg(QString::fromLatin1(GetParam()), QString::fromLatin1(step));
        EXPECT_TRUE(screen.copy(area).save(QDir(dir).filePath(name))) << name.toStdString();
    }

    // Runs check on the modal window that action opens, then closes it.
    template <class W>
    void OnModal(const std::function<void()>& open, const std::function<void(W*)>& check) {
        bool seen = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* modal = qobject_cast<W*>(QApplication::activeModalWidget());
            if (!modal || seen)
                return;
            seen = true;
            poll.stop();
            check(modal);
            modal->close();
        });
        poll.start(50);
        open();
        EXPECT_TRUE(seen);
    }
};

TEST_P(WindowInLanguage, EveryStepShowsEveryControlReadably) {
    TQtMainThreadHost host;
    QTemporaryDir home;
    const ScopedEnv homeEnv("HOME", home.path());
    const ScopedEnv dataEnv("RMCONV_DATA_DIR", ShippedFolder());
    RecordingDialogs dialogs;
    dialogs.Files = {QString::fromStdString(testsupport::Fixture("rv20_ac3.rm")),
                     QString::fromStdString(testsupport::Fixture("rv10_144.rm"))};

    bool shown = false;
    auto window = StartUp(*qApp, 0, [&](TMainApp&) { shown = true; }, &dialogs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown; }, 10000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    Step("start", {window.get()});

    // The files through the open dialog, from the keyboard.
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    TVideoListFrm* list = window->VideoList();
    ASSERT_EQ(list->Rows().size(), 2) << dialogs.Shown.join('\n').toStdString();
    TVidoeItemFrm* row = list->Rows().first();
    QTest::mouseClick(row->findChild<QWidget*>("spnlVideoItem"), Qt::LeftButton, {}, QPoint(300, 10));
    Step("rows", {window.get()});

    // The chooser from the row's profile icon; the first profile of the
    // first category.
    QLabel* icon = row->findChild<QLabel*>("imgProfile");
    QTest::mouseClick(icon, Qt::LeftButton, {}, icon->rect().center());
    TFloatConvertForm* chooser = window->Chooser();
    ASSERT_TRUE(chooser && QTest::qWaitForWindowExposed(chooser));
    auto* categories = chooser->findChild<QListWidget*>("lstCatelog");
    auto* profiles = chooser->findChild<QListWidget*>("lstProfiles");
    QTest::mouseMove(categories->viewport(), categories->visualItemRect(categories->item(0)).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return profiles->count() > 0; }, 5000));
    const QPoint first = profiles->visualItemRect(profiles->item(0)).center();
    QTest::mouseMove(profiles->viewport(), first);
    Step("chooser", {window.get(), chooser});
    QTest::mouseClick(profiles->viewport(), Qt::LeftButton, {}, first);
    ASSERT_NE(row->Info().Profile, nullptr);
    // Then for both rows from the output panel's button.
    window->findChild<QAction*>("actSelectAll")->trigger();
    QTest::mouseClick(window->findChild<QWidget*>("btnOpenCvtWnd"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chooser->isVisible(); }, 5000));
    QTest::mouseMove(categories->viewport(), categories->visualItemRect(categories->item(0)).center());
    QTest::mouseMove(profiles->viewport(), first);
    QTest::qWait(100);
    QTest::mouseClick(profiles->viewport(), Qt::LeftButton, {}, first);
    ASSERT_NE(list->Rows().last()->Info().Profile, nullptr);
    Step("profile", {window.get()});

    // The full parameter panel from its menu entry: the window widens and
    // the list keeps every column.
    QAction* params = nullptr;
    for (QAction* menu : window->menuBar()->actions())
        for (QAction* entry : menu->menu()->actions())
            if (entry->text() == (English() ? "Detailed conversion settings" : "详细转换参数设置"))
                params = entry;
    ASSERT_NE(params, nullptr);
    params->trigger();
    QWidget* panel = window->findChild<QWidget*>("FRMAllParams");
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isVisible(); }, 5000));
    const QWidget* state = row->findChild<QLabel*>("lblStatu");
    EXPECT_LE(state->mapTo(list, QPoint(state->width(), 0)).x(), list->width());
    EXPECT_LE(window->frameGeometry().right(), window->screen()->availableGeometry().right());
    Step("full_params", {window.get()});

    // Both rows converted with their previews shown, paused and resumed,
    // from the keyboard.
    window->findChild<QAction*>("actPreview")->trigger();
    QTest::keyClick(window.get(), Qt::Key_F5);
    ASSERT_TRUE(list->Converting());
    QWidget* preview = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("TPreviewWindow") && w->isVisible())
                preview = w;
        return preview != nullptr;
    }, 20000));
    EXPECT_TRUE(preview->windowFlags() & Qt::WindowStaysOnTopHint);
    QTest::keyClick(window.get(), Qt::Key_F6);
    Step("paused", {window.get(), preview});
    QTest::keyClick(window.get(), Qt::Key_F6);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->Converting(); }, 120000));
    window->findChild<QAction*>("actPreview")->trigger();
    Step("converted", {window.get()});

    // A snapshot of the playing source, told in the status bar with its
    // folder.
    QToolButton* play = window->findChild<QToolButton*>("sbtbtnCanPlay");
    ASSERT_TRUE(play && play->isVisible());
    QTest::mouseClick(play, Qt::LeftButton);
    auto* surface = window->findChild<TVideoSurface*>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return surface->FramesPainted() > 5; }, 10000));
    QTest::mouseClick(window->findChild<QToolButton*>("btnSnap"), Qt::LeftButton);
    const QDir out(home.filePath("Documents/Video Converter"));
    const QStringList shots = out.entryList({"*.jpg"}, QDir::Files);
    ASSERT_EQ(shots.size(), 1);
    const QString told = window->findChild<QLabel*>("lblSnapshot")->text();
    EXPECT_TRUE(told.contains(shots[0]) && told.contains(out.absolutePath())) << told.toStdString();
    Step("snapshot", {window.get()});
    QTest::mouseClick(window->findChild<QToolButton*>("btnStop"), Qt::LeftButton);

    // The media information from the thumbnail.
    QLabel* thumbnail = row->findChild<QLabel*>("imgSlit");
    QTest::mouseClick(thumbnail, Qt::LeftButton, {}, thumbnail->rect().center());
    auto* detail = window->findChild<TItmDetailFM*>();
    ASSERT_TRUE(detail && QTest::qWaitForWindowExposed(detail));
    Step("media_info", {window.get(), detail});
    detail->close();

    // The effects editor on each of its pages.
    OnModal<TEffectForm>([&] { window->findChild<QAction*>("actClip")->trigger(); },
                         [&](TEffectForm* editor) {
                             ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
                             auto* pages = editor->findChild<QTabWidget*>();
                             ASSERT_NE(pages, nullptr);
                             for (int page = 0; page < pages->count(); ++page) {
                                 pages->setCurrentIndex(page);
                                 Step(QStringLiteral("effects_%1").arg(page).toLatin1().constData(), {editor});
                             }
                             // A watermark typed and applied: its tab tells so.
                             QTest::keyClicks(editor->editWMContent, "rmconv");
                             QTest::mouseClick(editor->sbtbtnWMOK, Qt::LeftButton);
                             EXPECT_FALSE(pages->tabIcon(2).isNull());
                             Step("effects_applied", {editor});
                         });

    // The second row removed from the keyboard.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::mouseClick(list->Rows().last()->findChild<QWidget*>("spnlVideoItem"), Qt::LeftButton, {}, QPoint(300, 10));
    QTest::keyClick(window.get(), Qt::Key_Delete);
    EXPECT_EQ(list->Rows().size(), 1);

    // Whatever the window said in its boxes was in the interface's language.
    if (English()) {
        for (const QString& said : dialogs.Shown)
            EXPECT_FALSE(widgetcheck::HasChinese(said)) << said.toStdString();
    }

    EXPECT_TRUE(window->close());
    window.reset();
}

INSTANTIATE_TEST_SUITE_P(Languages, WindowInLanguage, ::testing::Values("zh_CN", "en"),
                         [](const auto& info) { return std::string(info.param) == "en" ? "English" : "Chinese"; });

} // namespace
