/*
 * Loads numbered pictures up front and serves them by index, with helpers that tie an index to an
 * action.
 */
#include "UnitImageList.h"

#include <QAction>
#include <QFileInfo>
#include <QVariant>

namespace {
const char* const ImageIndexProperty = "imageIndex";
}

TImageList::TImageList(const QString& folder, const QString& pattern, int count) {
    for (int i = 0; i < count; ++i) {
        const QString path = folder + pattern.arg(i);
        QPixmap pixmap;
        // A failed load is noted, yet an empty pixmap and icon are still appended below, so later
        // pictures keep their numbers.
        if (!QFileInfo::exists(path) || !pixmap.load(path))
            missing_ << path;
        pixmaps_ << pixmap;
        icons_ << (pixmap.isNull() ? QIcon() : QIcon(pixmap));
    }
}

QIcon TImageList::icon(int index) const {
    return index >= 0 && index < icons_.size() ? icons_[index] : QIcon();
}

QPixmap TImageList::pixmap(int index) const {
    return index >= 0 && index < pixmaps_.size() ? pixmaps_[index] : QPixmap();
}

void setActionImage(QAction* action, const TImageList& images, int index) {
    action->setProperty(ImageIndexProperty, index);
    action->setIcon(images.icon(index));
}

// An action that never got a picture gives -1, an index for which the list returns an empty icon.
int actionImage(const QAction* action) {
    const QVariant index = action->property(ImageIndexProperty);
    return index.isValid() ? index.toInt() : -1;
}
