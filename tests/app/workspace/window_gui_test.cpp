// The program on a real X server, driven as a user drives it: a RealMedia
// file added through the add-file button, the chooser opened from the row,
// a profile picked with the pointer, the conversion started; screenshots of
// the window at the start, with the chooser open and after the conversion
// are kept in the build tree for people to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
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
#include "UnitUiDialogs.h"
#include "WindowTestSupport.h"
#include "app/WidgetCheck.h"
#include "inspector/FFDecode.h"
#include "support/UsableCores.h"

using namespace windowtest;

namespace {

// What the screen shows of these windows, the main window's frame first.
QImage Screenshot(const QList<QWidget*>& windows) {
    // The frames are united starting from a null rectangle, which adds nothing to a union, so the
    // result spans all the windows given and whatever the screen shows between them. Frame
    // geometry counts the window manager's title bar and borders too.
    QRect area;
    for (const QWidget* w : windows)
        area |= w->frameGeometry();
    // Window 0 stands for the whole screen. Grabbing that, and not each widget's own rendering,
    // keeps pop-ups and overlapping windows in the picture as they really lie.
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    return screen.copy(area).toImage();
}

// An unset RMCONV_SCREENSHOTS reads as an empty string and fails the test. The assertions leave
// only this function: the caller goes on after a failure has been recorded.
void Save(const QImage& image, const QString& name) {
    const QString dir = qEnvironmentVariable("RMCONV_SCREENSHOTS");
    ASSERT_FALSE(dir.isEmpty());
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(image.save(QDir(dir).filePath(name))) << name.toStdString();
}

// The program's own application object, made before anything needs one.
void ConverterApp() {
    // QApplication keeps referring to argc and argv for as long as it lives, so they are static.
    // The first call makes the object and later calls find it; it is not deleted here, so the
    // tests of one process share it.
    static int argc = 1;
    static char name[] = "window_gui_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance())
        new TVideoConverterApp(argc, argv);
}

// An object whose handler of user events raises.
class TThrower : public QObject {
public:
    // Just the User event raises; the others go on to QObject. The exception therefore leaves a
    // handler that the event loop called, which is the case the first test is about.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User)
            throw std::runtime_error("a handler failed");
        return QObject::event(event);
    }
};

// A real pointer: the X server sends the moves to whatever window is there.
void PointAt(QWidget* widget, QPoint at) {
    // The 50 ms wait runs the event loop, so that the move has been delivered before the caller
    // looks at its effect.
    QTest::mouseMove(widget, at);
    QTest::qWait(50);
}

// On the open chooser, the pointer over the first category, then over its
// first profile, whose place in the profile list it gives.
void HoverFirstProfile(TFloatConvertForm* chooser, QPoint& first) {
    // A failed assertion returns from this helper alone, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE; otherwise they would go on and click at a point that was never
    // filled in.
    ASSERT_TRUE(chooser && chooser->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser));
    auto* categories = chooser->findChild<QListWidget*>("lstCatelog");
    auto* profiles = chooser->findChild<QListWidget*>("lstProfiles");
    PointAt(categories->viewport(), categories->visualItemRect(categories->item(0)).center());
    // The profile list is filled by the hover over the category. Before that has arrived there is
    // no item 0 to take a rectangle from.
    ASSERT_TRUE(QTest::qWaitFor([&] { return profiles->count() > 0; }, 5000)) << "the hover reached the list";
    // The point is in the coordinates of the list's viewport, so callers must click on the
    // viewport and not on the list widget.
    first = profiles->visualItemRect(profiles->item(0)).center();
    PointAt(profiles->viewport(), first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return profiles->currentRow() == 0; }, 5000));
}

// A modal box runs an event loop of its own, in which timers still fire. The closer polls from
// there, keeps the box's text and accepts it; without it the box would wait for a user.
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
    // The event is posted, not sent, so that the event loop delivers it and the exception does not
    // come straight back into this test. The queue takes ownership, hence the new.
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 10000));
    EXPECT_EQ(shown, "a handler failed");
    // Events still flow.
    bool later = false;
    // A zero timer fires on a later pass of the event loop, so this flag can only be set if the
    // loop outlived the exception.
    QTimer::singleShot(0, [&] { later = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return later; }, 5000));
}

// The message that tells a batch's failures: its text, and the engine's
// texts behind the box's details button.
TEST(WindowOnScreen, TheFailureSummaryShowsItsFilesAndKeepsTheEnginesTextsAsDetails) {
    ConverterApp();
    QWidget owner;
    owner.setWindowTitle("rmconv");
    TQtUiDialogs dialogs(&owner);
    QString text, detail;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The wait further down runs the event loop, so this handler can be entered again while
        // the box is still open. Once the text is filled in, such a second call returns here and
        // does not save or accept twice.
        if (!box || !box->isVisible() || !text.isEmpty())
            return;
        text = box->text();
        detail = box->detailedText();
        // Gives the box time to be drawn on the screen before it is grabbed.
        QTest::qWait(100);
        Save(Screenshot({box}), "failure_summary.png");
        box->accept();
    });
    // The timer must be running before Report, because the texts are compared directly after that
    // call and can only be read while the box is open.
    closer.start(50);
    dialogs.Report("以下 1 个文件转换失败:\n/v/a.rm: 文件中没有音频或视频数据",
                   "/v/a.rm: Output file #0 is empty, nothing was encoded");
    EXPECT_EQ(text, "以下 1 个文件转换失败:\n/v/a.rm: 文件中没有音频或视频数据");
    EXPECT_EQ(detail, "/v/a.rm: Output file #0 is empty, nothing was encoded");
}

TEST(WindowOnScreen, TheProgramStartsAndEndsWhenAsked) {
    ConverterApp();
    QTemporaryDir home;
    QProcess program;
    // The child starts from the whole system environment, so it finds the same display; only the
    // home folder is exchanged for a temporary one and the request to quit is added.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("RMCONV_QUIT_WHEN_SHOWN", "1");
    program.setProcessEnvironment(env);
    program.start(ShippedFolder() + "rmconv", {});
    // False also when the program could not be started, so this one check covers a failed start
    // and a program that does not end within 30 seconds.
    ASSERT_TRUE(program.waitForFinished(30000));
    // Looked at before the exit code, which means something only after a normal exit.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}

TEST(WindowOnScreen, AUserConvertsARealMediaFileWithAProfileFromTheRow) {
    ConverterApp();
    // Pointer moves and screen grabs have to go through an X server; another Qt platform would
    // make this a different test.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    // Declared before the window, so that an early return from a failed assertion destroys the
    // window first and the host after it.
    TQtMainThreadHost host;
    QTemporaryDir home;
    const ScopedEnv homeEnv("HOME", home.path());
    const ScopedEnv dataEnv("RMCONV_DATA_DIR", ShippedFolder());
    RecordingDialogs dialogs;
    const QString source = QString::fromStdString(testsupport::Fixture("rv20_ac3.rm"));
    // The scripted dialogs hand out this file when the add button asks for one, so no file dialog
    // has to be operated.
    dialogs.Files = {source};

    bool shown = false;
    // StartUp returns before the window is on the screen. The callback runs later from the event
    // loop, which is why the flag is waited for.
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
    // Addresses are compared: the adapter points at the row's own item, so a profile chosen later
    // ends up in this row.
    ASSERT_EQ(window->Adapter().CurrentItem, &row->Info());

    // The chooser from the row's profile icon, the first category hovered.
    QLabel* icon = row->findChild<QLabel*>("imgProfile");
    QTest::mouseClick(icon, Qt::LeftButton, {}, icon->rect().center());
    TFloatConvertForm* chooser = window->Chooser();
    QPoint first;
    ASSERT_NO_FATAL_FAILURE(HoverFirstProfile(chooser, first));
    auto* profiles = chooser->findChild<QListWidget*>("lstProfiles");
    QTest::qWait(100);
    Save(Screenshot({window.get(), chooser}), "window_with_chooser.png");
    EXPECT_TRUE(widgetcheck::Readable(chooser));

    // Read while the first category is still listed, so that index 0 means the profile under the
    // pointer. The row must later hold this very pointer.
    TProfile* chosen = chooser->ProfileAt(0);
    QTest::mouseClick(profiles->viewport(), Qt::LeftButton, {}, first);
    EXPECT_FALSE(chooser->isVisible());
    ASSERT_EQ(row->Info().Profile, chosen);

    QToolButton* convert = window->findChild<QToolButton*>("tbtnConvert");
    ASSERT_TRUE(convert->isEnabled());
    QTest::mouseClick(convert, Qt::LeftButton);
    // Checked with no wait in between: the click itself has to start the conversion, and the
    // button's handler returns while it is running.
    ASSERT_TRUE(list->Converting());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->Converting(); }, 120000));
    EXPECT_EQ(row->findChild<QLabel*>("lblStatu")->text(), "转换完成");
    QTest::qWait(100);
    Save(Screenshot({window.get()}), "window_after_conversion.png");
    EXPECT_TRUE(widgetcheck::Readable(window.get()));

    const QDir out(home.filePath("Documents/Video Converter"));
    const QStringList outputs = out.entryList(QDir::Files);
    // The home folder is new for this test, so the single file in it must come from this
    // conversion.
    ASSERT_EQ(outputs.size(), 1);
    ffe::TFFDecoder decoder;
    ASSERT_TRUE(decoder.OpenFile(out.filePath(outputs[0]).toStdString())) << decoder.LastError();
    // Opening alone could succeed on little more than headers; a decoded frame shows that the
    // output carries media.
    EXPECT_TRUE(decoder.DecodeNextFrame(-1)) << decoder.LastError();
    // Closing is accepted because the conversion has ended; it is refused while one runs. The
    // window is then destroyed ahead of the dialogs and the host it was started with.
    EXPECT_TRUE(window->close());
    window.reset();
}

// ---------------------------------------------------------------------------
// A batch as a user sets it up: files picked in an order, rows chosen with
// Ctrl and Shift on what the rows show, a profile, pause, resume, stop.

// Copies a file, or its first bytes up to its data chunk (a RealMedia file
// with headers only).
void CopyMedia(const QString& from, const QString& to, bool headersOnly = false) {
    QFile in(from);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << from.toStdString();
    QByteArray bytes = in.readAll();
    if (headersOnly) {
        // Steps from chunk to chunk: a four-byte name, then a four-byte size that counts these
        // eight bytes as well. A chunk at 0 with the size bytes 00 00 00 12 is 18 bytes long, so
        // the next name is read at 18. The condition keeps both fields inside the data; without a
        // DATA chunk the copy is complete.
        for (qsizetype at = 0; at + 8 <= bytes.size();) {
            if (bytes.mid(at, 4) == "DATA") {
                bytes.truncate(at);
                break;
            }
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + at + 4);
            // Big-endian. The first byte is widened before the shift, since a value from 0x80 up
            // shifted by 24 would not fit an int.
            const qsizetype size = qsizetype(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
            // A size of 0 would keep the loop in one place for ever, and one below 8 would land
            // inside the chunk's own header. The helper returns here before it has written a copy.
            ASSERT_GE(size, 8);
            at += size;
        }
    }
    QFile out(to);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
}

// Clicks in the middle of the widget and then runs the event loop for 20 ms, so that work posted
// by the click is done before the next step.
void ClickOn(QWidget* widget, Qt::KeyboardModifiers modifiers = {}) {
    QTest::mouseClick(widget, Qt::LeftButton, modifiers, widget->rect().center());
    QTest::qWait(20);
}

QWidget* Part(const TVidoeItemFrm* row, const char* name) { return row->findChild<QWidget*>(name); }

QString State(const TVidoeItemFrm* row) { return row->findChild<QLabel*>("lblStatu")->text(); }

// In the order of the rows, so that one comparison covers the states and their places.
QStringList States(const TVideoListFrm* list) {
    QStringList states;
    for (const TVidoeItemFrm* row : list->Rows())
        states << State(row);
    return states;
}

QStringList Names(const TVideoListFrm* list) {
    QStringList names;
    for (const TVidoeItemFrm* row : list->Rows())
        names << row->Info().FileName;
    return names;
}

// A row shows its selection through the skinSection property of its panel. A property that is not
// set reads as an empty string and so counts as not highlighted.
bool Highlighted(const TVidoeItemFrm* row) {
    return Part(row, "spnlVideoItem")->property("skinSection").toString() == "DRAGBAR";
}

// WCAG's relative luminance and contrast ratio.
double Luminance(QColor c) {
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    // The weights add up to 1, so white gives 1 and black gives 0.
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
// The order of the arguments does not matter. White against black gives (1 + 0.05) / (0 + 0.05) =
// 21, and a colour against itself gives 1; the 0.05 also keeps the divisor above zero.
double Contrast(QColor a, QColor b) {
    const double x = Luminance(a), y = Luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The colour most of the area has, and the one furthest from it in
// contrast: a drawn text against its background.
std::pair<QColor, QColor> BackgroundAndInk(const QImage& image, const QRect& area) {
    // The area must not be empty and must lie inside the image: with no pixel counted there is no
    // largest entry to read. The right and bottom edges of a QRect belong to it, hence the <= in
    // the loops.
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    const QColor background = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                                  return a.second < b.second;
                              })->first;
    // Starts from the background, whose contrast with itself is 1. An area of a single colour
    // therefore returns that colour twice and fails a threshold such as 3.0.
    QColor ink = background;
    for (const auto& [rgb, count] : counts)
        if (Contrast(QColor(rgb), background) > Contrast(ink, background))
            ink = QColor(rgb);
    return {background, ink};
}

// Each test gets a new window on the X server with its own home and media folders. The host, the
// environment and the window are held by pointers because they may only be made in SetUp, once the
// application object exists.
class BatchOnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        ConverterApp();
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        host = std::make_unique<TQtMainThreadHost>();
        homeEnv = std::make_unique<ScopedEnv>("HOME", home.path());
        dataEnv = std::make_unique<ScopedEnv>("RMCONV_DATA_DIR", ShippedFolder());
        bool shown = false;
        window = StartUp(*qApp, 0, [&](TMainApp&) { shown = true; }, &dialogs);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown; }, 10000));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        list = window->VideoList();
    }
    void TearDown() override {
        if (window) {
            // A test that stopped at a failed assertion can leave its batch running, and a
            // converting window refuses to close. So the batch is stopped first, with the
            // confirmation answered yes, and its end is waited for.
            if (list->Converting()) {
                dialogs.Answer = true;
                window->findChild<QToolButton*>("tbtnStop")->click();
                EXPECT_TRUE(QTest::qWaitFor([&] { return !list->Converting(); }, 60000));
            }
            window->close();
            window.reset();
        }
    }
    QString Media(const QString& name) const { return media.filePath(name); }
    // The wait lets the last changes be painted. The main window is added to the local copy of the
    // list, so callers name only the other windows, such as the chooser or a drop-down.
    void Shot(const QString& name, QList<QWidget*> more = {}) {
        QTest::qWait(150);
        more.prepend(window.get());
        Save(Screenshot(more), name);
    }
    void AddWithTheButton(const QStringList& files) {
        // Must be set before the click, since the dialog asks for the files during it.
        dialogs.Files = files;
        QTest::mouseClick(window->findChild<QToolButton*>("tbtnAddFile"), Qt::LeftButton, {}, QPoint(20, 25));
    }
    // The first profile of the first category, for the selected rows, from
    // the output panel's chooser button.
    void ChooseProfileForTheSelection() {
        // Opened from the output panel, the chooser gives the profile to the selected rows; opened
        // from a row's icon, it gives it to that row.
        ClickOn(window->findChild<QToolButton*>("btnOpenCvtWnd"));
        TFloatConvertForm* chooser = window->Chooser();
        QPoint first;
        ASSERT_NO_FATAL_FAILURE(HoverFirstProfile(chooser, first));
        QTest::mouseClick(chooser->findChild<QListWidget*>("lstProfiles")->viewport(), Qt::LeftButton, {}, first);
        ASSERT_FALSE(chooser->isVisible());
    }

    // Members are destroyed in reverse order, so the folders outlast the window that works in
    // them. The list pointer owns nothing and ends with the window.
    QTemporaryDir home, media;
    std::unique_ptr<TQtMainThreadHost> host;
    std::unique_ptr<ScopedEnv> homeEnv, dataEnv;
    RecordingDialogs dialogs;
    std::unique_ptr<TMainApp> window;
    TVideoListFrm* list = nullptr;
};

TEST_F(BatchOnScreen, AUserPicksFilesSelectsWithCtrlAndShiftAndConvertsABatchWithADamagedFile) {
    // Named so that neither name order nor its reverse is the order given.
    CopyMedia(QString::fromStdString(testsupport::Fixture("rv20_long.rm")), Media("b first.rm"));
    CopyMedia(QString::fromStdString(testsupport::Fixture("rv20_long.rm")), Media("c second.rm"));
    CopyMedia(QString::fromStdString(testsupport::Fixture("corrupt_rv20.rm")), Media("a damaged.rm"));
    CopyMedia(QString::fromStdString(testsupport::Fixture("rv20_ac3_2s.rm")), Media("headers.rm"), true);
    {
        QFile hd(Media("camera.rmhd"));
        ASSERT_TRUE(hd.open(QIODevice::WriteOnly));
        // The length 26 is given because the literal contains zero bytes, at the first of which a
        // plain C string would end. With the 64 zero bytes the file has 90 bytes, and the block
        // closes it before it is added.
        hd.write(QByteArray(".RMP\0\0\0\x12\0\x01\0\0\0\0\0\0\0\x07PROP\0\0\0\x36", 26) + QByteArray(64, '\0'));
    }
    Shot("batch_0_start.png");
    AddWithTheButton({Media("b first.rm"), Media("c second.rm"), Media("a damaged.rm"), Media("headers.rm"),
                      Media("camera.rmhd")});
    // Three of the five files are taken, in the order they were given and not sorted by name.
    ASSERT_EQ(Names(list), QStringList({"b first.rm", "c second.rm", "a damaged.rm"}));
    // One message for the add, naming the refused files with their reasons.
    ASSERT_EQ(dialogs.Shown.size(), 1) << dialogs.Shown.join('\n').toStdString();
    EXPECT_EQ(dialogs.Shown[0], "以下 2 个文件无法添加到列表:\n" + Media("headers.rm") + ": RealMedia 文件已损坏或不完整\n" +
                                    Media("camera.rmhd") + ": 不支持 RealMedia HD 文件");
    Shot("batch_1_added.png");

    // The buttons a row shows under the pointer draw their pictures.
    TVidoeItemFrm* first = list->Rows()[0];
    PointAt(Part(first, "lblSize_C"), QPoint(5, 5));
    for (const char* name : {"btnPopupEffect", "btnUp", "btnDown", "btnDel"}) {
        auto* button = first->findChild<QToolButton*>(name);
        EXPECT_TRUE(button->isVisible()) << name;
        const QImage drawn = button->grab().toImage();
        const auto [background, ink] = BackgroundAndInk(drawn, drawn.rect());
        // A button that drew nothing would be one flat colour with a contrast of 1.
        EXPECT_GE(Contrast(background, ink), 3.0) << name << " draws a picture";
    }
    Shot("batch_2_row_buttons.png");

    // Plain, Ctrl and Shift clicks where the rows show something.
    const auto rows = list->Rows();
    ClickOn(Part(rows[0], "lblSourceName"));
    ClickOn(Part(rows[2], "lblStatu"), Qt::ControlModifier);
    ClickOn(Part(rows[1], "imgProfile"), Qt::ControlModifier);
    if (window->Chooser())
        window->Chooser()->hide(); // the icon also opens the chooser
    // The keys come in the order of the clicks, 0, 2, 1, and not in the order of the rows. A
    // Ctrl-click on a selected row then takes it out and leaves the others in place.
    EXPECT_EQ(list->SelectionKeys(), QStringList({rows[0]->Info().Key, rows[2]->Info().Key, rows[1]->Info().Key}));
    ClickOn(Part(rows[1], "lblLength"), Qt::ControlModifier);
    EXPECT_EQ(list->SelectionKeys(), QStringList({rows[0]->Info().Key, rows[2]->Info().Key}));
    EXPECT_FALSE(Highlighted(rows[1]));
    // The plain click drops the old selection and sets the start of the range. The Shift-click on
    // row 2 then spans 0 to 2, taking in row 1, which was not clicked.
    ClickOn(Part(rows[0], "lblExt"));
    ClickOn(Part(rows[2], "lblProfileName"), Qt::ShiftModifier);
    EXPECT_EQ(list->SelectionKeys().size(), 3) << "a downward Shift-click spans the rows";
    for (const TVidoeItemFrm* row : rows)
        EXPECT_TRUE(Highlighted(row)) << row->Info().FileName.toStdString();
    Shot("batch_3_selected.png");

    ChooseProfileForTheSelection();
    for (const TVidoeItemFrm* row : rows)
        ASSERT_NE(row->Info().Profile, nullptr) << row->Info().FileName.toStdString();

    // An open drop-down shows its current entry readably.
    auto* quality = window->findChild<QComboBox*>("cbbVQuality");
    ASSERT_TRUE(quality->isEnabled());
    ClickOn(quality);
    QAbstractItemView* popup = quality->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }, 5000));
    QTest::qWait(150);
    const QImage open = popup->viewport()->grab().toImage();
    const QRect current = popup->visualRect(popup->currentIndex());
    // Cut to the image, because an entry can reach beyond the viewport and pixels outside the
    // image must not be read.
    const auto [highlight, text] = BackgroundAndInk(open, current & open.rect());
    Shot("batch_4_dropdown.png", {popup->window()});
    EXPECT_GE(Contrast(highlight, text), 3.0) << "highlight " << highlight.name().toStdString() << ", text "
                                              << text.name().toStdString();
    // White has luminance 1, so 1.3 asks for (1 + 0.05) / (L + 0.05) of at least 1.3, that is a
    // highlight with a luminance of about 0.76 or less.
    EXPECT_GE(Contrast(highlight, QColor(Qt::white)), 1.3) << "the current entry is marked";
    QTest::keyClick(popup, Qt::Key_Escape);

    // As many encoders as the cores the program may use; two here, so that
    // the third row waits.
    EXPECT_EQ(list->MaxRunning(), ffe::UsableCores());
    list->SetMaxRunning(2);
    QToolButton* convert = window->findChild<QToolButton*>("tbtnConvert");
    ASSERT_TRUE(convert->isEnabled());
    ClickOn(convert);
    ASSERT_TRUE(list->Converting());
    EXPECT_EQ(States(list), QStringList({"转换中...", "转换中...", "等待中"}));
    Shot("batch_5_converting.png");

    QToolButton* pause = window->findChild<QToolButton*>("tbtnPause");
    ClickOn(pause);
    QTest::qWait(1200); // progress sent before the pause arrives after it
    EXPECT_EQ(States(list), QStringList({"暂停中", "暂停中", "暂停中"}));
    Shot("batch_6_paused.png");
    ClickOn(pause);
    // Just the two rows that were running are compared after the resume; the state of the third is
    // left open.
    EXPECT_EQ(States(list).mid(0, 2), QStringList({"转换中...", "转换中..."}));

    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->Converting(); }, 180000));
    // The damaged file ends as finished with a warning and not as a failure. Its tooltip carries
    // the count, no box appears, and an output is written for it like for the others.
    EXPECT_EQ(States(list), QStringList({"转换完成", "转换完成", "完成\n(有警告)"}));
    EXPECT_EQ(rows[2]->findChild<QLabel*>("lblStatu")->toolTip(), "15 packets did not decode");
    EXPECT_EQ(dialogs.Shown.size(), 1) << "no failure, no box: " << dialogs.Shown.join('\n').toStdString();
    Shot("batch_7_finished.png");

    const QDir out(home.filePath("Documents/Video Converter"));
    const QStringList outputs = out.entryList(QDir::Files);
    ASSERT_EQ(outputs.size(), 3) << outputs.join(' ').toStdString();
    for (const QString& output : outputs) {
        ffe::TFFDecoder decoder;
        ASSERT_TRUE(decoder.OpenFile(out.filePath(output).toStdString())) << decoder.LastError();
        EXPECT_TRUE(decoder.DecodeNextFrame(-1)) << output.toStdString();
    }

    // Again, stopped: every row ends stopped, the waiting one too.
    for (const TVidoeItemFrm* row : rows)
        ClickOn(Part(row, "lblSourceName"), Qt::ControlModifier);
    // Each Ctrl-click toggles its row, so three keys also show that the finished batch had left no
    // row selected.
    ASSERT_EQ(list->SelectionKeys().size(), 3);
    ClickOn(Part(rows[0], "lblSourceName"), Qt::ControlModifier);
    ClickOn(Part(rows[0], "lblSourceName"), Qt::ControlModifier); // the current item again
    ClickOn(convert);
    ASSERT_TRUE(list->Converting());
    dialogs.Answer = true;
    ClickOn(window->findChild<QToolButton*>("tbtnStop"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->Converting(); }, 60000));
    EXPECT_EQ(States(list), QStringList({"已终止", "已终止", "已终止"}));
    Shot("batch_8_stopped.png");
}

TEST_F(BatchOnScreen, TheChooserFromALowRowStaysOnTheScreenAndClosesOnEscapeAndOutside) {
    const QString file = Media("film.rm");
    CopyMedia(QString::fromStdString(testsupport::Fixture("rv20_ac3_2s.rm")), file);
    // The same file eight times gives eight rows, so duplicates are accepted, and the last row
    // lies low enough to press the chooser against the screen's edge.
    AddWithTheButton(QStringList(8, file));
    ASSERT_EQ(list->Rows().size(), 8);
    TVidoeItemFrm* low = list->Rows().last();
    auto* icon = low->findChild<QLabel*>("imgProfile");
    ASSERT_TRUE(QTest::qWaitFor([&] { return icon->isVisible(); }, 2000));
    const QRect screen = window->screen()->availableGeometry();
    for (const char* closer : {"Escape", "outside"}) {
        SCOPED_TRACE(closer);
        ClickOn(icon);
        TFloatConvertForm* chooser = window->Chooser();
        ASSERT_TRUE(chooser && chooser->isVisible());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser));
        QTest::qWait(100);
        EXPECT_TRUE(screen.contains(chooser->frameGeometry())) << "chooser at " << chooser->x() << "," << chooser->y();
        auto* down = chooser->findChild<QToolButton*>("btnScrollDown");
        // The button's rectangle is moved into screen coordinates first, because its own position
        // is relative to its parent.
        EXPECT_TRUE(screen.contains(QRect(down->mapToGlobal(QPoint(0, 0)), down->size()))) << "下一项 is shown";
        Shot(QStringLiteral("chooser_low_row_%1.png").arg(closer), {chooser});
        // Turned into a QString because comparing two char pointers would compare addresses and
        // not texts.
        if (QString(closer) == "Escape")
            QTest::keyClick(chooser, Qt::Key_Escape);
        else
            ClickOn(Part(list->Rows().first(), "lblSize_C"));
        EXPECT_FALSE(chooser->isVisible());
    }
}

TEST_F(BatchOnScreen, ThePlayersTimesFollowTheChosenRowAndItsPlayPictureIsReadable) {
    CopyMedia(QString::fromStdString(testsupport::Fixture("rv20_ac3_2s.rm")), Media("a.rm"));
    CopyMedia(QString::fromStdString(testsupport::Fixture("rv20_15fps.rm")), Media("b.rm"));
    AddWithTheButton({Media("a.rm"), Media("b.rm")});
    ASSERT_EQ(list->Rows().size(), 2);
    ClickOn(Part(list->Rows()[0], "lblSourceName"));
    auto* play = window->findChild<QToolButton*>("sbtbtnCanPlay");
    ASSERT_TRUE(QTest::qWaitFor([&] { return play->isVisible(); }, 2000));
    const QImage button = play->grab().toImage();
    // Counts pixels with a contrast of at least 7 against black, which means a luminance of at
    // least 7 * 0.05 - 0.05 = 0.30. A black pixel gives 1 and is not counted.
    int standingOut = 0;
    for (int y = 0; y < button.height(); ++y)
        for (int x = 0; x < button.width(); ++x)
            standingOut += Contrast(QColor(Qt::black), button.pixelColor(x, y)) >= 7.0;
    EXPECT_GE(standingOut, 150) << "the sign stands out on the black panel";
    Shot("player_before_play.png");
    ClickOn(play);
    auto* time = window->findChild<QLabel*>("lblTime");
    auto* duration = window->findChild<QLabel*>("lblDuration");
    // The duration leaves zero only once the player has opened the file, so the reset checked
    // below has something to reset.
    ASSERT_TRUE(QTest::qWaitFor([&] { return duration->text() != "00:00:00"; }, 10000));
    Shot("player_playing.png");
    ClickOn(Part(list->Rows()[1], "lblSourceName"));
    EXPECT_EQ(time->text(), "00:00:00");
    EXPECT_EQ(duration->text(), "00:00:00");
    Shot("player_other_row.png");
}

} // namespace
