#include "UnitSingleInstance.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QtEndian>

namespace {

// Long enough for a busy desktop, short enough that a launch never looks
// stuck when the socket's owner is frozen.
constexpr int ConnectMs = 1000;
constexpr int TransferMs = 3000;
// A message larger than this is not a file list.
constexpr quint32 MaxMessage = 16 * 1024 * 1024;

// The runtime folder is the user's own; the shared temporary folder, the
// last resort, gets a name per user.
QString DefaultName() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        return QDir(QDir::tempPath()).filePath(QStringLiteral("rmconv-%1.socket").arg(::getuid()));
    return QDir(folder).filePath(QStringLiteral("rmconv.socket"));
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

// The message: its length as 4 bytes (big-endian), then each path in UTF-8
// followed by a zero byte (no path holds one); the running side answers one
// byte once it has the list.
bool TSingleInstance::HandToRunning(const QStringList& files) const {
    // No socket file, no instance: the library would sit out the whole
    // connect wait before saying so, and every launch would start late.
    if (!QFileInfo::exists(name_))
        return false;
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(ConnectMs))
        return false;
    QByteArray body;
    for (const QString& f : files)
        body += f.toUtf8() + '\0';
    QByteArray message(sizeof(quint32), Qt::Uninitialized);
    qToBigEndian(static_cast<quint32>(body.size()), message.data());
    socket.write(message + body);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(TransferMs))
            return false;
    return socket.waitForReadyRead(TransferMs) && socket.read(1) == "1";
}

bool TSingleInstance::Listen() {
    if (server_)
        return true;
    // An instance that answers on the socket started at the same moment as
    // this one. A socket file that nobody answers on is what a crashed
    // instance left behind. (With access options, listen() would replace
    // either without a word.)
    if (QFileInfo::exists(name_)) {
        QLocalSocket probe;
        probe.connectToServer(name_);
        if (probe.waitForConnected(ConnectMs))
            return false;
    }
    QLocalServer::removeServer(name_);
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
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
    }
}

void TSingleInstance::Read(QLocalSocket* socket) {
    constexpr qint64 HeaderSize = sizeof(quint32);
    if (socket->bytesAvailable() < HeaderSize)
        return;
    const quint32 size = qFromBigEndian<quint32>(socket->peek(HeaderSize).constData());
    if (size > MaxMessage) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < HeaderSize + size)
        return;
    socket->skip(HeaderSize);
    QStringList files;
    for (const QByteArray& path : socket->read(size).split('\0'))
        if (!path.isEmpty())
            files << QString::fromUtf8(path);
    socket->write("1");
    socket->flush();
    socket->disconnectFromServer();
    emit FilesReceived(files);
}
