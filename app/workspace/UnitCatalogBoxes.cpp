/*
 * Fills combo boxes from two parallel lists, one shown and one stored, and maps a box index back
 * to its stored value. A quality is read from where a bit rate stands in its list, which must run
 * from lowest to highest for the names to fit.
 */
#include "UnitCatalogBoxes.h"

#include <QComboBox>
#include <QSignalBlocker>

void FillBox(QComboBox* box, const TOptionalList& display, const TOptionalList& values,
             const QString& value) {
    // Clearing, adding and selecting would otherwise emit index changes, which a slot could take
    // for the user's choice.
    const QSignalBlocker quiet(box);
    box->clear();
    if (!display)
        return;
    box->addItems(*display);
    const int index = values ? static_cast<int>(values->indexOf(value)) : -1;
    // A values list longer than display can give a position the box lacks: 4 with three items
    // becomes -1, no selection.
    box->setCurrentIndex(index < box->count() ? index : -1);
}

void FillBoxOrFirst(QComboBox* box, const TOptionalList& display, const TOptionalList& values,
                    const QString& value) {
    FillBox(box, display, values, value);
    if (value.isEmpty() && box->count() > 0) {
        const QSignalBlocker quiet(box);
        box->setCurrentIndex(0);
    }
}

std::optional<QString> EntryAt(const TOptionalList& list, int index) {
    if (!list || index < 0 || index >= list->size())
        return std::nullopt;
    return list->at(index);
}

TQuality QualityOf(const QStringList& bitrates, const QString& value, const QString& codecBitrate) {
    // The list's ends are tested before the codec's own rate. With 200K, 400K, 800K and codec rate
    // 400K, 400K is Normal and 300K Custom; a one-entry list gives Low.
    if (!bitrates.isEmpty() && value == bitrates.first())
        return TQuality::Low;
    if (!bitrates.isEmpty() && value == bitrates.last())
        return TQuality::High;
    return value != codecBitrate ? TQuality::Custom : TQuality::Normal;
}

std::optional<QString> BitrateFor(TQuality quality, const QStringList& bitrates) {
    switch (quality) {
    case TQuality::High:
        return bitrates.isEmpty() ? std::nullopt : std::optional<QString>(bitrates.last());
    case TQuality::Normal:
        return QStringLiteral("default");
    case TQuality::Low:
        return bitrates.isEmpty() ? std::nullopt : std::optional<QString>(bitrates.first());
    case TQuality::Custom:
        break;
    }
    return std::nullopt;
}
