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
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "player/FFPlay.h"
#include "support/FFLog.h"
#include "support/MainThread.h"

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

template <class F> std::chrono::milliseconds Timed(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 t0);
}

struct Events {
    std::vector<TPlayState> states;
    std::vector<int64_t> positions;

    void attach(TFFPlayer& p) {
        p.OnState = [this](TFFPlayer*, TPlayState s) { states.push_back(s); };
        p.OnPosition = [this](TFFPlayer*, int64_t pos) { positions.push_back(pos); };
    }
    bool saw(TPlayState s) const {
        return std::find(states.begin(), states.end(), s) != states.end();
    }
};

// A file of this test process (sanitizer builds may run at the same time).
std::string TempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            ("rmconv_player_" + std::to_string(getpid()) + "_" + name))
        .string();
}

// SDL's disk driver writes the mixed sound to a file. The environment is the
// user's choice and wins over the player's own setting, as for a user.
class DiskAudio {
  public:
    explicit DiskAudio(const std::string& name, const char* delayMs = "5")
        : path_(TempPath(name + ".raw")) {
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
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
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

// Seconds of sound from the first to the last non-zero sample (44.1 kHz; the
// device takes the source's channels).
double AudibleSeconds(const std::vector<int16_t>& s, int channels) {
    auto first = std::find_if(s.begin(), s.end(), [](int16_t v) { return v != 0; });
    auto last = std::find_if(s.rbegin(), s.rend(), [](int16_t v) { return v != 0; });
    if (first == s.end())
        return 0;
    return (std::distance(first, last.base())) / (44100.0 * channels);
}

// A 320 x 240 offscreen display.
struct Screen : OffscreenSink {
    Screen() : OffscreenSink(320, 240) {}
};

// A player on a display, with its events recorded. The player goes first,
// so its last events and pictures still have somewhere to go.
template <class Display = Screen> struct Session {
    Display sink;
    Events ev;
    TFFPlayer player;

    Session() { ev.attach(player); }
    ::testing::AssertionResult open(const std::string& file, bool paused = false,
                                    bool display = true) {
        if (player.Open(file, display ? &sink : nullptr, paused))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << player.LastError();
    }
    bool waitFor(TPlayState state, std::chrono::milliseconds limit) {
        return WaitFor([&] { return ev.saw(state); }, limit);
    }
    bool waitShown(size_t count, std::chrono::milliseconds limit) {
        return WaitFor([&] { return sink.shown().size() >= count; }, limit);
    }
};

class PlayerTest : public ::testing::Test {
  protected:
    void SetUp() override { testsupport::LoadEngine(true); }
};

// Plays the file to its end: positions, states, and the whole sound up to
// where the recording falls silent.
void PlaysToItsEnd(const std::string& file, int64_t fileDuration, const std::string& audioCodec,
                   int channels, double audibleSeconds) {
    DiskAudio disk("end");
    Session s;
    auto& ev = s.ev;
    int64_t duration = 0;
    std::string info;
    s.player.OnFileOpen = [&](TFFPlayer* p, int64_t d, int, int, int&, int&) {
        duration = d;
        info = p->Inspector().GetFileInfoText();
    };
    ASSERT_TRUE(s.open(file, false, false));
    EXPECT_EQ(duration, fileDuration);
    EXPECT_NE(info.find(audioCodec), std::string::npos) << info;
    ASSERT_TRUE(s.waitFor(ffe::psEnd, 15s));
    ASSERT_TRUE(
        WaitFor([&] { return !ev.positions.empty() && ev.positions.back() == duration; }, 2s));
    s.player.Stop(true);
    EXPECT_EQ(s.player.Inspector().FormatContext(), nullptr); // detached before the file closed

    ASSERT_GE(ev.states.size(), 3u);
    EXPECT_EQ(ev.states.front(), ffe::psPlay);
    EXPECT_EQ(ev.states.back(), ffe::psStop);
    ASSERT_GT(ev.positions.size(), 50u);
    // At least 10 ms apart, except that the end itself is always reported.
    for (size_t i = 1; i + 1 < ev.positions.size(); ++i)
        EXPECT_GT(std::llabs(ev.positions[i] - ev.positions[i - 1]), 10000) << i;
    EXPECT_NEAR(AudibleSeconds(disk.samples(), channels), audibleSeconds, 0.1);
}

// One real file per row; a row of the extra set skips when its folder is not there.
struct RealFileEnd {
    const char* name;
    bool extra;
    int64_t fileDuration;
    int channels;
    double audibleSeconds; // where the recording falls silent
};

class RealFilePlays : public PlayerTest, public ::testing::WithParamInterface<RealFileEnd> {};

TEST_P(RealFilePlays, ToItsEndWithPositionsAndStates) {
    const RealFileEnd& row = GetParam();
    if (row.extra)
        SKIP_WITHOUT_EXTRA_MEDIA();
    PlaysToItsEnd(row.extra ? testsupport::ExtraMedia(row.name) : Media(row.name), row.fileDuration, "cook",
                  row.channels, row.audibleSeconds);
}

INSTANTIATE_TEST_SUITE_P(Samples, RealFilePlays,
                         ::testing::Values(RealFileEnd{"firstrun.rm", false, 18197000, 1, 17.554}, // sound only
                                           RealFileEnd{"Producer11-02.rv", true, 16717000, 2, 15.164}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (auto& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

TEST_F(PlayerTest, WithPositionStepsOnlyANewSecondOrStepIsReported) {
    constexpr int Steps = 8; // a quarter of a second each over the 2 s file
    Session s;
    int64_t duration = 0;
    s.player.OnFileOpen = [&](TFFPlayer*, int64_t d, int, int, int&, int&) { duration = d; };
    s.player.PositionSteps = Steps;
    ASSERT_TRUE(s.open(Fixture("rv20_ac3_2s.rm")));
    ASSERT_TRUE(s.waitFor(ffe::psEnd, 10s));
    const auto& p = s.ev.positions;
    ASSERT_TRUE(WaitFor([&] { return !p.empty() && p.back() == duration; }, 2s));
    s.player.Stop(true);
    ASSERT_GT(duration, 0);
    const auto cell = [&](int64_t at) {
        at = std::max<int64_t>(at, 0);
        return std::make_pair(at / Second, at * Steps / duration);
    };
    for (size_t i = 1; i < p.size(); ++i)
        EXPECT_NE(cell(p[i]), cell(p[i - 1])) << i;
    // About one report per step (pictures come every 40 ms), never one per picture.
    EXPECT_GE(p.size(), Steps / 2u);
    EXPECT_LE(p.size(), Steps + 4u);
}

TEST_F(PlayerTest, VolumeAndMuteScaleTheSound) {
    struct Run {
        int volume;
        bool mute;
        int peak = -1;
    } runs[] = {{128, false}, {64, false}, {0, false}, {128, true}};
    for (auto& run : runs) {
        DiskAudio disk("volume" + std::to_string(run.volume) + (run.mute ? "m" : ""));
        Session s;
        s.player.AudioVolume = run.volume;
        s.player.Mute = run.mute;
        ASSERT_TRUE(s.open(Fixture("ac3_audio_only.rm"), false, false));
        ASSERT_TRUE(s.waitFor(ffe::psEnd, 10s));
        s.player.Stop(true);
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
    };
    Session<SyncSink> s;
    auto& sink = s.sink;
    sink.player = &s.player;
    ASSERT_TRUE(s.open(Fixture("rv20_ac3.rm")));
    ASSERT_TRUE(s.waitFor(ffe::psEnd, 10s));
    s.player.Stop(true);

    const auto shown = sink.shown();
    ASSERT_GT(shown.size(), 60u); // 75 pictures in 3 s, a few may be dropped
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_GT(shown[i].ptsUs, shown[i - 1].ptsUs) << i;
    // A 4:3 picture in a 16:9 area: pillar-boxed, centred.
    EXPECT_EQ(shown[0].rect, (ffe::player::DisplayRect{80, 0, 480, 360}));
    // The first pictures may come before the sound device's first pull. A
    // loaded (or sanitized) run may delay a few pictures, never far.
    int outside = 0;
    for (size_t i = 5; i < sink.offsets.size(); ++i) {
        outside += std::llabs(sink.offsets[i]) > 40000;
        EXPECT_LE(std::llabs(sink.offsets[i]), 100000) << "picture " << i;
    }
    EXPECT_LE(outside, static_cast<int>(sink.offsets.size() / 10));
    EXPECT_EQ(s.ev.states.back(), ffe::psStop);
}

TEST_F(PlayerTest, SeekWhilePausedShowsTheNewPositionAndStaysPaused) {
    Session s;
    ASSERT_TRUE(s.open(Fixture("rv20_long.rm"), true));
    // Opened paused: the first two pictures are shown, then psPause.
    ASSERT_TRUE(s.waitFor(ffe::psPause, 5s) && s.waitShown(2, 2s));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(s.sink.shown().size(), 2u);
    ASSERT_TRUE(s.player.Paused());
    const size_t before = s.sink.shown().size();
    s.player.Seek(0, true, 5 * Second);
    ASSERT_TRUE(s.waitShown(before + 1, 3s));
    std::this_thread::sleep_for(300ms);
    const auto shown = s.sink.shown();
    for (size_t i = before; i < shown.size(); ++i)
        EXPECT_GE(shown[i].ptsUs, 5 * Second) << "picture " << i << " is from before the seek";
    EXPECT_TRUE(s.player.Paused());
    EXPECT_EQ(s.ev.states.back(), ffe::psPause);

    int64_t pts = 0;
    const auto& bmp = s.player.CurrentFrameBitmap(pts);
    EXPECT_EQ(pts, shown.back().ptsUs);
    EXPECT_EQ(bmp.width(), 320);
    EXPECT_EQ(bmp.height(), 240);

    s.player.TogglePause();
    EXPECT_TRUE(WaitFor([&] { return s.ev.states.back() == ffe::psResume; }, 1s));
    ASSERT_TRUE(s.waitShown(shown.size() + 5, 2s));
    EXPECT_GT(s.sink.shown().back().ptsUs, shown.back().ptsUs);

    // By bytes: a fifth into the file is about two seconds into it.
    const size_t beforeBytes = s.sink.shown().size();
    s.player.Seek(AVSEEK_FLAG_BYTE, true,
                  static_cast<int64_t>(std::filesystem::file_size(Fixture("rv20_long.rm")) / 5));
    ASSERT_TRUE(s.waitShown(beforeBytes + 3, 2s));
    const auto afterBytes = s.sink.shown();
    EXPECT_GT(afterBytes.back().ptsUs, 1 * Second);
    EXPECT_LT(afterBytes.back().ptsUs, 4 * Second);
    s.player.Stop(true);
}

TEST_F(PlayerTest, SoundOpenedPausedStaysSilentUntilResumed) {
    DiskAudio disk("paused");
    Session s;
    ASSERT_TRUE(s.open(Fixture("ac3_audio_only.rm"), true, false));
    ASSERT_TRUE(s.waitFor(ffe::psPause, 2s));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(PeakOf(disk.samples()), 0);
    EXPECT_EQ(s.player.CurrentPosition(), 0);
    s.player.TogglePause();
    EXPECT_TRUE(s.waitFor(ffe::psEnd, 5s));
    s.player.Stop(true);
    EXPECT_GT(PeakOf(disk.samples()), 1000);
}

TEST_F(PlayerTest, PictureOverHalfASecondLateIsDropped) {
    // The display stalls once for 700 ms: the pictures due meanwhile go unshown.
    struct StallingSink : Screen {
        std::atomic<int> count{0};
        void onShown(const Shown&) override {
            if (++count == 10)
                std::this_thread::sleep_for(700ms);
        }
    };
    Session<StallingSink> s;
    ASSERT_TRUE(s.open(Fixture("rv20_ac3.rm")));
    ASSERT_TRUE(s.waitShown(13, 5s));
    s.player.Stop(true);
    const auto shown = s.sink.shown();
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
        Session s;
        ASSERT_TRUE(s.open(c.file));
        ASSERT_TRUE(s.waitShown(10, 5s));
        s.player.Stop(true);
        const auto bmp = s.sink.lastBitmap();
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
                lit += (bmp->pixel(x, centre) & 0xFFFFFF) == 0xFFFFFF ||
                       (bmp->pixel(x, centre - 1) & 0xFFFFFF) == 0xFFFFFF;
            EXPECT_GT(lit, 100) << "band " << b;
        }
    }
}

TEST_F(PlayerTest, VideoHookDrawsOnThePictureWhenAskedTo) {
    enum Hook { Update, NoUpdate, Throws };
    for (Hook hook : {Update, NoUpdate, Throws}) {
        SCOPED_TRACE(hook);
        Session s;
        s.player.VideoHook = true;
        s.player.OnVideoHook = [hook](TFFPlayer*, ffe::Bitmap& bmp, int64_t, bool& update) {
            bmp.fill(0xFFFFFFFF);
            update = hook == Update;
            if (hook == Throws)
                throw std::runtime_error("hook failed");
        };
        ASSERT_TRUE(s.open(Fixture("rv20_ac3.rm")));
        ASSERT_TRUE(s.waitShown(3, 5s));
        s.player.Stop(true);
        const auto pic = s.sink.lastPicture();
        ASSERT_TRUE(pic);
        int white = 0;
        for (int y = 0; y < pic->height(); ++y)
            for (int x = 0; x < pic->width(); ++x)
                white += pic->plane(0)[y * pic->pitch(0) + x] >= 234;
        if (hook == Update)
            EXPECT_EQ(white, pic->width() * pic->height());
        else // the test picture has only a few white areas
            EXPECT_LT(white, pic->width() * pic->height() / 2);
    }
}

TEST_F(PlayerTest, ResizeAndAspectChangesRedrawWhilePaused) {
    Session s;
    ASSERT_TRUE(s.open(Fixture("rv20_ac3.rm"), true));
    ASSERT_TRUE(s.waitFor(ffe::psPause, 5s) && s.waitShown(1, 1s));
    auto lastRect = [&] { return s.sink.shown().back().rect; };
    using ffe::player::DisplayRect;
    EXPECT_EQ(lastRect(), (DisplayRect{0, 0, 320, 240}));

    s.player.NotifyResize(640, 360);
    EXPECT_TRUE(WaitFor([&] { return lastRect() == DisplayRect{80, 0, 480, 360}; }, 2s));
    EXPECT_EQ(s.sink.configured().back(), std::make_pair(640, 360));

    s.player.SetAspectRatio(-1);
    EXPECT_TRUE(WaitFor([&] { return lastRect() == DisplayRect{0, 0, 640, 360}; }, 2s));
    const size_t configured = s.sink.configured().size();
    s.player.SetAspectRatio(-1); // unchanged: nothing happens
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(s.sink.configured().size(), configured);
    EXPECT_TRUE(s.player.Paused());
    s.player.Stop(true);
}

TEST_F(PlayerTest, FileOpenHandlerChoosesTheDisplaySize) {
    struct Case {
        const char* what;
        int setW, setH; // what the handler sets, 0: leaves it
        std::pair<int, int> wantArea;
    } cases[] = {
        {"left at 0: the host's client size", 0, 0, {400, 300}},
        {"set by the handler", 200, 150, {200, 150}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        struct Host : OffscreenSink {
            Host() : OffscreenSink(400, 300) {}
        };
        Session<Host> s;
        int frameW = 0, frameH = 0;
        s.player.OnFileOpen = [&](TFFPlayer*, int64_t, int fw, int fh, int& sw, int& sh) {
            frameW = fw;
            frameH = fh;
            if (c.setW) {
                sw = c.setW;
                sh = c.setH;
            }
        };
        ASSERT_TRUE(s.open(Fixture("rv20_ac3.rm")));
        ASSERT_TRUE(s.waitShown(1, 5s));
        s.player.Stop(true);
        EXPECT_EQ(frameW, 320);
        EXPECT_EQ(frameH, 240);
        ASSERT_FALSE(s.sink.configured().empty());
        EXPECT_EQ(s.sink.configured().front(), c.wantArea);
    }
}

TEST_F(PlayerTest, RgbSinkPresentsBgraAtTheRectangleSize) {
    struct Presenter : ffe::player::RgbDisplaySink {
        explicit Presenter(std::pair<int, int> area) : area(area) {}
        std::pair<int, int> area;
        std::mutex mutex;
        std::shared_ptr<const ffe::Bitmap> last;
        ffe::player::DisplayRect rect;
        std::vector<std::shared_ptr<const ffe::Bitmap>> kept; // by a host that lets none go
        int mismatched = 0; // bitmaps not of their rectangle's size
        std::pair<int, int> clientSize() const override { return area; }
        bool configure(int, int, bool) override { return true; }
        void present(std::shared_ptr<const ffe::Bitmap> frame,
                     ffe::player::DisplayRect r) override {
            std::lock_guard lock(mutex);
            mismatched += frame->width() != r.w || frame->height() != r.h;
            kept.push_back(frame);
            last = std::move(frame);
            rect = r;
        }
    };
    const struct {
        std::pair<int, int> area;
        ffe::player::DisplayRect rect, filled; // the picture's own aspect, and filling the area
    } cases[] = {
        {{200, 100}, {34, 0, 132, 100}, {0, 0, 200, 100}},
        // Narrower than the picture: 131 wide, converted one column narrower.
        {{131, 100}, {0, 1, 130, 98}, {0, 0, 130, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.area.first);
        Presenter sink(c.area);
        TFFPlayer player;
        ASSERT_TRUE(player.Open(Fixture("rv20_ac3.rm"), &sink, false)) << player.LastError();
        ASSERT_TRUE(WaitFor(
            [&] {
                std::lock_guard lock(sink.mutex);
                return sink.kept.size() >= 10;
            },
            5s));
        {
            std::lock_guard lock(sink.mutex);
            EXPECT_EQ(sink.rect, c.rect);
        }
        // Pictures converted ahead for the old aspect are converted again.
        player.SetAspectRatio(-1);
        EXPECT_TRUE(WaitFor(
            [&] {
                std::lock_guard lock(sink.mutex);
                return sink.rect == c.filled;
            },
            5s));
        player.Stop(true);
        EXPECT_EQ(sink.mismatched, 0);
        // A bitmap the host still holds never takes another picture.
        std::set<const uint8_t*> rows;
        for (const auto& frame : sink.kept)
            rows.insert(frame->data());
        EXPECT_EQ(rows.size(), sink.kept.size());
        const int w = c.filled.w, h = c.filled.h;
        EXPECT_EQ(sink.last->width(), w);
        EXPECT_EQ(sink.last->height(), h);
        EXPECT_EQ(sink.last->format(), ffe::BitmapFormat::Bgra32);
        // The test picture is mostly colour bars, not black.
        int coloured = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                coloured += (sink.last->pixel(x, y) & 0xFFFFFF) != 0;
        EXPECT_GT(coloured, w * h / 2);
    }
}

TEST_F(PlayerTest, EventsCanArriveOnTheEventThread) {
    std::mutex mutex;
    std::vector<TPlayState> states;
    bool onMain = false;
    {
        TFFPlayer player;
        player.TriggerEventInMainThread = false;
        player.OnState = [&](TFFPlayer*, TPlayState st) {
            std::lock_guard lock(mutex);
            states.push_back(st);
            onMain = onMain || ffe::MainThread::isMainThread();
        };
        ASSERT_TRUE(player.Open(Fixture("ac3_audio_only.rm"), nullptr, false))
            << player.LastError();
        // No pumping: the events must come all the same.
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard lock(mutex);
                if (!states.empty() && states.back() == ffe::psEnd)
                    break;
            }
            std::this_thread::sleep_for(10ms);
        }
        player.Stop(true);
    }
    std::lock_guard lock(mutex);
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states.front(), ffe::psPlay);
    EXPECT_EQ(states[states.size() - 2], ffe::psEnd);
    EXPECT_EQ(states.back(), ffe::psStop);
    EXPECT_FALSE(onMain);
}

TEST_F(PlayerTest, WithoutAStateHandlerStopEndsTheEventThread) {
    TFFPlayer player;
    ASSERT_TRUE(player.Open(Fixture("ac3_audio_only.rm"), nullptr, false)) << player.LastError();
    std::this_thread::sleep_for(200ms);
    // The terminate item ends the event thread at once: no wait for its grace period.
    EXPECT_LT(Timed([&] { player.Stop(true); }).count(), 500);
    EXPECT_EQ(player.LastState(), ffe::psStop);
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
        Session s;
        ASSERT_TRUE(s.open(file));
        ASSERT_TRUE(s.waitShown(1, 5s));
        if (kind == Paused)
            s.player.TogglePause();
        if (kind == Seeking)
            s.player.Seek(0, false, 7 * Second);
        if (kind == Stalled) // everything sent has been played: the read is blocked
            std::this_thread::sleep_for(2500ms);
        EXPECT_LT(Timed([&] { s.player.Stop(true); }).count(), 1000);
        EXPECT_FALSE(s.player.Playing());
        EXPECT_EQ(s.ev.states.back(), ffe::psStop);

        ASSERT_TRUE(s.open(Fixture("rv20_ac3.rm")));
        ASSERT_TRUE(WaitFor([&] { return s.ev.states.back() == ffe::psPlay; }, 2s));
        s.player.Stop(true);
    }
}

TEST_F(PlayerTest, StopFromInsideAnEventHandler) {
    // As a host does when the position reaches the end of its time bar.
    Session s;
    bool stopped = false;
    s.player.OnPosition = [&](TFFPlayer* p, int64_t pos) {
        s.ev.positions.push_back(pos);
        if (pos > Second / 2 && !stopped) {
            stopped = true;
            EXPECT_LT(Timed([&] { p->Stop(true); }).count(), 1000);
        }
    };
    ASSERT_TRUE(s.open(Fixture("rv20_ac3.rm")));
    ASSERT_TRUE(WaitFor([&] { return stopped; }, 5s));
    EXPECT_FALSE(s.player.Playing());
    EXPECT_TRUE(WaitFor([&] { return s.ev.saw(ffe::psStop); }, 2s));

    // The next file's events still arrive.
    s.ev.states.clear();
    ASSERT_TRUE(s.open(Fixture("ac3_audio_only.rm")));
    EXPECT_TRUE(s.waitFor(ffe::psEnd, 5s));
    s.player.Stop(true);
    EXPECT_EQ(s.ev.states.front(), ffe::psPlay);
    EXPECT_EQ(s.ev.states.back(), ffe::psStop);
}

TEST_F(PlayerTest, UnansweredStopTearsDownAndTheNextOpenWorks) {
    Session s;
    auto& ev = s.ev;
    ASSERT_TRUE(s.open(Fixture("rv20_long.rm")));
    ASSERT_TRUE(s.waitShown(1, 5s));
    s.player.IgnoreQuitForTesting = true;
    const auto took = Timed([&] { s.player.Stop(true); });
    EXPECT_GE(took.count(), 1500);
    EXPECT_LT(took.count(), 4500);
    EXPECT_FALSE(s.player.Playing());
    EXPECT_EQ(ev.states.back(), ffe::psStop);

    s.player.IgnoreQuitForTesting = false;
    s.sink.clear();
    ev.states.clear();
    ASSERT_TRUE(s.open(Fixture("rv20_ac3.rm")));
    ASSERT_TRUE(s.waitFor(ffe::psEnd, 10s));
    s.player.Stop(true);
    EXPECT_EQ(ev.states.front(), ffe::psPlay);
    EXPECT_EQ(std::count(ev.states.begin(), ev.states.end(), ffe::psStop), 1);
    EXPECT_GT(s.sink.shown().size(), 60u);
}

TEST_F(PlayerTest, StopIsBoundedWhenTheDisplayHangs) {
    // The display blocks in its tenth picture until the test lets it go.
    struct HangingSink : Screen {
        std::atomic<bool> release{false};
        std::atomic<int> count{0};
        void onShown(const Shown&) override {
            if (++count != 10)
                return;
            for (int i = 0; i < 1000 && !release; ++i) // at most 10 s
                std::this_thread::sleep_for(10ms);
        }
    };
    Session<HangingSink> s;
    ASSERT_TRUE(s.open(Fixture("rv20_long.rm")));
    ASSERT_TRUE(WaitFor([&] { return s.sink.count >= 10; }, 5s));
    const auto took = Timed([&] { s.player.Stop(true); });
    EXPECT_LT(took.count(), 8000);
    EXPECT_FALSE(s.player.Playing());
    EXPECT_EQ(s.ev.states.back(), ffe::psStop);
    s.sink.release = true;

    // The abandoned playback reports nothing into the next one.
    s.ev.states.clear();
    ASSERT_TRUE(s.open(Fixture("ac3_audio_only.rm")));
    EXPECT_TRUE(s.waitFor(ffe::psEnd, 5s));
    s.player.Stop(true);
    EXPECT_EQ(s.ev.states.front(), ffe::psPlay);
    EXPECT_EQ(std::count(s.ev.states.begin(), s.ev.states.end(), ffe::psStop), 1);
}

TEST_F(PlayerTest, TwoPlayersPlayAtOnce) {
    DiskAudio disk("two", nullptr);
    Session a, b;
    ASSERT_TRUE(a.open(Fixture("rv20_ac3.rm")));
    ASSERT_TRUE(b.open(Fixture("rv10_144.rm")));
    EXPECT_TRUE(WaitFor([&] { return a.ev.saw(ffe::psEnd) && b.ev.saw(ffe::psEnd); }, 10s));
    a.player.Stop(true);
    EXPECT_TRUE(b.player.Playing());
    b.player.Stop(true);
    EXPECT_GT(a.sink.shown().size(), 20u);
    EXPECT_GT(b.sink.shown().size(), 20u);
}

// Opens and plays to the end, or fails with the given end of LastError; a
// stop is quick either way.
void EndsOrFailsCleanly(const std::string& file, bool opens, const std::string& error = "") {
    SCOPED_TRACE(file);
    Session s;
    const bool opened = s.open(file);
    ASSERT_EQ(opened, opens) << s.player.LastError();
    if (opened)
        EXPECT_TRUE(s.waitFor(ffe::psEnd, 10s));
    else
        EXPECT_TRUE(s.player.LastError().ends_with(error)) << s.player.LastError();
    EXPECT_LT(Timed([&] { s.player.Stop(true); }).count(), 1000);
}

TEST_F(PlayerTest, DamagedAndOddInputsEndOrFailCleanly) {
    const std::string subtitlesOnly = TempPath("only.srt");
    std::ofstream(subtitlesOnly) << "1\n00:00:00,000 --> 00:00:01,000\nhello\n\n";
    const struct Case {
        std::string file;
        bool opens;
        std::string error; // the end of LastError when it does not open
    } cases[] = {
        {Fixture("truncated.rm"), true, ""},
        {Fixture("rv20_video_only.rm"), true, ""},
        {Fixture("mpeg4_srt.mkv"), true, ""},        // text subtitles are decoded, not drawn
        {Fixture("rv20_empty_audio.rm"), true, ""}, // an audio stream without packets
        {Media("rmvb_truncated-8192.rmvb"), true, ""},
        {Media("Real.ra"), true, ""},
        {Fixture("garbage.rm"), false, "Invalid data found when processing input"},
        {Fixture("empty.rm"), false, "Invalid data found when processing input"},
        {Media("Real.rm"), false, "Invalid data found when processing input"},
        {subtitlesOnly, false, ": could not open codecs, no stream to play."},
    };
    for (const auto& c : cases)
        EndsOrFailsCleanly(c.file, c.opens, c.error);
    std::filesystem::remove(subtitlesOnly);
}

// Sound that reaches no device is left out and said once in the log; the
// pictures still play to the end and the open succeeds.
TEST_F(PlayerTest, WithoutASoundDeviceThePicturesStillPlayToTheEnd) {
    std::mutex mutex;
    std::vector<std::string> failures;
    ffe::GetLogger().SetOnLog([&](const void*, unsigned, ffe::TLogLevel, const std::string& text) {
        std::lock_guard lock(mutex);
        if (text.starts_with("SDL_OpenAudio() failed: "))
            failures.push_back(text);
    });
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    {
        Session s;
        EXPECT_TRUE(s.open(Fixture("rv20_ac3_2s.rm")));
        EXPECT_TRUE(s.waitFor(ffe::psEnd, 10s));
        EXPECT_FALSE(s.sink.shown().empty());
        s.player.Stop(true);
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ffe::MainThread::drain();
    ffe::GetLogger().SetOnLog(nullptr);
    std::lock_guard lock(mutex);
    EXPECT_EQ(failures.size(), 1u);
}

TEST_F(PlayerTest, ARealFileWithAnEmptyAudioStreamPlaysToItsEnd) {
    SKIP_WITHOUT_EXTRA_MEDIA();
    EndsOrFailsCleanly(testsupport::ExtraMedia("Producer11-01.rm"), true);
}

} // namespace
