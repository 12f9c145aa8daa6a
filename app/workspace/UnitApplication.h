// The program's application object and its start-up.
#pragma once

#include <functional>
#include <memory>

#include <QApplication>

#include "UnitMainThreadHost.h"

class IUiDialogs;
class TMainApp;

class TVideoConverterApp : public QApplication {
    Q_OBJECT
public:
    TVideoConverterApp(int& argc, char** argv);

    // An exception that escapes an event handler is shown, and the program
    // goes on: Qt's event loop cannot pass exceptions through.
    bool notify(QObject* receiver, QEvent* event) override;

private:
    // The engine's main-thread calls run in Qt's loop.
    TQtMainThreadHost host_;
};

// The skin style sheet; false (the default look stays) when the file cannot
// be read.
bool ActivateSkin(QApplication& app, const QString& file);

// The start-up: the splash is shown, the main window made and the skin
// activated; after pauseMs the splash fades out, then the main window is
// shown and shown runs.
std::unique_ptr<TMainApp> StartUp(QApplication& app, int pauseMs, std::function<void(TMainApp&)> shown,
                                  IUiDialogs* dialogs = nullptr);
