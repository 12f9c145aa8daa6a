// A bitmap wrapped in a QImage is painted in place: no detach, no copy.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstring>
#include <vector>

#include "TestSupport.h"
#include "inspector/Bitmap.h"

using ffe::Bitmap;
using ffe::BitmapFormat;

namespace {

// Pairs layouts that match in memory, since the painter writes straight into the bitmap's bytes.
// The 8-bit layout has no partner here and gives the invalid format.
QImage::Format qtFormat(BitmapFormat f) {
    switch (f) {
    case BitmapFormat::Bgr24:
        return QImage::Format_BGR888;
    case BitmapFormat::Bgra32:
        return QImage::Format_RGB32;
    case BitmapFormat::Rgb565_16:
        return QImage::Format_RGB16;
    case BitmapFormat::Rgb555_16:
        return QImage::Format_RGB555;
    case BitmapFormat::Rgb332_8:
        break;
    }
    return QImage::Format_Invalid;
}

} // namespace

TEST(BitmapQtTest, TextDrawnOnTheWrapperLandsInTheBitmap) {
    int argc = 1;
    char name[] = "bitmap_qt_test";
    char* argv[] = {name, nullptr};
    // Drawing text needs the application object for its fonts. It keeps a reference to argc, so
    // argc and argv have to outlive it.
    QGuiApplication app(argc, argv);
    for (auto format : {BitmapFormat::Bgr24, BitmapFormat::Bgra32, BitmapFormat::Rgb565_16,
                        BitmapFormat::Rgb555_16}) {
        Bitmap bmp;
        // At 24 bits a row has 183 bytes of pixels and a stride of 184.
        ASSERT_TRUE(bmp.resize(61, 23, format)); // odd width: padded rows
        bmp.fill(0xFF000000);
        const std::vector<uint8_t> before(bmp.data(), bmp.data() + bmp.byteCount());
        {
            QImage img(bmp.data(), bmp.width(), bmp.height(), bmp.stride(), qtFormat(format));
            QPainter p(&img);
            p.fillRect(0, 0, 4, 4, Qt::red);
            p.setPen(Qt::white);
            p.drawText(5, 18, "rmconv");
            p.end();
            // constBits is used because bits() could itself detach the image and hide what is
            // being checked.
            EXPECT_EQ(img.constBits(), bmp.data());
        }
        EXPECT_NE(std::memcmp(before.data(), bmp.data(), before.size()), 0) << int(format);
        // Read after the painter and the wrapper are gone; the mask leaves out alpha.
        EXPECT_EQ(bmp.pixel(1, 1) & 0xFFFFFF, 0xFF0000u) << int(format);
    }
}
