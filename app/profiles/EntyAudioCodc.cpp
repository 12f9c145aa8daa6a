/*
 * Fills an audio codec's choice lists from comma text. A call leaves its list present even when
 * the text holds no entries, which keeps an empty list distinct from an absent one.
 */
#include "EntyAudioCodc.h"

#include "CommaText.h"

void TAudioCodc::SetSampleRateItems(const QString& items) {
    SampleRateItems = CommaText::split(items);
}

void TAudioCodc::SetBitrateItems(const QString& items) {
    BitrateItems = CommaText::split(items);
}

void TAudioCodc::SetChannelsItems(const QString& items, const QString& itemData) {
    ChannelsItems = CommaText::split(items);
    ChannelsItemData = CommaText::split(itemData);
}

void TAudioCodc::SetCbrOrVbrItems(const QString& items) {
    CbrOrVbrItems = CommaText::split(items);
}

void TAudioCodc::SetVbrQualityItems(const QString& items) {
    VbrQualityItems = CommaText::split(items);
}
