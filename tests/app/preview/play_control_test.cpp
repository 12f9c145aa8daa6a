// The player panel with a scripted player: seeking and the thumb, the end of
// the playback, item changes, snapshots, the aspect box and bad sources.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>

#include "FMItmDetail.h"
#include "FRMPlayControl.h"
#include "PlayerButtons.h"
#include "PlayerFormTest.h"
#include "TrackBar.h"
#include "VideoSurface.h"

#include <QPlainTextEdit>

using namespace previewtest;

namespace {

constexpr int64_t Ten = 10'000'000; // 10 s

class PanelTest : public PlayerFormTest {
protected:
    void SetUp() override {
        PlayerFormTest::SetUp();
        panel = std::make_unique<TPlayControlFrm>(ws.adapter, [this] { return makePlayer(); });
        panel->ShowError = keepErrors();
        ws.adapter.SetCurrentItem(&item);
    }
    // Plays the item: the play button, then the engine's file-open event.
    void play(int64_t duration = Ten) {
        panel->sbtbtnCanPlay->click();
        fake->fileOpened(duration);
    }
    int thumb() const { return panel->strckbrProcess->value(); }

    std::unique_ptr<TPlayControlFrm> panel;
};

TEST_F(PanelTest, OpeningEnablesTheControlsAndLogsTheFile) {
    EXPECT_FALSE(panel->strckbrProcess->isEnabled());
    EXPECT_TRUE(panel->sbtbtnCanPlay->isVisibleTo(panel.get()));
    play(Ten);
    ASSERT_EQ(calls->opened, QStringList{item.FilePath});
    EXPECT_EQ(fake->screen, std::make_pair(220, 157));
    EXPECT_TRUE(panel->strckbrProcess->isEnabled());
    EXPECT_TRUE(panel->btnSnap->isEnabled());
    EXPECT_EQ(panel->lblDuration->text(), "00:00:10");
    EXPECT_EQ(panel->strckbrProcess->maximum(), 220);
    EXPECT_EQ(calls->positionSteps, 220); // a position for every step of the bar
    EXPECT_TRUE(ws.lines.contains("Duration: 00:00:10, Resolution: 320x240")) << ws.lines.join("|");
    EXPECT_FALSE(panel->sbtbtnCanPlay->isVisibleTo(panel.get()));
    EXPECT_EQ(playerbuttons::Image(panel->btnPlayPause), 1);
}

// Positions move the thumb without seeking; each user change seeks, and only
// the one position update after it is held back, however the two interleave.
TEST_F(PanelTest, PositionsMoveTheThumbAndEveryUserChangeSeeks) {
    play(Ten);
    fake->position(Ten / 2);
    EXPECT_EQ(thumb(), 110);
    EXPECT_EQ(panel->lblTime->text(), "00:00:05");
    fake->position(Ten / 2); // the same place again: no change event
    EXPECT_TRUE(calls->seeks.empty());

    panel->strckbrProcess->setValue(55); // the user
    ASSERT_EQ(calls->seeks.size(), 1u);
    EXPECT_EQ(calls->seeks[0], Ten * 55 / 220);
    fake->position(Ten / 2 + 40000); // already on its way: the thumb stays
    EXPECT_EQ(thumb(), 55);
    panel->strckbrProcess->setValue(165); // a second change right after
    panel->strckbrProcess->setValue(22);  // and a third
    ASSERT_EQ(calls->seeks.size(), 3u);
    EXPECT_EQ(calls->seeks[2], Ten * 22 / 220);
    fake->position(Ten / 4);
    fake->position(Ten / 10 * 3);
    EXPECT_EQ(thumb(), 66);
    EXPECT_EQ(calls->seeks.size(), 3u); // following the playback seeks nothing
}

TEST_F(PanelTest, TheThumbPressPausesAndTheReleaseResumes) {
    play(Ten);
    emit panel->strckbrProcess->MouseDown();
    emit panel->strckbrProcess->MouseUp();
    EXPECT_EQ(calls->toggles, 2);
}

TEST_F(PanelTest, TheEndOfThePlaybackStopsIt) {
    play(Ten);
    const int stops = calls->stops;
    fake->position(Ten);
    EXPECT_EQ(calls->stops, stops + 1);
    EXPECT_EQ(thumb(), 0);
    EXPECT_TRUE(panel->sbtbtnCanPlay->isVisibleTo(panel.get()));
    EXPECT_FALSE(panel->btnStop->isEnabled());
    EXPECT_TRUE(panel->btnPlayPause->isEnabled());
    EXPECT_EQ(playerbuttons::Image(panel->btnPlayPause), 2);
}

// The labels show whole seconds: a position whose label equals the
// duration's is not yet the end (the player's end state stops the rest).
TEST_F(PanelTest, APositionInTheLastSecondDoesNotEndThePlayback) {
    const struct {
        int64_t duration, position;
    } cases[] = {{Ten + Ten / 20, Ten}, {Ten / 20, 0}, {Ten / 20, Ten / 40}};
    for (const auto& c : cases) {
        play(c.duration);
        const int stops = calls->stops;
        fake->position(c.position);
        EXPECT_EQ(calls->stops, stops) << c.duration << " " << c.position;
        EXPECT_TRUE(panel->btnStop->isEnabled());
        fake->position(c.duration);
        EXPECT_EQ(calls->stops, stops + 1);
    }
}

// The previous file stays open in none of the states, the end included.
TEST_F(PanelTest, AnItemChangeStopsThePlayerInEveryStateItCanBeIn) {
    for (ffe::TPlayState state : {ffe::psPlay, ffe::psPause, ffe::psResume, ffe::psStop,
                                  ffe::psEnd}) {
        play(Ten);
        fake->position(Ten / 2);
        fake->state = state;
        const int stops = calls->stops;
        TMediaInfo other;
        ws.adapter.SetCurrentItem(&other);
        EXPECT_EQ(calls->stops, stops + 1) << state;
        EXPECT_EQ(thumb(), 0) << state;
        EXPECT_FALSE(panel->strckbrProcess->isEnabled()) << state;
        EXPECT_TRUE(panel->sbtbtnCanPlay->isVisibleTo(panel.get())) << state;
        ws.adapter.SetCurrentItem(&item);
    }
}

TEST_F(PanelTest, ThePositionDisplayFollowsAgainAfterATimeWithoutAnItem) {
    play(Ten);
    ws.adapter.SetCurrentItem(nullptr);
    EXPECT_EQ(panel->spnlPlay->Caption(), QString::fromUtf8("无视频"));
    EXPECT_FALSE(panel->sbtbtnCanPlay->isVisibleTo(panel.get()));
    EXPECT_FALSE(fake->OnPosition); // nothing follows while there is no item

    ws.adapter.SetCurrentItem(&item);
    EXPECT_TRUE(panel->spnlPlay->Caption().isEmpty());
    play(Ten);
    fake->position(Ten / 2);
    EXPECT_EQ(panel->lblTime->text(), "00:00:05");
    EXPECT_EQ(thumb(), 110);
    fake->position(Ten);
    EXPECT_FALSE(panel->btnStop->isEnabled()); // the end stop works again
}

TEST_F(PanelTest, TheAspectBoxSetsTheRatioOfItsTable) {
    const float expected[] = {0.0f, -1.0f, 4.0f / 3.0f, 16.0f / 9.0f, 1.85f, 2.35f};
    play(Ten);
    ASSERT_EQ(panel->cbbScreen->count(), 6);
    EXPECT_EQ(panel->cbbScreen->itemText(3), QString::fromUtf8("16:9 视图"));
    for (int i = 0; i < 6; ++i) {
        panel->cbbScreen->setCurrentIndex(i);
        emit panel->cbbScreen->activated(i);
        EXPECT_FLOAT_EQ(calls->aspects.back(), expected[i]) << i;
    }
}

TEST_F(PanelTest, VolumeAndMute) {
    play(Ten);
    EXPECT_EQ(panel->strckbrVolumn->maximum(), 128);
    EXPECT_EQ(panel->strckbrVolumn->value(), 64);
    panel->strckbrVolumn->setValue(100);
    EXPECT_EQ(calls->volume, 100);
    panel->btnSilent->click();
    EXPECT_TRUE(fake->mute);
    EXPECT_FALSE(panel->strckbrVolumn->isEnabled());
    EXPECT_EQ(playerbuttons::Image(panel->btnSilent), 4);
    panel->btnSilent->click();
    EXPECT_FALSE(fake->mute);
    EXPECT_TRUE(panel->strckbrVolumn->isEnabled());
}

TEST_F(PanelTest, ASnapshotIsAJpegInTheOutputFolder) {
    QTemporaryDir out;
    ws.adapter.SetOutputFolder(out.path());
    play(Ten);
    fake->image = QImage(320, 240, QImage::Format_RGB32);
    fake->image.fill(QColor(200, 40, 40));
    panel->btnSnap->click();
    const QStringList files = QDir(out.path()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(QRegularExpression("^[A-Za-z]{16}\\.jpg$").match(files[0]).hasMatch()) << files[0].toStdString();
    const QString path = QDir(out.path()).filePath(files[0]);
    EXPECT_EQ(ws.logText, QString::fromUtf8("截图成功: ") + path);
    QImage written(path);
    ASSERT_FALSE(written.isNull());
    EXPECT_EQ(written.size(), QSize(320, 240));
    EXPECT_GT(qRed(written.pixel(160, 120)), 150);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(PanelTest, NoSnapshotWithoutAPicture) {
    QTemporaryDir out;
    ws.adapter.SetOutputFolder(out.path());
    play(Ten);
    panel->btnSnap->click(); // a file of sound alone has no picture
    EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(ws.logText.isEmpty());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(PanelTest, ASnapshotThatCannotBeWrittenIsReportedAsAFailure) {
    QTemporaryDir out;
    // A plain file where the folder should be: nothing can be created in it.
    const QString blocked = QDir(out.path()).filePath("file");
    QFile f(blocked);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ws.adapter.SetOutputFolder(blocked);
    play(Ten);
    fake->image = QImage(64, 48, QImage::Format_RGB32);
    panel->btnSnap->click();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QString::fromUtf8("截图失败: ") + blocked)) << errors[0].toStdString();
    EXPECT_FALSE(ws.logText.startsWith(QString::fromUtf8("截图成功")));
    EXPECT_TRUE(ws.lines.filter(QString::fromUtf8("***截图失败")).size() == 1) << ws.lines.join("|").toStdString();
}

// A source that is gone or cannot be played: the reason, the panel back to
// "no video", the item as it was.
TEST_F(PanelTest, ASourceThatCannotBePlayedLeavesThePanelWithoutVideo) {
    struct Case {
        const char* name;
        QString path;
        bool opens;
    };
    QTemporaryDir dir;
    const Case cases[] = {
        {"deleted", QDir(dir.path()).filePath("gone.rm"), true},
        {"not playable", item.FilePath, false},
    };
    for (const Case& c : cases) {
        TMediaInfo bad;
        bad.FilePath = c.path;
        bad.Crop = std::make_unique<TCropEft>();
        bad.Crop->Enabled = true;
        bad.Crop->Top = 10;
        ws.adapter.SetCurrentItem(&bad);
        fake->openResult = c.opens;
        errors.clear();
        panel->sbtbtnCanPlay->click();
        ASSERT_EQ(errors.size(), 1) << c.name;
        EXPECT_TRUE(errors[0].contains(c.opens ? c.path : fake->error)) << c.name;
        EXPECT_EQ(panel->spnlPlay->Caption(), QString::fromUtf8("无视频")) << c.name;
        EXPECT_FALSE(panel->btnPlayPause->isEnabled()) << c.name;
        ASSERT_TRUE(bad.Crop) << c.name;
        EXPECT_EQ(bad.Crop->Top, 10) << c.name;
        ws.adapter.SetCurrentItem(&item);
        fake->openResult = true;
    }
}

TEST_F(PanelTest, ThePlayerIsReleasedAndCreatedAgain) {
    play(Ten);
    panel->btnSilent->click();
    panel->SetPlayerActive(false);
    EXPECT_EQ(panel->Player(), nullptr);
    EXPECT_FALSE(panel->btnPlayPause->isEnabled());
    panel->btnPlayPause->click(); // nothing to play with: no crash
    panel->SetPlayerActive(true);
    ASSERT_NE(panel->Player(), nullptr);
    EXPECT_EQ(playerbuttons::Image(panel->btnSilent), 5); // the new player is not muted
    play(Ten);
    fake->position(Ten / 2);
    EXPECT_EQ(thumb(), 110);
}

TEST(ItmDetail, ShowsTheTextOrNoDatas) {
    App();
    TItmDetailFM window;
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8("媒体文件信息"));
    EXPECT_EQ(window.mmoMdInfo->toPlainText(), QString::fromUtf8("暂无信息"));
    EXPECT_FALSE(window.mmoMdInfo->isEnabled());
    window.ShowInfo("Format Name: rm");
    EXPECT_EQ(window.mmoMdInfo->toPlainText(), "Format Name: rm");
    window.ShowInfo("");
    EXPECT_EQ(window.mmoMdInfo->toPlainText(), "No Datas");
}

} // namespace
