// TFFPlayer: preview playback of one media file. The engine reads, decodes
// and times the pictures and the sound; the host gives a display sink that
// puts pictures on screen, and SDL plays the sound.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "inspector/FFDecode.h"
#include "player/FFPlayQueue.h"
#include "player/FFPlaySink.h"
#include "support/FFBaseComponent.h"
#include "support/MainThread.h"

namespace ffe {

enum TPlayState { psPlay, psPause, psResume, psStep, psStop, psEnd };

class TFFPlayer;
namespace player {
class Playback;
}

// (Sender, ADuration, AFrameWidth, AFrameHeight, AScreenWidth, AScreenHeight)
using TFileOpenEvent = std::function<void(TFFPlayer*, int64_t, int, int, int&, int&)>;
using TPositionEvent = std::function<void(TFFPlayer*, int64_t)>;
using TPlayStateEvent = std::function<void(TFFPlayer*, TPlayState)>;
// (Sender, ABitmap, APTS, AUpdate): the handler may draw on the bitmap.
using TPlayerVideoHookEvent = std::function<void(TFFPlayer*, Bitmap&, int64_t, bool&)>;
// (Sender, APTS, ASample, ASize, ASampleRate, AChannels)
using TPlayerAudioHookEvent = std::function<void(TFFPlayer*, int64_t, uint8_t*, int, int, int)>;

class TFFPlayer : public TFFBaseComponent {
  public:
    TFFPlayer();
    ~TFFPlayer() override;
    TFFPlayer(const TFFPlayer&) = delete;
    TFFPlayer& operator=(const TFFPlayer&) = delete;

    // Settings. Change them while nothing plays, except AudioVolume, Mute,
    // VideoHook and (through SetAspectRatio) AspectRatio.
    std::string AudioDriver; // SDL audio driver name; empty: SDL's own choice
    std::string VideoDriver; // kept for the host; the engine draws no window
    std::atomic<int> AudioVolume{SDL_MIX_MAXVOLUME}; // 0..128
    std::atomic<bool> Mute{false};
    bool DisableAudio = false;
    bool DisableVideo = false;
    bool DisableDisplay = false;
    int FrameWidth = 0; // picture size for raw inputs
    int FrameHeight = 0;
    std::atomic<int> ScreenWidth{0};
    std::atomic<int> ScreenHeight{0};
    bool TriggerEventInMainThread = true;
    // How finely the host shows the position: with N > 0 a position is
    // reported only when it enters another whole second or another of N
    // equal parts of the duration (a time in seconds and a track bar of N
    // steps change nowhere else); 0 reports every move of more than 10 ms.
    std::atomic<int> PositionSteps{0};
    std::atomic<bool> VideoHook{false};
    std::atomic<bool> AudioHook{false};
    int HookBitDepth = 24;

    TFileOpenEvent OnFileOpen;
    TPositionEvent OnPosition;
    TPlayStateEvent OnState;
    TPlayerVideoHookEvent OnVideoHook;
    TPlayerAudioHookEvent OnAudioHook;

    bool LibrariesLoaded() const;
    bool LoadLibraries(const std::string& folder);

    // Plays fileName on sink (nullptr: no display). False with LastError set
    // when it cannot start.
    bool Open(const std::string& fileName, player::IDisplaySink* sink, bool paused);
    void Stop(bool wait);
    void TogglePause();
    // Flags: AVSEEK_FLAG_BYTE seeks to a byte position, otherwise Position is
    // in microseconds from the start of the file.
    void Seek(uint8_t flags, bool wait, int64_t position);
    // The picture on screen (or about to be) and its time; 0 x 0 and -1
    // without one. The bitmap belongs to the player until the next call.
    const Bitmap& CurrentFrameBitmap(int64_t& pts);
    void SetAspectRatio(float value);
    float AspectRatio() const { return aspectRatio_.load(); }
    void ReportError(const std::string& text, bool keep);
    void SetState(TPlayState state);

    // From the host's display: its area changed size, or needs repainting.
    void NotifyResize(int w, int h);
    void NotifyExpose();

    // Describes the playing file (attached to it while it plays).
    TFFDecoder& Inspector() { return *inspector_; }
    std::string LastError() const;
    const std::string& FileName() const { return fileName_; }
    TPlayState LastState() const { return lastState_.load(); }
    int64_t CurrentPosition() const;
    bool Playing() const;
    bool Paused() const;
    // The clock the pictures follow (the sound's when there is sound), in
    // microseconds from the start of the file; -1 without a playback.
    int64_t MasterClock() const;

    // Test seam: the play thread ignores quit requests, so that the bounded
    // teardown of Stop can be exercised.
    std::atomic<bool> IgnoreQuitForTesting{false};

  private:
    friend class player::Playback;

    std::shared_ptr<player::Playback> current() const;
    // Raises player::OpenFailure when the playback cannot start; False when
    // its read thread could not open the file (that failure is kept).
    bool startPlayback(const std::string& fileName, player::IDisplaySink* sink, bool paused);
    void fireFileOpen(player::Playback& pb);
    void perOpenReset();
    void keepError(const std::string& text);
    void pauseToggle(player::Playback& pb);
    void playThreadRun(std::shared_ptr<player::Playback> pb);
    void eventLoop(player::Playback& pb);
    void closeAll(player::Playback& pb);
    void eventThreadRun(player::EventChannel& channel);
    void startEventThread();
    void stopEventThread(bool waitForEnd);
    void joinRetiredChannels(bool all);
    void updatePosition(player::Playback& pb);
    void reportState(player::Playback& pb, TPlayState state);
    void pushEvent(const player::TEventItem& item);
    void deliver(const std::function<void()>& call);
    void joinStaleThreads();

    std::string fileName_;
    std::unique_ptr<TFFDecoder> inspector_;
    std::atomic<float> aspectRatio_{0};
    std::atomic<TPlayState> lastState_{psStop};
    std::atomic<bool> destroying_{false};

    mutable std::mutex errorMutex_;
    std::string lastError_;

    mutable std::mutex playbackMutex_;
    std::shared_ptr<player::Playback> playback_;

    // Held while the play thread handles one event, and by a forced teardown.
    std::mutex playerLock_;

    mutable std::mutex positionMutex_;
    int64_t currentPosition_ = -1;
    int64_t lastReportedPosition_;

    std::mutex channelMutex_;
    std::shared_ptr<player::EventChannel> channel_;
    // Channels stopped from inside one of their own handlers: they end once
    // the handler has returned and their psStop is out.
    std::vector<std::shared_ptr<player::EventChannel>> retiredChannels_;
    std::atomic<int> delivering_{0}; // handlers running on the main thread

    std::unique_ptr<EngineThread> playThread_;
    // Play threads that outlived a forced teardown; joined at the next Open
    // or at destruction, never detached.
    std::vector<std::unique_ptr<EngineThread>> staleThreads_;

    std::mutex snapshotMutex_;
    std::unique_ptr<HookBitmapState> snapshotState_;
};

} // namespace ffe
