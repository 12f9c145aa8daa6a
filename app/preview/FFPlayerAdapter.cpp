/*
 * Passes the player interface on to one engine player held by value, turning Qt strings into the
 * engine's std strings and back. Events run the other way: the constructor hangs lambdas on the
 * engine, and these call the handlers set on the adapter. The lambdas hold this, so the object
 * must stay at its address while the engine plays.
 */
#include "FFPlayerAdapter.h"

#include <QFile>

#include "BitmapImage.h"

// The outer handlers are looked up at each event, so they may be set or replaced after
// construction; an empty one is skipped.
TFFPlayerAdapter::TFFPlayerAdapter() {
    player_.OnFileOpen = [this](ffe::TFFPlayer*, int64_t duration, int w, int h, int& sw,
                                int& sh) {
        // With no handler, sw and sh keep the values the engine passed in.
        if (OnFileOpen)
            OnFileOpen(duration, w, h, sw, sh);
    };
    player_.OnPosition = [this](ffe::TFFPlayer*, int64_t pts) {
        if (OnPosition)
            OnPosition(pts);
    };
    player_.OnState = [this](ffe::TFFPlayer*, ffe::TPlayState state) {
        if (OnState)
            OnState(state);
    };
}

// The engine's handlers call back into this object: the playback ends first.
TFFPlayerAdapter::~TFFPlayerAdapter() {
    player_.Stop(true);
}

bool TFFPlayerAdapter::LibrariesLoaded() const {
    return player_.LibrariesLoaded();
}

bool TFFPlayerAdapter::LoadLibraries(const QString& folder) {
    // The folder goes over in the encoding Qt uses for file names.
    return player_.LoadLibraries(QFile::encodeName(folder).toStdString());
}

bool TFFPlayerAdapter::Open(const std::string& path, ffe::player::IDisplaySink* sink, bool paused) {
    return player_.Open(path, sink, paused);
}

void TFFPlayerAdapter::Stop(bool wait) {
    player_.Stop(wait);
}

void TFFPlayerAdapter::TogglePause() {
    player_.TogglePause();
}

void TFFPlayerAdapter::Seek(int64_t position) {
    player_.Seek(0, false, position);
}

void TFFPlayerAdapter::SetAspectRatio(float value) {
    player_.SetAspectRatio(value);
}

void TFFPlayerAdapter::SetAudioVolume(int volume) {
    player_.AudioVolume = volume;
}

void TFFPlayerAdapter::SetMute(bool mute) {
    player_.Mute = mute;
}

void TFFPlayerAdapter::SetPositionSteps(int steps) {
    player_.PositionSteps = steps;
}

bool TFFPlayerAdapter::Mute() const {
    return player_.Mute;
}

ffe::TPlayState TFFPlayerAdapter::LastState() const {
    return player_.LastState();
}

QString TFFPlayerAdapter::LastError() const {
    return QString::fromStdString(player_.LastError());
}

QString TFFPlayerAdapter::FileInfoText() {
    return QString::fromStdString(player_.Inspector().GetFileInfoText())
        .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QImage TFFPlayerAdapter::CurrentFrameImage() {
    int64_t pts = -1;
    // copy() gives the returned image pixels of its own. pts is dropped.
    return BitmapImage(player_.CurrentFrameBitmap(pts)).copy();
}

PlayerFactory TFFPlayerAdapter::Factory() {
    return [] { return std::make_unique<TFFPlayerAdapter>(); };
}
