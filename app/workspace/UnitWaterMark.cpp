/*
 * Places and paints one line of text on a picture. A snapshot holds the text, position and font as
 * plain values, and both the measuring and the drawing derive their area, font and flags from it
 * in the same way, so the measured rectangle matches what is painted. HookImage wraps an encoder
 * bitmap so that the drawing goes straight into its pixels.
 */
#include "UnitWaterMark.h"

#include <algorithm>
#include <cmath>

#include <QColor>
#include <QFontMetrics>
#include <QPainter>

namespace {

constexpr int TextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;

QRect TextArea(const QImage& image, const TWaterMarkSnapshot& mark) {
    // Left is a percentage: 12.3 on a 640 pixel wide picture gives 78.72, cut to x = 78. A Left of
    // 100 gives x = 640, which is outside and yields the empty rectangle.
    const int x = static_cast<int>(std::trunc(image.width() * mark.Left / 100));
    const int y = static_cast<int>(std::trunc(image.height() * mark.Top / 100));
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
        return {};
    // The text cell's top at y, as the canvas put it; never beyond the picture.
    return QRect(x, y, image.width() - x, image.height() - y);
}

} // namespace

TWaterMarkSnapshot WaterMarkSnapshot(const TWarterMarkEft& mark) {
    TWaterMarkSnapshot s;
    s.Text = mark.Text;
    s.Left = mark.Left;
    s.Top = mark.Top;
    // Either gap replaces the whole font, colour and style included: "Arial" in red with size 0
    // becomes Tahoma, 18 points, bold, white.
    if (mark.FontName.isEmpty() || mark.FontSize == 0) {
        s.FontName = QStringLiteral("Tahoma");
        s.FontSize = 18;
        s.FontColor = qRgb(255, 255, 255);
        s.FontStyle = TFontStyle::fsBold;
    } else {
        s.FontName = mark.FontName;
        s.FontSize = mark.FontSize;
        s.FontColor = mark.FontColor;
        s.FontStyle = mark.FontStyle;
    }
    return s;
}

QFont WaterMarkFont(const TWaterMarkSnapshot& mark) {
    QFont font(mark.FontName);
    // Qt refuses point sizes below 1. The snapshot replaces only a size of 0, so a negative one
    // arrives here and becomes 1.
    font.setPointSize(std::max(mark.FontSize, 1));
    font.setBold(mark.FontStyle.testFlag(TFontStyle::fsBold));
    font.setItalic(mark.FontStyle.testFlag(TFontStyle::fsItalic));
    font.setUnderline(mark.FontStyle.testFlag(TFontStyle::fsUnderline));
    font.setStrikeOut(mark.FontStyle.testFlag(TFontStyle::fsStrikeOut));
    return font;
}

QRect WaterMarkRect(const QImage& image, const TWaterMarkSnapshot& mark) {
    const QRect area = TextArea(image, mark);
    if (area.isEmpty() || mark.Text.isEmpty())
        return {};
    // The image is passed as the paint device so that points turn into pixels at its resolution,
    // as they do for a painter on it.
    const QFontMetrics metrics(WaterMarkFont(mark), &image);
    return metrics.boundingRect(area, TextFlags, mark.Text).intersected(area);
}

void DrawWaterMark(QImage& image, const TWaterMarkSnapshot& mark) {
    const QRect area = TextArea(image, mark);
    if (area.isEmpty() || mark.Text.isEmpty())
        return;
    QPainter painter(&image);
    painter.setFont(WaterMarkFont(mark));
    painter.setPen(QColor::fromRgb(mark.FontColor));
    painter.drawText(area, TextFlags, mark.Text);
}

QImage HookImage(ffe::Bitmap& bitmap) {
    QImage::Format format = QImage::Format_Invalid;
    switch (bitmap.format()) {
    case ffe::BitmapFormat::Bgr24: format = QImage::Format_BGR888; break;
    // RGB32 treats the fourth byte as filler, not alpha, so the picture counts as opaque.
    case ffe::BitmapFormat::Bgra32: format = QImage::Format_RGB32; break;
    case ffe::BitmapFormat::Rgb565_16: format = QImage::Format_RGB16; break;
    case ffe::BitmapFormat::Rgb555_16: format = QImage::Format_RGB555; break;
    case ffe::BitmapFormat::Rgb332_8: return {};
    }
    if (bitmap.empty())
        return {};
    // The image borrows the bitmap's memory: the bitmap must outlive it and keep its buffer.
    // Painting on a shared copy of this QImage would detach it, and the text would miss the
    // bitmap.
    return QImage(bitmap.data(), bitmap.width(), bitmap.height(), bitmap.stride(), format);
}
