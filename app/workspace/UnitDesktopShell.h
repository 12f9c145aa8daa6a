// What the desktop adds around the main window, wired in one place: the
// launch's files and those of later launches, files dropped on the list,
// the remembered choices, the batch's progress and notification, and the
// self-test the GUI tests run the program with.
#pragma once

#include <QObject>
#include <QByteArrayList>
#include <QStringList>

#include "UnitAppSettings.h"
#include "UnitDesktopNotify.h"
#include "UnitFileDrop.h"
#include "UnitLaunch.h"

class TMainApp;
class TSingleInstance;

class TDesktopShell : public QObject {
    Q_OBJECT
public:
    // The program's identity on the desktop: its entry and icon name.
    static const QString AppId;

    // Before the window is shown (its frames start from what is set here):
    // the remembered output folder and place. instance: the running
    // instance's socket, or null; settings: where the choices are kept.
    TDesktopShell(TMainApp& window, TLaunch launch, TAppSettings settings, TSingleInstance* instance);

    // Once the window is up: the remembered profile and panels, the drop
    // target, the batch view, the launch's files and, with --self-test, the
    // report.
    void Shown();
    // Files and folders from outside the window, added from the event loop;
    // a path where nothing is gets a line in the log.
    void AddPaths(const QByteArrayList& paths);
    // What --self-test prints: the title, the data folder whose catalog was
    // read (or why none was), the menus, the rows' sources and the log.
    QStringList Report() const;
    // The window's choices as they are now.
    TRemembered Current() const;
    TDesktopNotify& Notify() { return notify_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void AddFiles(const TExpandedFiles& files);
    void schedulePending(int delayMs);
    void addPending();
    void restorePanels();
    void runSelfTest();

    TMainApp& window_;
    TLaunch launch_;
    TAppSettings settings_;
    TRemembered remembered_;
    TDesktopNotify notify_;
    QByteArrayList pending_; // found, not yet added
    bool scheduled_ = false;
    bool adding_ = false;
};
