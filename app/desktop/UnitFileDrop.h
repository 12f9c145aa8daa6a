// Files from outside the window: dragged onto the list or named on the
// command line, they are added by the add actions' rules (a folder is
// searched as "add folder" searches it).
#pragma once

#include <functional>

#include <QByteArrayList>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

class QWidget;

struct TExpandedFiles {
    QByteArrayList Files; // to add, in the order given, as the file system's bytes
    QStringList Missing;  // given, but no file or folder is there (as shown)
};

class TFileDrop : public QObject {
    Q_OBJECT
public:
    using TAddFiles = std::function<void(const TExpandedFiles&)>;

    // Makes target accept dropped files and folders and hands them to add.
    // filter: the open dialog's filter text, whose extensions a folder's
    // files must have.
    TFileDrop(QWidget* target, const QString& filter, TAddFiles add);

    // Each folder becomes the media files found below it; each file stays.
    static TExpandedFiles Expand(const QByteArrayList& paths, const QString& filter);
    // The local files of dropped URLs as the bytes they name, UTF-8 or not
    // (other URLs are no files to add).
    static QByteArrayList LocalPaths(const QList<QUrl>& urls);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString filter_;
    TAddFiles add_;
};
