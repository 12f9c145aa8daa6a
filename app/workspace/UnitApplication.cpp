/*
 * Sets up the application object, with its font and its handling of escaped exceptions, and runs
 * the start-up from splash to main window. StartUp returns while the splash is still up; the main
 * window appears later from the event loop, once the timer and the fade have run.
 */
#include "UnitApplication.h"

#include <exception>

#include <QFile>
#include <QFont>
#include <QMessageBox>
#include <QTimer>

#include "FMLoad.h"
#include "FMMain.h"
#include "UnitPfDataAdapter.h"

TVideoConverterApp::TVideoConverterApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("rmconv"));
    // The layout is in pixels: a pixel-sized font keeps it from overflowing
    // at any dpi, and the CJK family draws the Chinese texts.
    QFont font;
    font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("Microsoft Sans Serif")});
    font.setPixelSize(12);
    setFont(font);
}

bool TVideoConverterApp::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        // Only exceptions derived from std::exception are caught; their text is read as UTF-8. The
        // event then counts as not handled, as the false below tells Qt.
        QMessageBox::critical(activeWindow(), applicationName(), QString::fromUtf8(e.what()));
    }
    return false;
}

bool ActivateSkin(QApplication& app, const QString& file) {
    QFile sheet(file);
    if (!sheet.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    app.setStyleSheet(QString::fromUtf8(sheet.readAll()));
    return true;
}

std::unique_ptr<TMainApp> StartUp(QApplication& app, int pauseMs, std::function<void(TMainApp&)> shown,
                                  IUiDialogs* dialogs) {
    const QString folder = TPfDataAdapter::FindAppFolder();
    auto* splash = new TLoadFm(folder + QStringLiteral("Resource/splash.png"));
    splash->show();
    // Painted at once and the events processed, because the event loop may not be running yet and
    // making the main window keeps this thread busy.
    splash->repaint();
    app.processEvents();

    auto window = std::make_unique<TMainApp>(dialogs);
    const QString skin = folder + QStringLiteral("Skin/SnowLeopard.qss");
    if (!ActivateSkin(app, skin))
        window->Adapter().Log(
            QCoreApplication::translate("TMainApp", "***界面皮肤无法读取, 使用默认外观: %1").arg(skin));
    // The lambdas hold a bare pointer while the caller owns the window, so the caller must keep
    // the returned pointer until the splash has faded.
    TMainApp* main = window.get();
    QTimer::singleShot(pauseMs, splash, [splash, main, shown = std::move(shown)] {
        splash->FadeOut([main, shown] {
            main->show();
            if (shown)
                shown(*main);
        });
    });
    return window;
}
