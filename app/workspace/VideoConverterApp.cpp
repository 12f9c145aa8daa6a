// The desktop program: the splash, then the main window.
#include <QTimer>

#include "FMMain.h"
#include "PreviewWindow.h"
#include "UnitApplication.h"

namespace {
constexpr int SplashPauseMs = 1000;
}

int main(int argc, char** argv) {
    TVideoConverterApp app(argc, argv);
    // A task converting with its preview on shows it in a window of ours.
    TQtPreviewer::Install();
    // For the start-up bench and the smoke test: end as soon as the main
    // window is up.
    const bool quitWhenShown = qEnvironmentVariableIsSet("RMCONV_QUIT_WHEN_SHOWN");
    const auto window = StartUp(app, SplashPauseMs, [&app, quitWhenShown](TMainApp&) {
        if (quitWhenShown)
            QTimer::singleShot(0, &app, &QApplication::quit);
    });
    return app.exec();
}
