// The effects editor with a scripted player, and the crop frame's geometry.
#include <functional>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "CropFrameModel.h"
#include "FMEffects.h"
#include "PlayerButtons.h"
#include "PlayerFormTest.h"
#include "TrackBar.h"

using namespace previewtest;

namespace {

// Ten seconds in microseconds, the duration the scripted player reports to the editor.
constexpr int64_t Ten = 10'000'000;

// Drags inside the crop frame's paint box (frame coordinates).
void Drag(CropFrameModel& m, QPoint from, QPoint to) {
    m.Press(from);
    m.Drag(to);
    m.Release();
}

// (2, 2) lies on the left and on the top edge at once and has to give the corner. At (6, 6) the
// handles have already ended and a press moves the frame.
TEST(CropFrame, HandlesAreFoundCornersFirst) {
    CropFrameModel m(345, 260);
    struct Case {
        QPoint p;
        CropHandle h;
    } cases[] = {
        {{2, 2}, CropHandle::NWSE},     {{343, 258}, CropHandle::NWSE},
        {{343, 2}, CropHandle::NESW},   {{2, 258}, CropHandle::NESW},
        {{172, 2}, CropHandle::NS},     {{172, 258}, CropHandle::NS},
        {{343, 130}, CropHandle::WE},   {{2, 130}, CropHandle::WE},
        {{100, 100}, CropHandle::Move}, {{6, 6}, CropHandle::Move},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m.HitTest(c.p), c.h) << c.p.x() << "," << c.p.y();
}

// The vertical rule of the resize table (the horizontal one is the same
// with x); the frame is 345 x 260 at (0, 0), so H - 2 = 258.
TEST(CropFrame, TheResizeTable) {
    // Dragging the top edge to y = 60 gives an outline from 60 to 258, a height of 198. At y = 300
    // the edge has crossed the bottom one, so the outline turns over and runs from 258 to 300, a
    // height of 42. A target outside the area is held at its border: -5 becomes 0, and 400 becomes
    // 260, a height of 258 from y = 2.
    struct Case {
        const char* name;
        QPoint press, to;
        QRect outline; // while dragging
    } cases[] = {
        {"top edge inside", {172, 2}, {172, 60}, {2, 60, 341, 198}},
        {"top edge past the bottom", {172, 2}, {172, 300}, {2, 258, 341, 42}},
        {"top edge above the area", {172, 2}, {172, -5}, {2, 0, 341, 258}},
        {"bottom edge inside", {172, 258}, {172, 200}, {2, 2, 341, 198}},
        {"bottom edge below the area", {172, 258}, {172, 400}, {2, 2, 341, 258}},
        {"bottom edge past the top", {172, 258}, {172, -10}, {2, -8, 341, 10}},
        {"right edge inside", {343, 130}, {300, 130}, {2, 2, 298, 256}},
        {"corner both ways", {343, 258}, {200, 100}, {2, 2, 198, 98}},
    };
    for (const Case& c : cases) {
        // A fresh model for each case, so that no row starts from the frame an earlier one left
        // behind.
        CropFrameModel m(345, 260);
        m.Press(c.press);
        ASSERT_TRUE(m.Resizing) << c.name;
        m.Drag(c.to);
        // Read before any Release: the outline is what shows during the drag, and the frame itself
        // is not looked at here.
        EXPECT_EQ(m.Outline, c.outline) << c.name;
    }
}

TEST(CropFrame, TheBottomRightHandleToTheCornerKeepsLeftAndTop) {
    CropFrameModel m(345, 260);
    Drag(m, {2, 2}, {60, 52}); // top-left in first
    ASSERT_EQ(m.Frame.topLeft(), QPoint(58, 50));
    // Mouse points count from the frame's own corner, not the area's. With the frame at (58, 50)
    // and 287 x 210 in size, the handle is at (285, 208), and the area's corner is (345 - 58, 260
    // - 50) = (287, 210).
    const QPoint corner(m.Frame.width() - 2, m.Frame.height() - 2);
    Drag(m, corner, {345 - m.Frame.left(), 260 - m.Frame.top()});
    const CropMargins after = m.Margins();
    EXPECT_EQ(after.Right, 0);
    EXPECT_EQ(after.Bottom, 0);
    EXPECT_NEAR(after.Left, 58 * 100.0 / 345, 1e-9);
    EXPECT_NEAR(after.Top, 50 * 100.0 / 260, 1e-9);
}

TEST(CropFrame, AMoveStaysInsideTheArea) {
    CropFrameModel m(345, 260);
    // A quarter off each side leaves room to move in every direction. Later rounds start where the
    // one before ended, and (100, 60) is still a point inside the frame because it counts from the
    // frame's corner.
    m.SetMargins({25, 25, 25, 25});
    const QSize size = m.Frame.size();
    for (QPoint to : {QPoint(-500, -500), QPoint(900, 900), QPoint(900, -20)}) {
        m.Press({100, 60});
        ASSERT_FALSE(m.Resizing);
        m.Drag(to);
        EXPECT_TRUE(QRect(0, 0, 345, 260).contains(m.Outline)) << to.x();
        m.Release();
        EXPECT_TRUE(QRect(0, 0, 345, 260).contains(m.Frame)) << to.x();
        EXPECT_EQ(m.Frame.size(), size);
    }
}

TEST(CropFrame, MarginsStayWithinTheArea) {
    CropFrameModel m(345, 260);
    // The edge ends above the area, which without a limit would give a margin of more than 100 %
    // or less than 0.
    Drag(m, {172, 258}, {172, -40}); // the bottom edge dragged past the top
    for (double v : {m.Margins().Top, m.Margins().Bottom, m.Margins().Left, m.Margins().Right}) {
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 100);
    }
    m.SetMargins({10, 20, 30, 40});
    // The margins are listed as top, left, right, bottom: left is 20 % of 345 = 69, top 10 % of
    // 260 = 26, and the frame keeps half of each side, 172.5 cut to 172 and 130. TCropEft lists
    // left before top.
    EXPECT_EQ(m.Frame, QRect(69, 26, 172, 130));
}

// Works on a single item that is the adapter's current one. A test that needs stored effects puts
// them on the item before open(), since the form loads them when it opens; fake and calls then
// show what the player was told.
class EditorTest : public PlayerFormTest {
protected:
    void SetUp() override {
        PlayerFormTest::SetUp();
        ws.adapter.SetCurrentItem(&item);
    }
    void open(int startPage = 0) {
        // ShowError and StartPage are set before show(), because showing already opens the source
        // and picks the page. fileOpened then plays the engine's part, which gives the form its
        // duration.
        form = std::make_unique<TEffectForm>(ws.adapter, makePlayer(), dialogs);
        form->ShowError = keepErrors();
        form->StartPage = startPage;
        form->show();
        fake->fileOpened(Ten);
    }
    // The user puts the thumb on the first place at or after the given time.
    void seekTo(int64_t us) {
        // The bar has 717 steps of about 13.9 ms. 6 s is step 430.2 and goes up to 431, or 6.011
        // s; step 430 would be 5.997 s and read as 00:00:05.
        form->strckbrProcess->setValue(static_cast<int>((717 * us + Ten - 1) / Ten));
    }
    template <class W> W* find(const char* name) { return form->findChild<W*>(name); }
    void dragFrame(QPoint from, QPoint to) {
        QTest::mousePress(form->pbPreview, Qt::LeftButton, {}, from);
        QTest::mouseMove(form->pbPreview, to);
        QTest::mouseRelease(form->pbPreview, Qt::LeftButton, {}, to);
    }

    // Declared before the form, which uses it, so that the form is destroyed first.
    RecordingDialogs dialogs;
    std::unique_ptr<TEffectForm> form;
};

TEST_F(EditorTest, ShowingPlaysTheItemOnThePageAsked) {
    open(1);
    EXPECT_EQ(form->windowTitle(), QString::fromUtf8("编辑影片效果"));
    EXPECT_EQ(calls->opened, QStringList{item.FilePath});
    // The size the form answered with when fileOpened reached it: the preview area the crop frame
    // is measured in.
    EXPECT_EQ(fake->screen, std::make_pair(345, 260));
    EXPECT_EQ(form->lTSPageEffect->currentIndex(), 1);
    EXPECT_EQ(form->strckbrProcess->maximum(), 717);
    EXPECT_EQ(calls->positionSteps, 717); // a position for every step of the bar
    EXPECT_TRUE(form->btnSetBegin->isEnabled());
    EXPECT_EQ(form->lTSPageEffect->tabText(2), QString::fromUtf8("  水印效果  "));
}

TEST_F(EditorTest, TheEndOfThePlaybackStopsItWhereverTheLastPictureStarts) {
    open();
    // Compared with the count after opening, so that stops made while opening don't matter. A
    // position of 9.6 s must leave the player running; the psEnd state is what stops it.
    const int stops = calls->stops;
    fake->position(Ten - Ten / 25); // the last picture, in the duration's second
    EXPECT_EQ(calls->stops, stops);
    fake->OnState(ffe::psEnd);
    EXPECT_EQ(calls->stops, stops + 1);
}

// The editor's player controls, pressed in turn: what the player is told and
// what the controls show after each press.
TEST_F(EditorTest, ThePlayerControlsFollowEachPress) {
    open();
    const int stops = calls->stops;
    // The index of the picture a button shows. In the steps below, play/pause has 1 while playing
    // and 2 while paused or stopped; the sound button has 4 when muted and 5 when not.
    const auto image = [](QToolButton* b) { return playerbuttons::Image(b); };
    const auto bigPlay = [&] { return form->sbtbtnCanPlay->isVisibleTo(form.get()); };
    // The steps build on each other and can't be reordered: the counts of toggles, stops and
    // opened files run on from one row to the next.
    const struct {
        const char* press;
        std::function<void()> act;
        std::function<bool()> holds;
    } steps[] = {
        {"volume to 100", [&] { form->strckbrVolumn->setValue(100); },
         [&] { return calls->volume == 100; }},
        {"mute", [&] { form->btnSilent->click(); },
         [&] {
             return fake->mute && !form->strckbrVolumn->isEnabled() &&
                    image(form->btnSilent) == 4;
         }},
        {"sound on", [&] { form->btnSilent->click(); },
         [&] {
             return !fake->mute && form->strckbrVolumn->isEnabled() &&
                    image(form->btnSilent) == 5;
         }},
        {"pause", [&] { form->btnPlayPause->click(); },
         [&] {
             return calls->toggles == 1 && image(form->btnPlayPause) == 2 &&
                    form->btnStop->isEnabled();
         }},
        {"resume", [&] { form->btnPlayPause->click(); },
         [&] { return calls->toggles == 2 && image(form->btnPlayPause) == 1; }},
        {"thumb pressed and released",
         [&] {
             // Pressing the thumb and letting it go toggle the pause once each, which takes the
             // count from 2 to 4.
             emit form->strckbrProcess->MouseDown();
             emit form->strckbrProcess->MouseUp();
         },
         [&] { return calls->toggles == 4; }},
        {"played to the end", [&] { fake->position(Ten); },
         [&] {
             // A position equal to the duration ends the playback as well, without a psEnd.
             // Play/pause has to stay enabled, as it is the way to start again.
             return calls->stops == stops + 1 && form->strckbrProcess->value() == 0 &&
                    bigPlay() && !form->btnStop->isEnabled() && !form->btnSetBegin->isEnabled() &&
                    form->btnPlayPause->isEnabled() && image(form->btnPlayPause) == 2;
         }},
        {"play again", [&] { form->btnPlayPause->click(); },
         [&] {
             // After the end the player was stopped, so this press opens the file a second time
             // and does not toggle a pause.
             return calls->opened.size() == 2 && !bigPlay() && form->btnStop->isEnabled() &&
                    form->btnSetBegin->isEnabled() && image(form->btnPlayPause) == 1;
         }},
    };
    for (const auto& step : steps) {
        step.act();
        EXPECT_TRUE(step.holds()) << step.press;
    }
}

TEST_F(EditorTest, AClipIsAppliedOnlyWhenItBeginsBeforeItEnds) {
    open();
    seekTo(6'000'000);
    form->btnSetBegin->click();
    seekTo(2'000'000);
    form->btnSetEnd->click();
    // The end at 2 s lies before the start at 6 s. The item has a clip object by now, but with
    // Enabled off, so its presence alone doesn't mean an applied clip.
    EXPECT_FALSE(form->sbtbtnDuraOK->isEnabled()); // the end before the start
    ASSERT_TRUE(item.Clip);
    EXPECT_FALSE(item.Clip->Enabled); // begun, not applied
    seekTo(8'000'000);
    form->btnSetEnd->click();
    ASSERT_TRUE(form->sbtbtnDuraOK->isEnabled());
    EXPECT_EQ(form->sTimePickerStart->text(), "00:00:06");
    EXPECT_EQ(form->sTimePickerEnd->text(), "00:00:08");
    EXPECT_TRUE(form->lTSPageEffect->tabIcon(0).isNull()) << "begun is not applied";
    form->sbtbtnDuraOK->click();
    ASSERT_TRUE(item.Clip);
    EXPECT_TRUE(item.Clip->Enabled);
    // The page's tab tells that its effect went onto the item.
    EXPECT_FALSE(form->lTSPageEffect->tabIcon(0).isNull());
    EXPECT_FALSE(form->lTSPageEffect->tabToolTip(0).isEmpty());
    EXPECT_TRUE(form->lTSPageEffect->tabIcon(1).isNull());
    // The start may be one step late, here 6.011 s. The length is the difference of two rounded
    // places, 8.006 - 6.011 = 1.994 s, so it may be off by up to two.
    EXPECT_NEAR(item.Clip->StartTime, 6'000'000, Ten / 717);
    EXPECT_NEAR(item.Clip->Duration, 2'000'000, 2 * Ten / 717);
    EXPECT_EQ(item.Clip->SelEnd, form->strckbrProcess->SelEnd());

    form->sbtbtnDuraCancel->click();
    // Cancelling removes the clip object altogether; it is not merely switched off.
    EXPECT_FALSE(item.Clip);
    EXPECT_TRUE(form->lTSPageEffect->tabIcon(0).isNull());
    EXPECT_EQ(form->sTimePickerStart->text(), "00:00:00");
    EXPECT_FALSE(form->sbtbtnDuraOK->isEnabled());
}

// Reopened on an applied clip, moving only the end keeps the stored start.
TEST_F(EditorTest, AnAppliedClipIsLoadedWithItsBeginAndEnd) {
    item.Clip = std::make_unique<TDurationEft>();
    item.Clip->Enabled = true;
    item.Clip->StartTime = 3'000'000;
    item.Clip->Duration = 4'000'000;
    // 3 s is step 215.1 and 7 s step 501.9, so these steps only come close to the times. Step 215
    // alone would give 2.9986 s and show 00:00:02, which is why the stored time has to be used.
    item.Clip->SelStart = 215;
    item.Clip->SelEnd = 502;
    open();
    EXPECT_FALSE(form->lTSPageEffect->tabIcon(0).isNull()) << "an applied clip shows as applied";
    EXPECT_EQ(form->sTimePickerStart->text(), "00:00:03");
    EXPECT_EQ(form->sTimePickerEnd->text(), "00:00:07");
    EXPECT_EQ(form->strckbrProcess->SelStart(), 215);
    EXPECT_EQ(form->BeginTime, 3'000'000);
    seekTo(9'000'000);
    form->btnSetEnd->click();
    form->sbtbtnDuraOK->click();
    EXPECT_EQ(item.Clip->StartTime, 3'000'000);
    // The end goes to step 646, about 9.010 s, and the length becomes 6.010 s. One step of
    // tolerance is enough because the start is the exact stored one.
    EXPECT_NEAR(item.Clip->Duration, 6'000'000, Ten / 717);
}

// The crop and the watermark still go into the output while a clip is only
// begun, so the editor shows them.
TEST_F(EditorTest, ABegunClipDoesNotHideTheCropAndTheWatermark) {
    // Enabled is left off, so this clip is only begun: its start is not shown, while the crop and
    // the mark below must be.
    item.Clip = std::make_unique<TDurationEft>();
    item.Clip->SelStart = 100;
    item.Crop = std::make_unique<TCropEft>();
    *item.Crop = {true, 20, 10, 30, 40};
    item.WaterMark = std::make_unique<TWarterMarkEft>();
    item.WaterMark->Enabled = true;
    item.WaterMark->Text = "mark";
    item.WaterMark->Top = 50;
    item.WaterMark->Left = 25;
    open();
    EXPECT_EQ(form->sTimePickerStart->text(), "00:00:00");
    // The values are stored as left, top, right, bottom, so 20 belongs to the left and 10 to the
    // top.
    EXPECT_EQ(form->editTop->text(), "10");
    EXPECT_EQ(form->editLeft->text(), "20");
    EXPECT_EQ(form->editRight->text(), "30");
    EXPECT_EQ(form->editBtm->text(), "40");
    EXPECT_EQ(form->pbPreview->geometry(), QRect(69, 26, 172, 130));
    EXPECT_EQ(form->spnlhideTop->height(), 26);
    EXPECT_EQ(form->spnlhideLeft->width(), 69);
    // The four masks cover what the frame leaves of the 345 x 260 area; both of these come to 104.
    EXPECT_EQ(form->spnlhideRight->width(), 345 - 172 - 69);
    EXPECT_EQ(form->spnlhideBtm->height(), 260 - 130 - 26);
    EXPECT_TRUE(form->chkAlowWM->isChecked());
    EXPECT_EQ(form->editWMContent->text(), "mark");
    EXPECT_EQ(form->lblWMInfo->text(), "mark");
    // The mark's percentages are of the frame, not of the whole area: 25 % of 172 and 50 % of 130
    // from its corner give (112, 91).
    EXPECT_EQ(form->lblWMInfo->pos(), QPoint(69 + 172 / 4, 26 + 130 / 2));
}

TEST_F(EditorTest, DraggingTheFrameSetsTheMarginsAndTheMasks) {
    open(1);
    // The bottom-right handle in: the frame's edge ends 2 px past the mouse.
    dragFrame({343, 258}, {300, 200});
    EXPECT_EQ(form->pbPreview->geometry(), QRect(0, 0, 302, 202));
    EXPECT_EQ(form->editTop->text(), "0");
    // 43 of 345 is 12.46 %, shown as 12.4: the text is cut after one decimal, not rounded.
    EXPECT_EQ(form->editRight->text(), "12.4"); // 43 of 345
    EXPECT_EQ(form->editBtm->text(), "22.3");   // 58 of 260
    EXPECT_EQ(form->spnlhideRight->width(), 43);
    EXPECT_EQ(form->spnlhideBtm->height(), 58);
    EXPECT_TRUE(form->sbtbtnMarOK->isEnabled());
    form->sbtbtnMarOK->click();
    ASSERT_TRUE(item.Crop);
    EXPECT_TRUE(item.Crop->Enabled);
    EXPECT_FALSE(form->lTSPageEffect->tabIcon(1).isNull());
    // The item gets the margin as the field shows it, 12.4, and not the 12.46 of the frame.
    EXPECT_DOUBLE_EQ(item.Crop->Right, 12.4);
    EXPECT_DOUBLE_EQ(item.Crop->Bottom, 22.3);

    form->sbtbtnMarCancel->click();
    EXPECT_FALSE(item.Crop);
    EXPECT_TRUE(form->lTSPageEffect->tabIcon(1).isNull());
    // The reset text carries a percent sign, unlike the plain numbers a drag writes.
    EXPECT_EQ(form->editTop->text(), "0%");
    EXPECT_EQ(form->pbPreview->geometry(), QRect(0, 0, 345, 260));
    EXPECT_EQ(form->spnlhideBtm->height(), 0);
    EXPECT_FALSE(form->sbtbtnMarOK->isEnabled());
}

// A frame that leaves no picture cannot be applied, and margins typed past
// their range are refused with the item unchanged.
TEST_F(EditorTest, ACropThatLeavesNothingCannotBeApplied) {
    open(1);
    form->editTop->setText("60");
    // 60 and 40 together take the whole height, so nothing is left to apply. With 39 a strip of 1
    // % remains, which is enough.
    form->editBtm->setText("40");
    EXPECT_FALSE(form->sbtbtnMarOK->isEnabled());
    form->editBtm->setText("39");
    EXPECT_TRUE(form->sbtbtnMarOK->isEnabled());
    // Below the range, not a number, above the range. The button goes off at once, and ApplyCrop,
    // called directly, refuses as well.
    for (const char* bad : {"-5", "abc", "150"}) {
        form->editLeft->setText(bad);
        EXPECT_FALSE(form->sbtbtnMarOK->isEnabled()) << bad;
        EXPECT_FALSE(form->ApplyCrop()) << bad;
        EXPECT_FALSE(item.Crop) << bad;
    }
    // One message for each refused ApplyCrop; typing a bad value adds none.
    EXPECT_EQ(errors.size(), 3);
}

TEST_F(EditorTest, TheWatermarkSampleFollowsTheFrameOnlyWhenChecked) {
    open(2);
    form->editWMContent->setText("ABC");
    EXPECT_TRUE(form->sbtbtnWMOK->isEnabled());
    form->editWRTop->setValue(50);
    form->editWRLeft->setValue(20);
    // The frame still fills the area, so this is 20 % of 345 and 50 % of 260.
    EXPECT_EQ(form->lblWMInfo->pos(), QPoint(69, 130));
    dragFrame({2, 2}, {102, 62}); // the top-left handle in by 100, 60
    const QRect frame = form->pbPreview->geometry();
    ASSERT_EQ(frame.topLeft(), QPoint(100, 60));
    // The frame is now 245 x 200 at (100, 60), so the same percentages put the sample at (149,
    // 160).
    EXPECT_EQ(form->lblWMInfo->pos(),
              QPoint(100 + frame.width() / 5, 60 + frame.height() / 2));

    form->chkAlowWM->setChecked(false);
    EXPECT_FALSE(form->lblWMInfo->isVisibleTo(form.get()));
    // The frame can still be dragged with the mark switched off, but the hidden sample must stay
    // where it was.
    const QPoint before = form->lblWMInfo->pos();
    dragFrame({2, 2}, {42, 22});
    EXPECT_EQ(form->lblWMInfo->pos(), before);
}

TEST_F(EditorTest, TheWatermarkTakesItsTextPlaceAndFont) {
    open(2);
    QFont font("DejaVu Sans", 20);
    font.setBold(true);
    // The recorded dialogs hand these back, and the one click on the font button takes in both the
    // font and the colour.
    dialogs.Font = font;
    dialogs.Colour = QColor(255, 0, 0);
    form->btnWMFont->click();
    EXPECT_EQ(form->lblWMInfo->font().pointSize(), 20);
    form->editWMContent->setText("rmconv");
    form->editWRTop->setValue(10);
    form->editWRLeft->setValue(30);
    form->sbtbtnWMOK->click();
    ASSERT_TRUE(item.WaterMark);
    const TWarterMarkEft& mark = *item.WaterMark;
    EXPECT_TRUE(mark.Enabled);
    EXPECT_EQ(mark.Text, "rmconv");
    EXPECT_EQ(mark.Top, 10);
    EXPECT_EQ(mark.Left, 30);
    EXPECT_EQ(mark.FontName, "DejaVu Sans");
    EXPECT_EQ(mark.FontSize, 20);
    EXPECT_EQ(mark.FontColor, qRgb(255, 0, 0));
    EXPECT_TRUE(mark.FontStyle.testFlag(TFontStyle::fsBold));

    form->sbtbtnWMCancel->click();
    EXPECT_FALSE(item.WaterMark);
    EXPECT_FALSE(form->chkAlowWM->isChecked());
    // Cancelling also brings back the sample text and its 9 point font, not only the item's state.
    EXPECT_EQ(form->lblWMInfo->text(), QString::fromUtf8("示例水印文字"));
    EXPECT_EQ(form->lblWMInfo->font().pointSize(), 9);
}

TEST_F(EditorTest, DoneStoresWhatIsPendingAndCloses) {
    open();
    seekTo(1'000'000);
    form->btnSetBegin->click();
    seekTo(5'000'000);
    form->btnSetEnd->click();
    form->editTop->setText("10");
    form->editWMContent->setText("mark");
    // None of the three pages was confirmed with its own button; this click alone has to apply the
    // clip, the crop and the mark.
    form->btnAllEffect->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Accepted);
    ASSERT_TRUE(item.Clip && item.Crop && item.WaterMark);
    EXPECT_TRUE(item.Clip->Enabled);
    EXPECT_EQ(item.Crop->Top, 10);
    EXPECT_EQ(item.WaterMark->Text, "mark");
    // The form has let go of its player by now, so fake must not be used after closing.
    EXPECT_EQ(form->Player(), nullptr); // stopped and released on closing
}

TEST_F(EditorTest, DoneWithNothingPendingJustCloses) {
    open();
    form->btnAllEffect->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(item.Clip || item.Crop || item.WaterMark);
}

TEST_F(EditorTest, ClearAllRemovesTheThreeEffects) {
    // None of the three is enabled: clearing has to remove begun effects as well as applied ones.
    item.Clip = std::make_unique<TDurationEft>();
    item.Crop = std::make_unique<TCropEft>();
    item.WaterMark = std::make_unique<TWarterMarkEft>();
    open();
    form->btnClearall->click();
    EXPECT_FALSE(item.Clip || item.Crop || item.WaterMark);
}

TEST_F(EditorTest, ASourceThatIsGoneLeavesTheControlsOffAndTheEffects) {
    item.FilePath = "/nonexistent/gone.rm";
    item.Crop = std::make_unique<TCropEft>();
    *item.Crop = {true, 5, 5, 5, 5};
    open();
    // The form finds the file missing before it asks the player, so the error is its own and not
    // the scripted one.
    EXPECT_TRUE(calls->opened.isEmpty());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("/nonexistent/gone.rm"));
    // open() has sent fileOpened all the same, and the controls still have to be off.
    EXPECT_FALSE(form->btnSetBegin->isEnabled());
    EXPECT_EQ(item.Crop->Left, 5);
    // Done must not take the unloaded source for an editor without effects: the stored crop stays
    // on the item.
    form->btnAllEffect->click();
    ASSERT_TRUE(item.Crop);
    EXPECT_EQ(item.Crop->Left, 5);
}

} // namespace
