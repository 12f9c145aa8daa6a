// What the player panel and the effects editor ask of a player. The program
// plays through the engine's player (TFFPlayerAdapter); tests give a fake.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QImage>
#include <QString>

#include "player/FFPlay.h"

namespace ffe::player {
class IDisplaySink;
}

class IPlayer {
public:
    // (duration µs, picture width, height, display width in and out, height in and out)
    using FileOpenHandler = std::function<void(int64_t, int, int, int&, int&)>;
    using PositionHandler = std::function<void(int64_t)>;
    using StateHandler = std::function<void(ffe::TPlayState)>;

    virtual ~IPlayer() = default;

    virtual bool LibrariesLoaded() const = 0;
    virtual bool LoadLibraries(const QString& folder) = 0;
    // Plays path on sink; false with LastError set when it cannot start.
    // path: the file system's bytes.
    virtual bool Open(const std::string& path, ffe::player::IDisplaySink* sink, bool paused) = 0;
    virtual void Stop(bool wait) = 0;
    virtual void TogglePause() = 0;
    // To position µs from the start of the file, without waiting.
    virtual void Seek(int64_t position) = 0;
    virtual void SetAspectRatio(float value) = 0;
    virtual void SetAudioVolume(int volume) = 0; // 0..128
    virtual void SetMute(bool mute) = 0;
    // Positions are wanted only when the whole second or one of `steps`
    // equal parts of the duration changes (the time label, the track bar).
    virtual void SetPositionSteps(int steps) = 0;
    virtual bool Mute() const = 0;
    virtual ffe::TPlayState LastState() const = 0;
    virtual QString LastError() const = 0;
    // The playing file's information text, lines separated by "\n".
    virtual QString FileInfoText() = 0;
    // The picture on screen; a null image when the file has no video.
    virtual QImage CurrentFrameImage() = 0;

    // Delivered on the main thread. An empty handler is not called.
    FileOpenHandler OnFileOpen;
    PositionHandler OnPosition;
    StateHandler OnState;
};

using PlayerFactory = std::function<std::unique_ptr<IPlayer>()>;
