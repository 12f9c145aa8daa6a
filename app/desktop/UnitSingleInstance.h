// One window per user: a later launch hands its files to the running
// window over a local socket and quits, as "Open with" expects.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    // name: the socket's name or absolute path; empty = the user's own
    // socket in the runtime folder.
    explicit TSingleInstance(const QString& name = {}, QObject* parent = nullptr);
    ~TSingleInstance() override;

    // Gives files (absolute paths) to the running instance; true when one
    // took them, so this process should end. A socket that nobody answers
    // (left by an instance that crashed) counts as none.
    bool HandToRunning(const QStringList& files) const;
    // Becomes the running instance: later launches reach FilesReceived.
    // A stale socket file is replaced. False when the socket cannot be made,
    // and the program then runs on alone.
    bool Listen();
    QString ServerName() const { return name_; }

    // Command-line arguments as absolute paths, resolved against the folder
    // the launch ran in (the running window may have another one).
    static QStringList AbsolutePaths(const QStringList& arguments, const QString& folder);

signals:
    // Also with no files: a bare second launch only raises the window.
    void FilesReceived(const QStringList& files);

private:
    void Accept();
    void Read(QLocalSocket* socket);

    QString name_;
    QLocalServer* server_ = nullptr;
};
