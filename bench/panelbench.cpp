// Plays one file in the player panel to its end, drawing included, and
// prints how many pictures the player handed over and how many were
// painted: the driver of bench/panel.sh.
// usage: rmconv-panelbench [--engine] FILE
// --engine plays the file on the engine's player alone, each picture
// converted as for the panel but not drawn: the share of the player itself.
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QToolButton>

#include "FFPlayerAdapter.h"
#include "FRMPlayControl.h"
#include "UnitPfDataAdapter.h"
#include "VideoSurface.h"
#include "player/FFPlay.h"
#include "UnitMainThreadHost.h"

namespace {

// Converts every picture as the panel's surface does, and shows nothing.
class Converted : public ffe::player::RgbDisplaySink {
public:
    std::pair<int, int> clientSize() const override { return {220, 157}; }
    bool configure(int w, int h, bool) override { return w > 0 && h > 0; }
    std::atomic<int> presented{0};

protected:
    void present(std::shared_ptr<const ffe::Bitmap>, ffe::player::DisplayRect) override {
        ++presented;
    }
};

// Calls back when the watched widget is enabled or disabled: the bench
// waits for the end without waking the main thread on a timer of its own.
class EnabledWatch : public QObject {
public:
    EnabledWatch(QWidget* widget, std::function<void()> changed)
        : changed_(std::move(changed)) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange)
            changed_();
        return false;
    }

private:
    std::function<void()> changed_;
};

int PlayOnTheEngine(QApplication& app, const char* file) {
    Converted sink;
    ffe::TFFPlayer player;
    QElapsedTimer clock;
    clock.start();
    if (!player.LoadLibraries("") || !player.Open(file, &sink, false)) {
        std::fprintf(stderr, "%s\n", player.LastError().c_str());
        return 1;
    }
    player.OnState = [&](ffe::TFFPlayer*, ffe::TPlayState state) {
        if (state == ffe::psEnd)
            app.quit();
    };
    app.exec();
    player.Stop(true);
    std::printf("presented %d painted 0 wall %.3f\n", sink.presented.load(),
                clock.elapsed() / 1000.0);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const bool engineOnly = argc == 3 && std::string(argv[1]) == "--engine";
    if (argc != 2 && !engineOnly) {
        std::fprintf(stderr, "usage: rmconv-panelbench [--engine] FILE\n");
        return 2;
    }
    QApplication app(argc, argv);
    TQtMainThreadHost host;
    if (engineOnly)
        return PlayOnTheEngine(app, argv[2]);
    TPfDataAdapter adapter;
    TMediaInfo item;
    item.FilePath = QString::fromLocal8Bit(argv[1]);
    int status = 0;
    {
        TPlayControlFrm panel(adapter, TFFPlayerAdapter::Factory());
        panel.ShowError = [&](const QString& text) {
            std::fprintf(stderr, "%s\n", text.toUtf8().constData());
            status = 1;
            app.quit();
        };
        panel.show();
        adapter.SetCurrentItem(&item);
        QElapsedTimer clock;
        clock.start();
        panel.sbtbtnCanPlay->click();
        // The end of the playback stops it and disables the stop button.
        EnabledWatch end(panel.btnStop, [&] {
            if (panel.FileDuration() > 0 && !panel.btnStop->isEnabled())
                app.quit();
        });
        app.exec();
        std::printf("presented %d painted %d wall %.3f\n", panel.spnlPlay->FramesPresented(),
                    panel.spnlPlay->FramesPainted(), clock.elapsed() / 1000.0);
    }
    return status;
}
