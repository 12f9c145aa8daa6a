#include "UnitDesktopNotify.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QVariantMap>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
// The service's own default time before the notification goes.
constexpr int DefaultTimeout = -1;

} // namespace

QString TDesktopNotify::BatchText(int finished, int failed, int stopped) {
    return tr("完成 %1 个，失败 %2 个，终止 %3 个").arg(finished).arg(failed).arg(stopped);
}

void TDesktopNotify::BatchEnded(int finished, int failed, int stopped) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Service, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QGuiApplication::desktopFileName());
    call << QGuiApplication::applicationDisplayName() << 0u << QGuiApplication::desktopFileName()
         << tr("转换结束") << BatchText(finished, failed, stopped) << QStringList() << hints
         << DefaultTimeout;
    // The reply is not waited for: a missing service only makes an error
    // reply that nobody reads.
    bus.send(call);
}
