// Playback of generated and real files: states and positions, the sound as
// written by SDL's disk driver, picture timing on the offscreen sink,
// seeking, pausing, stopping in every state, and damaged inputs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "player/FFPlay.h"

using namespace std::chrono_literals;
using ffe::TFFPlayer;
using ffe::TPlayState;
using ffe::player::OffscreenSink;
using testsupport::Fixture;
using testsupport::Media;

namespace {

constexpr int64_t Second = 1000000;

// Runs the main thread's queue (where the events arrive) until done or the deadline.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return ffe::MainThread::waitPumping(done, 10ms, ffe::MainThread::Clock::now() + limit);
}

template <class F>
std::chrono::milliseconds Timed(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
}

struct Events {
    std::vector<TPlayState> states;
    std::vector<int64_t> positions;

    void attach(TFFPlayer& p) {
        p.OnState = [this](TFFPlayer*, TPlayState s) { states.push_back(s); };
        p.OnPosition = [this](TFFPlayer*, int64_t pos) { positions.push_back(pos); };
    }
    bool saw(TPlayState s) const { return std::find(states.begin(), states.end(), s) != states.end(); }
};

// SDL's disk driver writes the mixed sound to a file. The environment is the
// user's choice and wins over the player's own setting, as for a user.
class DiskAudio {
public:
    explicit DiskAudio(const std::string& name, const char* delayMs = "5")
        : path_(std::filesystem::temp_directory_path() / ("rmconv_player_" + name + ".raw")) {
        std::filesystem::remove(path_);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
        if (delayMs) // ms per buffer instead of its real duration
            setenv("SDL_DISKAUDIODELAY", delayMs, 1);
        else
            unsetenv("SDL_DISKAUDIODELAY");
    }
    ~DiskAudio() {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SDL_DISKAUDIODELAY");
        std::filesystem::remove(path_);
    }
    std::vector<int16_t> samples() const {
        std::ifstream in(path_, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<int16_t> s(bytes.size() / 2);
        std::memcpy(s.data(), bytes.data(), s.size() * 2);
        return s;
    }

private:
    std::filesystem::path path_;
};

int PeakOf(const std::vector<int16_t>& s) {
    int peak = 0;
    for (int16_t v : s)
        peak = std::max(peak, std::abs(static_cast<int>(v)));
    return peak;
}

// Seconds of sound from the first to the last non-zero sample (stereo, 44.1 kHz).
double AudibleSeconds(const std::vector<int16_t>& s) {
    auto first = std::find_if(s.begin(), s.end(), [](int16_t v) { return v != 0; });
    auto last = std::find_if(s.rbegin(), s.rend(), [](int16_t v) { return v != 0; });
    if (first == s.end())
        return 0;
    return (std::distance(first, last.base())) / (44100.0 * 2);
}

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override { testsupport::LoadEngine(true); }
};

TEST_F(PlayerTest, RealFilePlaysToItsEndWithPositionsAndStates) {
    DiskAudio disk("end");
    Events ev; // outlives the player, whose last events it receives
    TFFPlayer player;
    ev.attach(player);
    int64_t duration = 0;
    player.OnFileOpen = [&](TFFPlayer*, int64_t d, int, int, int&, int&) { duration = d; };
    ASSERT_TRUE(player.Open(Media("Producer11-02.rv"), nullptr, false)) << player.LastError();
    EXPECT_EQ(duration, 16717000);
    ASSERT_TRUE(WaitFor([&] { return ev.saw(ffe::psEnd); }, 15s));
    ASSERT_TRUE(WaitFor([&] { return !ev.positions.empty() && ev.positions.back() == duration; }, 2s));
    player.Stop(true);

    ASSERT_GE(ev.states.size(), 3u);
    EXPECT_EQ(ev.states.front(), ffe::psPlay);
    EXPECT_EQ(ev.states.back(), ffe::psStop);
    ASSERT_GT(ev.positions.size(), 50u);
    // At least 10 ms apart, except that the end itself is always reported.
    for (size_t i = 1; i + 1 < ev.positions.size(); ++i)
        EXPECT_GT(std::llabs(ev.positions[i] - ev.positions[i - 1]), 10000) << i;
    // The whole sound without gaps: this recording falls silent at 15.164 s
    // (the stream lasts 16.717 s).
    EXPECT_NEAR(AudibleSeconds(disk.samples()), 15.164, 0.1);
}

TEST_F(PlayerTest, VolumeAndMuteScaleTheSound) {
    struct Run {
        int volume;
        bool mute;
        int peak = -1;
    } runs[] = {{128, false}, {64, false}, {0, false}, {128, true}};
    for (auto& run : runs) {
        DiskAudio disk("volume" + std::to_string(run.volume) + (run.mute ? "m" : ""));
        Events ev;
        TFFPlayer player;
        ev.attach(player);
        player.AudioVolume = run.volume;
        player.Mute = run.mute;
        ASSERT_TRUE(player.Open(Fixture("ac3_audio_only.rm"), nullptr, false)) << player.LastError();
        ASSERT_TRUE(WaitFor([&] { return ev.saw(ffe::psEnd); }, 10s));
        player.Stop(true);
        run.peak = PeakOf(disk.samples());
    }
    EXPECT_GT(runs[0].peak, 1000);
    EXPECT_NEAR(runs[1].peak, runs[0].peak / 2.0, 2);
    EXPECT_EQ(runs[2].peak, 0);
    EXPECT_EQ(runs[3].peak, 0);
}

TEST_F(PlayerTest, PicturesFollowTheAudioClock) {
    // Records, for each picture shown, how far it is from the sound.
    struct SyncSink : OffscreenSink {
        SyncSink() : OffscreenSink(640, 360) {}
        TFFPlayer* player = nullptr;
        std::vector<int64_t> offsets;
        void onShown(const Shown& s) override {
            if (s.ptsUs >= 0)
                offsets.push_back(s.ptsUs - player->MasterClock());
        }
    } sink;
    Events ev;
    TFFPlayer player;
    sink.player = &player;
    ev.attach(player);
    ASSERT_TRUE(player.Open(Fixture("rv20_ac3.rm"), &sink, false)) << player.LastError();
    ASSERT_TRUE(WaitFor([&] { return ev.saw(ffe::psEnd); }, 10s));
    player.Stop(true);

    const auto shown = sink.shown();
    ASSERT_GT(shown.size(), 60u); // 75 pictures in 3 s, a few may be dropped
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_GT(shown[i].ptsUs, shown[i - 1].ptsUs) << i;
    // A 4:3 picture in a 16:9 area: pillar-boxed, centred.
    EXPECT_EQ(shown[0].rect, (ffe::player::DisplayRect{80, 0, 480, 360}));
    // The first pictures may come before the sound device's first pull.
    for (size_t i = 5; i < sink.offsets.size(); ++i)
        EXPECT_LE(std::llabs(sink.offsets[i]), 40000) << "picture " << i;
    EXPECT_EQ(ev.states.back(), ffe::psStop);
}

TEST_F(PlayerTest, SeekWhilePausedShowsTheNewPositionAndStaysPaused) {
    OffscreenSink sink(320, 240);
    Events ev;
    TFFPlayer player;
    ev.attach(player);
    ASSERT_TRUE(player.Open(Fixture("rv20_long.rm"), &sink, true)) << player.LastError();
    ASSERT_TRUE(WaitFor([&] { return ev.saw(ffe::psPause) && !sink.shown().empty(); }, 5s));
    ASSERT_TRUE(player.Paused());
    const size_t before = sink.shown().size();
    player.Seek(0, true, 5 * Second);
    ASSERT_TRUE(WaitFor([&] { return sink.shown().size() > before; }, 3s));
    std::this_thread::sleep_for(300ms);
    const auto shown = sink.shown();
    for (size_t i = before; i < shown.size(); ++i)
        EXPECT_GE(shown[i].ptsUs, 5 * Second) << "picture " << i << " is from before the seek";
    EXPECT_TRUE(player.Paused());
    EXPECT_EQ(ev.states.back(), ffe::psPause);

    int64_t pts = 0;
    const auto& bmp = player.CurrentFrameBitmap(pts);
    EXPECT_EQ(pts, shown.back().ptsUs);
    EXPECT_EQ(bmp.width(), 320);
    EXPECT_EQ(bmp.height(), 240);
}

TEST_F(PlayerTest, PictureOverHalfASecondLateIsDropped) {
    // The display stalls once for 700 ms: the pictures due meanwhile go unshown.
    struct StallingSink : OffscreenSink {
        StallingSink() : OffscreenSink(320, 240) {}
        std::atomic<int> count{0};
        void onShown(const Shown&) override {
            if (++count == 10)
                std::this_thread::sleep_for(700ms);
        }
    } sink;
    Events ev;
    TFFPlayer player;
    ev.attach(player);
    ASSERT_TRUE(player.Open(Fixture("rv20_ac3.rm"), &sink, false)) << player.LastError();
    ASSERT_TRUE(WaitFor([&] { return sink.count > 12; }, 5s));
    player.Stop(true);
    const auto shown = sink.shown();
    ASSERT_GT(shown.size(), 11u);
    EXPECT_GT(shown[10].ptsUs - shown[9].ptsUs, 400000);
}

TEST_F(PlayerTest, SoundAloneDrawsAWaveformBandPerChannel) {
    struct Case {
        std::string file;
        int bands;
    } cases[] = {{Media("firstrun.rm"), 1}, {Fixture("ac3_audio_only.rm"), 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        OffscreenSink sink(320, 240);
        TFFPlayer player;
        ASSERT_TRUE(player.Open(c.file, &sink, false)) << player.LastError();
        ASSERT_TRUE(WaitFor([&] { return sink.shown().size() > 10; }, 5s));
        player.Stop(true);
        const auto bmp = sink.lastBitmap();
        ASSERT_TRUE(bmp);
        ASSERT_EQ(bmp->width(), 320);
        ASSERT_EQ(bmp->height(), 240);
        // Separator lines are the only rows that are white from edge to edge.
        std::vector<int> whiteRows;
        for (int y = 0; y < 240; ++y) {
            bool all = true;
            for (int x = 0; x < 320 && all; ++x)
                all = (bmp->pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
            if (all)
                whiteRows.push_back(y);
        }
        EXPECT_EQ(whiteRows, c.bands == 2 ? std::vector<int>{120} : std::vector<int>{});
        // Each band has sound drawn around its centre line.
        for (int b = 0; b < c.bands; ++b) {
            const int centre = b * (240 / c.bands) + 240 / c.bands / 2;
            int lit = 0;
            for (int x = 0; x < 320; ++x)
                lit += (bmp->pixel(x, centre) & 0xFFFFFF) == 0xFFFFFF || (bmp->pixel(x, centre - 1) & 0xFFFFFF) == 0xFFFFFF;
            EXPECT_GT(lit, 100) << "band " << b;
        }
    }
}

TEST_F(PlayerTest, CurrentFrameBitmapWithoutAFile) {
    TFFPlayer player;
    int64_t pts = 0;
    const auto& bmp = player.CurrentFrameBitmap(pts);
    EXPECT_EQ(pts, -1);
    EXPECT_EQ(bmp.width(), 0);
    EXPECT_EQ(bmp.height(), 0);
}

// A loopback server that sends the start of a file and then goes silent.
class StallingServer {
public:
    StallingServer(const std::string& file, size_t bytes) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(fd_, 1);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        std::ifstream in(file, std::ios::binary);
        data_.resize(bytes);
        in.read(data_.data(), static_cast<std::streamsize>(bytes));
        thread_ = std::thread([this] { serve(); });
    }
    ~StallingServer() {
        done_ = true;
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
    }
    std::string url() const { return "tcp://127.0.0.1:" + std::to_string(port_); }

private:
    void serve() {
        const int client = accept(fd_, nullptr, nullptr);
        if (client < 0)
            return;
        send(client, data_.data(), data_.size(), MSG_NOSIGNAL);
        for (int i = 0; i < 1000 && !done_; ++i) // at most 10 s
            std::this_thread::sleep_for(10ms);
        close(client);
    }
    int fd_ = -1;
    int port_ = 0;
    std::vector<char> data_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

TEST_F(PlayerTest, StopReturnsPromptlyInEveryState) {
    enum Kind { Playing, Paused, Seeking, Stalled };
    for (Kind kind : {Playing, Paused, Seeking, Stalled}) {
        SCOPED_TRACE(kind);
        std::unique_ptr<StallingServer> server;
        std::string file = Fixture("rv20_long.rm");
        if (kind == Stalled) {
            server = std::make_unique<StallingServer>(file, 150000);
            file = server->url();
        }
        OffscreenSink sink(320, 240);
        Events ev;
        TFFPlayer player;
        ev.attach(player);
        ASSERT_TRUE(player.Open(file, &sink, false)) << player.LastError();
        ASSERT_TRUE(WaitFor([&] { return !sink.shown().empty(); }, 5s));
        if (kind == Paused)
            player.TogglePause();
        if (kind == Seeking)
            player.Seek(0, false, 7 * Second);
        if (kind == Stalled) // everything sent has been played: the read is blocked
            std::this_thread::sleep_for(2500ms);
        EXPECT_LT(Timed([&] { player.Stop(true); }).count(), 1000);
        EXPECT_FALSE(player.Playing());
        EXPECT_EQ(ev.states.back(), ffe::psStop);

        ASSERT_TRUE(player.Open(Fixture("rv20_ac3.rm"), &sink, false)) << player.LastError();
        ASSERT_TRUE(WaitFor([&] { return ev.states.back() == ffe::psPlay; }, 2s));
        player.Stop(true);
    }
}

TEST_F(PlayerTest, UnansweredStopTearsDownAndTheNextOpenWorks) {
    OffscreenSink sink(320, 240);
    Events ev;
    TFFPlayer player;
    ev.attach(player);
    ASSERT_TRUE(player.Open(Fixture("rv20_long.rm"), &sink, false)) << player.LastError();
    ASSERT_TRUE(WaitFor([&] { return !sink.shown().empty(); }, 5s));
    player.IgnoreQuitForTesting = true;
    const auto took = Timed([&] { player.Stop(true); });
    EXPECT_GE(took.count(), 1500);
    EXPECT_LT(took.count(), 4500);
    EXPECT_FALSE(player.Playing());
    EXPECT_EQ(ev.states.back(), ffe::psStop);

    player.IgnoreQuitForTesting = false;
    sink.clear();
    ev.states.clear();
    ASSERT_TRUE(player.Open(Fixture("rv20_ac3.rm"), &sink, false)) << player.LastError();
    ASSERT_TRUE(WaitFor([&] { return ev.saw(ffe::psEnd); }, 10s));
    player.Stop(true);
    EXPECT_EQ(ev.states.front(), ffe::psPlay);
    EXPECT_EQ(std::count(ev.states.begin(), ev.states.end(), ffe::psStop), 1);
    EXPECT_GT(sink.shown().size(), 60u);
}

TEST_F(PlayerTest, TwoPlayersPlayAtOnce) {
    DiskAudio disk("two", nullptr);
    OffscreenSink sinkA(320, 240), sinkB(320, 240);
    Events evA, evB;
    TFFPlayer a, b;
    evA.attach(a);
    evB.attach(b);
    ASSERT_TRUE(a.Open(Fixture("rv20_ac3.rm"), &sinkA, false)) << a.LastError();
    ASSERT_TRUE(b.Open(Fixture("rv10_144.rm"), &sinkB, false)) << b.LastError();
    EXPECT_TRUE(WaitFor([&] { return evA.saw(ffe::psEnd) && evB.saw(ffe::psEnd); }, 10s));
    a.Stop(true);
    EXPECT_TRUE(b.Playing());
    b.Stop(true);
    EXPECT_GT(sinkA.shown().size(), 20u);
    EXPECT_GT(sinkB.shown().size(), 20u);
}

TEST_F(PlayerTest, DamagedAndOddInputsEndOrFailCleanly) {
    const std::string subtitlesOnly = (std::filesystem::temp_directory_path() / "rmconv_player_only.srt").string();
    std::ofstream(subtitlesOnly) << "1\n00:00:00,000 --> 00:00:01,000\nhello\n\n";
    struct Case {
        std::string file;
        bool opens;
        std::string error; // the end of LastError when it does not open
    } cases[] = {
        {Fixture("truncated.rm"), true, ""},
        {Fixture("rv20_video_only.rm"), true, ""},
        {Media("Producer11-01.rm"), true, ""}, // an audio stream without packets
        {Media("rmvb_truncated-8192.rmvb"), true, ""},
        {Media("Real.ra"), true, ""},
        {Fixture("garbage.rm"), false, "Invalid data found when processing input"},
        {Fixture("empty.rm"), false, "Invalid data found when processing input"},
        {Media("Real.rm"), false, "Invalid data found when processing input"},
        {subtitlesOnly, false, ": could not open codecs, no stream to play."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        OffscreenSink sink(320, 240);
        Events ev;
        TFFPlayer player;
        ev.attach(player);
        const bool opened = player.Open(c.file, &sink, false);
        ASSERT_EQ(opened, c.opens) << player.LastError();
        if (opened)
            EXPECT_TRUE(WaitFor([&] { return ev.saw(ffe::psEnd); }, 10s));
        else
            EXPECT_TRUE(player.LastError().ends_with(c.error)) << player.LastError();
        EXPECT_LT(Timed([&] { player.Stop(true); }).count(), 1000);
    }
    std::filesystem::remove(subtitlesOnly);
}

} // namespace
