// The engine in process against hostile bytes, damaged files played back, and
// tasks stopped, paused and resumed at random moments.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "ConvertFuzz.h"
#include "InspectorFuzz.h"
#include "RobustSupport.h"
#include "TestSupport.h"
#include "player/FFPlay.h"
#include "player/FFPlaySink.h"
#include "transcode/FFmpeg.h"

namespace {

using namespace robust;

// A file that cannot be opened gives an empty string and no error, so callers have to notice
// missing data themselves.
std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// These tests call the engine inside the test program itself: a crash ends the whole program, and
// no outer time limit cuts off a call that never returns.
class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::LoadEngine(true);
        ffe::MainThread::drain();
    }
};

// The fuzzers' kept inputs, and cuts and flipped bytes of every real sample,
// through the fuzzers' own bodies.
TEST_F(Engine, HostileBytesThroughTheInspectorAndAShortConversion) {
    std::vector<std::pair<std::string, std::string>> inputs; // name, bytes
    const fs::path kept = RMCONV_FUZZ_REGRESSIONS;
    if (fs::is_directory(kept))
        for (const auto& e : fs::directory_iterator(kept))
            inputs.emplace_back(e.path().filename().string(), ReadAll(e.path()));
    std::mt19937 random(7);
    for (const auto& v : MediaVariants(ScratchDir("hostile"))) {
        // The cut variants are passed over because this test makes its own cuts, in memory.
        if (!v.whole)
            continue;
        const std::string bytes = ReadAll(v.path);
        // A cut has to be shorter than the sample: one of 3000 bytes is cut at 0, 1, 16 and 512
        // but not at 4096. The cut at 0 feeds in an empty input.
        for (std::size_t cut : {0, 1, 16, 512, 4096})
            if (cut < bytes.size())
                inputs.emplace_back(v.name + " cut at " + std::to_string(cut), bytes.substr(0, cut));
        // Damage in the headers, where sizes and counts are read.
        for (int k = 0; k < 4; ++k) {
            std::string damaged = bytes;
            // Stays within the sample when it is shorter than 2048 bytes. The loop's test for a
            // limit above 0 prevents a modulo by zero on an empty file.
            const std::size_t limit = std::min<std::size_t>(damaged.size(), 2048);
            for (int flips = 0; flips < 8 && limit > 0; ++flips)
                damaged[random() % limit] = static_cast<char>(random());
            inputs.emplace_back(v.name + " damaged #" + std::to_string(k), damaged);
        }
    }
    ASSERT_FALSE(inputs.empty());
    int opened = 0, converted = 0;
    for (const auto& [name, bytes] : inputs) {
        SCOPED_TRACE(name);
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        // Adds one per input with a positive result, however large that is, so both totals count
        // inputs.
        opened += fuzz::RunInput(data, bytes.size()) > 0;
        converted += fuzz::ConvertInput(data, bytes.size()) > 0;
    }
    // Damage was not so heavy that nothing opened: the decoders and the
    // conversions' later steps were reached.
    EXPECT_GT(opened, 0);
    EXPECT_GT(converted, 0);
}

// Conversions from and to memory, as the conversion fuzzer runs them: a
// whole sample converts, and no file is written under the names.
TEST_F(Engine, ConversionsThroughCustomIOLeaveNoFile) {
    const std::string bytes = ReadAll(testsupport::Media("rmvb.rmvb"));
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    // MP4 and the copy into rm; Matroska takes no RealVideo 1.
    EXPECT_EQ(fuzz::ConvertInput(data, bytes.size()), 2);
    // The names are relative, so this looks in the working directory, where an output opened by
    // name would appear.
    for (const char* name : {"fuzz-output.mp4", "fuzz-output.rm", "fuzz-output.matroska", "fuzz-input"})
        EXPECT_FALSE(fs::exists(name)) << name;
}

TEST_F(Engine, PlaybackOfEveryFileAndItsCutsEndsOrStopsInTime) {
    const auto variants = MediaVariants(ScratchDir("playback"));
    ASSERT_FALSE(variants.empty());
    for (const auto& v : variants) {
        SCOPED_TRACE(v.name);
        // Declared before the player, which gets a pointer to it: locals are destroyed in reverse
        // order, so the sink outlives the player.
        ffe::player::OffscreenSink sink(320, 240);
        ffe::TFFPlayer player;
        player.TriggerEventInMainThread = false;
        // A refused file must come with an error text. Refusal itself is a failure only for whole
        // samples known to open.
        if (!player.Open(v.path.string(), &sink, false)) {
            EXPECT_FALSE(player.LastError().empty());
            EXPECT_FALSE(v.whole && OpensWhole(v.name)) << player.LastError();
            continue;
        }
        // Waits for the end of playback but at most 250 ms, so short files are stopped after they
        // ended and longer ones in the middle of playing.
        ffe::MainThread::waitPumping([&] { return player.LastState() == ffe::psEnd; }, 10ms,
                                     ffe::MainThread::Clock::now() + 250ms);
        const auto before = std::chrono::steady_clock::now();
        player.Stop(true);
        EXPECT_LT(std::chrono::steady_clock::now() - before, 5s) << "stopping took too long";
        EXPECT_FALSE(player.Playing());
    }
}

// What to do to a running task, and when.
struct Interference {
    // The order matters: the cases are made by casting k % 3 to this type, so the nine of them
    // hold each kind three times.
    enum Kind { Stop, PauseThenStop, PauseResumeThenStop } kind;
    std::chrono::milliseconds at;
};

TEST_F(Engine, ATaskStoppedPausedOrResumedAtRandomMomentsEndsCleanly) {
    if (const std::string why = ConversionUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    const auto dir = ScratchDir("interfere");
    std::mt19937 random(1218);
    std::vector<Interference> cases;
    for (int k = 0; k < 9; ++k)
        cases.push_back({static_cast<Interference::Kind>(k % 3),
                         std::chrono::milliseconds(random() % 1200)});
    // The condition is never true, so this lasts the full time given. It pumps the main thread
    // meanwhile, which a plain sleep would not do.
    const auto pump = [](std::chrono::milliseconds t) {
        ffe::MainThread::waitPumping([] { return false; }, 5ms, ffe::MainThread::Clock::now() + t);
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ": kind " + std::to_string(c.kind) + " at " +
                     std::to_string(c.at.count()) + " ms");
        const fs::path out = dir / ("out" + std::to_string(i) + ".mp4");
        {
            // The inner block destroys the task before its output is examined below.
            ffe::TFFmpeg task;
            task.ResetState();
            task.AddInputFile(testsupport::Fixture("rv20_long.rm"));
            ASSERT_GE(task.AddOutputFile(out.string(), false), 0);
            ASSERT_TRUE(task.Start(true));
            task.ReleaseWorker();
            pump(c.at);
            // PauseThenStop goes on to Stop while the task is still paused, which shows that a
            // paused task can be ended without a resume.
            if (c.kind != Interference::Stop) {
                task.Pause();
                pump(100ms);
            }
            if (c.kind == Interference::PauseResumeThenStop) {
                task.Resume();
                pump(100ms);
            }
            const auto before = std::chrono::steady_clock::now();
            task.Stop(true);
            // Measured once Stop has returned, so this reports a slow stop but cannot break off
            // one that hangs.
            EXPECT_LT(std::chrono::steady_clock::now() - before, 10s) << "stopping took too long";
            EXPECT_TRUE(task.Finished());
            // A stopped task may report an error, but never one without words.
            if (task.ErrorOccurred()) {
                EXPECT_FALSE(task.ErrorMessage().empty());
            }
        }
        if (fs::exists(out)) {
            EXPECT_TRUE(Playable(out));
        }
    }
}

} // namespace
