/*
 * Wraps an engine bitmap's rows in a QImage by choosing the Qt format with the same pixel layout.
 */
#include "BitmapImage.h"

#include <QList>

QImage BitmapImage(const ffe::Bitmap& bitmap) {
    if (bitmap.empty())
        return {};
    const uchar* rows = bitmap.data();
    const int w = bitmap.width(), h = bitmap.height(), stride = bitmap.stride();
    switch (bitmap.format()) {
    case ffe::BitmapFormat::Bgr24:
        return QImage(rows, w, h, stride, QImage::Format_BGR888);
    // RGB32 has no alpha channel, so the fourth byte gives no transparency.
    case ffe::BitmapFormat::Bgra32:
        return QImage(rows, w, h, stride, QImage::Format_RGB32);
    case ffe::BitmapFormat::Rgb565_16:
        return QImage(rows, w, h, stride, QImage::Format_RGB16);
    case ffe::BitmapFormat::Rgb555_16:
        return QImage(rows, w, h, stride, QImage::Format_RGB555);
    // Each byte is an index into the colour table, so this format needs the bitmap's palette.
    case ffe::BitmapFormat::Rgb332_8: {
        QImage image(rows, w, h, stride, QImage::Format_Indexed8);
        const auto& palette = *bitmap.palette();
        image.setColorTable(QList<QRgb>(palette.begin(), palette.end()));
        return image;
    }
    }
    return {};
}
