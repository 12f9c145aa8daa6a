#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include "DesktopTestApp.h"
#include "UnitSingleInstance.h"

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        DesktopTestApp();
        ASSERT_TRUE(dir_.isValid());
        name_ = dir_.filePath(QStringLiteral("instance.socket"));
    }

    // A second launch runs in its own process; here its blocking hand-over
    // runs on a thread while this one serves the running instance's loop.
    bool HandOver(const QStringList& files) {
        auto result = std::async(std::launch::async, [&] { return TSingleInstance(name_).HandToRunning(files); });
        while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return result.get();
    }

    QTemporaryDir dir_;
    QString name_;
};

TEST_F(SingleInstanceTest, FilesOfALaterLaunchReachTheRunningOne) {
    TSingleInstance running(name_);
    ASSERT_TRUE(running.Listen());
    QSignalSpy received(&running, &TSingleInstance::FilesReceived);

    const QStringList files{QStringLiteral("/films/a.rmvb"), QStringLiteral("/films/中文 名\n.rm")};
    EXPECT_TRUE(HandOver(files));
    ASSERT_TRUE(received.count() == 1 || received.wait());
    EXPECT_EQ(received.at(0).at(0).toStringList(), files);

    // A bare launch only raises the window: an empty list arrives.
    EXPECT_TRUE(HandOver({}));
    ASSERT_TRUE(received.count() == 2 || received.wait());
    EXPECT_TRUE(received.at(1).at(0).toStringList().isEmpty());
}

TEST_F(SingleInstanceTest, NoRunningInstanceTakesNothing) {
    EXPECT_FALSE(TSingleInstance(name_).HandToRunning({QStringLiteral("/a.rm")}));
}

TEST_F(SingleInstanceTest, AStaleSocketNeitherTakesFilesNorBlocksTheNextStart) {
    // What a crashed instance leaves: a socket file that nobody listens on.
    const QByteArray path = name_.toLocal8Bit();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(name_));

    EXPECT_FALSE(TSingleInstance(name_).HandToRunning({QStringLiteral("/a.rm")}));
    TSingleInstance next(name_);
    ASSERT_TRUE(next.Listen());
    QSignalSpy received(&next, &TSingleInstance::FilesReceived);
    EXPECT_TRUE(HandOver({QStringLiteral("/b.rm")}));
    ASSERT_TRUE(received.count() == 1 || received.wait());
}

TEST_F(SingleInstanceTest, ALiveInstanceIsNotReplaced) {
    TSingleInstance first(name_);
    ASSERT_TRUE(first.Listen());
    TSingleInstance second(name_);
    EXPECT_FALSE(second.Listen());
    QSignalSpy received(&first, &TSingleInstance::FilesReceived);
    EXPECT_TRUE(HandOver({QStringLiteral("/c.rm")}));
    ASSERT_TRUE(received.count() == 1 || received.wait());
}

TEST_F(SingleInstanceTest, AMessageThatIsNoFileListIsDropped) {
    TSingleInstance running(name_);
    ASSERT_TRUE(running.Listen());
    QSignalSpy received(&running, &TSingleInstance::FilesReceived);
    QLocalSocket rogue;
    rogue.connectToServer(name_);
    ASSERT_TRUE(rogue.waitForConnected(1000));
    QByteArray header(4, Qt::Uninitialized);
    qToBigEndian<quint32>(0xFFFFFFF0u, header.data());
    rogue.write(header + "xxxx");
    rogue.flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rogue.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(received.count(), 0);
    // The instance still serves the next launch.
    EXPECT_TRUE(HandOver({QStringLiteral("/d.rm")}));
    ASSERT_TRUE(received.count() == 1 || received.wait());
}

TEST(SingleInstancePaths, ArgumentsBecomeAbsoluteAgainstTheLaunchFolder) {
    const struct {
        QString argument, expected;
    } cases[] = {
        {"film.rm", "/home/u/Videos/film.rm"},
        {"../a/b.rmvb", "/home/u/a/b.rmvb"},
        {"/abs/c.rm", "/abs/c.rm"},
        {"./sub//d.rm", "/home/u/Videos/sub/d.rm"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TSingleInstance::AbsolutePaths({c.argument}, "/home/u/Videos"), QStringList{c.expected})
            << c.argument.toStdString();
    EXPECT_TRUE(TSingleInstance::AbsolutePaths({QString()}, "/x").isEmpty());
}

} // namespace
