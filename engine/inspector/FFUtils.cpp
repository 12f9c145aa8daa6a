#include "inspector/FFUtils.h"

#include <algorithm>
#include <cstring>

#include "support/FFLoad.h"

namespace ffe {

namespace {

// Rows of the RGB work picture are aligned for swscale's vector paths.
constexpr int RGBPictureAlign = 16;

bool validSize(int width, int height) {
    return width > 0 && height > 0 && lavu.av_image_check_size(width, height, 0, nullptr) >= 0;
}

// Lays the RGB work picture over a buffer that only grows.
bool prepareRGBPicture(HookBitmapState& state, int width, int height) {
    const int size = lavu.av_image_get_buffer_size(state.rgbFormat, width, height, RGBPictureAlign);
    if (size < 0)
        return false;
    if (!state.rgbBuffer || state.rgbBufferSize < size) {
        state.rgbBuffer.reset();
        state.rgbBufferSize = 0;
        state.rgbBuffer.reset(static_cast<uint8_t*>(lavu.av_malloc(size)));
        if (!state.rgbBuffer)
            return false;
        state.rgbBufferSize = size;
    }
    return lavu.av_image_fill_arrays(state.rgbData, state.rgbLinesize, state.rgbBuffer.get(),
                                     state.rgbFormat, width, height, RGBPictureAlign) >= 0;
}

// The library frees the old context itself when it cannot reuse it.
bool cachedScaler(std::unique_ptr<SwsContext, SwsContextDeleter>& scaler, int srcW, int srcH,
                  AVPixelFormat srcFormat, int dstW, int dstH, AVPixelFormat dstFormat) {
    scaler.reset(lsws.sws_getCachedContext(scaler.release(), srcW, srcH, srcFormat, dstW, dstH,
                                           dstFormat, SWS_BICUBIC, nullptr, nullptr, nullptr));
    return scaler != nullptr;
}

std::size_t rowBytes(const HookBitmapState& state) {
    return static_cast<std::size_t>(std::min(state.curLinesize[0], state.bitmap->stride()));
}

} // namespace

void AvFreeDeleter::operator()(uint8_t* p) const {
    lavu.av_free(p);
}
void SwsContextDeleter::operator()(SwsContext* c) const {
    lsws.sws_freeContext(c);
}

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
    state.rgbBuffer.reset();
    state.toRgb.reset();
    state.fromRgb.reset();
    const BitmapLayout layout = BitmapLayoutFor(bitDepth);
    state.bitDepth = layout.bitDepth;
    state.rgbFormat = layout.rgbFormat;
    state.bitmapFormat = layout.bitmapFormat;
    state.rgbBufferSize = 0;
    std::fill(std::begin(state.rgbData), std::end(state.rgbData), nullptr);
    std::fill(std::begin(state.rgbLinesize), std::end(state.rgbLinesize), 0);
    std::fill(std::begin(state.sourceData), std::end(state.sourceData), nullptr);
    std::fill(std::begin(state.sourceLinesize), std::end(state.sourceLinesize), 0);
    state.curData = nullptr;
    state.curLinesize = nullptr;
    state.curIsSource = false;
}

bool PictureToBitmap(HookBitmapState& state, uint8_t* const src[4], const int srcLinesize[4],
                     AVPixelFormat srcFormat, int height, int width) {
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

    const bool needsConversion = srcFormat != state.rgbFormat || width % 2 || height % 2 ||
                                 srcLinesize[0] != state.bitmap->stride();
    if (needsConversion) {
        if (!prepareRGBPicture(state, width, height) ||
            !cachedScaler(state.toRgb, width, height, srcFormat, width, height, state.rgbFormat))
            return false;
        lsws.sws_scale(state.toRgb.get(), src, srcLinesize, 0, height, state.rgbData,
                       state.rgbLinesize);
        state.curData = state.rgbData;
        state.curLinesize = state.rgbLinesize;
    } else {
        std::copy(src, src + 4, state.sourceData);
        std::copy(srcLinesize, srcLinesize + 4, state.sourceLinesize);
        state.curData = state.sourceData;
        state.curLinesize = state.sourceLinesize;
        state.curIsSource = true;
    }

    const std::size_t bytes = rowBytes(state);
    for (int y = 0; y < height; ++y)
        std::memcpy(state.bitmap->scanLine(y),
                    state.curData[0] + static_cast<std::ptrdiff_t>(y) * state.curLinesize[0],
                    bytes);
    return true;
}

bool BitmapToRGB(HookBitmapState& state) {
    if (!state.curData || !state.bitmap)
        return false;
    const std::size_t bytes = rowBytes(state);
    for (int y = 0; y < state.bitmap->height(); ++y)
        std::memcpy(state.curData[0] + static_cast<std::ptrdiff_t>(y) * state.curLinesize[0],
                    state.bitmap->scanLine(y), bytes);
    return true;
}

bool RGBToPicture(HookBitmapState& state, uint8_t* const dst[4], const int dstLinesize[4],
                  AVPixelFormat dstFormat, int height, int width) {
    if (!state.curData || !state.bitmap || !dst || !dstLinesize || !validSize(width, height))
        return false;
    // The mirrored picture has the bitmap's size; a different destination size
    // is scaled rather than read past the picture's rows.
    const int srcW = state.bitmap->width(), srcH = state.bitmap->height();
    if (!cachedScaler(state.fromRgb, srcW, srcH, state.rgbFormat, width, height, dstFormat))
        return false;
    lsws.sws_scale(state.fromRgb.get(), state.curData, state.curLinesize, 0, srcH, dst,
                   dstLinesize);
    return true;
}

} // namespace ffe
