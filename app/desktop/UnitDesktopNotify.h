// The one desktop notification at the end of a batch, through the
// freedesktop notification service on the session bus. Without a bus or a
// service nothing is shown and nothing waits.
#pragma once

#include <QObject>
#include <QString>

class TDesktopNotify : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The counts of a batch that has ended, as one notification.
    virtual void BatchEnded(int finished, int failed, int stopped);

    static QString BatchText(int finished, int failed, int stopped);
};
