// One window per user: a later launch hands its files to the running
// window over a local socket and quits, as "Open with" expects. Only the
// same user is heard and trusted, on both ends: the socket lives in a
// folder of the user's that nobody else may write to.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    // name: the socket's absolute path; empty = the user's own socket in
    // the runtime folder (or, without one, in a folder of the user's own
    // below the temporary folder).
    explicit TSingleInstance(const QString& name = {}, QObject* parent = nullptr);
    ~TSingleInstance() override;

    // Gives files (absolute paths, as the file system's bytes) to the
    // running instance; true when one took them, so this process should
    // end. A socket that nobody answers (left by an instance that crashed),
    // or one that is not the user's, counts as none.
    bool HandToRunning(const QList<QByteArray>& files) const;
    // Becomes the running instance: later launches reach FilesReceived.
    // A stale socket of the user's is replaced; anything else at its path
    // is left alone. False when the socket cannot be made, and the program
    // then runs on alone.
    bool Listen();
    QString ServerName() const { return name_; }

    // Command-line arguments as absolute paths, resolved against the folder
    // the launch ran in (the running window may have another one).
    static QStringList AbsolutePaths(const QStringList& arguments, const QString& folder);

signals:
    // A hand-over's files, a portion at a time, one per turn of the event
    // loop (the window answers between them); a bare second launch, which
    // only raises the window, gives one empty list.
    void FilesReceived(const QList<QByteArray>& files);

private:
    void Accept();
    void Read(QLocalSocket* socket);
    void Deliver();

    QString name_;
    QLocalServer* server_ = nullptr;
    QList<QByteArray> pending_;
    bool delivering_ = false;
};
