// The files of one add or one batch that went wrong, gathered for a single
// message: each file with what is wrong in words, the engine's texts as the
// message's detail.
#pragma once

#include <QList>
#include <QStringList>
#include <QString>

class TFailureSummary {
public:
    // words: what went wrong in the interface's language; empty when there
    // are no plainer words than the engine's text (detail).
    void Add(const QString& file, const QString& words, const QString& detail);
    bool Empty() const { return entries_.isEmpty(); }
    int Count() const { return int(entries_.size()); }
    // A line per file, each starting on a new line: "file: words".
    QString Text() const;
    // A line per file with an engine text: "file: text".
    QString Detail() const;

private:
    struct TEntry {
        QString File, Words, Detail;
    };
    QList<TEntry> entries_;
};
