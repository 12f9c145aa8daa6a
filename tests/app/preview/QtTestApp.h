// The Qt application of the preview tests, with the engine's main-thread
// queue running in its event loop, and what the tests print of Qt texts.
#pragma once

#include <chrono>
#include <functional>
#include <ostream>

#include <QApplication>
#include <QStringList>

#include "UnitMainThreadHost.h"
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

// Created once and never destroyed: Qt's own statics may already be gone
// when the program's are torn down.
inline QApplication& App() {
    static int argc = 1;
    static char name[] = "preview_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* a = new QApplication(argc, argv);
        new TQtMainThreadHost(a);
        return a;
    }();
    return *app;
}

// Pumps Qt and the engine's queue until done() or the limit.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return ffe::MainThread::waitPumping(done, std::chrono::milliseconds(10),
                                        ffe::MainThread::Clock::now() + limit);
}

} // namespace previewtest
