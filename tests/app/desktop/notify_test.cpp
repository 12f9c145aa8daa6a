// Runs on a private session bus (dbus-run-session): a fake notification
// service in this process receives what the program sends.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QTest>

#include "DesktopTestApp.h"
#include "UnitDesktopNotify.h"

namespace {

// Exported on the bus with all its slots. The class info gives the interface name that callers
// address, and it needs the moc output included at the end.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Note {
        QString app, icon, summary, body;
        QVariantMap hints;
    };
    QList<Note> notes;

public slots:
    // The parameter types make up the D-Bus signature, so they must stay as they are even where a
    // value is unused and has no name. The returned id is the new count, so the first note gets 1
    // and never 0.
    uint Notify(const QString& app, uint, const QString& icon, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap& hints, int) {
        notes << Note{app, icon, summary, body, hints};
        return static_cast<uint>(notes.size());
    }
};

TEST(DesktopNotify, TheBatchCountsReachTheNotificationService) {
    DesktopTestApp();
    // This name is expected back below, both as the icon and as the desktop-entry hint.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.rmconv.rmconv"));
    QDBusConnection bus = QDBusConnection::sessionBus();
    // On a user's own bus the test would compete with the real service for its name.
    if (qEnvironmentVariableIsEmpty("RMCONV_PRIVATE_BUS"))
        GTEST_SKIP() << "runs on a private session bus only";
    ASSERT_TRUE(bus.isConnected());

    // No service yet: nothing is shown and nothing waits.
    TDesktopNotify notify;
    // This batch must not turn up later either: the first note received below has to be the one
    // with 3, 1 and 2.
    notify.BatchEnded(1, 0, 0);

    FakeNotifications service;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                   QDBusConnection::ExportAllSlots));
    // The name is claimed after the object is in place, so whoever finds the service also finds
    // its Notify.
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    notify.BatchEnded(3, 1, 2);
    // The service lives in this thread, so the call arrives only while events are processed, which
    // qWaitFor does.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.notes.size() == 1; }));
    const auto& note = service.notes.first();
    EXPECT_EQ(note.body, TDesktopNotify::BatchText(3, 1, 2));
    EXPECT_EQ(note.body, QStringLiteral("完成 3 个，失败 1 个，终止 2 个"));
    EXPECT_FALSE(note.summary.isEmpty());
    EXPECT_EQ(note.icon, QStringLiteral("org.rmconv.rmconv"));
    EXPECT_EQ(note.hints.value("desktop-entry").toString(), QStringLiteral("org.rmconv.rmconv"));
    bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
}

// Run with a session bus address that leads nowhere.
TEST(DesktopNotify, WithoutASessionBusNothingHappens) {
    DesktopTestApp();
    if (QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "a session bus is there";
    // Nothing is sent, so nothing is logged, and the bus is not reached for later.
    static QStringList logged;
    // The handler must be a plain function pointer, so its lambda can capture nothing and writes
    // to a static list. Clearing it keeps a repeated run from seeing old lines.
    logged.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { logged << text; });
    TDesktopNotify().BatchEnded(1, 2, 3);
    // Gives anything queued by the call a chance to be logged before the old handler is back.
    QCoreApplication::processEvents();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(logged.isEmpty()) << logged.join('\n').toStdString();
    EXPECT_FALSE(QDBusConnection::sessionBus().isConnected());
}

} // namespace

#include "notify_test.moc"
