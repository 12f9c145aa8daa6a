/*
 * Turns what is dropped on a widget into a list of files for a callback. The object filters its
 * target's events and is also the target's child, so both end together. Drag events only ask
 * whether the data holds a local file; a drop goes on through LocalPaths and Expand, which parts
 * what exists from what is missing, and then to the callback.
 */
#include "UnitFileDrop.h"

#include <exception>
#include <filesystem>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

#include "UnitTools.h"

namespace {

bool HasLocalFiles(const QMimeData* data) {
    return data && data->hasUrls() && !TFileDrop::LocalPaths(data->urls()).isEmpty();
}

} // namespace

TFileDrop::TFileDrop(QWidget* target, const QString& filter, TAddFiles add)
    : QObject(target), filter_(filter), add_(std::move(add)) {
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

TExpandedFiles TFileDrop::Expand(const QByteArrayList& paths, const QString& filter) {
    TExpandedFiles out;
    for (const QByteArray& path : paths) {
        const std::filesystem::path name(path.toStdString());
        std::error_code error;
        // With an error code these calls report failure instead of throwing: a path that cannot be
        // examined answers false to both questions and ends in Missing.
        if (std::filesystem::is_directory(name, error))
            out.Files += TPFTools::FindMediaFiles(path, filter);
        else if (std::filesystem::exists(name, error))
            out.Files << path;
        else
            out.Missing << TPFTools::DisplayName(path);
    }
    return out;
}

// The path's percent-encoding holds its bytes; Qt's decoded form would turn
// the bytes that are not UTF-8 into replacement characters.
QByteArrayList TFileDrop::LocalPaths(const QList<QUrl>& urls) {
    QByteArrayList paths;
    for (const QUrl& url : urls)
        if (url.isLocalFile())
            paths << QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    return paths;
}

bool TFileDrop::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Drag enter and drag move events both derive from QDropEvent, so one cast serves the two.
        auto* drag = static_cast<QDropEvent*>(event);
        // False passes the event on, so other kinds of data still reach the target's own handler.
        if (!HasLocalFiles(drag->mimeData()))
            return false;
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!HasLocalFiles(drop->mimeData()))
            return false;
        // The source is told it was a copy: after a move it might delete its files.
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // A slot of the event loop: nothing may escape into Qt.
        try {
            add_(Expand(LocalPaths(drop->mimeData()->urls()), filter_));
        } catch (const std::exception& e) {
            qWarning("rmconv: dropped files: %s", e.what());
        }
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}
