// The rules the parameter panels share for their drop-down boxes: a box
// filled from a pair of catalog lists, bounds-checked value lookups, and the
// quality rule of the quick panel.
#pragma once

#include <optional>

#include <QString>

#include "CommaText.h"

class QComboBox;

// The box's items := display; its selection := the position of value in
// values (none when it is not there). An absent display list empties it.
void FillBox(QComboBox* box, const TOptionalList& display, const TOptionalList& values,
             const QString& value);
// The same with the first entry selected when value is empty.
void FillBoxOrFirst(QComboBox* box, const TOptionalList& display, const TOptionalList& values,
                    const QString& value);
// The entry at index; nothing for an absent list or an index outside it.
std::optional<QString> EntryAt(const TOptionalList& list, int index);

// The quick panel's quality boxes, by item index.
enum class TQuality { High = 0, Normal = 1, Low = 2, Custom = 3 };
// For the bit rate list, the item's value and the codec's own bit rate.
TQuality QualityOf(const QStringList& bitrates, const QString& value, const QString& codecBitrate);
// The item's bit rate for a chosen quality; nothing for custom or an empty
// list (the value stays).
std::optional<QString> BitrateFor(TQuality quality, const QStringList& bitrates);
