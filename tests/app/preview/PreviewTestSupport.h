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
#include "UiDialogs.h"
#include "UnitPfDataAdapter.h"
#include "support/MainThread.h"

// Qt texts in the test messages.
inline std::ostream& operator<<(std::ostream& os, const QString& s) {
    return os << s.toStdString();
}
inline std::ostream& operator<<(std::ostream& os, const QStringList& l) {
    return os << l.join(QStringLiteral(" | ")).toStdString();
}
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << s.toStdString();
}

namespace previewtest {

// Drains the engine's queue from Qt's event loop.
class QtHost : public ffe::MainThreadHost {
public:
    void wake() override {
        QMetaObject::invokeMethod(qApp, [] { ffe::MainThread::drain(); }, Qt::QueuedConnection);
    }
    void processHostEvents() override { QCoreApplication::processEvents(); }
};

// Created once and never destroyed: Qt's own statics may already be gone
// when the program's are torn down.
inline QApplication& App() {
    static int argc = 1;
    static char name[] = "preview_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* a = new QApplication(argc, argv);
        ffe::MainThread::install(new QtHost);
        return a;
    }();
    return *app;
}

// Pumps Qt and the engine's queue until done() or the limit.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return ffe::MainThread::waitPumping(done, std::chrono::milliseconds(10),
                                        ffe::MainThread::Clock::now() + limit);
}

struct FakePlayer : IPlayer {
    struct Calls {
        QStringList opened;
        int stops = 0, toggles = 0;
        std::vector<int64_t> seeks;
        std::vector<float> aspects;
        int volume = -1;
    };
    explicit FakePlayer(std::shared_ptr<Calls> calls = std::make_shared<Calls>())
        : calls(std::move(calls)) {}

    bool LibrariesLoaded() const override { return true; }
    bool LoadLibraries(const QString&) override { return true; }
    bool Open(const QString& path, ffe::player::IDisplaySink*, bool) override {
        calls->opened << path;
        if (!openResult)
            return false;
        state = ffe::psPlay;
        return true;
    }
    void Stop(bool) override {
        ++calls->stops;
        state = ffe::psStop;
    }
    void TogglePause() override { ++calls->toggles; }
    void Seek(int64_t position) override { calls->seeks.push_back(position); }
    void SetAspectRatio(float value) override { calls->aspects.push_back(value); }
    void SetAudioVolume(int volume) override { calls->volume = volume; }
    void SetMute(bool m) override { mute = m; }
    bool Mute() const override { return mute; }
    ffe::TPlayState LastState() const override { return state; }
    QString LastError() const override { return error; }
    QString FileInfoText() override { return QStringLiteral("Format Name: rm"); }
    QImage CurrentFrameImage() override { return image; }

    // What the engine would deliver.
    void fileOpened(int64_t duration, int w = 320, int h = 240) {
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

struct RecordedDialogs : IUiDialogs {
    bool ChooseFolder(const QString&, QString&) override { return false; }
    QStringList ChooseFiles(const QString&) override { return {}; }
    void Information(const QString& text) override { shown << text; }
    void Warning(const QString& text) override { shown << text; }
    bool Question(const QString& text) override {
        shown << text;
        return false;
    }
    bool ChooseFont(QFont& f) override {
        ++fontAsked;
        if (!font)
            return false;
        f = *font;
        return true;
    }
    bool ChooseColor(QColor& c) override {
        if (!colour.isValid())
            return false;
        c = colour;
        return true;
    }
    std::optional<QFont> font;
    QColor colour;
    int fontAsked = 0;
    QStringList shown;
};

// A data adapter whose log lines and log text are kept.
struct Workspace {
    Workspace() {
        adapter.AttachLogBox({[this](const QString& line) { lines << line; },
                              [this](const QString& text) { logText = text; }});
    }
    TPfDataAdapter adapter;
    QStringList lines;
    QString logText;
};

} // namespace previewtest
