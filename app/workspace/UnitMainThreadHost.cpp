#include "UnitMainThreadHost.h"

#include <QCoreApplication>
#include <QMetaObject>

TQtMainThreadHost::TQtMainThreadHost(QObject* parent) : QObject(parent) {
    ffe::MainThread::install(this);
}

TQtMainThreadHost::~TQtMainThreadHost() {
    ffe::MainThread::install(nullptr);
    // What is still queued runs now, while the objects it may call live.
    ffe::MainThread::drain();
}

void TQtMainThreadHost::wake() {
    if (pending_.exchange(true))
        return;
    QMetaObject::invokeMethod(this, &TQtMainThreadHost::drainQueue, Qt::QueuedConnection);
}

void TQtMainThreadHost::processHostEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TQtMainThreadHost::drainQueue() {
    // Cleared first: a call posted while this drain runs queues the next one.
    pending_ = false;
    ++drains_;
    ffe::MainThread::drain();
}
