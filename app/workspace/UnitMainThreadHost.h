// Runs the engine's main-thread queue inside Qt's event loop: a wake queues
// one drain on the loop (wakes until it runs are folded into it), and the
// engine's pumping waits let Qt process its events.
#pragma once

#include <atomic>

#include <QObject>

#include "support/MainThread.h"

class TQtMainThreadHost final : public QObject, public ffe::MainThreadHost {
    Q_OBJECT
public:
    // Installs itself for the calling thread, which must be Qt's main thread;
    // the destructor puts the headless host back.
    explicit TQtMainThreadHost(QObject* parent = nullptr);
    ~TQtMainThreadHost() override;

    void wake() override;
    void processHostEvents() override;

    // Drains queued by wakes so far (tests).
    int DrainCount() const { return drains_.load(); }

private:
    void drainQueue();

    std::atomic<bool> pending_{false};
    std::atomic<int> drains_{0};
};
