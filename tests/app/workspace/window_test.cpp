// The main window through its real actions, menus and frames: the start-up,
// the action states through both listeners, pause, stop, the close rule and
// the chooser, over a scripted encoder and scripted sources.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSplitterHandle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "FMEffects.h"
#include "FMFloatConvert.h"
#include "FMItmDetail.h"
#include "FMMain.h"
#include "FRMVideoItem.h"
#include "FRMPlayControl.h"
#include "FRMVideoList.h"
#include "UnitApplication.h"
#include "UnitImageList.h"
#include "UnitMainThreadHost.h"
#include "WindowTestSupport.h"
#include "support/MainThread.h"

using namespace windowtest;

namespace {

// Object names, by which the start-up test looks the actions up; an action renamed in the window
// must be renamed here too.
const char* const ActionNames[] = {
    "actAddFile",  "actAddDic",   "actRmvItem",  "actClearAll",   "actItemProperty", "actSelectAll",
    "actUnSelect", "actConvert",  "actCvtPause", "actCvtStop",    "actClip",         "actEffect",
    "actChain",    "actAddClone", "actSettings", "actOpenDic",    "actOverView",     "actPopupCvtWnd",
    "actExit",     "actHelpOnline", "actContactUs", "actAboutUs"};

// A home of its own, so that the default output folder is made there.
class WindowBase : public ::testing::Test {
protected:
    void SetUp() override { App(); }

    // The order matters: the folder must exist before its path is put into HOME. The dialogs are
    // in the base class, so they outlast the window that the derived fixture holds.
    QTemporaryDir home_;
    ScopedEnv homeEnv_{"HOME", home_.path()};
    ScopedEnv dataEnv_{"RMCONV_DATA_DIR", ShippedFolder()};
    RecordingDialogs dialogs_;
};

using StartUpTest = WindowBase;

// Checks the start in two stages: what exists when StartUp returns, before the event loop has had
// a turn, and what exists once the window has been shown.
TEST_F(StartUpTest, TheSplashComesFirstThenTheWindowWithEveryFrameByName) {
    TQtMainThreadHost host;
    bool shown = false;
    auto window = StartUp(*qApp, 0, [&](TMainApp&) { shown = true; }, &dialogs_);
    QWidget* splash = nullptr;
    // StartUp gives back only the main window, so the splash is looked for by name among the
    // application's top-level widgets.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "FMLoad" && w->isVisible())
            splash = w;
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(splash->size(), QSize(400, 260));
    EXPECT_FALSE(window->isVisible());
    // The adapter and its catalog come first; the frames wait for the first show.
    EXPECT_TRUE(window->Adapter().Loaded);
    EXPECT_EQ(window->findChild<QWidget*>("FRMCtrlPanel"), nullptr);
    // The actions are there before the frames, so they can be looked up even before the window's
    // first show.
    EXPECT_NE(window->findChild<QAction*>("actConvert"), nullptr);
    EXPECT_FALSE(splash->findChild<QLabel*>("imgLoad")->pixmap().isNull());

    ASSERT_TRUE(QTest::qWaitFor([&] { return shown; }, 5000));
    EXPECT_TRUE(window->isVisible());
    // A splash that still exists is accepted as long as it is not visible.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->objectName() == "FMLoad" && w->isVisible());

    EXPECT_EQ(window->windowTitle(), "MorvaneRM/RMVB视频格式转换器 1.2.1");
    EXPECT_EQ(window->centralWidget()->size(), QSize(980, 690));
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "not resizable";
    EXPECT_TRUE(window->Adapter().Loaded);
    EXPECT_FALSE(qApp->styleSheet().isEmpty()) << "the skin is active";

    for (const char* name : ActionNames)
        EXPECT_NE(window->findChild<QAction*>(name), nullptr) << name;
    for (const char* name : {"mmMain"})
        EXPECT_NE(window->findChild<QMenuBar*>(name), nullptr) << name;
    for (const char* name : {"pmMainFile", "pmMainRmv"})
        EXPECT_NE(window->findChild<QMenu*>(name), nullptr) << name;
    for (const char* name : {"panelContent", "panelLeft", "panelPlay", "panelParams", "FRMToolBar", "FRMCtrlPanel",
                             "FRMQuickParams", "FRMAllParams", "TVideoListFrm"})
        EXPECT_NE(window->findChild<QWidget*>(name), nullptr) << name;
    for (const char* name : {"spltr1", "spltr2"})
        EXPECT_NE(window->findChild<QSplitterHandle*>(name), nullptr) << name;
    // isHidden tells that the panel itself was hidden; isVisible would also be false merely
    // because a parent is not shown.
    EXPECT_TRUE(window->findChild<QWidget*>("panelParams")->isHidden());
    const QWidget* playColumn = window->findChild<QWidget*>("panelPlay");
    EXPECT_EQ(playColumn->width(), 236);
    // Nothing of the column's frames is cut off at its edges.
    for (const char* name : {"FRMQuickParams", "FRMPlayControl"}) {
        const QWidget* frame = playColumn->findChild<QWidget*>(name);
        ASSERT_NE(frame, nullptr) << name;
        EXPECT_TRUE(playColumn->rect().contains(frame->geometry()))
            << name << " " << frame->width() << "x" << frame->height() << "+" << frame->x() << "+" << frame->y();
        // Direct children only: a widget's geometry is given in its parent's coordinates and can
        // be compared with the frame's rectangle just for them.
        for (const QWidget* control : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            EXPECT_TRUE(frame->rect().contains(control->geometry()))
                << name << " " << control->objectName().toStdString();
    }
    // The content starts below the top 62 pixels and fills the rest of the client area: 62 + 628 =
    // 690, the height checked above.
    EXPECT_EQ(window->findChild<QWidget*>("panelContent")->geometry(), QRect(0, 62, 980, 628));

    const QWidget* toolbar = window->findChild<QWidget*>("FRMToolBar");
    for (const char* name : {"tbtnAddFile", "tbtnRmvFile", "tbtnClip", "tbtnChain", "tbtnEffects", "tbtnAddClone",
                             "tbtnConvert", "tbtnPause", "tbtnStop"})
        EXPECT_NE(toolbar->findChild<QToolButton*>(name), nullptr) << name;
    // Button and window share one action object, so enabling, disabling or changing its image
    // reaches the button without further code.
    EXPECT_EQ(toolbar->findChild<QToolButton*>("tbtnConvert")->defaultAction(),
              window->findChild<QAction*>("actConvert"));
    const QWidget* output = window->findChild<QWidget*>("FRMCtrlPanel");
    for (const char* name : {"edtProfileName", "btnOpenCvtWnd", "edtOutputBro", "btnOutputOpen", "mmoLog",
                             "btnPopupLogFile"})
        EXPECT_NE(output->findChild<QWidget*>(name), nullptr) << name;
    const QWidget* quick = window->findChild<QWidget*>("FRMQuickParams");
    for (const char* name : {"mmoProDescrip", "cbbScreen", "cbbFrmSize", "cbbVQuality", "cbbAQuality"})
        EXPECT_NE(quick->findChild<QWidget*>(name), nullptr) << name;
    const QWidget* all = window->findChild<QWidget*>("FRMAllParams");
    for (const char* name : {"sfrmbrParams", "FRMParamCommen", "FRMParamVideo", "FRMParamAudio", "cbbExtName",
                             "sTimePickerStart", "sTimePickerEnd", "cbbVCdec", "cbbBitrate", "cbbFRate", "cbbZoom",
                             "cbbACdc", "cbbSRate", "cbbABitrate", "cbbAChanel", "cbbVolumn"})
        EXPECT_NE(all->findChild<QWidget*>(name), nullptr) << name;
    // The default output folder was made, every level of it.
    EXPECT_TRUE(QFileInfo(home_.filePath("Documents/Video Converter")).isDir());
    // With the shipped data folder the start has nothing to report; a broken folder gives
    // messages, as the last test shows.
    EXPECT_TRUE(dialogs_.Shown.isEmpty()) << dialogs_.Shown.join('\n').toStdString();
    // The window goes first, then the main-thread queue is drained while the host is still there.
    // The fixture below keeps the same order.
    window.reset();
    ffe::MainThread::drain();
}

// The window over a scripted encoder and scripted sources.
class WindowTest : public WindowBase {
protected:
    void SetUp() override {
        WindowBase::SetUp();
        host_ = std::make_unique<TQtMainThreadHost>();
        // The window does not make its list itself but calls this function, which is how the fakes
        // get in. The raw encoder pointer is taken before ownership moves into the list, and it
        // stays valid only as long as the list does.
        window_ = std::make_unique<TMainApp>(&dialogs_, [this](TPfDataAdapter& a, IUiDialogs& d, QWidget* parent) {
            auto fake = std::make_unique<FakeEncoder>();
            encoder_ = fake.get();
            return new TVideoListFrm(a, d, std::move(fake),
                                     [this] { return std::make_unique<FakeInspector>(sources_); }, parent);
        });
        window_->show();
        // Read after show, because the frames are made at the window's first show and not in its
        // constructor.
        list_ = window_->VideoList();
        ASSERT_NE(list_, nullptr);
    }
    void TearDown() override {
        // Window, drain, host: whatever the window still had queued is handled after it is gone
        // and before the host that serves the queue is destroyed.
        window_.reset();
        ffe::MainThread::drain();
        host_.reset();
    }

    // Gives null for an unknown name, and the callers use the result unchecked, so the name must
    // be one that exists.
    QAction* Act(const char* name) const { return window_->findChild<QAction*>(QString::fromLatin1(name)); }
    TVidoeItemFrm* Row(int i) const { return list_->Rows().at(i); }
    QString Status(int i) const { return Row(i)->findChild<QLabel*>("lblStatu")->text(); }

    // n rows through the add-file action and the open dialog.
    void AddRows(int n) {
        // Meant for an empty list, since n is compared with the total afterwards. AddRows(2)
        // describes /media/film0.rm and /media/film1.rm as sources and offers both in the dialog;
        // they must be described before the action runs, because adding inspects them.
        dialogs_.Files.clear();
        for (int i = 0; i < n; ++i) {
            const std::string name = "/media/film" + std::to_string(i) + ".rm";
            sources_[name] = FakeSource{};
            dialogs_.Files << QString::fromStdString(name);
        }
        Act("actAddFile")->trigger();
        ASSERT_EQ(list_->Rows().size(), n);
    }
    void Click(int row, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(Row(row)->findChild<QWidget*>("spnlVideoItem"), Qt::LeftButton, modifiers, QPoint(5, 5));
    }
    // The rows selected and given the first profile of the catalog.
    TProfile* Profiled(std::initializer_list<int> rows) {
        // A Ctrl-click toggles, so the rows named must not be selected yet. The last one clicked
        // becomes the current item.
        for (int i : rows)
            Click(i, Qt::ControlModifier);
        TProfile* profile = FindProfile(window_->Adapter(), "P101");
        // Set on the adapter directly, without the chooser; the window's listeners pass it on to
        // the selected rows and update the actions.
        window_->Adapter().SetCurrentProfile(profile);
        return profile;
    }
    QMap<QString, bool> States(std::initializer_list<const char*> names) const {
        QMap<QString, bool> states;
        for (const char* name : names)
            states[QString::fromLatin1(name)] = Act(name)->isEnabled();
        return states;
    }

    // The encoder and list pointers own nothing: both objects belong to the window and are gone
    // after TearDown has reset it.
    std::unique_ptr<TQtMainThreadHost> host_;
    std::map<std::string, FakeSource> sources_;
    FakeEncoder* encoder_ = nullptr;
    std::unique_ptr<TMainApp> window_;
    TVideoListFrm* list_ = nullptr;
};

TEST_F(WindowTest, ActionsFollowTheCurrentItemAndTheCurrentProfile) {
    // actEffect is hidden, and a hidden action is never enabled.
    const auto watched = {"actRmvItem", "actClip", "actItemProperty", "actUnSelect", "actConvert",
                          "actClearAll", "actSelectAll"};
    using Map = QMap<QString, bool>;
    // With no row and no current item, selecting all and unselecting are still enabled, while
    // everything that needs a row is off.
    EXPECT_EQ(States(watched), (Map{{"actRmvItem", false}, {"actClip", false},
                                       {"actItemProperty", false}, {"actUnSelect", true}, {"actConvert", false},
                                       {"actClearAll", false}, {"actSelectAll", true}}));
    EXPECT_TRUE(dialogs_.Shown.isEmpty());
    AddRows(2);
    EXPECT_TRUE(Act("actClearAll")->isEnabled());

    // A row without a profile: everything but starting.
    Click(0);
    EXPECT_EQ(States(watched), (Map{{"actRmvItem", true}, {"actClip", true},
                                       {"actItemProperty", true}, {"actUnSelect", true}, {"actConvert", false},
                                       {"actClearAll", true}, {"actSelectAll", true}}));
    // Its profile chosen: starting too.
    TProfile* mp4 = FindProfile(window_->Adapter(), "P101");
    window_->Adapter().SetCurrentProfile(mp4);
    // The item took the profile through the listener, so the item's and the adapter's profile
    // agree, which is what starting asks for.
    EXPECT_EQ(Row(0)->Info().Profile, mp4);
    EXPECT_TRUE(Act("actConvert")->isEnabled());
    // Another profile that the item did not take (it is converting): not.
    Row(0)->Info().Converting = true;
    // A converting item keeps its P101 while the adapter now holds P102. The two differ, so
    // starting is switched off.
    window_->Adapter().SetCurrentProfile(FindProfile(window_->Adapter(), "P102"));
    EXPECT_FALSE(Act("actConvert")->isEnabled());
    // The same item is set again so that the states are worked out anew from the changed flag. For
    // a converting item even unselecting is off, although it is on for an empty list.
    window_->Adapter().SetCurrentItem(&Row(0)->Info());
    for (const char* name : {"actRmvItem", "actClip", "actItemProperty", "actUnSelect", "actConvert"})
        EXPECT_FALSE(Act(name)->isEnabled()) << name;
    Row(0)->Info().Converting = false;
    window_->Adapter().SetCurrentItem(&Row(0)->Info());
    // The menus follow their actions; the hidden entry stays hidden.
    const QMenu* file = window_->menuBar()->actions()[0]->menu();
    QStringList shown;
    // Hidden entries remain in the menu's list of actions, so visibility has to be asked for here.
    for (const QAction* entry : file->actions())
        if (entry->isVisible() && !entry->isSeparator())
            shown << entry->text();
    EXPECT_EQ(shown, QStringList({"添加文件...", "添加文件目录...", "退出"}));
    const QMenu* edit = window_->menuBar()->actions()[1]->menu();
    EXPECT_TRUE(edit->actions()[0]->isEnabled()) << "移除所选项 follows actRmvItem";
    // With no current item the menu entry goes grey along with its action.
    window_->Adapter().SetCurrentItem(nullptr);
    EXPECT_FALSE(edit->actions()[0]->isEnabled());
    EXPECT_FALSE(Act("actRmvItem")->isEnabled());
    EXPECT_FALSE(Act("actConvert")->isEnabled());
}

TEST_F(WindowTest, PauseTogglesAndEveryStartAndTheEndPutItBack) {
    AddRows(2);
    Profiled({0, 1});
    ASSERT_TRUE(Act("actConvert")->isEnabled());
    Act("actConvert")->trigger();
    EXPECT_FALSE(Act("actConvert")->isEnabled());
    EXPECT_TRUE(Act("actCvtPause")->isEnabled());
    EXPECT_TRUE(Act("actCvtStop")->isEnabled());
    EXPECT_FALSE(Act("actRmvItem")->isEnabled());
    EXPECT_FALSE(Act("actClearAll")->isEnabled());
    // The image number tells which of the two meanings the pause action has at the moment; the
    // tooltip goes with it.
    EXPECT_EQ(actionImage(Act("actCvtPause")), TMainApp::ImagePause);
    EXPECT_EQ(Act("actCvtPause")->toolTip(), "暂停转换");

    // The toolbar button is what the user presses.
    QToolButton* pause = window_->findChild<QToolButton*>("tbtnPause");
    pause->click();
    EXPECT_EQ(actionImage(Act("actCvtPause")), TMainApp::ImageResume);
    EXPECT_EQ(Status(0), "暂停中");
    // One call covers the whole batch, though two rows are converting.
    EXPECT_EQ(encoder_->CallCount("PauseTask"), 1);
    pause->click();
    EXPECT_EQ(actionImage(Act("actCvtPause")), TMainApp::ImagePause);
    EXPECT_EQ(Status(1), "转换中...");
    EXPECT_EQ(encoder_->CallCount("ResumeTask"), 1);

    // Paused when the batch ends: the next one starts with "pause" again.
    pause->click();
    // The batch ends while paused, with the image at "resume". Each task is ended first and Final
    // then closes the batch; its end has to put the image back.
    encoder_->Terminate(0, true);
    encoder_->Terminate(1, true);
    encoder_->Final();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list_->Converting(); }, 5000));
    EXPECT_EQ(actionImage(Act("actCvtPause")), TMainApp::ImagePause);
    // After the batch starting is off as well, until a row is selected again, which Profiled does
    // for the next start.
    for (const char* name : {"actConvert", "actCvtPause", "actCvtStop"})
        EXPECT_FALSE(Act(name)->isEnabled()) << name;
    EXPECT_TRUE(Act("actClearAll")->isEnabled());

    Profiled({0});
    Act("actConvert")->trigger();
    EXPECT_EQ(actionImage(Act("actCvtPause")), TMainApp::ImagePause);
    // The first press in the new batch pauses it, so the toggle itself was put back and not just
    // its picture.
    pause->click();
    EXPECT_EQ(Status(0), "暂停中");
}

TEST_F(WindowTest, AStartThatStartsNothingLeavesTheActionsAlone) {
    AddRows(1);
    Profiled({0});
    encoder_->failOutput = true; // no task can be made
    Act("actConvert")->trigger();
    // The start is undone before the trigger returns. The row keeps its profile, so starting stays
    // enabled and can be tried again, while pause and stop were never switched on.
    EXPECT_FALSE(list_->Converting());
    EXPECT_TRUE(Act("actConvert")->isEnabled());
    EXPECT_FALSE(Act("actCvtPause")->isEnabled());
    EXPECT_FALSE(Act("actCvtStop")->isEnabled());
}

TEST_F(WindowTest, StopAsksFirstAndNoChangesNothing) {
    AddRows(1);
    Profiled({0});
    Act("actConvert")->trigger();
    // The answer is set before the click, because the question is put and answered within it.
    dialogs_.Answer = false;
    window_->findChild<QToolButton*>("tbtnStop")->click();
    EXPECT_EQ(dialogs_.Shown, QStringList{"确定要停止所有转换中的任务吗？"});
    // The fake encoder records its calls by name, so zero here shows that the answer "no" never
    // reached the encoder.
    EXPECT_EQ(encoder_->CallCount("StopTask wait"), 0);
    EXPECT_TRUE(Act("actCvtPause")->isEnabled());
    EXPECT_TRUE(Act("actCvtStop")->isEnabled());
    EXPECT_EQ(Status(0), "转换中...");

    dialogs_.Answer = true;
    // Stopped through the action this time, where the toolbar button was used above; both lead to
    // the same question.
    Act("actCvtStop")->trigger();
    EXPECT_EQ(encoder_->CallCount("StopTask wait"), 1);
    // Checked without Terminate or Final from the test: once stopping has been confirmed, neither
    // a new start nor a second stop is offered.
    for (const char* name : {"actConvert", "actCvtPause", "actCvtStop"})
        EXPECT_FALSE(Act(name)->isEnabled()) << name;
}

TEST_F(WindowTest, ClosingWhileConvertingIsRefusedWithTheMessage) {
    AddRows(1);
    Profiled({0});
    Act("actConvert")->trigger();
    ASSERT_TRUE(list_->Converting());
    // close returns false when the window turns the close event down, and the window then stays as
    // it was.
    EXPECT_FALSE(window_->close());
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(dialogs_.Shown, QStringList{"确认所有转换停止后关闭窗体!\r\n请停止所有转换中的任务然后重试."});

    encoder_->Terminate(0, true);
    encoder_->Final();
    // The end is waited for through the event loop and not read directly after Final. The same
    // close call then succeeds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list_->Converting(); }, 5000));
    EXPECT_TRUE(window_->close());
}

TEST_F(WindowTest, TheChooserFromTheOutputPanelGivesTheProfileToTheSelectedRows) {
    AddRows(3);
    Click(0);
    // Rows 0 and 2 are selected and row 1 between them is not, so a profile given to a whole range
    // would be noticed.
    Click(2, Qt::ControlModifier);
    window_->findChild<QToolButton*>("btnOpenCvtWnd")->click();
    TFloatConvertForm* chooser = window_->Chooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(chooser->isVisible());
    // This flag decides who gets the profile: the selected rows when it is false, only the row
    // whose icon was clicked when it is true.
    EXPECT_FALSE(window_->FromRow);
    // Above the profile box, kept on the screen.
    const QRect screen = window_->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(chooser->frameGeometry().topLeft()));

    auto* categories = chooser->findChild<QListWidget*>("lstCatelog");
    auto* profiles = chooser->findChild<QListWidget*>("lstProfiles");
    const QPoint at = categories->visualItemRect(categories->item(0)).center();
    // A move made by hand and sent to the viewport, where an item view receives its mouse events,
    // so the hover works without a real pointer. It is sent directly, so the profile list is
    // already filled on the next line.
    QMouseEvent move(QEvent::MouseMove, at, categories->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(categories->viewport(), &move);
    ASSERT_GT(profiles->count(), 0);
    QTest::mouseClick(profiles->viewport(), Qt::LeftButton, {}, profiles->visualItemRect(profiles->item(0)).center());
    EXPECT_FALSE(chooser->isVisible());
    // The chooser is only hidden by the click, so it can still tell which profile stood in its
    // first row.
    TProfile* chosen = chooser->ProfileAt(0);
    EXPECT_EQ(Row(0)->Info().Profile, chosen);
    EXPECT_EQ(Row(2)->Info().Profile, chosen);
    EXPECT_EQ(Row(1)->Info().Profile, nullptr);
    EXPECT_EQ(window_->findChild<QLineEdit*>("edtProfileName")->text(), chosen->FullName);
    EXPECT_TRUE(Act("actConvert")->isEnabled());
}

TEST_F(WindowTest, TheChooserFromARowOpensAtItsIconAndGivesTheProfileToThatRow) {
    AddRows(2);
    Click(0);
    Click(1, Qt::ControlModifier);
    // Both rows are selected and row 1 is current. Opening from its icon must narrow the choice to
    // that row, so row 0 ends without a profile.
    Row(1)->imgProfileClick();
    EXPECT_TRUE(window_->FromRow);
    TFloatConvertForm* chooser = window_->Chooser();
    ASSERT_TRUE(chooser && chooser->isVisible());
    const QPoint wanted(window_->ChooserLeft, window_->ChooserTop);
    const QRect screen = window_->screen()->availableGeometry();
    // The wanted place is at the icon, and FitOnScreen moves it where the chooser would leave the
    // screen. The test computes the place with the same function and so holds for any screen size.
    EXPECT_EQ(chooser->pos(), TFloatConvertForm::FitOnScreen(wanted, chooser->size(), screen));

    TProfile* mp4 = FindProfile(window_->Adapter(), "P101");
    chooser->ShowCategory(mp4->Catalog);
    auto* profiles = chooser->findChild<QListWidget*>("lstProfiles");
    // ProfileAt counts within the category just shown. The row is found by comparing pointers, so
    // the profile's place in its category may change.
    for (int i = 0; i < profiles->count(); ++i)
        if (chooser->ProfileAt(i) == mp4)
            profiles->setCurrentRow(i);
    chooser->lstProfilesClick();
    EXPECT_EQ(Row(1)->Info().Profile, mp4) << "the current item";
    EXPECT_EQ(Row(0)->Info().Profile, nullptr);
}

TEST_F(WindowTest, AFolderAddsItsMediaFilesAndTheListRefusesWhatIsNotRealMedia) {
    QTemporaryDir folder;
    QDir(folder.path()).mkdir("sub");
    // Opening for writing creates empty files. What they are comes from sources_, where the text
    // file has no entry because it should not get as far as being inspected.
    for (const char* name : {"film.RMVB", "notes.txt", "sub/clip.rm", "sub/other.avi"}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    sources_[folder.filePath("film.RMVB").toStdString()] = FakeSource{};
    sources_[folder.filePath("sub/clip.rm").toStdString()] = FakeSource{};
    sources_[folder.filePath("sub/other.avi").toStdString()] = FakeSource{"avi"};
    dialogs_.Folder = folder.path();
    Act("actAddDic")->trigger();
    // The two rows are film.RMVB and sub/clip.rm: the search goes into subfolders and accepts an
    // extension in capitals.
    EXPECT_EQ(list_->Rows().size(), 2);
    // One message, for the avi file. The text file was left out by the search itself and is not
    // reported.
    ASSERT_EQ(dialogs_.Shown.size(), 1);
    EXPECT_TRUE(dialogs_.Shown[0].endsWith("不是本产品所支持的输入视频格式,无法添加到列表.")) << dialogs_.Shown[0].toStdString();
    EXPECT_TRUE(Act("actClearAll")->isEnabled());
}

TEST_F(WindowTest, TheRowsEffectsButtonRunsTheEditorWhileThePanelLetsItsPlayerGo) {
    AddRows(1);
    Click(0);
    auto* panel = window_->findChild<TPlayControlFrm*>("FRMPlayControl");
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->Player(), nullptr);
    bool editorSeen = false;
    // The editor is modal, so the click below returns only after it has closed. This timer is set
    // beforehand and fires inside the editor's own event loop, the only place from which the test
    // can look at it and end it.
    QTimer::singleShot(0, [&] {
        auto* editor = qobject_cast<TEffectForm*>(QApplication::activeModalWidget());
        // A failed assertion leaves just this lambda; editorSeen then stays false and the test
        // fails after the click too.
        ASSERT_NE(editor, nullptr);
        editorSeen = editor->StartPage == 0 && panel->Player() == nullptr;
        // An effect put on the item while the editor is open.
        Row(0)->Info().Crop = std::make_unique<TCropEft>();
        // This button also ends the editor, which lets the click below return.
        editor->findChild<QToolButton*>("btnAllEffect")->click();
    });
    Row(0)->findChild<QToolButton*>("btnPopupEffect")->click();
    EXPECT_TRUE(editorSeen);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_NE(panel->Player(), nullptr) << "the panel's player is made again";
    EXPECT_EQ(window_->findChildren<TEffectForm*>().size(), 0) << "the editor is freed";
}

TEST_F(WindowTest, TheRowsPictureShowsItsDetailsInTheInformationWindow) {
    AddRows(1);
    Click(0);
    QTest::mouseClick(Row(0)->findChild<QLabel*>("imgSlit"), Qt::LeftButton);
    auto* detail = window_->findChild<TItmDetailFM*>("FMItmDetail");
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(detail->isVisible());
    EXPECT_EQ(window_->DetailText, Row(0)->Info().InfoText);
    // The text widget gives its lines back with \n alone, so the \r\n of the item's text is
    // converted before comparing. The replacement works on a copy because replace changes the
    // string it is called on.
    EXPECT_EQ(detail->mmoMdInfo->toPlainText(), QString(Row(0)->Info().InfoText).replace("\r\n", "\n"))
        << detail->mmoMdInfo->toPlainText().toStdString();
}

// The menu entry of this caption, in the menu bar's menus.
QAction* MenuEntry(const TMainApp& window, const QString& caption) {
    // Takes the first match in the order of the menus and gives null if there is none. Submenus
    // are not searched.
    for (const QAction* menu : window.menuBar()->actions())
        for (QAction* entry : menu->menu()->actions())
            if (entry->text() == caption)
                return entry;
    return nullptr;
}

TEST_F(WindowTest, TheFullPanelShowsFromItsMenuEntryBesideAListThatKeepsEveryColumn) {
    AddRows(1);
    QWidget* params = window_->findChild<QWidget*>("panelParams");
    QWidget* client = window_->centralWidget();
    const QWidget* list = window_->findChild<QWidget*>("TVideoListFrm");
    // Lets pending layout work finish, so that the widths read next are the final ones.
    QCoreApplication::processEvents();
    const int listWidth = list->width();
    // The client area less the player's column and a splitter of 3 pixels: 980 - 236 - 3 = 741.
    EXPECT_EQ(listWidth, 980 - 236 - 3);
    ASSERT_TRUE(params->isHidden());
    QAction* entry = MenuEntry(*window_, "详细转换参数设置");
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isCheckable());
    EXPECT_FALSE(entry->isChecked());
    for (const bool shown : {true, false}) {
        entry->trigger();
        QCoreApplication::processEvents();
        EXPECT_EQ(params->isVisible(), shown);
        EXPECT_EQ(entry->isChecked(), shown);
        // The window grows by the panel and its splitter, 980 + 224 + 3 = 1207, and shrinks back
        // to 980. The list gives up nothing, which the next check confirms.
        EXPECT_EQ(client->width(), shown ? 980 + 224 + 3 : 980);
        EXPECT_EQ(list->width(), listWidth);
        // The row's last column (its state) is inside the list.
        const QWidget* state = Row(0)->findChild<QLabel*>("lblStatu");
        // The right edge of the state label is mapped into the list's coordinates, since the
        // label's own position is relative to its parent inside the row.
        EXPECT_LE(state->mapTo(list, QPoint(state->width(), 0)).x(), list->width()) << shown;
        if (shown) {
            // The panel begins at 983, right behind the former client area and one splitter.
            EXPECT_EQ(window_->findChild<QWidget*>("FRMAllParams")->mapTo(client, QPoint(0, 0)).x(), 980 + 3);
        }
    }
    // Shown otherwise (the remembered panels), the window widens as well.
    params->show();
    // Read without processing events: the width and the entry's mark follow the panel's show
    // directly, and not the menu entry that normally leads to it.
    EXPECT_EQ(client->width(), 980 + 224 + 3);
    EXPECT_TRUE(entry->isChecked());
}

TEST_F(WindowTest, HelpOffersTheAboutBoxAndOnlyEntriesThatOpenSomething) {
    const QMenu* help = window_->menuBar()->actions().last()->menu();
    // Reads the menu anew at each call, so the same function serves before and after the web
    // addresses are set.
    const auto shown = [help] {
        QStringList captions;
        for (const QAction* entry : help->actions())
            if (entry->isVisible() && !entry->isSeparator())
                captions << entry->text();
        return captions;
    };
    EXPECT_EQ(shown(), QStringList({"关于我们"}));
    MenuEntry(*window_, "关于我们")->trigger();
    ASSERT_FALSE(dialogs_.Shown.isEmpty());
    const QString about = dialogs_.Shown.last();
    EXPECT_TRUE(about.startsWith("rmconv ")) << about.toStdString();
    // The bound media libraries, each with its version.
    for (const char* library : {"libavcodec", "libavformat", "libavutil", "libswscale"})
        EXPECT_TRUE(about.contains(library)) << library << "\n" << about.toStdString();
    // Only the first address is filled in, so the help entry appears; an empty address keeps the
    // contact entry hidden.
    window_->SetWebAddresses("https://help.example.org", "");
    EXPECT_EQ(shown(), QStringList({"在线帮助", "关于我们"}));
}

TEST_F(WindowTest, ConversionsShowTheirPicturesWhileTheToggleIsOn) {
    QAction* entry = MenuEntry(*window_, "转换时预览画面");
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(encoder_->Preview);
    // The toggle goes straight to the encoder, with no conversion running, so it also holds for a
    // batch started later.
    entry->trigger();
    EXPECT_TRUE(encoder_->Preview);
    EXPECT_TRUE(entry->isChecked());
    entry->trigger();
    EXPECT_FALSE(encoder_->Preview);
}

TEST_F(WindowTest, TheMenusCarryTheShortcutsOfTheCommonCommands) {
    const struct {
        const char* caption;
        // Standard keys such as Open are turned into the platform's own sequence, so the
        // comparison does not depend on particular keys.
        QKeySequence keys;
    } cases[] = {
        {"添加文件...", QKeySequence::Open},   {"移除所选项", QKeySequence::Delete},
        {"选择所有项目", QKeySequence::SelectAll}, {"开始转换所选项目", Qt::Key_F5},
        {"暂停转换", Qt::Key_F6},
    };
    for (const auto& c : cases) {
        const QAction* entry = MenuEntry(*window_, QString::fromUtf8(c.caption));
        ASSERT_NE(entry, nullptr) << c.caption;
        EXPECT_EQ(entry->shortcut(), c.keys) << c.caption;
    }
}

TEST(WindowRules, TheOpenFilterKeepsEveryPatternInBothCasesAndAllFiles) {
    const QString filter = TMainApp::QtFileFilter(TMainApp::kMediaFilter);
    const QStringList parts = filter.split(";;");
    // Two semicolons separate the groups of a Qt file filter.
    ASSERT_EQ(parts.size(), 5);
    // Each pattern is given in capitals and in small letters, so that files are found where
    // matching minds the case.
    EXPECT_TRUE(parts[0].startsWith("Video/Audio/Picture Files (*.3GP *.3gp *.ASF *.asf")) << parts[0].toStdString();
    EXPECT_TRUE(parts[0].endsWith("*.PNG *.png)")) << parts[0].toStdString();
    EXPECT_TRUE(parts[1].contains("*.RMVB *.rmvb"));
    EXPECT_EQ(parts[4], "All Files (*)");
}

// Bad data beside the program: an unreadable catalog, no skin, no pictures.
TEST(WindowBadData, ABrokenDataFolderGivesMessagesAndTheWindowWorks) {
    App();
    CatalogFixture f;
    // The catalog breaks off after the category: the two outer elements are never closed, so the
    // reader fails after it has already seen a category.
    f.General(QStringLiteral("<catalog_file><catalog><category name=\"a\" icon=\"0\" viewname=\"甲\">"
                             "<profile href=\"profiles/missing.xml\"/></category>"));
    QTemporaryDir home;
    const ScopedEnv homeEnv("HOME", home.path());
    const ScopedEnv dataEnv("RMCONV_DATA_DIR", f.AppFolder());
    RecordingDialogs dialogs;
    TQtMainThreadHost host;
    // The application object and its style sheet are shared with the earlier tests. A skin left by
    // one of them would hide that none could be loaded here.
    qApp->setStyleSheet(QString());
    auto window = StartUp(*qApp, 0, nullptr, &dialogs);
    // No callback is passed this time, so the test waits for the window and the first message
    // themselves.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible() && !dialogs.Shown.isEmpty(); }, 5000));
    EXPECT_FALSE(window->Adapter().Loaded);
    EXPECT_TRUE(dialogs.Shown[0].startsWith("转换方案目录读取失败: ")) << dialogs.Shown[0].toStdString();
    // The catalog's failure is told in a message and in the log; the skin and the pictures are
    // looked for in the log.
    const QString log = window->findChild<QPlainTextEdit*>("mmoLog")->toPlainText();
    EXPECT_TRUE(log.contains("***转换方案目录读取失败")) << log.toStdString();
    EXPECT_TRUE(log.contains("***界面皮肤无法读取")) << log.toStdString();
    EXPECT_TRUE(log.contains("***找不到图片")) << log.toStdString();
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    // The chooser still opens, on what was read.
    window->findChild<QAction*>("actPopupCvtWnd")->trigger();
    EXPECT_TRUE(window->Chooser()->isVisible());
    window.reset();
    ffe::MainThread::drain();
}

} // namespace
