// One QApplication for a test binary, made on first use (gtest has the main).
#pragma once

#include <QApplication>

inline QApplication& DesktopTestApp() {
    static int argc = 1;
    static char name[] = "rmconv-desktop-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}
