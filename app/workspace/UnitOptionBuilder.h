// The option builder: turns one conversion item (its source, profile,
// parameter values and effects) into the two records of one encoder task.
// Plain functions over the entities, so that the row, the command line and
// the tests make the same records; nothing here touches a widget or the
// media libraries.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QRect>
#include <QString>

#include "EntyMediaInfo.h"
#include "encoder/FFEncodeOptions.h"

// What the builder reads off the inspector opened on an item's source.
struct TSourceFacts {
    QString FileName;      // the source's full path as shown (TPFTools::DisplayName)
    std::string Path;      // the same as the file system's bytes; empty: FileName's UTF-8
    QString FormatName;    // the format forced when it was opened; empty for the list's rows
    QString InfoText;      // the information text, lines ending in CR LF
    int64_t Duration = -1; // microseconds; negative or the no-value marker when unknown
    int VideoStreamCount = 0;
    // The first video stream's picture size; -1 when the inspector does not
    // tell it, and the size is then read off the information text.
    int FirstVideoWidth = -1;
    int FirstVideoHeight = -1;
};

// Four letters of "A".."Z", "a".."z" per call.
using TRandomLetters = std::function<QString()>;
// TPFTools::RandomLetters4.
TRandomLetters DefaultRandomLetters();

// The container's name in the information text ("rm"), blanks removed.
QString SourceFormat(const TSourceFacts& source);
// Only RealMedia sources (RM and RMVB) become items.
bool AdmittedSource(const TSourceFacts& source);

// "WxH" of the source's first video stream; empty without video.
QString SourceSize(const TSourceFacts& source);

// Fills the item's source fields: InfoText, FilePath, FileName,
// DurationText (left as it was for the no-value marker; -1 shows as
// "00:00:00") and, when the source has video, SourceSize.
void AttachSource(TMediaInfo& info, const TSourceFacts& source);

// The item takes the profile and the values of its default video and audio
// codecs (Volume becomes 100 with the audio codec), its extension and its
// metadata marker. A default that names no codec of the profile leaves
// those fields as they were.
void ApplyProfile(TMediaInfo& info, TProfile* profile);

// The estimated output size as the row shows it ("1.50MB"; empty below
// 1 KB). A "default" bit rate is replaced in the item by its codec's.
// nullopt when the video bit rate is not a number: the shown size stays.
std::optional<QString> SizeEstimateText(TMediaInfo& info, const TSourceFacts& source);

ffe::TInputOptions BuildInputOptions(const TMediaInfo& info, const TSourceFacts& source);

// The output record of the item, written into outputFolder under
// "<base>_(new)_XXXX.<ext>", a name drawn again while a file of that name
// exists. False, with the reason in error, when a number of the item is
// not one, the crop cannot be computed or leaves under 2 pixels, or no free
// name was drawn: the item is not converted.
bool BuildOutputOptions(const TMediaInfo& info, const QString& outputFolder,
                        const TRandomLetters& randomLetters, ffe::TOutputOptions& out,
                        QString& error);

// Where a w x h picture is drawn, stretched and centred, so that it fills
// dest in one direction; an empty rectangle when w x h is 0.
QRect fitRect(const QRect& dest, int w, int h);
