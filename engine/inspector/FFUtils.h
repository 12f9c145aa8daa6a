// Pictures to bitmaps and back: the one converter of the engine, used by the
// inspector's thumbnails, the player's snapshots and hooks, and the
// transcoding tasks' hooks and preview.
//
// A hook runs PictureToBitmap, lets the host draw on `bitmap`, then
// BitmapToRGB and RGBToPicture into the destination picture. Each user owns
// its states; a state is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "inspector/Bitmap.h"
#include "support/FFPtr.h"

namespace ffe {

struct HookBitmapState {
    HookBitmapState() = default;
    // curData may point into the state itself.
    HookBitmapState(HookBitmapState&&) = delete;
    HookBitmapState& operator=(HookBitmapState&&) = delete;

    int bitDepth = 0;                          // 8, 16, 24 or 32; 0 before the first reset
    AVPixelFormat rgbFormat = AV_PIX_FMT_NONE; // the packed layout of the bitmap rows
    BitmapFormat bitmapFormat = BitmapFormat::Bgr24;
    std::unique_ptr<Bitmap> bitmap; // created on first use
    // The picture the bitmap mirrors: after a conversion the bitmap's own
    // rows (bitmapData, which the scalers write and read directly), or
    // (curIsSource) the caller's source picture, whose plane pointers are
    // kept in sourceData. Null after a failed conversion.
    uint8_t* const* curData = nullptr;
    const int* curLinesize = nullptr;
    bool curIsSource = false;
    int width = 0, height = 0; // of the mirrored picture
    uint8_t* bitmapData[4]{};
    int bitmapLinesize[4]{};
    uint8_t* sourceData[4]{};
    int sourceLinesize[4]{};
    SwsContextPtr toRgb;
    SwsContextPtr fromRgb;
};

// The layout for a bit depth: 8 -> BGR8 (3:3:2), 15 -> 16 bits RGB555LE,
// 16 -> RGB565LE, 32 -> BGRA, anything else -> 24 bits BGR24. Red sits in the
// high bits of the 15/16-bit words, as in the host's 16-bit images.
struct BitmapLayout {
    int bitDepth;
    AVPixelFormat rgbFormat;
    BitmapFormat bitmapFormat;
};
BitmapLayout BitmapLayoutFor(int bitDepth);

// Frees the bitmap and both scalers and sets the layout for
// bitDepth. A default-constructed state is valid input; twice is harmless.
void ResetBitmapState(HookBitmapState& state, int bitDepth);

// Fills state.bitmap (width x height) from the picture. The picture is copied
// row by row without a scaler when it already is in the bitmap's layout with
// even sizes and a line size equal to the bitmap's stride; otherwise the
// cached scaler writes straight into the bitmap's rows. False for a size the library refuses, when
// memory runs out or when no scaler can be made; nothing is then mirrored.
// A state never reset takes the 24-bit layout.
bool PictureToBitmap(HookBitmapState& state, uint8_t* const src[4], const int srcLinesize[4],
                     AVPixelFormat srcFormat, int height, int width);

// Copies the bitmap's rows back into the mirrored picture: nothing to do
// after a conversion, where the bitmap is the mirrored picture; without one
// the rows go into the caller's source picture, so a decoded frame must be
// made writable first. False when nothing is mirrored or when the host gave
// the bitmap another size or format.
bool BitmapToRGB(HookBitmapState& state);

// Scales the mirrored picture into dst (width x height, dstFormat). After a
// conversion it reads the bitmap's rows as they are, so it carries what the
// host drew even without BitmapToRGB. False when nothing is mirrored, when
// the host gave the bitmap another size or format, for a refused size, or
// when no scaler can be made.
bool RGBToPicture(HookBitmapState& state, uint8_t* const dst[4], const int dstLinesize[4],
                  AVPixelFormat dstFormat, int height, int width);

} // namespace ffe
