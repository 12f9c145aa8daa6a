/*
 * Fills a video codec's choice lists from comma text. Display texts and values are split
 * separately and belong together by position, so both texts need the same number of entries.
 */
#include "EntyVideoCodc.h"

#include "CommaText.h"

void TVideoCodc::SetSizeItems(const QString& items, const QString& itemData) {
    // Lengths are not compared here; the catalog check reports a pair that differs.
    SizeItems = CommaText::split(items);
    SizeItemData = CommaText::split(itemData);
}

void TVideoCodc::SetBitrateItems(const QString& items) {
    BitrateItems = CommaText::split(items);
}

void TVideoCodc::SetFrameRateItems(const QString& items, const QString& itemData) {
    FrameRateItems = CommaText::split(items);
    FrameRateItemData = CommaText::split(itemData);
}

void TVideoCodc::SetZoomItems(const QString& items, const QString& itemData) {
    ZoomItems = CommaText::split(items);
    ZoomItemData = CommaText::split(itemData);
}

void TVideoCodc::SetAspectItems(const QString& items, const QString& itemData) {
    AspectItems = CommaText::split(items);
    AspectItemData = CommaText::split(itemData);
}

void TVideoCodc::SetLevelItems(const QString& items) {
    LevelItems = CommaText::split(items);
}
