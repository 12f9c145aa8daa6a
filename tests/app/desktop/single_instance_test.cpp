/*
 * Checks how a later launch hands its files to the running instance over a Unix socket, and when
 * either side must refuse. TSingleInstance plays both parts: Listen and the FilesReceived signal
 * for the running one, HandToRunning for the later one. Both run in this process, so the fixture's
 * HandOver puts the blocking side on a thread and keeps the events of this one going. Other tests
 * put something else at the socket's path or speak to it directly. Each test has its own temporary
 * folder and so its own socket.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <future>

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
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
        // A full path, so the tests can also reach the socket's file with system calls.
        name_ = dir_.filePath(QStringLiteral("instance.socket"));
    }

    // A second launch runs in its own process; here its blocking hand-over
    // runs on a thread while this one serves the running instance's loop.
    bool HandOver(const QList<QByteArray>& files) {
        auto result = std::async(std::launch::async, [&] { return TSingleInstance(name_).HandToRunning(files); });
        // The zero wait only asks whether the thread is done. Waiting for it without processing
        // events would leave the listening instance, which lives in this thread, unable to answer.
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

    // Names travel as their bytes, UTF-8 or not.
    const QList<QByteArray> files{"/films/a.rmvb", "/films/中文 名\n.rm", "/films/\xff\xfe.rm"};
    EXPECT_TRUE(HandOver(files));
    // The signal may already have come during HandOver. Calling wait alone would then look for a
    // further one and time out.
    ASSERT_TRUE(received.count() == 1 || received.wait());
    EXPECT_EQ(received.at(0).at(0).value<QList<QByteArray>>(), files);

    // A bare launch only raises the window: an empty list arrives.
    EXPECT_TRUE(HandOver({}));
    ASSERT_TRUE(received.count() == 2 || received.wait());
    EXPECT_TRUE(received.at(1).at(0).value<QList<QByteArray>>().isEmpty());
}

TEST_F(SingleInstanceTest, NoRunningInstanceTakesNothing) {
    EXPECT_FALSE(TSingleInstance(name_).HandToRunning({QByteArray("/a.rm")}));
}

TEST_F(SingleInstanceTest, AStaleSocketNeitherTakesFilesNorBlocksTheNextStart) {
    // What a crashed instance leaves: a socket file that nobody listens on.
    const QByteArray path = name_.toLocal8Bit();
    // bind creates the socket's file and close does not remove it, so the path stays with nobody
    // listening.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying one byte less than the array holds leaves the final zero from the initialisation in
    // place.
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(name_));

    EXPECT_FALSE(TSingleInstance(name_).HandToRunning({QByteArray("/a.rm")}));
    TSingleInstance next(name_);
    ASSERT_TRUE(next.Listen());
    QSignalSpy received(&next, &TSingleInstance::FilesReceived);
    EXPECT_TRUE(HandOver({QByteArray("/b.rm")}));
    ASSERT_TRUE(received.count() == 1 || received.wait());
}

TEST_F(SingleInstanceTest, ALiveInstanceIsNotReplaced) {
    TSingleInstance first(name_);
    ASSERT_TRUE(first.Listen());
    TSingleInstance second(name_);
    EXPECT_FALSE(second.Listen());
    QSignalSpy received(&first, &TSingleInstance::FilesReceived);
    // That this still arrives shows the failed Listen did not take the first instance's socket
    // away.
    EXPECT_TRUE(HandOver({QByteArray("/c.rm")}));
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
    // The header announces 4294967280 bytes and only 4 follow. The instance has to refuse on the
    // length itself, since waiting for the rest would never end.
    qToBigEndian<quint32>(0xFFFFFFF0u, header.data());
    rogue.write(header + "xxxx");
    rogue.flush();
    // The running instance must be the one to hang up; this side never closes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rogue.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(received.count(), 0);
    // The instance still serves the next launch.
    EXPECT_TRUE(HandOver({QByteArray("/d.rm")}));
    ASSERT_TRUE(received.count() == 1 || received.wait());
}

// What lies at the socket's path and is not the user's own socket is left
// as it is, and nothing is handed to it.
TEST_F(SingleInstanceTest, WhatIsNoSocketOfTheUsersIsLeftAloneAndTrustedWithNothing) {
    QFile file(name_);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a socket");
    file.close();
    EXPECT_FALSE(TSingleInstance(name_).HandToRunning({QByteArray("/a.rm")}));
    EXPECT_FALSE(TSingleInstance(name_).Listen());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "not a socket");
    file.close();
    file.remove();

    // A socket in a folder that others may write to may be anyone's.
    TSingleInstance running(name_);
    ASSERT_TRUE(running.Listen());
    QSignalSpy received(&running, &TSingleInstance::FilesReceived);
    const QByteArray folder = QFile::encodeName(dir_.path());
    // From here the folder is writable for everyone, while the instance goes on listening. Only
    // the folder's mode differs from a hand-over that works.
    ASSERT_EQ(::chmod(folder.constData(), 0777), 0);
    EXPECT_FALSE(HandOver({QByteArray("/e.rm")}));
    ASSERT_EQ(::chmod(folder.constData(), 0700), 0);
    if (::getuid() == 0) { // another user's socket can only be made by root
        ASSERT_EQ(::lchown(QFile::encodeName(name_).constData(), 65534, 65534), 0);
        EXPECT_FALSE(HandOver({QByteArray("/f.rm")}));
        ASSERT_EQ(::lchown(QFile::encodeName(name_).constData(), 0, 0), 0);
    }
    // With mode and owner restored the hand-over works again. The first list received is g.rm,
    // which proves that e.rm and f.rm never arrived.
    EXPECT_TRUE(HandOver({QByteArray("/g.rm")}));
    ASSERT_TRUE(received.count() == 1 || received.wait());
    EXPECT_EQ(received.at(0).at(0).value<QList<QByteArray>>(), QList<QByteArray>{"/g.rm"});
}

// Another user who reaches the socket is not heard (only root can be one
// here: it runs the client as nobody).
TEST_F(SingleInstanceTest, AnotherUsersLaunchIsNotHeard) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    TSingleInstance running(name_);
    ASSERT_TRUE(running.Listen());
    QSignalSpy received(&running, &TSingleInstance::FilesReceived);
    const QByteArray path = QFile::encodeName(name_);
    // The other user needs to pass through the folder and to have write permission on the socket
    // in order to connect. Opening both makes sure that file permissions are not what stops the
    // launch.
    ASSERT_EQ(::chmod(QFile::encodeName(dir_.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(path.constData(), 0777), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first, because after setuid the process no longer has the right to change
        // it. The child leaves by _exit so that it does not run the parent's test and Qt clean-up.
        // Its exit codes tell the failures apart: 3 for the change of user, 4 for the connection.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(4);
        char message[4 + 7] = {0, 0, 0, 7, '/', 'x', '.', 'r', 'm', 0, 0};
        const bool sent = ::write(fd, message, sizeof message - 1) == static_cast<ssize_t>(sizeof message - 1);
        char answer = 0;
        const bool answered = ::read(fd, &answer, 1) == 1;
        ::_exit(sent && !answered ? 0 : 5);
    }
    int status = -1;
    // Polls instead of blocking, because the child waits in read until this process's event loop
    // deals with its connection.
    while (::waitpid(child, &status, WNOHANG) == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user was answered: " << status;
    QCoreApplication::processEvents();
    EXPECT_EQ(received.count(), 0);
    ::chmod(QFile::encodeName(dir_.path()).constData(), 0700);
}

// A long hand-over goes in messages of a bounded size and reaches the
// window a portion at a time, with its event loop turning between them.
TEST_F(SingleInstanceTest, ALongHandOverArrivesInPortionsTheWindowAnswersBetween) {
    TSingleInstance running(name_);
    ASSERT_TRUE(running.Listen());
    QList<QByteArray> files;
    // Each name is 161 bytes long (7 + 150 + 4), about 3.2 million bytes in all. The padded number
    // makes each one different, so a lost or swapped name shows in the comparison.
    for (int i = 0; i < 20000; ++i)
        files << "/films/" + QByteArray::number(i).rightJustified(150, 'x') + "\xff.rm";
    QList<QByteArray> got;
    int portions = 0, turnsBetween = 0;
    bool timerPending = false;
    QObject::connect(&running, &TSingleInstance::FilesReceived, [&](const QList<QByteArray>& portion) {
        ++portions;
        got += portion;
        // At most one timer is pending, so several portions delivered without a turn of the event
        // loop count as one turn.
        if (timerPending)
            return;
        timerPending = true;
        QTimer::singleShot(0, [&] {
            timerPending = false;
            // A turn counts only while files are still to come; the one after the last portion
            // proves nothing.
            if (got.size() < files.size())
                ++turnsBetween;
        });
    });
    EXPECT_TRUE(HandOver(files));
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.size() >= files.size(); }, 10000));
    // Joined in order of arrival, the portions must give the original list.
    EXPECT_EQ(got, files);
    EXPECT_GT(portions, 10);
    EXPECT_GT(turnsBetween, 10) << "the window had no turn between the portions";
}

TEST(SingleInstancePaths, ArgumentsBecomeAbsoluteAgainstTheLaunchFolder) {
    // The folder is /home/u/Videos, so "../a/b.rmvb" loses Videos and becomes /home/u/a/b.rmvb;
    // "./" and the double slash are cleaned away as well.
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
    // An empty argument is left out and does not turn into the launch folder itself.
    EXPECT_TRUE(TSingleInstance::AbsolutePaths({QString()}, "/x").isEmpty());
}

} // namespace
