// The desktop program: the splash, then the main window.
#include <cstdio>

#include <QDir>
#include <QIcon>
#include <QTimer>

#include "FMMain.h"
#include "PreviewWindow.h"
#include "UnitApplication.h"
#include "UnitDesktopShell.h"
#include "UnitLanguage.h"
#include "UnitPfDataAdapter.h"
#include "UnitSingleInstance.h"

namespace {
constexpr int SplashPauseMs = 1000;
}

int main(int argc, char** argv) {
    TVideoConverterApp app(argc, argv);
    QGuiApplication::setDesktopFileName(TDesktopShell::AppId);
    QGuiApplication::setWindowIcon(QIcon::fromTheme(TDesktopShell::AppId));
    const TLaunch launch = TLaunch::Parse(app.arguments().mid(1), QDir::currentPath());
    if (!launch.Error.isEmpty()) {
        std::fprintf(stderr, "rmconv: %s\nusage: rmconv [FILE...]\n", launch.Error.toLocal8Bit().constData());
        return 2;
    }
    const TAppSettings settings;
    if (!TLanguage::Install(app, settings.Load(TPfDataAdapter::DefaultOutputFolder()).Language))
        std::fprintf(stderr, "rmconv: the English texts cannot be loaded\n");

    // A task converting with its preview on shows it in a window of ours.
    TQtPreviewer::Install();
    // For the start-up bench and the smoke test: end as soon as the main
    // window is up (such a run is no instance for later launches to join).
    const bool quitWhenShown = qEnvironmentVariableIsSet("RMCONV_QUIT_WHEN_SHOWN");
    TSingleInstance instance;
    if (!quitWhenShown) {
        if (instance.HandToRunning(TSingleInstance::NameBytes(launch.Files)))
            return 0;
        instance.Listen();
    }
    TDesktopShell* shell = nullptr;
    const auto window = StartUp(app, SplashPauseMs, [&app, &shell, quitWhenShown](TMainApp&) {
        shell->Shown();
        if (quitWhenShown)
            QTimer::singleShot(0, &app, &QApplication::quit);
    });
    shell = new TDesktopShell(*window, launch, settings, quitWhenShown ? nullptr : &instance);
    return app.exec();
}
