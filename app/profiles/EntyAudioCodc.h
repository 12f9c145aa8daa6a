// One audio codec choice of a profile, read from a codec file and the
// profile's overrides. Lists the catalog does not fill stay absent.
#pragma once

#include <QString>

#include "CommaText.h"

class TAudioCodc {
public:
    // Each setter takes comma text and replaces the list (or pair of lists).
    void SetSampleRateItems(const QString& items);
    void SetBitrateItems(const QString& items);
    void SetChannelsItems(const QString& items, const QString& itemData);
    void SetCbrOrVbrItems(const QString& items);
    void SetVbrQualityItems(const QString& items);

    TOptionalList SampleRateItems; // hertz
    TOptionalList BitrateItems;    // lowest to highest
    TOptionalList ChannelsItems, ChannelsItemData;
    TOptionalList CbrOrVbrItems;
    TOptionalList VbrQualityItems;

    QString Name; // matched against DefaultACodec
    QString Codec;
    QString SampleRate, DefaultSampleRate;
    QString Bitrate, DefaultBitrate;
    QString Channels, DefaultChannels;
    QString CbrOrVbr;
    QString VbrQuality;
};
