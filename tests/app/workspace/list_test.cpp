// The conversion list with its real rows over a scripted encoder.
#include <sched.h>

#include <thread>

#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "ListFixture.h"
#include "inspector/Bitmap.h"
#include "support/UsableCores.h"

namespace {

using ListTest = ListFixture;

// The sources map scripts what the fake inspector finds at each path, and a path without an entry
// can't be opened. One add then covers files that are admitted, a file of the wrong format and one
// that fails to open.
TEST_F(ListTest, AdmitsRealMediaAndRefusesTheRestFreeingTheirInspectors) {
    sources["/media/a.rm"] = FakeSource{};
    sources["/media/b.avi"] = FakeSource{"avi"};
    // The -1 is a length that isn't known, which the row later shows as 00:00:00.
    sources["/media/c.rmvb"] = FakeSource{"rm", -1, 640, 480};
    list->AddFiles({"/media/a.rm", "/media/b.avi", "/media/c.rmvb", "/media/missing.rm"});

    ASSERT_EQ(list->Rows().size(), 2);
    // In the order given; keys end with the paths' positions.
    EXPECT_TRUE(Row(0)->Info().Key.endsWith(u'0'));
    // The refused file used up position 1, so the second row's key ends with 2.
    EXPECT_TRUE(Row(1)->Info().Key.endsWith(u'2'));
    EXPECT_EQ(Row(0)->Info().Key.size(), 17);
    // One message for the add, naming each refused file with its reason.
    EXPECT_EQ(dialogs.Shown, QStringList{"以下 2 个文件无法添加到列表:\n"
                                         "/media/b.avi: 不是本产品所支持的输入视频格式,无法添加到列表.\n"
                                         "/media/missing.rm: No such file or directory"});
    // The refused format has no engine text behind it, so only the file that failed to open gets a
    // detail line.
    EXPECT_EQ(dialogs.Details, QStringList{"/media/missing.rm: No such file or directory"});
    EXPECT_EQ(FakeInspector::Alive, 2) << "refused and unopened files keep no inspector";
    EXPECT_TRUE(Log.filter("/media/missing.rm").size() == 1) << Log.join('\n').toStdString();

    EXPECT_EQ(Text(Row(0), "lblSourceName"), "a.rm");
    EXPECT_EQ(Text(Row(1), "lblExt"), "rmvb");
    EXPECT_EQ(Text(Row(0), "lblLength"), "00:02:00");
    EXPECT_EQ(Text(Row(1), "lblLength"), "00:00:00") << "an unknown length";
    EXPECT_EQ(Row(1)->Info().SourceSize, "640x480");
    EXPECT_EQ(Row(0)->Thumbnail().size(), QSize(320, 240));
    EXPECT_TRUE(list->findChild<QLabel*>("imgIdxpic")->isHidden());

    list->ClearAll();
    // The rows are freed by deferred deletion, which waits for the event loop. Sending these
    // events by hand makes it happen now, before the count.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(FakeInspector::Alive, 0) << "a freed row frees its inspector";
}

// A click on row `Row` with modifiers, then the selection in order.
struct ClickStep {
    int Row;
    Qt::KeyboardModifiers Modifiers;
    // Compared in order with SelectionKeys(): Ctrl adds at the end, while a Shift span runs from
    // top to bottom even if the click was above the starting row.
    QList<int> Selected;
    int Current; // -1: no current item
};

TEST_F(ListTest, SelectionFollowsClicksWithCtrlAndShift) {
    const struct {
        const char* Name;
        std::vector<ClickStep> Steps;
    } cases[] = {
        {"plain clicks replace", {{1, {}, {1}, 1}, {3, {}, {3}, 3}, {3, {}, {3}, 3}}},
        {"ctrl adds and removes",
         {{0, Qt::ControlModifier, {0}, 0}, {2, Qt::ControlModifier, {0, 2}, 2}, {2, Qt::ControlModifier, {0}, -1}}},
        {"shift spans from the last selected", {{3, {}, {3}, 3}, {1, Qt::ShiftModifier, {1, 2, 3}, 1}}},
        {"shift spans downwards", {{0, {}, {0}, 0}, {2, Qt::ShiftModifier, {0, 1, 2}, 2}}},
        {"shift with nothing selected is a click", {{2, Qt::ShiftModifier, {2}, 2}}},
    };
    // Where a user clicks: the panel's gap, the labels on top of it, the
    // thumbnail and the profile icon. A press a label ignores travels up to
    // the panel: it must still count once.
    const char* const targets[] = {"spnlVideoItem", "lblSourceName", "lblStatu", "lblLength", "imgSlit", "imgProfile"};
    AddRows(4);
    for (const char* target : targets)
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + " on " + target);
        // The rows stay for all cases, so each case has to begin with nothing selected and no row
        // for Shift to span from.
        list->UnselectAll();
        for (const ClickStep& step : c.Steps) {
            QWidget* on = Row(step.Row)->findChild<QWidget*>(target);
            // A press counted twice would show in the Ctrl case: the second toggle would undo the
            // first, and row 0 would end up unselected.
            QTest::mouseClick(on, Qt::LeftButton, step.Modifiers,
                              on->objectName() == "spnlVideoItem" ? QPoint(5, 5) : on->rect().center());
            QStringList keys;
            for (int i : step.Selected)
                keys << Row(i)->Info().Key;
            EXPECT_EQ(list->SelectionKeys(), keys);
            // Compared by address: the current item is the row's own Info and not a copy. After
            // Ctrl removes row 2 there is none, even though row 0 is still selected.
            EXPECT_EQ(Current, step.Current < 0 ? nullptr : &Row(step.Current)->Info());
            // All four rows are checked, so a row that left the selection must also have lost its
            // highlighted look.
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(Row(i)->findChild<QWidget*>("spnlVideoItem")->property("skinSection").toString(),
                          step.Selected.contains(i) ? "DRAGBAR" : "COLHEADER")
                    << "row " << i;
        }
    }
}

// Pixels of a picture that differ from its corner's colour.
int Drawn(const QImage& picture) {
    // The corner pixel must belong to the background, or the count would measure the wrong thing.
    // The threshold of 40 leaves out shades close to it.
    const QRgb background = picture.pixel(0, 0);
    int drawn = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            drawn += Difference(picture.pixel(x, y), background) > 40;
    return drawn;
}

TEST_F(ListTest, TheRowsButtonsDrawTheirPicturesAndTheEffectsMarkShowsEffects) {
    AddRows(1);
    TVidoeItemFrm* row = Row(0);
    QTest::mouseMove(row->findChild<QWidget*>("lblSourceName"));
    // Called directly so that the hover buttons appear without depending on a real mouse event.
    row->spnlVideoItemMouseEnter();
    for (const char* name : {"btnPopupEffect", "btnUp", "btnDown", "btnDel"}) {
        SCOPED_TRACE(name);
        auto* button = row->findChild<QToolButton*>(name);
        // Asks whether the button would be visible if the row were, so the test works without the
        // row being on screen.
        ASSERT_TRUE(button->isVisibleTo(row));
        EXPECT_FALSE(button->icon().isNull());
        EXPECT_FALSE(button->toolTip().isEmpty());
        EXPECT_GT(Drawn(button->grab().toImage()), 12) << "a picture is drawn";
    }
    auto* effects = row->findChild<QToolButton*>("btnPopupEffect");
    // Taken before the mark changes, to be compared with the picture after it.
    const QImage none = effects->grab().toImage();
    EXPECT_EQ(effects->property("imageIndex").toInt(), 7);
    Select(0);
    // Works on the selected row, hence the Select before it. The icon index goes from 7, no
    // effects, to 6.
    list->ShowEffectMark(true);
    EXPECT_EQ(effects->property("imageIndex").toInt(), 6);
    const QImage some = effects->grab().toImage();
    int changed = 0;
    for (int y = 0; y < some.height(); ++y)
        for (int x = 0; x < some.width(); ++x)
            changed += Difference(some.pixel(x, y), none.pixel(x, y)) > 40;
    // The property alone would not prove that the button is drawn differently, so the pixels are
    // compared too.
    EXPECT_GT(changed, 20) << "a row with effects looks different";
}

TEST_F(ListTest, MovesRowsWithinBounds) {
    AddRows(3);
    TVidoeItemFrm* first = Row(0);
    TVidoeItemFrm* last = Row(2);
    // Moving the first row up and the last one down must change nothing.
    list->MoveRowUp(first);
    list->MoveRowDown(last);
    EXPECT_EQ(Row(0), first);
    EXPECT_EQ(Row(2), last);
    // With rows A B C, moving A down gives B A C, and moving C up then gives B C A.
    list->MoveRowDown(first);
    EXPECT_EQ(Row(1), first);
    list->MoveRowUp(last);
    EXPECT_EQ(Row(1), last);
    EXPECT_EQ(Row(2), first);
}

TEST_F(ListTest, ARowIsNotRemovedWhileItsTaskRuns) {
    AddRows(2);
    StartRows({0});
    TVidoeItemFrm* running = Row(0);
    EXPECT_EQ(Text(running, "lblStatu"), "转换中...") << "locked before its first progress";

    running->spnlVideoItemMouseEnter();
    EXPECT_TRUE(running->findChild<QToolButton*>("btnUp")->isVisibleTo(running));
    EXPECT_FALSE(running->findChild<QToolButton*>("btnDel")->isVisibleTo(running));
    // Three ways to remove rows are tried in turn. Each must pass over the running row, and
    // ClearAll still takes the idle one.
    running->btnDelClick();
    list->RemoveSelected();
    list->ClearAll();
    ASSERT_TRUE(list->Rows().contains(running));
    EXPECT_EQ(list->Rows().size(), 1) << "the idle row was cleared";

    encoder->Terminate(0, true);
    encoder->Final();
    Deliver();
    // The lock ends once the termination and the final event have been delivered, so the same row
    // can be removed now.
    list->RemoveRow(running);
    EXPECT_TRUE(list->Rows().isEmpty());
}

TEST_F(ListTest, RemovingTheCurrentItemLeavesNoCurrentItem) {
    AddRows(3);
    // Ctrl keeps both rows selected, with the second as the current item.
    Select(0, Qt::ControlModifier);
    Select(1, Qt::ControlModifier);
    ASSERT_EQ(Current, &Row(1)->Info());
    list->RemoveRow(Row(1));
    EXPECT_EQ(Current, nullptr);
    // The row that is still selected doesn't take over as the current item.
    EXPECT_EQ(list->SelectionKeys(), QStringList{Row(0)->Info().Key});
}

TEST_F(ListTest, StartsOnlyItemsWithAProfileAndNotWhileWorking) {
    AddRows(2);
    // The order matters: the profile is set while only row 0 is selected, and row 1 joins the
    // selection afterwards without one.
    Select(0, Qt::ControlModifier);
    adapter->SetCurrentProfile(&profile);
    Select(1, Qt::ControlModifier);
    QSignalSpy converting(list.get(), &TVideoListFrm::convertingChanged);
    ASSERT_TRUE(list->StartConversion());
    // Two items are selected but only one has a profile, so a single task is made and started.
    EXPECT_EQ(encoder->CallCount("StartTask 1"), 1);
    EXPECT_EQ(converting.count(), 1);
    ASSERT_EQ(encoder->Outputs.size(), 1u);
    EXPECT_TRUE(encoder->Outputs[0].VideoOutputHook);

    // Comparing the number of recorded calls catches any contact with the encoder during the
    // refused second start, whatever call it is.
    const auto calls = encoder->Calls.size();
    EXPECT_FALSE(list->StartConversion());
    EXPECT_EQ(encoder->Calls.size(), calls) << "nothing added while working";
    EXPECT_EQ(dialogs.Shown.last(), "转换中的任务尚未结束,请稍后再试");
}

TEST_F(ListTest, AStartThatFailsIsLoggedAndLeavesTheListIdle) {
    const struct {
        // The start can fail at two stages. If the output can't be made, that task is removed and
        // the user is told; if the encoder refuses to start, all tasks are cleared and only the
        // log tells.
        bool FailOutput, FailStart;
        const char* Line;
        const char* Call;
        QStringList Shown; // a task that could not be made is told too
    } cases[] = {
        {true, false, "***不能进行转换, 错误: cannot open the output", "RemoveTask 0",
         {"以下 1 个文件转换失败:\n/media/film0.rm: cannot open the output"}},
        {false, true, "***StartTask: Cannot StartTask while working.", "ClearTasks", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line);
        dialogs.Shown.clear();
        AddRows(1);
        // Both flags are set on every turn, which also switches off the failure of the case
        // before.
        encoder->failOutput = c.FailOutput;
        encoder->failStart = c.FailStart;
        Select(0);
        adapter->SetCurrentProfile(&profile);
        EXPECT_FALSE(list->StartConversion());
        EXPECT_TRUE(Log.contains(c.Line)) << Log.join('\n').toStdString();
        EXPECT_EQ(encoder->CallCount(c.Call), 1);
        EXPECT_EQ(dialogs.Shown, c.Shown);
        EXPECT_FALSE(list->Converting());
        // A locked row ignores RemoveRow, so an empty list proves that the failed start released
        // it. It also gives the next case a fresh list.
        list->RemoveRow(Row(0));
        EXPECT_TRUE(list->Rows().isEmpty()) << "the row is not left locked";
        // CallCount looks at all recorded calls, so those of this case must not be counted in the
        // next one.
        encoder->Calls.clear();
    }
}

TEST_F(ListTest, AProfileChosenFromARowGoesToTheCurrentItemOnly) {
    AddRows(2);
    // Tells the list that the chooser was opened from a row. The profile then goes to the current
    // item alone and not to the whole selection.
    list->SetChooserFromRow([] { return true; });
    Select(0);
    Select(1, Qt::ControlModifier);
    Select(1, Qt::ControlModifier); // deselected: no current item
    // Row 0 is still selected here, but with no current item the profile must reach no row at all.
    adapter->SetCurrentProfile(&profile);
    EXPECT_EQ(Row(0)->Info().Profile, nullptr);
    EXPECT_EQ(Row(1)->Info().Profile, nullptr);

    Select(1, Qt::ControlModifier);
    adapter->SetCurrentProfile(&profile);
    EXPECT_EQ(Row(0)->Info().Profile, nullptr);
    EXPECT_EQ(Row(1)->Info().Profile, &profile);
    EXPECT_EQ(Text(Row(1), "lblProfileName"), "MP4 视频");

    list->ShowEffectMark(true);
    auto* effects = Row(1)->findChild<QToolButton*>("btnPopupEffect");
    EXPECT_EQ(effects->property("imageIndex").toInt(), 6);
    EXPECT_EQ(effects->toolTip(), "查看特效");
}

TEST_F(ListTest, AProfileSkipsConvertingRowsAndReachesTheRowsAfterThem) {
    AddRows(3);
    // Row 1 stays selected after the start, so the two Ctrl clicks add rows 0 and 2 behind it.
    StartRows({1});
    Select(0, Qt::ControlModifier);
    Select(2, Qt::ControlModifier);
    // This order is the point of the test: the list must go on after the row it skips, not stop
    // there.
    ASSERT_EQ(list->SelectionKeys().first(), Row(1)->Info().Key) << "the converting row comes first";

    TProfile other;
    other.Name = QStringLiteral("AVI");
    other.FullName = QStringLiteral("AVI 视频");
    other.ExtName = QStringLiteral("avi");
    adapter->SetCurrentProfile(&other);
    EXPECT_EQ(Row(1)->Info().Profile, &profile) << "the running row keeps its profile";
    EXPECT_EQ(Text(Row(1), "lblProfileName"), "MP4 视频");
    for (int i : {0, 2}) {
        EXPECT_EQ(Row(i)->Info().Profile, &other) << "row " << i;
        EXPECT_EQ(Text(Row(i), "lblProfileName"), "AVI 视频") << "row " << i;
    }
    // The number is that of the task and not of the row: tasks count from 0 in the order they were
    // made, so row 1 has task 0 here.
    encoder->Terminate(0, true);
    encoder->Final();
    Deliver();
}

TEST_F(ListTest, AFreedListNoLongerListensOrLeavesACurrentItem) {
    AddRows(1);
    Select(0);
    list.reset();
    EXPECT_EQ(adapter->CurrentItem, nullptr);
    // The adapter outlives the list. A listener left behind would be called on a freed object at
    // this point.
    adapter->SetCurrentProfile(&profile);
    EXPECT_FALSE(adapter->ProfileListeners[1]);
}

TEST_F(ListTest, EngineLinesReachTheLogWithThreadAndLevel) {
    list->FFLoggerLog(4242, 3, QStringLiteral("Error while opening encoder"));
    // The thread number comes first, then a dot and the level: 4242 and 3 become #4242.3.
    EXPECT_EQ(Log.last(), "#4242.3: Error while opening encoder");
}

TEST_F(ListTest, ProgressIsClampedAndShownForAnUnknownLength) {
    // 30 of 120 million is 25 %. 130 of 120 million would be 108 % and is held at 100, a negative
    // time gives 0, and a length of 0 or -1 gives 0 without a division.
    const struct {
        int64_t OutputTime, Duration;
        int Percent;
    } cases[] = {
        {30000000, 120000000, 25}, {130000000, 120000000, 100}, {-5000000, 120000000, 0},
        {30000000, 0, 0},          {30000000, -1, 0},
    };
    AddRows(1);
    StartRows({0});
    auto* bar = Row(0)->findChild<QProgressBar*>("sprgrsbrCvt");
    for (const auto& c : cases) {
        // Starts from a value that no case expects, so a result of 0 must have been set and can't
        // be left over.
        bar->setValue(50);
        encoder->Progress(0, c.OutputTime, c.Duration);
        EXPECT_EQ(bar->value(), c.Percent) << c.OutputTime << " of " << c.Duration;
        EXPECT_TRUE(bar->isVisibleTo(Row(0)));
        EXPECT_EQ(Text(Row(0), "lblStatu"), "转换中...");
    }
    encoder->Progress(7, 1, 2); // not a task of this list: ignored
}

TEST_F(ListTest, EveryStateReachesTheRows) {
    AddRows(4);
    StartRows({0, 1, 2, 3});
    EXPECT_EQ(encoder->CallCount("StartTask 4"), 1);
    // 2 pauses the conversion and 3 resumes it.
    list->PauseResume(2);
    EXPECT_EQ(Text(Row(0), "lblStatu"), "暂停中");
    list->PauseResume(3);
    EXPECT_EQ(Text(Row(0), "lblStatu"), "转换中...");

    // Three different endings, while task 2 keeps running: a success, a failure with its error,
    // and a success with a warning. The last has its own state, with the warning's text in the
    // tooltip.
    encoder->Terminate(0, true);
    encoder->Terminate(1, false, "Error while decoding stream #0:0");
    encoder->Terminate(3, true, "", "Invalid data found when processing input");
    Deliver();
    EXPECT_EQ(Text(Row(3), "lblStatu"), "完成\n(有警告)") << "finished with warnings";
    EXPECT_EQ(Row(3)->findChild<QLabel*>("lblStatu")->toolTip(), "Invalid data found when processing input");
    EXPECT_TRUE(Log.contains("film3.rm: Invalid data found when processing input")) << Log.join('\n').toStdString();
    EXPECT_EQ(Text(Row(0), "lblStatu"), "转换完成");
    const QWidget* state = Row(0)->findChild<QLabel*>("lblStatu");
    EXPECT_EQ(state->geometry().center().y(), Row(0)->findChild<QLabel*>("lblExt")->geometry().center().y())
        << "with no gauge the state is in the middle of the row";
    EXPECT_EQ(Text(Row(1), "lblStatu"), "已终止");
    EXPECT_TRUE(dialogs.Shown.isEmpty()) << "failures are told at the end of the batch";
    EXPECT_TRUE(Log.contains("***/media/film1.rm: Error while decoding stream #0:0")) << Log.join('\n').toStdString();
    EXPECT_FALSE(list->SelectionKeys().contains(Row(0)->Info().Key)) << "a finished row leaves the selection";

    QString during;
    // Runs inside the encoder's stop call, so a progress event arrives while the list is stopping.
    // It must not turn the label back to converting.
    encoder->DuringStop = [&] {
        encoder->Progress(2, 1000000, 120000000);
        during = Text(Row(2), "lblStatu");
    };
    list->StopConversion();
    EXPECT_EQ(during, "正在终止...");
    // The row already shows the stopped state when StopConversion returns, before its termination
    // arrives.
    EXPECT_EQ(Text(Row(2), "lblStatu"), "已终止");
    encoder->Terminate(2, false);
    encoder->Final();
    Deliver();
    // Row 2 was stopped by the user and ended without an error text, so it isn't among the
    // failures.
    EXPECT_EQ(dialogs.Shown, QStringList{"以下 1 个文件转换失败:\n/media/film1.rm: Error while decoding stream #0:0"});

    const QString before = Text(Row(2), "lblStatu");
    dialogs.Shown.clear();
    // 9 is no known state: a message appears and the label keeps its text.
    Row(2)->SetState(9, 0);
    EXPECT_EQ(dialogs.Shown, QStringList{"发生错误!"});
    EXPECT_EQ(Text(Row(2), "lblStatu"), before);
}

// Every selected item gets its task, but no more run at once than the rule
// allows; the others wait, locked like converting rows, and take part in
// pause, stop and the final event.
TEST_F(ListTest, AtMostMaxRunningTasksRunAndTheOthersWaitThroughPauseAndStop) {
    list->SetMaxRunning(2);
    AddRows(4);
    StartRows({0, 1, 2, 3});
    // Four tasks with a limit of two: the encoder is told to run 2 at once, and the other rows are
    // shown as waiting.
    EXPECT_EQ(encoder->CallCount("StartTask 2"), 1);
    const auto states = [&] {
        QStringList shown;
        for (int i = 0; i < 4; ++i)
            shown << Text(Row(i), "lblStatu");
        return shown;
    };
    EXPECT_EQ(states(), QStringList({"转换中...", "转换中...", "等待中", "等待中"}));
    list->RemoveSelected();
    EXPECT_EQ(list->Rows().size(), 4) << "waiting rows are locked";

    list->PauseResume(2);
    // A progress sent just before the pause, handled after it.
    encoder->Progress(1, 73000000, 100000000);
    // The late progress may move the bar, 73 of 100 million being 73 %, but the label has to stay
    // paused. Waiting rows show the pause as well.
    EXPECT_EQ(states(), QStringList({"暂停中", "暂停中", "暂停中", "暂停中"}));
    EXPECT_EQ(Row(1)->findChild<QProgressBar*>("sprgrsbrCvt")->value(), 73);
    // Resuming must bring each row back to its own state: the last two wait again and don't show
    // as converting.
    list->PauseResume(3);
    EXPECT_EQ(states(), QStringList({"转换中...", "转换中...", "等待中", "等待中"}));

    // The encoder starts the next task in the slot that ends.
    encoder->Terminate(0, true);
    Deliver();
    // Row 2 takes the free slot and row 3 goes on waiting, so two tasks are running again.
    EXPECT_EQ(states(), QStringList({"转换完成", "转换中...", "转换中...", "等待中"}));

    // Created after the start, so it sees nothing but the signal for the end.
    QSignalSpy converting(list.get(), &TVideoListFrm::convertingChanged);
    list->StopConversion();
    EXPECT_EQ(states(), QStringList({"转换完成", "已终止", "已终止", "已终止"}));
    encoder->Terminate(1, false);
    encoder->Terminate(2, false);
    encoder->Final();
    Deliver();
    EXPECT_EQ(states(), QStringList({"转换完成", "已终止", "已终止", "已终止"})) << "after a stop no task starts";
    // The final event is already here, but it doesn't end the conversion while one task's
    // termination is missing.
    EXPECT_TRUE(list->Converting()) << "the waiting task's termination is still to come";
    encoder->Terminate(3, false);
    Deliver();
    EXPECT_FALSE(list->Converting());
    // The final event and the last termination came in separate deliveries and must still give
    // only one signal.
    EXPECT_EQ(converting.count(), 1);
}

TEST(UsableCores, FollowsTheAffinityMask) {
    cpu_set_t saved;
    // The first argument 0 means the calling thread. Its mask is saved because the test narrows it
    // and has to put it back.
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    const int all = CPU_COUNT(&saved);
    EXPECT_EQ(ffe::UsableCores(), all);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &saved)) {
            // Takes the first CPU that is allowed, since CPU 0 need not be in the mask.
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    // Not fatal on purpose of the next line: the old mask must be restored even if this fails, or
    // the following tests would run on one core.
    EXPECT_EQ(ffe::UsableCores(), 1);
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

// A batch tells its failures once, at its end: each file with what went
// wrong in words, the engine's texts as the detail.
TEST_F(ListTest, FailuresAreToldInWordsOnceAtTheEndOfTheBatch) {
    AddRows(3);
    StartRows({0, 1, 2});
    encoder->Terminate(0, false, "Output file #0 is empty, nothing was encoded");
    encoder->Terminate(1, true);
    // The encoder's name is taken out of the engine's text and kept in the message, so libfoo
    // appears in both.
    encoder->Terminate(2, false, "Unknown encoder 'libfoo'");
    Deliver();
    EXPECT_TRUE(dialogs.Shown.isEmpty());
    encoder->Final();
    Deliver();
    EXPECT_EQ(dialogs.Shown, QStringList{"以下 2 个文件转换失败:\n"
                                         "/media/film0.rm: 文件中没有音频或视频数据\n"
                                         "/media/film2.rm: 没有这个编码器: libfoo"});
    // The successful file in the middle appears in neither text, and the failed ones keep their
    // order.
    EXPECT_EQ(dialogs.Details, QStringList{"/media/film0.rm: Output file #0 is empty, nothing was encoded\n"
                                           "/media/film2.rm: Unknown encoder 'libfoo'"});
}

TEST_F(ListTest, StopClearsTheTasksOnlyOnceAllHaveTerminated) {
    AddRows(2);
    StartRows({0, 1});
    QSignalSpy converting(list.get(), &TVideoListFrm::convertingChanged);
    // The stop request returns while the terminations are still queued. Clearing the tasks now
    // would leave those events without a task to belong to.
    list->StopConversion();
    EXPECT_EQ(encoder->CallCount("StopTask wait"), 1);
    EXPECT_EQ(encoder->CallCount("ClearTasks"), 0) << "the terminations are still on their way";
    EXPECT_TRUE(list->Converting());
    EXPECT_EQ(Current, nullptr);

    // Sent from another thread, as a worker of the engine would, so the events are queued until
    // Deliver() runs them.
    std::thread([&] {
        encoder->Terminate(0, false);
        encoder->Terminate(1, false);
        encoder->Final();
    }).join();
    Deliver();
    EXPECT_EQ(encoder->CallCount("ClearTasks"), 1);
    EXPECT_FALSE(list->Converting());
    ASSERT_EQ(converting.count(), 1);
    // The signal's argument is the new state, false for idle.
    EXPECT_FALSE(converting[0][0].toBool());
    EXPECT_TRUE(list->SelectionKeys().isEmpty());
}

TEST_F(ListTest, StopAfterEveryTerminationClearsAtOnce) {
    AddRows(1);
    StartRows({0});
    // Makes the encoder report that every task has ended before the stop call returns, so the
    // tasks can be cleared within StopConversion.
    encoder->DuringStop = [&] { encoder->allTerminated = true; };
    list->StopConversion();
    EXPECT_EQ(encoder->CallCount("ClearTasks"), 1);
    // The events come after the tasks were cleared. They must still give the row its state and end
    // the conversion.
    encoder->Terminate(0, false);
    encoder->Final();
    Deliver();
    EXPECT_FALSE(list->Converting());
    EXPECT_EQ(Text(Row(0), "lblStatu"), "已终止");
}

TEST_F(ListTest, ATerminationAfterTheFinalEventStillReachesItsRow) {
    AddRows(2);
    StartRows({0, 1});
    encoder->Terminate(0, true);
    // Sent before the termination of task 1, so the list has to remember it and finish when that
    // termination comes.
    encoder->Final();
    encoder->Terminate(5, true); // unknown: ignored
    Deliver();
    EXPECT_TRUE(list->Converting()) << "the final event waits for task 1";
    EXPECT_EQ(encoder->CallCount("ClearTasks"), 0);
    encoder->Terminate(1, true);
    Deliver();
    EXPECT_EQ(Text(Row(1), "lblStatu"), "转换完成");
    EXPECT_FALSE(list->Converting());
    EXPECT_EQ(encoder->CallCount("ClearTasks"), 1);
}

// Pixels of a that differ from b, as their bounding box.
QRect ChangedBox(const ffe::Bitmap& a, const ffe::Bitmap& b) {
    // A null rectangle adds nothing to a union, so the first differing pixel starts the box. Equal
    // pictures leave it empty.
    QRect box;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

TEST_F(ListTest, TheWatermarkIsDrawnFromItsCopyOnTheOutputPictureFromTheFirstFrame) {
    AddRows(1);
    auto mark = std::make_unique<TWarterMarkEft>();
    mark->Text = QStringLiteral("WM");
    mark->Left = 50;
    mark->Top = 50;
    Row(0)->Info().WaterMark = std::move(mark);
    StartRows({0});
    // From here the row has no mark, so whatever is drawn must come from the copy the task took
    // when it started.
    Row(0)->Info().WaterMark.reset(); // the editor cannot take it from the task

    ffe::Bitmap blank;
    ASSERT_TRUE(blank.resize(160, 120, ffe::BitmapFormat::Bgr24)); // smaller than the 320x240 source
    // Opaque black, so that the white text stands out and any pixel drawn shows up as a change.
    blank.fill(0xFF000000);
    ffe::Bitmap picture = blank;
    std::thread([&] {
        // The hook draws into the picture it is given through the pointer. The first value is the
        // task's number and leads to that task's watermark.
        ffe::THookInfo hook{0, &picture, 1, 0, true, false};
        encoder->Events.OnVideoOutputHook(hook);
    }).join();
    const QRect box = ChangedBox(picture, blank);
    ASSERT_FALSE(box.isEmpty()) << "drawn on frame 1";
    // 50 % of the 160x120 output is (80, 60). Measured on the 320x240 source it would be (160,
    // 120), just outside this picture, and nothing would be drawn.
    EXPECT_GE(box.left(), 80);
    EXPECT_GE(box.top(), 60);
    int white = 0;
    // QRect's bottom() and right() are the last row and column inside the box, so both loops
    // include them.
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            white += picture.pixel(x, y) == 0xFFFFFFFF;
    EXPECT_GT(white, 0) << "the built-in white font";

    ffe::Bitmap other = blank;
    // Only task 0 exists, so number 3 finds no watermark and the picture must come back unchanged.
    ffe::THookInfo unknown{3, &other, 1, 0, true, false};
    encoder->Events.OnVideoOutputHook(unknown);
    EXPECT_TRUE(ChangedBox(other, blank).isEmpty());
}

} // namespace
