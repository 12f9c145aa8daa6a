// The player panel on the engine's player and real RealMedia files, drawn
// offscreen: pictures reach the panel, seeks land, the end stops the
// playback, snapshots are real JPEG files, bad files leave "no video".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolButton>

#include "FFPlayerAdapter.h"
#include "FRMPlayControl.h"
#include "PreviewTestSupport.h"
#include "TestSupport.h"
#include "TrackBar.h"
#include "UnitTools.h"
#include "VideoSurface.h"

using namespace previewtest;
using namespace std::chrono_literals;

namespace {

// Runs the panel with the engine's real player instead of a scripted one, so opening, painting and
// reaching the end take real time, and the tests wait for them with a limit. The panel is declared
// after ws and item, so it is destroyed before the adapter and the item it works on.
class RealPanelTest : public ::testing::Test {
protected:
    // The output folder is the temporary one, so a test can find its snapshots by listing out.
    // Error texts are collected in errors, where a test can wait for them or check that there were
    // none.
    void SetUp() override {
        App();
        testsupport::LoadEngine(true);
        ws.adapter.SetOutputFolder(out.path());
        panel = std::make_unique<TPlayControlFrm>(ws.adapter, TFFPlayerAdapter::Factory());
        panel->ShowError = [this](const QString& text) { errors << text; };
        panel->show();
    }
    // Returns straight after the click; whether the file opened is learned from opened() or from
    // errors. The adapter is given the address of the item, which is why item is a member and not
    // a local. Only FilePath is overwritten here, so a test may set other fields of item
    // beforehand.
    void play(const std::string& file) {
        item.FilePath = QString::fromStdString(file);
        ws.adapter.SetCurrentItem(&item);
        panel->sbtbtnCanPlay->click();
    }
    // A duration above zero is the sign that the file is open; false means that none arrived
    // within 5 s.
    bool opened() {
        return WaitFor([&] { return panel->FileDuration() > 0; }, 5s);
    }
    // Looks at nothing but the Stop button, so call it only once playing is known to have begun.
    bool stoppedAtTheEnd() {
        return WaitFor([&] { return !panel->btnStop->isEnabled(); }, 20s);
    }

    QTemporaryDir out;
    Workspace ws;
    TMediaInfo item;
    std::unique_ptr<TPlayControlFrm> panel;
    QStringList errors;
};

TEST_F(RealPanelTest, AFilePlaysInThePanelAndStopsAtItsEnd) {
    play(testsupport::Fixture("rv20_ac3.rm"));
    ASSERT_TRUE(opened()) << ws.lines;
    EXPECT_EQ(panel->lblDuration->text(), "00:00:03");
    EXPECT_TRUE(ws.lines.contains("Duration: 00:00:03, Resolution: 320x240")) << ws.lines;
    ASSERT_TRUE(WaitFor([&] { return panel->spnlPlay->FramesPainted() > 10; }, 5s));
    // The label is zero-padded to a fixed width, so comparing the strings orders them as times.
    ASSERT_TRUE(WaitFor([&] { return panel->lblTime->text() >= "00:00:01"; }, 5s));
    EXPECT_GT(panel->strckbrProcess->value(), 0);

    // The snapshot has to be taken before the end is awaited, while a picture is still showing. It
    // has the 320x240 of the source, not the smaller size at which the panel draws it.
    panel->btnSnap->click();
    const QStringList files = QDir(out.path()).entryList({"*.jpg"}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << ws.logText;
    const QImage shot(QDir(out.path()).filePath(files[0]));
    EXPECT_EQ(shot.size(), QSize(320, 240));
    EXPECT_TRUE(ws.logText.startsWith(QString::fromUtf8("截图成功: ")));

    ASSERT_TRUE(stoppedAtTheEnd());
    EXPECT_EQ(panel->strckbrProcess->value(), 0);
    EXPECT_TRUE(panel->sbtbtnCanPlay->isVisible());
    EXPECT_TRUE(errors.isEmpty()) << errors;
}

// A source whose name is no UTF-8 is opened by its bytes.
TEST_F(RealPanelTest, ANameThatIsNotUtf8Plays) {
    // The bytes FF and FE occur in no valid UTF-8 text, so this name can't survive a plain
    // conversion to QString and back. It is therefore built and copied as bytes.
    const std::string odd = QFile::encodeName(out.path()).toStdString() + "/film \xff\xfe.rm";
    std::error_code error;
    ASSERT_TRUE(std::filesystem::copy_file(testsupport::Fixture("rv20_ac3.rm"), odd, error)) << error.message();
    // FileBytes is set before play(), which fills FilePath with the display form of the name
    // alone.
    item.FileBytes = odd;
    play(TPFTools::DisplayName(QByteArray::fromStdString(odd)).toStdString());
    ASSERT_TRUE(opened()) << ws.lines << errors;
    EXPECT_EQ(panel->lblDuration->text(), "00:00:03");
    EXPECT_TRUE(errors.isEmpty()) << errors;
}

// Each of two quick seeks lands: the playback goes on from the second.
TEST_F(RealPanelTest, SeeksLandOneAfterTheOther) {
    play(testsupport::Fixture("rv20_long.rm"));
    ASSERT_TRUE(opened());
    ASSERT_TRUE(WaitFor([&] { return panel->lblTime->text() > "00:00:00"; }, 5s));
    const int max = panel->strckbrProcess->maximum();
    // With the 220 steps of the bar this is step 165, and 165/220 of 10 s is 7.5 s, shown as
    // 00:00:07. Playing on from about 1 s would not get there within the 5 s limit, so only a seek
    // that landed passes.
    panel->strckbrProcess->setValue(max * 3 / 4); // 7.5 s
    ASSERT_TRUE(WaitFor([&] { return panel->lblTime->text() >= "00:00:07"; }, 5s))
        << panel->lblTime->text();
    // Step 22 is 1 s. The label already stood at 7 s or later, so it can fall to 2 s only by going
    // back.
    panel->strckbrProcess->setValue(max / 10); // 1 s
    ASSERT_TRUE(WaitFor([&] { return panel->lblTime->text() <= "00:00:02"; }, 5s))
        << panel->lblTime->text();
    // The thumb follows the playback again after the seek.
    ASSERT_TRUE(WaitFor([&] { return panel->strckbrProcess->value() > max / 10 + 5; }, 5s));
    panel->btnStop->click();
}

// Each aspect item lays the playing picture out again at once.
TEST_F(RealPanelTest, TheAspectBoxReshapesThePictureWhilePlaying) {
    // Item 3 keeps the width: 220 * 9/16 is 123.75, so 124. Item 5 gives 220 / 2.35, about 94. For
    // 4:3 the height limits: 157 * 4/3 is about 209, and the expected width is the even 208. Item
    // 0 keeps the picture's own shape, which is 4:3 too, and item 1 fills the panel.
    struct Case {
        int item;
        int w, h; // the 320x240 picture in the 220x157 panel
    } cases[] = {{1, 220, 157}, {3, 220, 124}, {5, 220, 94}, {2, 208, 157}, {0, 208, 157}};
    play(testsupport::Fixture("rv20_long.rm"));
    ASSERT_TRUE(opened());
    for (const Case& c : cases) {
        panel->cbbScreen->setCurrentIndex(c.item);
        // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the
        // test has to emit it itself.
        emit panel->cbbScreen->activated(c.item);
        EXPECT_TRUE(WaitFor(
            [&] {
                const auto r = panel->spnlPlay->PictureRect();
                return r.w == c.w && r.h == c.h;
            },
            2s))
            << c.item << ": " << panel->spnlPlay->PictureRect().w << "x"
            << panel->spnlPlay->PictureRect().h;
    }
    panel->btnStop->click();
}

TEST_F(RealPanelTest, ASnapshotOfSoundAloneWritesNothing) {
    play(testsupport::Fixture("ac3_audio_only.rm"));
    ASSERT_TRUE(opened());
    // With no frames to count, the running time label is the proof that the sound plays.
    ASSERT_TRUE(WaitFor([&] { return panel->lblTime->text() >= "00:00:01"; }, 5s));
    panel->btnSnap->click();
    EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(errors.isEmpty()) << errors;
    ASSERT_TRUE(stoppedAtTheEnd());
}

TEST_F(RealPanelTest, FilesThatCannotBePlayedLeaveThePanelWithoutVideo) {
    for (const std::string& file : {testsupport::Fixture("garbage.rm"),
                                    testsupport::Media("Real.rm"),
                                    testsupport::Media("rmvb_truncated-8192.rmvb")}) {
        // One panel takes all three files in turn, so the old errors must go first, or the wait
        // below would end at once on the previous file's message.
        errors.clear();
        play(file);
        ASSERT_TRUE(WaitFor([&] { return !errors.isEmpty(); }, 10s)) << file;
        EXPECT_EQ(panel->spnlPlay->Caption(), QString::fromUtf8("无视频")) << file;
        EXPECT_FALSE(panel->spnlPlay->HasPicture()) << file;
        EXPECT_FALSE(panel->btnSnap->isEnabled()) << file;
        EXPECT_TRUE(ws.lines.last().startsWith("***")) << file;
    }
}

} // namespace
