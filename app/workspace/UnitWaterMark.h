// The text watermark drawn into output pictures: a copy of an item's
// watermark taken when its task starts, and the drawing itself, which runs
// on the task's worker thread in the encoder's output hook.
#pragma once

#include <QFont>
#include <QImage>
#include <QRect>
#include <QRgb>
#include <QString>

#include "EntyWaterMarkEft.h"
#include "inspector/Bitmap.h"

struct TWaterMarkSnapshot {
    QString Text;
    QString FontName;
    int FontSize = 0; // points
    QRgb FontColor = 0;
    TFontStyles FontStyle;
    double Left = 0; // top-left corner, percent of the picture drawn on
    double Top = 0;
};

// A copy of mark with the built-in font ("Tahoma", 18 points, bold, white)
// in place of an empty font name or a size of 0.
TWaterMarkSnapshot WaterMarkSnapshot(const TWarterMarkEft& mark);

QFont WaterMarkFont(const TWaterMarkSnapshot& mark);

// Where the text lands on a picture of that image's size and resolution:
// its top-left corner at trunc(width x Left / 100), trunc(height x Top / 100);
// empty when it falls outside the picture or the text is empty.
QRect WaterMarkRect(const QImage& image, const TWaterMarkSnapshot& mark);

// Draws the text on image with a transparent background. A QGuiApplication
// must exist (fonts); any thread may draw.
void DrawWaterMark(QImage& image, const TWaterMarkSnapshot& mark);

// The hook's bitmap as a QImage over the same rows (no copy), so that what
// is painted lands in the bitmap; a null image for the 8-bit format.
QImage HookImage(ffe::Bitmap& bitmap);
