/*
 * Converts decoded pictures to packed RGB bitmaps and carries changes made on the bitmap back into
 * a picture. HookBitmapState links the calls: PictureToBitmap notes in curData which memory holds
 * the RGB picture, and the two functions for the way back start from it. That memory is either the
 * bitmap's own rows or the caller's source picture, and curIsSource tells which. The way back is
 * refused once the bitmap's size or format differs from what PictureToBitmap recorded.
 */
#include "inspector/FFUtils.h"

#include <algorithm>
#include <cstring>

#include "support/FFLoad.h"

namespace ffe {

namespace {

// The signs are tested first because the library takes unsigned sizes, where a negative number
// would turn into a huge one.
bool validSize(int width, int height) {
    return width > 0 && height > 0 && lavu.av_image_check_size(width, height, 0, nullptr) >= 0;
}

// The library frees the old context itself when it cannot reuse it. One
// thread a pass: sliced scalers only compete with the encoder's threads and
// made a hooked conversion slower.
bool scale(SwsContextPtr& scaler, int srcW, int srcH,
           AVPixelFormat srcFormat, uint8_t* const src[4], const int srcLinesize[4], int dstW,
           int dstH, AVPixelFormat dstFormat, uint8_t* const dst[4], const int dstLinesize[4]) {
    // release() hands the old context over, so it has one owner at a time. On failure the result
    // is null and the next call starts with a new context.
    scaler.reset(lsws.sws_getCachedContext(scaler.release(), srcW, srcH, srcFormat, dstW, dstH,
                                           dstFormat, SWS_BICUBIC, nullptr, nullptr, nullptr));
    return scaler && lsws.sws_scale(scaler.get(), src, srcLinesize, 0, srcH, dst, dstLinesize) >= 0;
}

// The row address is fetched again each time, since a resize or a copy may have moved the rows.
void mirrorBitmap(HookBitmapState& state) {
    state.bitmapData[0] = state.bitmap->data();
    state.bitmapLinesize[0] = state.bitmap->stride();
    state.curData = state.bitmapData;
    state.curLinesize = state.bitmapLinesize;
}

// A host may resize or reformat the bitmap it draws on; the mirrored picture
// then no longer matches it and is left alone.
bool mirrorsBitmap(const HookBitmapState& state) {
    // curData comes first: it is null when the last conversion failed, and a bitmap may still
    // exist then.
    return state.curData && state.bitmap && state.bitmap->width() == state.width &&
           state.bitmap->height() == state.height && state.bitmap->format() == state.bitmapFormat;
}

// The smaller of the two strides, so that a row copy stays inside a row on both sides.
std::size_t rowBytes(const HookBitmapState& state) {
    return static_cast<std::size_t>(std::min(state.curLinesize[0], state.bitmap->stride()));
}

} // namespace

// The returned bitDepth is the storage size, not the argument: 15 gives 16, and the formats tell
// RGB555 from RGB565.
BitmapLayout BitmapLayoutFor(int bitDepth) {
    switch (bitDepth) {
    case 8:
        return {8, AV_PIX_FMT_BGR8, BitmapFormat::Rgb332_8};
    case 15:
        return {16, AV_PIX_FMT_RGB555LE, BitmapFormat::Rgb555_16};
    case 16:
        return {16, AV_PIX_FMT_RGB565LE, BitmapFormat::Rgb565_16};
    case 32:
        return {32, AV_PIX_FMT_BGRA, BitmapFormat::Bgra32};
    default:
        return {24, AV_PIX_FMT_BGR24, BitmapFormat::Bgr24};
    }
}

void ResetBitmapState(HookBitmapState& state, int bitDepth) {
    state.bitmap.reset();
    state.toRgb.reset();
    state.fromRgb.reset();
    const BitmapLayout layout = BitmapLayoutFor(bitDepth);
    state.bitDepth = layout.bitDepth;
    state.rgbFormat = layout.rgbFormat;
    state.bitmapFormat = layout.bitmapFormat;
    std::fill(std::begin(state.bitmapData), std::end(state.bitmapData), nullptr);
    std::fill(std::begin(state.bitmapLinesize), std::end(state.bitmapLinesize), 0);
    std::fill(std::begin(state.sourceData), std::end(state.sourceData), nullptr);
    std::fill(std::begin(state.sourceLinesize), std::end(state.sourceLinesize), 0);
    // Must be cleared with the bitmap: it may lead to the rows just freed.
    state.curData = nullptr;
    state.curLinesize = nullptr;
    state.curIsSource = false;
    state.width = state.height = 0;
}

bool PictureToBitmap(HookBitmapState& state, uint8_t* const src[4], const int srcLinesize[4],
                     AVPixelFormat srcFormat, int height, int width) {
    // Cleared before any test, so that each early return leaves nothing mirrored and the way back
    // refuses to run.
    state.curData = nullptr;
    state.curLinesize = nullptr;
    state.curIsSource = false;
    if (state.rgbFormat == AV_PIX_FMT_NONE)
        ResetBitmapState(state, 24);
    if (!src || !srcLinesize || !src[0] || !validSize(width, height))
        return false;
    if (!state.bitmap)
        state.bitmap = std::make_unique<Bitmap>();
    if (!state.bitmap->resize(width, height, state.bitmapFormat))
        return false;

    // A 640x480 BGR24 picture with line size 1920 is copied plainly if the bitmap's stride is 1920
    // too; at 641 pixels wide it goes through the scaler.
    const bool needsConversion = srcFormat != state.rgbFormat || width % 2 || height % 2 ||
                                 srcLinesize[0] != state.bitmap->stride();
    if (needsConversion) {
        // The bitmap formats are packed, so one plane is filled in and the other three stay null.
        uint8_t* const rows[4] = {state.bitmap->data()};
        const int stride[4] = {state.bitmap->stride()};
        if (!scale(state.toRgb, width, height, srcFormat, src, srcLinesize, width, height,
                   state.rgbFormat, rows, stride))
            return false;
        mirrorBitmap(state);
    } else {
        // Copies the plane pointers, not the pixels: the caller's picture must stay alive until
        // the way back is done.
        std::copy(src, src + 4, state.sourceData);
        std::copy(srcLinesize, srcLinesize + 4, state.sourceLinesize);
        state.curData = state.sourceData;
        state.curLinesize = state.sourceLinesize;
        state.curIsSource = true;
        const std::size_t bytes = rowBytes(state);
        for (int y = 0; y < height; ++y)
            std::memcpy(state.bitmap->scanLine(y),
                        src[0] + static_cast<std::ptrdiff_t>(y) * srcLinesize[0], bytes);
    }
    state.width = width;
    state.height = height;
    return true;
}

bool BitmapToRGB(HookBitmapState& state) {
    if (!mirrorsBitmap(state))
        return false;
    // After a conversion curData is the bitmap's own rows, so there is nothing to copy.
    if (!state.curIsSource)
        return true;
    const std::size_t bytes = rowBytes(state);
    for (int y = 0; y < state.height; ++y)
        std::memcpy(state.curData[0] + static_cast<std::ptrdiff_t>(y) * state.curLinesize[0],
                    state.bitmap->scanLine(y), bytes);
    return true;
}

// When the source picture is the one mirrored, it is read here instead of the bitmap, so what was
// drawn on the bitmap reaches dst only after BitmapToRGB.
bool RGBToPicture(HookBitmapState& state, uint8_t* const dst[4], const int dstLinesize[4],
                  AVPixelFormat dstFormat, int height, int width) {
    if (!mirrorsBitmap(state) || !dst || !dstLinesize || !validSize(width, height))
        return false;
    if (!state.curIsSource)
        mirrorBitmap(state); // the host may have replaced the rows by a copy
    // The mirrored picture has the bitmap's size; a different destination size
    // is scaled rather than read past the picture's rows.
    return scale(state.fromRgb, state.width, state.height, state.rgbFormat, state.curData,
                 state.curLinesize, width, height, dstFormat, dst, dstLinesize);
}

} // namespace ffe
