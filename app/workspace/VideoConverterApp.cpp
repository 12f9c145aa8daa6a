// The desktop program: the splash, then the main window.
#include <cstdio>

#include <QByteArrayList>
#include <QCommandLineParser>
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

// --help and --version are answered before the application is made, so that
// they need no display; everything else is the launch's.
bool AnsweredInformation(int argc, char** argv) {
    QCoreApplication::setApplicationName(QStringLiteral("rmconv"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RMCONV_VERSION));
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Batch converter for RealMedia videos (RM, RMVB): opens the window with the files given "
        "(and the RealMedia files of the folders given) in its conversion list; a running window "
        "takes them instead. rmconv-cli converts without a window."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("a file or folder to add"),
                                 QStringLiteral("[FILE...]"));
    parser.parse(arguments); // the other options are the launch's
    if (parser.isSet(help)) {
        std::fputs(parser.helpText().toLocal8Bit().constData(), stdout);
        return true;
    }
    if (parser.isSet(version)) {
        std::printf("rmconv %s\n", RMCONV_VERSION);
        return true;
    }
    return false;
}
} // namespace

int main(int argc, char** argv) {
    if (AnsweredInformation(argc, argv))
        return 0;
    TVideoConverterApp app(argc, argv);
    QGuiApplication::setDesktopFileName(TDesktopShell::AppId);
    QGuiApplication::setWindowIcon(QIcon::fromTheme(TDesktopShell::AppId));
    // argv as given: Qt's decoded arguments lose the bytes of a name that is
    // not UTF-8 (Qt has taken its own options out of argv by now).
    QByteArrayList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    const TLaunch launch = TLaunch::Parse(arguments, QDir::currentPath());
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
        if (instance.HandToRunning(launch.Files))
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
