// One video codec choice of a profile, read from a codec file and the
// profile's overrides. A list the catalog does not fill stays absent, which
// the parameter panels show as an empty box.
#pragma once

#include <QString>

#include "CommaText.h"

class TVideoCodc {
public:
    // Each setter takes comma text and replaces the list (or pair of lists).
    void SetSizeItems(const QString& items, const QString& itemData);
    void SetBitrateItems(const QString& items);
    void SetFrameRateItems(const QString& items, const QString& itemData);
    void SetZoomItems(const QString& items, const QString& itemData);
    void SetAspectItems(const QString& items, const QString& itemData);
    void SetLevelItems(const QString& items);

    TOptionalList SizeItems, SizeItemData;
    TOptionalList BitrateItems; // lowest to highest; the texts are the values
    TOptionalList FrameRateItems, FrameRateItemData;
    TOptionalList ZoomItems, ZoomItemData;
    TOptionalList AspectItems, AspectItemData;
    TOptionalList LevelItems;

    QString Name;  // the profile's name for this choice, matched against DefaultVCodec
    QString Codec; // the encoder name
    QString Size, DefaultSize;
    QString Bitrate, DefaultBitrate;
    QString FrameRate, DefaultFrameRate;
    QString Zoom;
    QString Aspect; // never set by the catalog: an item's aspect starts empty
    QString DefaultAspect;
    QString Level;
    bool SameQuality = false;
    bool Pass = false;
};
