// One conversion item: the source, the profile chosen for it, the parameter
// values the user may change, and its effects. The catalog objects it points
// to live for the whole run; the effects are its own.
#pragma once

#include <memory>
#include <string>

#include <QString>

#include "EntyAudioCodc.h"
#include "EntyCropEft.h"
#include "EntyDurationEft.h"
#include "EntyMetadata.h"
#include "EntyProfile.h"
#include "EntyVideoCodc.h"
#include "EntyWaterMarkEft.h"

class TMediaInfo {
public:
    QString Key; // 16 random letters and a number: unique per row
    QString FileName;
    QString FilePath;     // as shown: bytes that are no UTF-8 escaped
    std::string FileBytes; // the source's path as the file system's bytes

    // The source's path to open: its bytes, or the shown path's UTF-8 for an
    // item made without them.
    std::string SourcePath() const { return FileBytes.empty() ? FilePath.toUtf8().toStdString() : FileBytes; }
    QString InfoText;
    QString SourceSize; // WxH
    TProfile* Profile = nullptr;
    QString DurationText; // hh:mm:ss
    QString OutputExt;    // without a dot
    QString VideoCodec;
    QString Size;         // WxH or "ignore_me"
    QString VideoBitrate; // "768K" or "default"
    QString Aspect;       // empty or "ignore_me" for none
    QString FrameRate;    // or "ignore_me"
    QString Zoom;
    QString AudioCodec;
    QString AudioBitrate; // "128K" or "default"
    QString SampleRate;
    QString Channels;
    int Volume = 0; // percent; 100 once a profile's audio codec is applied
    TVideoCodc* VideoCodc = nullptr;
    TAudioCodc* AudioCodc = nullptr;
    TMetadata* Metadata = nullptr;
    bool StopRequested = false;
    bool Converting = false;
    // Detaching an effect is reset().
    std::unique_ptr<TDurationEft> Clip;
    std::unique_ptr<TCropEft> Crop;
    std::unique_ptr<TWarterMarkEft> WaterMark;
};
