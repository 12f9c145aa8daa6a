#include "CommaText.h"

#include <algorithm>

namespace {

constexpr QChar Delimiter = u',';
constexpr QChar Quote = u'"';

// Control characters count as blanks, as they always did in comma text.
bool isBlank(QChar c) {
    return c.unicode() <= u' ';
}

// text[pos] is the opening quote; returns the entry and leaves pos after the
// closing quote (or at the end when it is missing).
QString readQuoted(const QString& text, qsizetype& pos) {
    QString entry;
    ++pos;
    while (pos < text.size()) {
        if (text[pos] == Quote) {
            if (pos + 1 < text.size() && text[pos + 1] == Quote) {
                entry += Quote;
                pos += 2;
                continue;
            }
            ++pos;
            break;
        }
        entry += text[pos++];
    }
    return entry;
}

} // namespace

namespace CommaText {

QStringList split(const QString& text) {
    QStringList entries;
    qsizetype pos = 0;
    const qsizetype end = text.size();
    auto skipBlanks = [&] {
        while (pos < end && isBlank(text[pos]))
            ++pos;
    };
    skipBlanks();
    while (pos < end) {
        if (text[pos] == Quote) {
            entries << readQuoted(text, pos);
        } else {
            const qsizetype start = pos;
            while (pos < end && !isBlank(text[pos]) && text[pos] != Delimiter)
                ++pos;
            entries << text.mid(start, pos - start);
        }
        skipBlanks();
        if (pos < end && text[pos] == Delimiter) {
            if (pos + 1 == end)
                entries << QString(); // "a," ends with an empty entry
            ++pos;
            skipBlanks();
        }
    }
    return entries;
}

QString join(const QStringList& entries) {
    if (entries.size() == 1 && entries.front().isEmpty())
        return QStringLiteral("\"\"");
    QStringList parts;
    parts.reserve(entries.size());
    for (const QString& e : entries) {
        const bool needsQuotes = std::any_of(
            e.begin(), e.end(), [](QChar c) { return isBlank(c) || c == Delimiter || c == Quote; });
        if (!needsQuotes) {
            parts << e;
            continue;
        }
        QString quoted = e;
        quoted.replace(Quote, QStringLiteral("\"\""));
        parts << Quote + quoted + Quote;
    }
    return parts.join(Delimiter);
}

} // namespace CommaText
