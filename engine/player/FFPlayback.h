// One playback of a TFFPlayer: the opened file, its threads, queues, clocks
// and the display state. Every thread of a playback keeps a reference to it,
// so a late thread never reaches into the next playback.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "player/FFPlay.h"
#include "player/FFPlayQueue.h"
#include "player/FFPlaySink.h"
#include "player/FFPlayTiming.h"
#include "support/FFLoad.h"
#include "support/FFmpegException.h"
#include "support/MainThread.h"

namespace ffe::player {

// Monotonic wall clock in seconds, the time base of every player clock.
double NowSeconds();

constexpr int PictureQueueSize = 2;
constexpr int SubpictureQueueSize = 4;
constexpr int SampleArraySize = 131072;
constexpr int AudioBufferSamples = 1024;

struct QueuedPicture {
    std::shared_ptr<const VideoPicture> picture;
    double pts = 0;         // seconds
    double targetClock = 0; // wall-clock seconds when it is due
    int64_t pos = -1;
};

struct SubPicture {
    double pts = 0;
    SubtitlePtr sub; // null while the slot is free
};

// Why the file does not open: raised by the read thread's open, which keeps
// it as the player's LastError (logged as well when logged is set).
struct OpenFailure : FFmpegException {
    OpenFailure(const std::string& text, bool logged) : FFmpegException(text), logged(logged) {}
    bool logged;
};

class Playback {
  public:
    Playback(TFFPlayer& player, IDisplaySink* sink);
    ~Playback();
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    TFFPlayer& player;
    IDisplaySink* const sink;
    std::string fileName;

    // Requests and state shared between threads.
    std::atomic<bool> abortRequest{false};
    std::atomic<int> paused{0};
    std::atomic<int> readPauseResult{0};
    std::atomic<bool> seekRequest{false};
    int seekFlags = 0; // written before seekRequest is raised
    int64_t seekTarget = 0;
    int64_t seekRel = 0;
    std::atomic<int> openState{0};
    std::atomic<bool> readErrorReported{false};
    std::atomic<bool> eofDrained{false};
    std::atomic<bool> readInProgress{false};
    std::atomic<bool> skipUntilFlush{false};
    std::atomic<bool> flushSeen{false};
    std::atomic<bool> pausedAtSeek{false};
    std::atomic<int> stepCount{0};
    std::atomic<bool> endReported{false};
    std::atomic<bool> seeking{false};
    std::atomic<bool> closed{false};
    std::atomic<bool> stale{false}; // abandoned by a forced teardown: reports nothing
    std::atomic<bool> refresh{false}; // the play thread is showing the next picture
    std::atomic<bool> videoThreadEnded{false};
    std::atomic<bool> pauseReportPending{false};
    // After a time seek the demuxer lands on the key frame before the
    // target: pictures before it are decoded but not shown.
    static constexpr double NoSkip = -1e300;
    std::atomic<double> seekSkipUntil{NoSkip};
    // The sound leads only while it plays: not before its first samples
    // (a declared stream may carry none) and not after it ran out.
    std::atomic<bool> audioPlayed{false};
    std::atomic<bool> audioRanDry{false};
    bool audioIsMaster() const { return audioStream >= 0 && audioPlayed && !audioRanDry; }

    ManualResetEvent seekDoneEvent{true};
    ManualResetEvent videoFrameEvent{true};
    ManualResetEvent playThreadDone{false};
    // Wakes the read thread at the end of the file: a queue ran empty, or a
    // seek, a pause or the stop was asked for.
    ManualResetEvent readWake{false};
    PlayerEventQueue events;

    // Set by the read thread before OpenState becomes 1, then read only.
    InputFormatPtr ic;
    std::atomic<int> audioStream{-1}, videoStream{-1}, subtitleStream{-1};
    AVStream* audioSt = nullptr;
    AVStream* videoSt = nullptr;
    AVStream* subtitleSt = nullptr;
    CodecContextPtr audioCtx, videoCtx, subtitleCtx;
    int64_t startTime = 0; // µs
    int64_t duration = -1; // µs
    bool isStillImage = false;
    bool isCapture = false;
    bool audioDisplay = false; // the waveform replaces the picture
    int videoWidth = -1, videoHeight = -1;

    PacketQueue audioq, videoq, subtitleq;
    EngineThread readThread, videoThread, subtitleThread;

    void readThreadRun();
    void attachInspector(AVFormatContext* context);
    // Play thread: when the next picture is due, so that the thread sleeps
    // until then (a short look later with none queued; sound alone at a
    // fixed interval). A picture queued into an empty queue, or a flush,
    // wakes it with a Refresh event.
    std::chrono::steady_clock::time_point refreshDue() const;
    // Any thread: the read thread looks at the queues and the requests again.
    void wakeThreads();
    // Play thread.
    void refreshPicture(bool advance);
    void videoDisplay();
    void videoOpen(bool force);
    void resize(int w, int h);
    // Any thread.
    double audioClockNow() const;
    double videoClockNow() const;
    double masterClockNow() const;
    std::shared_ptr<const VideoPicture> pictureOnScreen() const;
    void closeStreams();

    // Picture queue and video timing, under pictureMutex.
    mutable std::mutex pictureMutex;
    std::condition_variable pictureCond;
    std::array<QueuedPicture, PictureQueueSize> pictures;
    int pictureCount = 0, pictureRead = 0, pictureWrite = 0;
    FrameTiming timing;
    double videoClock = 0;
    double videoCurrentPts = 0;
    double videoCurrentPtsDrift = 0;
    int64_t videoCurrentPos = -1;
    float skipFrames = 1, skipFramesIndex = 0;
    std::shared_ptr<const VideoPicture> lastShown;

    // Read thread.
    void openInput();
    // Streams that cannot play are left out (discarded); a failure while
    // opening one raises FFmpegException.
    void openStream(int index);
    void openStreamLogged(int index);
    void closeStream(int index);
    void readLoop();
    void handleSeek(bool& eof);
    bool queuesFull() const;
    // Video thread.
    void videoThreadRun();
    void decodeVideo();
    void flushVideo();
    // False once the video queue is aborted.
    bool handleDecodedFrame(AVFrame* frame);
    bool queuePicture(AVFrame* frame, double pts, int64_t pos);
    std::shared_ptr<const VideoPicture> makePicture(AVFrame* frame, double pts);
    void prepareForDisplay(const std::shared_ptr<const VideoPicture>& pic);
    void runVideoHook(AVFrame* yuv, double pts);
    // Subtitle thread.
    void subtitleThreadRun();
    void ageSubtitles(double currentPts);
    void blendSubtitles(AVFrame* yuv, double pts);
    // Audio.
    // Raises FFmpegException when no output opens.
    void openAudioOutput();
    void closeAudioOutput();
    static void sdlAudioCallback(void* userdata, Uint8* stream, int len);
    void audioCallback(uint8_t* stream, int len);
    // Bytes of converted samples in audioBuf; 0 when nothing is ready.
    int decodeAudio(double& pts);
    // Raises FFmpegException when the samples cannot be converted.
    int convertAudio(AVFrame* frame);
    void copyToSampleArray(const uint8_t* data, int size);
    void drawAudioDisplay();
    // Display.
    bool ensureDisplay();
    void showPicture(const std::shared_ptr<const VideoPicture>& pic);

    SwsContextPtr videoScaler;
    std::unique_ptr<HookBitmapState> hookState;

    // Display area: the play thread's, written under pictureMutex since the
    // video thread reads the size (under it) for the pictures it prepares.
    int width = 0, height = 0;
    bool displayOpen = false;
    bool displayFailed = false;

    // Subtitle queue.
    std::mutex subpictureMutex;
    std::condition_variable subpictureCond;
    std::array<SubPicture, SubpictureQueueSize> subpictures;
    int subpictureCount = 0, subpictureRead = 0, subpictureWrite = 0;
    bool subtitleStreamChanged = false;

    // Audio device and decoding state (decoding state: audio thread only).
    SDL_AudioDeviceID audioDevice = 0;
    SDL_AudioSpec audioSpec{};
    bool sdlAudioInit = false;
    SwrContextPtr swr;
    AVChannelLayout swrInLayout{};
    int swrInFormat = -1, swrInRate = 0;
    FramePtr audioFrame;
    std::vector<uint8_t> audioBuf;
    int audioBufSize = 0, audioBufIndex = 0;
    bool audioNeedsPacket = true;
    double audioDecodeClock = 0;
    // Published by the audio thread for the clocks.
    mutable std::mutex audioMutex;
    double audioClock = 0;
    int audioBytesLeft = 0;
    int64_t audioCallbackTime = 0;
    // The last played samples, for the waveform.
    mutable std::mutex sampleMutex;
    std::vector<int16_t> sampleArray;
    int sampleArrayIndex = 0;
    int lastDisplayStart = 0;
};

} // namespace ffe::player
