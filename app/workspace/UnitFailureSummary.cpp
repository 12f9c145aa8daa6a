/*
 * Keeps failures in the order they were added and builds both message texts from them on request.
 */
#include "UnitFailureSummary.h"

void TFailureSummary::Add(const QString& file, const QString& words, const QString& detail) {
    entries_.append({file, words, detail});
}

QString TFailureSummary::Text() const {
    QString text;
    // Both texts go in with one arg call, so a "%2" inside a file name is not taken for a place
    // marker.
    for (const TEntry& entry : entries_)
        text += QStringLiteral("\n%1: %2").arg(entry.File, entry.Words.isEmpty() ? entry.Detail : entry.Words);
    return text;
}

QString TFailureSummary::Detail() const {
    QStringList lines;
    for (const TEntry& entry : entries_)
        if (!entry.Detail.isEmpty())
            lines << QStringLiteral("%1: %2").arg(entry.File, entry.Detail);
    return lines.join(u'\n');
}
