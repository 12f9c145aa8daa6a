#include "UnitSingleInstance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

namespace {

// Long enough for a busy desktop, short enough that a launch never looks
// stuck when the socket's owner is frozen.
constexpr int ConnectMs = 1000;
constexpr int TransferMs = 3000;
// A message holds at most this much; a longer list goes as several.
constexpr qsizetype MaxMessage = 1024 * 1024;
// Names handed to the window in one turn of its event loop.
constexpr qsizetype Portion = 256;

// The runtime folder is the user's own; without one, a folder of the
// user's own below the shared temporary folder.
QString DefaultName() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        return QDir(QDir::tempPath()).filePath(QStringLiteral("rmconv-%1/rmconv.socket").arg(::getuid()));
    return QDir(folder).filePath(QStringLiteral("rmconv.socket"));
}

// The folder is the user's and nobody else may put a socket in it.
bool PrivateFolder(const QByteArray& folder) {
    struct stat st {};
    return ::lstat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

enum class TPath { Missing, OwnSocket, Foreign };

// What lies at the socket's path: nothing, a socket of the user's in a
// private folder, or anything else (another's socket, a file, a folder).
TPath Inspect(const QString& name) {
    const QByteArray path = QFile::encodeName(name);
    if (!PrivateFolder(QFile::encodeName(QFileInfo(name).path())))
        return TPath::Foreign;
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return errno == ENOENT ? TPath::Missing : TPath::Foreign;
    return S_ISSOCK(st.st_mode) && st.st_uid == ::getuid() ? TPath::OwnSocket : TPath::Foreign;
}

// The process at the other end runs as this user.
bool SameUser(const QLocalSocket& socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == ::getuid();
}

// Messages of whole names, each at most MaxMessage (a longer name goes
// alone and is refused by the receiver, as no path is that long).
QList<QByteArray> Messages(const QList<QByteArray>& files) {
    QList<QByteArray> messages{QByteArray()};
    for (const QByteArray& f : files) {
        if (!messages.last().isEmpty() && messages.last().size() + f.size() + 1 > MaxMessage)
            messages.append(QByteArray());
        messages.last() += f + '\0';
    }
    return messages;
}

} // namespace

TSingleInstance::TSingleInstance(const QString& name, QObject* parent)
    : QObject(parent), name_(name.isEmpty() ? DefaultName() : name) {}

TSingleInstance::~TSingleInstance() = default;

QStringList TSingleInstance::AbsolutePaths(const QStringList& arguments, const QString& folder) {
    QStringList paths;
    const QDir base(folder);
    for (const QString& a : arguments)
        if (!a.isEmpty())
            paths << QDir::cleanPath(base.absoluteFilePath(a));
    return paths;
}

// Each message: its length as 4 bytes (big-endian), then each path's bytes
// followed by a zero byte (no path holds one); the running side answers one
// byte once it has the message.
bool TSingleInstance::HandToRunning(const QList<QByteArray>& files) const {
    // No socket, no instance: the library would sit out the whole connect
    // wait before saying so, and every launch would start late. A socket
    // that is not the user's own may be anyone's listening for names.
    if (Inspect(name_) != TPath::OwnSocket)
        return false;
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(ConnectMs) || !SameUser(socket))
        return false;
    for (const QByteArray& body : Messages(files)) {
        QByteArray message(sizeof(quint32), Qt::Uninitialized);
        qToBigEndian(static_cast<quint32>(body.size()), message.data());
        socket.write(message + body);
        while (socket.bytesToWrite() > 0)
            if (!socket.waitForBytesWritten(TransferMs))
                return false;
        if (!socket.waitForReadyRead(TransferMs) || socket.read(1) != "1")
            return false;
    }
    return true;
}

bool TSingleInstance::Listen() {
    if (server_)
        return true;
    // Without a runtime folder, the user's own folder is made first.
    const QByteArray folder = QFile::encodeName(QFileInfo(name_).path());
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    // An instance that answers on the socket started at the same moment as
    // this one. A socket that nobody answers on is what a crashed instance
    // left behind. Anything else is not ours to remove. (With access
    // options, listen() would replace any of them without a word.)
    switch (Inspect(name_)) {
    case TPath::Foreign:
        return false;
    case TPath::OwnSocket: {
        QLocalSocket probe;
        probe.connectToServer(name_);
        if (probe.waitForConnected(ConnectMs))
            return false;
        QLocalServer::removeServer(name_);
        break;
    }
    case TPath::Missing:
        break;
    }
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name_)) {
        delete server;
        return false;
    }
    server_ = server;
    connect(server_, &QLocalServer::newConnection, this, &TSingleInstance::Accept);
    return true;
}

void TSingleInstance::Accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!SameUser(*socket)) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
    }
}

void TSingleInstance::Read(QLocalSocket* socket) {
    constexpr qint64 HeaderSize = sizeof(quint32);
    while (socket->bytesAvailable() >= HeaderSize) {
        const quint32 size = qFromBigEndian<quint32>(socket->peek(HeaderSize).constData());
        if (size > MaxMessage) {
            socket->abort();
            return;
        }
        if (socket->bytesAvailable() < HeaderSize + size)
            return;
        socket->skip(HeaderSize);
        const QByteArray body = socket->read(size);
        QList<QByteArray> files;
        for (const QByteArray& path : body.split('\0'))
            if (!path.isEmpty())
                files << path;
        socket->write("1");
        socket->flush();
        // A bare launch still raises the window once.
        if (files.isEmpty() && pending_.isEmpty() && !delivering_)
            emit FilesReceived({});
        pending_ += files;
        Deliver();
    }
}

// A portion now and the rest on later turns of the event loop: a long list
// never holds the window.
void TSingleInstance::Deliver() {
    if (delivering_ || pending_.isEmpty())
        return;
    const QList<QByteArray> portion = pending_.mid(0, Portion);
    pending_.remove(0, portion.size());
    delivering_ = true;
    emit FilesReceived(portion);
    QTimer::singleShot(0, this, [this] {
        delivering_ = false;
        Deliver();
    });
}
