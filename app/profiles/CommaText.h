// Comma text: the list form of the catalog's "items" attributes and of the
// chooser's category entries. A comma or a blank separates entries; double
// quotes group an entry (a doubled quote inside stands for one quote).
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

// A list field of the catalog: absent when the catalog does not fill it,
// which is not the same as empty.
using TOptionalList = std::optional<QStringList>;

namespace CommaText {

QStringList split(const QString& text);
// Quotes every entry that holds a blank, a comma or a quote, so that split
// gives the same list back.
QString join(const QStringList& entries);

} // namespace CommaText
