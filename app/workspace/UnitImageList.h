// A numbered list of pictures read from the application's Resource folder.
// A picture that is missing gives an empty icon; the owner reports the
// missing files once.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QVector>

class QAction;

class TImageList {
public:
    TImageList() = default;
    // Files folder + pattern.arg(i) for i in 0..count-1.
    TImageList(const QString& folder, const QString& pattern, int count);

    int Count() const { return static_cast<int>(icons_.size()); }
    // Empty for an index outside the list or a picture that did not load.
    QIcon icon(int index) const;
    QPixmap pixmap(int index) const;
    const QStringList& Missing() const { return missing_; }

private:
    QVector<QPixmap> pixmaps_;
    QVector<QIcon> icons_;
    QStringList missing_;
};

// The action's picture as an index property (logic tests read it) and its
// icon from the list.
void setActionImage(QAction* action, const TImageList& images, int index);
int actionImage(const QAction* action);
