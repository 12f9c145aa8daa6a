// IPlayer over the engine's player.
#pragma once

#include "IPlayer.h"

// Callers see only IPlayer; the engine inside lives exactly as long as the adapter.
class TFFPlayerAdapter : public IPlayer {
public:
    TFFPlayerAdapter();
    ~TFFPlayerAdapter() override;

    bool LibrariesLoaded() const override;
    bool LoadLibraries(const QString& folder) override;
    bool Open(const std::string& path, ffe::player::IDisplaySink* sink, bool paused) override;
    void Stop(bool wait) override;
    void TogglePause() override;
    void Seek(int64_t position) override;
    void SetAspectRatio(float value) override;
    void SetAudioVolume(int volume) override;
    void SetMute(bool mute) override;
    void SetPositionSteps(int steps) override;
    bool Mute() const override;
    ffe::TPlayState LastState() const override;
    QString LastError() const override;
    QString FileInfoText() override;
    QImage CurrentFrameImage() override;

    // Reaches the same engine object that the forwarding methods drive, and the reference dies
    // with the adapter.
    ffe::TFFPlayer& Player() { return player_; }

    // Each call of the returned function makes a new, independent player.
    static PlayerFactory Factory();

private:
    // Stopped in the destructor body, before its own destruction.
    ffe::TFFPlayer player_;
};
