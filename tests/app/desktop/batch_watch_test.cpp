#include <QLabel>
#include <QProgressBar>

#include "ListFixture.h"
#include "UnitBatchProgress.h"
#include "UnitDesktopNotify.h"

namespace {

using namespace std::chrono_literals;

class RecordingNotify : public TDesktopNotify {
public:
    void BatchEnded(int finished, int failed, int stopped) override {
        Batches.push_back({finished, failed, stopped});
    }
    std::vector<std::array<int, 3>> Batches;
};

class BatchWatchTest : public ListFixture {
protected:
    void SetUp() override {
        ListFixture::SetUp();
        window = std::make_unique<QWidget>();
        window->setWindowTitle(QStringLiteral("转换器"));
        timeLeft = new QLabel(window.get());
        timeLeft->setObjectName(QStringLiteral("lblTimeLeft"));
        watch = std::make_unique<TBatchWatch>(*list, *window, notify, [this] { return now; });
    }
    void TearDown() override {
        watch.reset();
        window.reset();
        ListFixture::TearDown();
    }
    QProgressBar* Bar(int row) const { return Row(row)->findChild<QProgressBar*>("sprgrsbrCvt"); }

    std::unique_ptr<QWidget> window;
    QLabel* timeLeft = nullptr; // the window's status bar's
    RecordingNotify notify;
    std::chrono::milliseconds now{100000};
    std::unique_ptr<TBatchWatch> watch;
};

TEST_F(BatchWatchTest, ABatchShowsItsProgressTimeLeftAndHowItEnded) {
    AddRows(4);
    StartRows({0, 1, 2}); // row 3 is not part of the batch
    EXPECT_EQ(window->windowTitle(), QStringLiteral("0% - 转换器"));

    now += 10s;
    encoder->Progress(0, 30000000, 120000000); // a quarter in 10 s: 30 s left
    encoder->Progress(2, 60000000, 120000000); // a half in 10 s: 10 s left
    // The narrow gauge shows its percentage only; the time left is its
    // tooltip, and the batch's (the longest) is in the status bar.
    EXPECT_EQ(Bar(0)->format(), QStringLiteral("%p%"));
    EXPECT_EQ(Bar(0)->toolTip(), QStringLiteral("剩余时间: 0:30"));
    EXPECT_EQ(Bar(2)->toolTip(), QStringLiteral("剩余时间: 0:10"));
    EXPECT_EQ(timeLeft->text(), QStringLiteral("剩余时间: 0:30"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("25% - 转换器"));

    encoder->Terminate(0, true);
    encoder->Terminate(1, false, "Error while decoding stream #0:0");
    Deliver();
    EXPECT_TRUE(Bar(0)->toolTip().isEmpty());
    EXPECT_EQ(timeLeft->text(), QStringLiteral("剩余时间: 0:10"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("83% - 转换器"));
    EXPECT_EQ(Row(1)->findChild<QLabel*>("lblStatu")->toolTip(), QStringLiteral("Error while decoding stream #0:0"));
    EXPECT_TRUE(Row(0)->findChild<QLabel*>("lblStatu")->toolTip().isEmpty());
    EXPECT_TRUE(notify.Batches.empty());

    encoder->Terminate(2, false); // stopped by the user
    encoder->Final();
    Deliver();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("转换器"));
    EXPECT_TRUE(timeLeft->text().isEmpty());
    ASSERT_EQ(notify.Batches.size(), 1u);
    EXPECT_EQ(notify.Batches[0], (std::array<int, 3>{1, 1, 1}));

    // The next batch starts afresh: its failed row from before loses the old error.
    StartRows({1});
    EXPECT_TRUE(Row(1)->findChild<QLabel*>("lblStatu")->toolTip().isEmpty());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("0% - 转换器"));
}

TEST(BatchWatchTimeLeft, TheRateSoFarGivesTheTimeLeft) {
    const struct {
        std::chrono::milliseconds elapsed;
        double done;
        const char* expected;
    } cases[] = {
        {10s, 0.25, "0:30"},     {60s, 0.5, "1:00"},       {1s, 0.5, ""},  // too early to tell
        {30s, 0.0, ""},          {30s, 1.0, ""},           {100s, 0.01, "2:45:00"},
        {7s, 0.3, "0:17"},       // 16.33 s rounds up
    };
    for (const auto& c : cases)
        EXPECT_EQ(TBatchWatch::TimeLeftText(c.elapsed, c.done), QString::fromLatin1(c.expected))
            << c.elapsed.count() << " ms, " << c.done;
}

} // namespace
