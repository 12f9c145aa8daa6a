// The text watermark of one conversion item.
#pragma once

#include <QFlags>
#include <QString>

enum class TFontStyle : unsigned {
    fsBold = 1,
    fsItalic = 2,
    fsUnderline = 4,
    fsStrikeOut = 8,
};
Q_DECLARE_FLAGS(TFontStyles, TFontStyle)
Q_DECLARE_OPERATORS_FOR_FLAGS(TFontStyles)

class TWarterMarkEft {
public:
    bool Enabled = false;
    QString Text;
    double Left = 0; // top-left corner, percent of the source width
    double Top = 0;  // and height
    // An empty name or a size of 0 selects the built-in font.
    QString FontName;
    int FontSize = 0; // points
    unsigned FontColor = 0; // 0xAARRGGBB, as QRgb (the entities need no Qt Gui)
    TFontStyles FontStyle;
};
