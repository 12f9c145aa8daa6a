// Helpers of the workspace for texts, random names, option-record defaults
// and folder searching. Stateless.
#pragma once

#include <cstdint>

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>

#include "UiDialogs.h"
#include "encoder/FFEncodeOptions.h"

class TPFTools {
public:
    // "hh:mm:ss.mmm"; a time before the start shows as 00:00:00.000.
    static QString FormatDuration(int64_t microseconds);
    // The part of text after the first marker, up to the first terminator
    // after it; empty when either is missing.
    static QString TextBetween(const QString& text, const QString& marker,
                               const QString& terminator);
    static QString RandomLetters16();
    static QString RandomLetters4();
    // "1.00KB" .. "1.00TB"; empty below 1024 bytes.
    static QString FormatSize(int64_t bytes);
    static void InitInputOptions(ffe::TInputOptions& options) { options = {}; }
    static void InitOutputOptions(ffe::TOutputOptions& options) { options = {}; }
    static bool BrowseFolder(IUiDialogs& dialogs, const QString& title, QString& folder);
    // Every file below folder, depth first, each folder's entries by name
    // (their bytes), whose extension (from the last dot, with the dot)
    // occurs anywhere in filter, both upper-cased. Names are the file
    // system's bytes, whether UTF-8 or not. Links to folders are not
    // followed, so a link loop cannot recurse for ever; links to files are
    // taken.
    static QByteArrayList FindMediaFiles(const QByteArray& folder, const QString& filter);
    // A file name's bytes as text: UTF-8 where they are, \xHH for each byte
    // that is not.
    static QString DisplayName(const QByteArray& name);
};
