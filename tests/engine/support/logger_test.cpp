/*
 * Checks how log text becomes whole lines and reaches the host's handler. Fragments from the
 * library are collected per thread until a newline ends them, then filtered by level and delivered
 * with their thread, level or label. Lines logged on other threads wait in the main thread's
 * queue, so a test must drain it before looking at the results. The logger is shared by the whole
 * process, which is why the fixture sets the level and handler anew for each test and removes the
 * handler afterwards.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "support/FFLog.h"
#include "support/FFmpegException.h"
#include "support/MainThread.h"

using namespace ffe;

namespace {

// A library object as the log callback sees it: an AVClass pointer first.
struct FakeContext {
    const AVClass* cls;
};
const char* fakeName(void*) { return "tester"; }
// The braces zero all other members, so the library finds no parent context to name in the prefix.
// The members are set by name because their positions are the library's business.
AVClass makeFakeClass() {
    AVClass c{};
    c.class_name = "Fake";
    c.item_name = fakeName;
    c.version = LIBAVUTIL_VERSION_INT;
    return c;
}
const AVClass FakeClass = makeFakeClass();

struct Line {
    unsigned thread;
    TLogLevel level;
    std::string text;
};

// Collects what the logger delivers. Tests read it through lines() and touch lines_ directly only
// to clear it between cases.
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The library's functions are called through pointers that are filled here, so this comes
        // before any av_log.
        testsupport::LoadEngine();
        auto& logger = GetLogger();
        logger.SetLogLevel(llInfo);
        logger.SetOnLog([this](const void*, unsigned tid, TLogLevel level, const std::string& msg) {
            // The handler locks because it shares lines_ with lines() and need not rely on which
            // thread delivers.
            std::lock_guard lock(mutex_);
            lines_.push_back({tid, level, msg});
        });
    }
    // The handler holds this fixture's address, and the logger lives on after the fixture is gone.
    void TearDown() override { GetLogger().SetOnLog(nullptr); }

    std::vector<Line> lines() {
        // Draining comes before the lock: it runs the handler on this thread, and the handler
        // takes the same mutex, which cannot be locked twice. The result is a copy, so later lines
        // do not change it.
        MainThread::drain();
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Builds the expected prefix from the object's address, so it fits only lines logged with that
    // same object. No space follows the bracket.
    static std::string prefix(const FakeContext& ctx) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "[tester @ %p]", static_cast<const void*>(&ctx));
        return buf;
    }

    FakeContext ctx_{&FakeClass};
    std::mutex mutex_;
    std::vector<Line> lines_;
};

TEST_F(LoggerTest, FragmentsMakeOneLineWithThePrefixOfTheFirst) {
    lavu.av_log(&ctx_, AV_LOG_INFO, "abc");
    // Even after draining there is nothing, since no newline has ended the fragment yet.
    EXPECT_TRUE(lines().empty());
    lavu.av_log(&ctx_, AV_LOG_WARNING, "def\n");
    const auto got = lines();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, prefix(ctx_) + "abcdef");
    EXPECT_EQ(got[0].level, llWarning); // the fragment that completed the line
    EXPECT_EQ(got[0].thread, currentThreadId());
}

// The prefix belongs to the start of a message, not to each line cut from it.
TEST_F(LoggerTest, TwoLinesInOneFragmentOnlyTheFirstPrefixed) {
    lavu.av_log(&ctx_, AV_LOG_INFO, "a\nb\n");
    const auto got = lines();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].text, prefix(ctx_) + "a");
    EXPECT_EQ(got[1].text, "b");
}

TEST_F(LoggerTest, FormatCharactersInDataAndUnendedLinesAreBounded) {
    // The percent signs are in the argument, so they must come through as plain text. Formatting
    // the finished line a second time would try to read arguments that do not exist.
    lavu.av_log(nullptr, AV_LOG_INFO, "%s\n", "100%s %n %d");
    const std::string chunk(1000, 'x');
    // Ten chunks make 10,000 characters without a newline. A second line can therefore only come
    // from the logger cutting the text at its own limit.
    for (int i = 0; i < 10; ++i)
        lavu.av_log(nullptr, AV_LOG_INFO, "%s", chunk.c_str());
    const auto got = lines();
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0].text, "100%s %n %d");
    EXPECT_LE(got[1].text.size(), 5000u); // a fragment never grows without bound
    // The rest of the unended text is still held for this thread and would otherwise run into the
    // first line of the next test.
    FlushThreadLog();
}

TEST_F(LoggerTest, AQuietScopeDropsTheLibrarysLinesOfItsThreadOnly) {
    {
        TQuietLibraryLog quiet;
        lavu.av_log(&ctx_, AV_LOG_ERROR, "dropped\n");
        // The thread is joined inside the scope, so its line is logged while this thread is quiet.
        std::thread([this] { lavu.av_log(&ctx_, AV_LOG_ERROR, "other thread\n"); FlushThreadLog(); }).join();
        GetLogger().Log(nullptr, llError, "own line"); // the engine's own lines still pass
    }
    lavu.av_log(&ctx_, AV_LOG_ERROR, "after\n");
    std::set<std::string> texts; // another thread's lines are posted, so come later
    for (const auto& line : lines())
        texts.insert(line.text);
    EXPECT_EQ(texts, (std::set<std::string>{prefix(ctx_) + "other thread", "own line", prefix(ctx_) + "after"}));
}

TEST_F(LoggerTest, ThreadsInterleavedAreReassembledPerThread) {
    // Each step runs on its thread in this order: A1, B1, A2, B2.
    std::promise<void> a1, b1, a2;
    std::thread a([&] {
        lavu.av_log(&ctx_, AV_LOG_INFO, "A1-");
        a1.set_value();
        b1.get_future().wait();
        lavu.av_log(&ctx_, AV_LOG_INFO, "A2\n");
        a2.set_value();
    });
    std::thread b([&] {
        a1.get_future().wait();
        lavu.av_log(&ctx_, AV_LOG_INFO, "B1-");
        b1.set_value();
        a2.get_future().wait();
        lavu.av_log(&ctx_, AV_LOG_INFO, "B2\n");
    });
    a.join();
    b.join();
    const auto got = lines();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].text, prefix(ctx_) + "A1-A2");
    EXPECT_EQ(got[1].text, prefix(ctx_) + "B1-B2");
    EXPECT_NE(got[0].thread, got[1].thread);
}

// A message passes if it is no more detailed than the level set. Verbose is the exception: at
// llWarning it passes although llInfo does not, and only llQuiet holds it back.
TEST_F(LoggerTest, LevelFilterLetsVerbosePassButForQuiet) {
    struct Case {
        TLogLevel set, message;
        bool delivered;
    };
    const Case cases[] = {
        {llWarning, llInfo, false}, {llWarning, llVerbose, true}, {llWarning, llWarning, true},
        {llWarning, llError, true}, {llQuiet, llInfo, false},     {llQuiet, llVerbose, false},
        {llQuiet, llQuiet, true},   {llDebug, llDebug, true},
    };
    for (const auto& c : cases) {
        GetLogger().SetLogLevel(c.set);
        lines_.clear();
        GetLogger().Log(this, c.message, "m");
        EXPECT_EQ(lines().size(), c.delivered ? 1u : 0u) << c.set << " " << c.message;
    }
}

// Names are read without regard to case. A number that falls between two levels takes the more
// severe one, so 20 is llError and 7 is llPanic, and numbers beyond either end take the last level
// there.
TEST_F(LoggerTest, LevelTextByNameOrNumber) {
    struct Case {
        const char* text;
        TLogLevel level;
    };
    for (const auto& c : {Case{"Debug", llDebug}, Case{"20", llError}, Case{"-100", llQuiet},
                          Case{"WARNING", llWarning}, Case{"7", llPanic}, Case{"99", llDebug}}) {
        GetLogger().SetLogLevelText(c.text);
        EXPECT_EQ(GetLogger().LogLevel(), c.level) << c.text;
    }
    // The last case, 99, left the level at llDebug, and setting it is passed on to the library.
    EXPECT_EQ(lavu.av_log_get_level(), AV_LOG_DEBUG); // applied to the library
    EXPECT_THROW(GetLogger().SetLogLevelText("loud"), FFmpegException);
    // A number must use up the whole text; a leading 12 is not enough.
    EXPECT_THROW(GetLogger().SetLogLevelText("12x"), FFmpegException);
}

TEST_F(LoggerTest, LinesFromWorkersArePostedInOrderNeverBlocking) {
    std::thread worker([] {
        for (int i = 0; i < 3; ++i)
            GetLogger().LogFmt(nullptr, llInfo, "line %d", i);
    });
    // If logging waited for delivery this join would hang, because the queue is drained only
    // afterwards, in lines().
    worker.join(); // returns although the main thread has not drained
    const auto got = lines();
    ASSERT_EQ(got.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(got[i].text, "line " + std::to_string(i));
}

TEST(LoggerInstance, PlacedLoggerReplacesTheAutomaticOneAndASecondFails) {
    GetLogger(); // an automatic instance exists
    {
        TFFLogger placed; // frees an automatic instance, raises nothing
        EXPECT_FALSE(placed.AutoCreated());
        EXPECT_EQ(&GetLogger(), &placed);
        try {
            // The constructor throws while placed exists, so FAIL is reached only if it did not.
            // The failed attempt must leave placed in use.
            TFFLogger second;
            FAIL() << "a second logger was created";
        } catch (const FFmpegException& e) {
            EXPECT_STREQ(e.what(), "Allow creating only one instance of TFFLogger.");
        }
    }
    // The placed logger is gone at the end of its block, so this call creates an automatic one
    // again.
    EXPECT_TRUE(GetLogger().AutoCreated());
}

// Values between two library levels belong to the one below: 47 is still verbose and 48 is debug.
// Everything negative is quiet, and trace, which has no level of its own, becomes debug.
TEST(LoggerLevels, LibraryLevelMapping) {
    struct Case {
        int lib;
        TLogLevel level;
    };
    for (const auto& c : {Case{-8, llQuiet}, Case{-100, llQuiet}, Case{0, llPanic}, Case{7, llPanic},
                          Case{16, llError}, Case{47, llVerbose}, Case{48, llDebug},
                          Case{AV_LOG_TRACE, llDebug}})
        EXPECT_EQ(LibToLevel(c.lib), c.level) << c.lib;
    EXPECT_EQ(LevelToLib(llQuiet), AV_LOG_QUIET);
    EXPECT_EQ(LevelToLib(llDebug), AV_LOG_DEBUG);
}

} // namespace

namespace {

// A host that runs several tasks at once tells their lines apart by the
// label of the thread that logged them, library lines included.
TEST(LoggerLabels, ALineCarriesTheLabelOfTheThreadThatLoggedIt) {
    testsupport::LoadEngine();
    auto& logger = GetLogger();
    logger.SetLogLevel(llInfo);
    std::mutex mutex;
    // A set, because the lines come from several threads and their order is not what is tested.
    std::set<std::pair<std::string, std::string>> got;
    logger.SetOnLogLine([&](const TLogLine& line) {
        std::lock_guard lock(mutex);
        got.insert({line.Label, line.Message});
    });
    {
        // The label holds for this thread until the block ends, which is why the line logged after
        // it has an empty one.
        const TThreadLogLabel label("main task");
        logger.Log(nullptr, llInfo, "from main");
        // A plain thread sets its own label here. It must not change that of the thread that
        // started it, as the EngineThread line further down shows by still carrying the main
        // task's.
        std::thread([&] {
            SetThreadLogLabel("worker task");
            lavu.av_log(nullptr, AV_LOG_INFO, "from the library\n");
            FlushThreadLog();
        }).join();
        // A thread the engine starts works for the same task as its starter.
        EngineThread([&] { logger.Log(nullptr, llInfo, "from a thread it started"); }).join();
    }
    logger.Log(nullptr, llInfo, "after");
    // Lines from the two other threads may still be queued, so they are delivered before the sets
    // are compared.
    MainThread::drain();
    logger.SetOnLog(nullptr);
    const std::set<std::pair<std::string, std::string>> expected{
        {"main task", "from main"}, {"worker task", "from the library"},
        {"main task", "from a thread it started"}, {"", "after"}};
    EXPECT_EQ(got, expected);
}

} // namespace
