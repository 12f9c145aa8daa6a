// Shared by the preview tests: the Qt application with the engine's main
// thread queue running in its event loop, a scripted player, recorded
// dialogs, and a data adapter whose log is kept.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QStringList>

#include "IPlayer.h"
#include "app/AppTestSupport.h"
#include "UiDialogs.h"
#include "UnitPfDataAdapter.h"
#include "QtTestApp.h"

namespace previewtest {

// Plays nothing: calls from the form are recorded or change a plain field, and the test raises the
// engine's events through fileOpened, position and the callbacks.
struct FakePlayer : IPlayer {
    // Held by shared_ptr so that the record can still be read after the form has released its
    // player, and so that several players can add to one record.
    struct Calls {
        QStringList opened;
        int stops = 0, toggles = 0;
        std::vector<int64_t> seeks;
        std::vector<float> aspects;
        // -1 until a volume is set, so it differs from a volume of 0.
        int volume = -1;
        int positionSteps = 0;
    };
    explicit FakePlayer(std::shared_ptr<Calls> calls = std::make_shared<Calls>())
        : calls(std::move(calls)) {}

    bool LibrariesLoaded() const override { return true; }
    bool LoadLibraries(const QString&) override { return true; }
    // The path is recorded before openResult is looked at, so a refused file counts as opened too;
    // the state changes to psPlay only on success.
    bool Open(const std::string& path, ffe::player::IDisplaySink*, bool) override {
        calls->opened << QString::fromStdString(path);
        if (!openResult)
            return false;
        state = ffe::psPlay;
        return true;
    }
    void Stop(bool) override {
        ++calls->stops;
        state = ffe::psStop;
    }
    // Only counted: LastState() stays as it was, so a test of pausing looks at the count and at
    // the form's controls.
    void TogglePause() override { ++calls->toggles; }
    void Seek(int64_t position) override { calls->seeks.push_back(position); }
    void SetAspectRatio(float value) override { calls->aspects.push_back(value); }
    void SetAudioVolume(int volume) override { calls->volume = volume; }
    void SetMute(bool m) override { mute = m; }
    void SetPositionSteps(int steps) override { calls->positionSteps = steps; }
    bool Mute() const override { return mute; }
    ffe::TPlayState LastState() const override { return state; }
    QString LastError() const override { return error; }
    QString FileInfoText() override { return QStringLiteral("Format Name: rm"); }
    QImage CurrentFrameImage() override { return image; }

    // What the engine would deliver.
    void fileOpened(int64_t duration, int w = 320, int h = 240) {
        // The handler writes the size of its display area into sw and sh. They stay 0 x 0 when no
        // handler is set.
        int sw = 0, sh = 0;
        if (OnFileOpen)
            OnFileOpen(duration, w, h, sw, sh);
        screen = {sw, sh};
    }
    void position(int64_t pts) {
        if (OnPosition)
            OnPosition(pts);
    }

    std::shared_ptr<Calls> calls;
    bool openResult = true;
    bool mute = false;
    ffe::TPlayState state = ffe::psStop;
    QString error = QStringLiteral("cannot open");
    QImage image;
    std::pair<int, int> screen;
};

// A data adapter whose log lines and log text are kept.
struct Workspace {
    // Both lambdas hold this, so a Workspace has to stay where it was built; a copy or a move
    // would leave them writing into the old one.
    Workspace() {
        adapter.AttachLogBox({[this](const QString& line) { lines << line; },
                              [this](const QString& text) { logText = text; }});
    }
    TPfDataAdapter adapter;
    QStringList lines;
    QString logText;
};

} // namespace previewtest
