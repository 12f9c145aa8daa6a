// One conversion profile of the catalog: the target extension, its
// description and the video and audio codec choices.
#pragma once

#include <memory>
#include <vector>

#include <QString>

#include "CommaText.h"
#include "EntyAudioCodc.h"
#include "EntyMetadata.h"
#include "EntyVideoCodc.h"

class TProfile {
public:
    void SetExtensions(const QString& items);

    TOptionalList Extensions; // the output extensions the user may pick, without dots
    std::vector<std::unique_ptr<TVideoCodc>> VideoCodecs;
    std::vector<std::unique_ptr<TAudioCodc>> AudioCodecs;
    QString UniqueId;
    QString Name; // the option builder knows "DivX", "MPEG-1" and "MPEG-2"
    QString FullName;
    QString Desc;
    QString Catalog;
    QString Icon;
    std::unique_ptr<TMetadata> Metadata; // present exactly when the file has "metadata"
    QString ExtName;                     // the default extension, without a dot
    QString DefaultVCodec;               // the Name of the video choice taken first
    QString DefaultACodec;
};
