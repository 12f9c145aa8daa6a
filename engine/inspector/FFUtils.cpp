#include "inspector/FFUtils.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "support/FFLoad.h"

namespace ffe {

namespace {

// A hook's two passes run on the task's thread while the encoder's threads
// wait for the picture, so each pass is cut into slices over a few threads;
// more than a handful only adds wake-ups at the picture sizes converted here.
constexpr int64_t MaxScalerThreads = 8;

bool validSize(int width, int height) {
    return width > 0 && height > 0 && lavu.av_image_check_size(width, height, 0, nullptr) >= 0;
}

SwsContext* cachedScaler(CachedScaler& scaler, const CachedScaler::Setup& setup) {
    if (scaler.context && scaler.setup == setup)
        return scaler.context.get();
    scaler.context.reset(lsws.sws_alloc_context());
    SwsContext* c = scaler.context.get();
    if (!c)
        return nullptr;
    const std::pair<const char*, int64_t> options[] = {
        {"srcw", setup.srcWidth},
        {"srch", setup.srcHeight},
        {"src_format", setup.srcFormat},
        {"dstw", setup.dstWidth},
        {"dsth", setup.dstHeight},
        {"dst_format", setup.dstFormat},
        {"sws_flags", SWS_BICUBIC},
        {"threads", std::min<int64_t>(lavu.av_cpu_count(), MaxScalerThreads)},
    };
    for (const auto& [name, value] : options)
        if (lavu.av_opt_set_int(c, name, value, 0) < 0) {
            scaler.context.reset();
            return nullptr;
        }
    if (lsws.sws_init_context(c, nullptr, nullptr) < 0) {
        scaler.context.reset();
        return nullptr;
    }
    scaler.setup = setup;
    return c;
}

void keepBuffer(void*, uint8_t*) {}

struct FrameDeleter {
    void operator()(AVFrame* f) const { lavu.av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// A frame over planes the caller owns: the threaded scaler works on frames,
// and the no-op free leaves the planes to their owner.
FramePtr borrowedFrame(uint8_t* const data[4], const int linesize[4], int width, int height,
                       AVPixelFormat format) {
    FramePtr frame(lavu.av_frame_alloc());
    if (!frame)
        return nullptr;
    frame->buf[0] = lavu.av_buffer_create(data[0], 1, keepBuffer, nullptr, 0);
    if (!frame->buf[0])
        return nullptr;
    std::copy(data, data + 4, frame->data);
    std::copy(linesize, linesize + 4, frame->linesize);
    frame->width = width;
    frame->height = height;
    frame->format = format;
    return frame;
}

bool scale(CachedScaler& scaler, const CachedScaler::Setup& setup, uint8_t* const src[4],
           const int srcLinesize[4], uint8_t* const dst[4], const int dstLinesize[4]) {
    SwsContext* c = cachedScaler(scaler, setup);
    if (!c)
        return false;
    const FramePtr in =
        borrowedFrame(src, srcLinesize, setup.srcWidth, setup.srcHeight, setup.srcFormat);
    const FramePtr out =
        borrowedFrame(dst, dstLinesize, setup.dstWidth, setup.dstHeight, setup.dstFormat);
    return in && out && lsws.sws_scale_frame(c, out.get(), in.get()) >= 0;
}

void mirrorBitmap(HookBitmapState& state) {
    state.bitmapData[0] = state.bitmap->data();
    state.bitmapLinesize[0] = state.bitmap->stride();
    state.curData = state.bitmapData;
    state.curLinesize = state.bitmapLinesize;
}

// A host may resize or reformat the bitmap it draws on; the mirrored picture
// then no longer matches it and is left alone.
bool mirrorsBitmap(const HookBitmapState& state) {
    return state.curData && state.bitmap && state.bitmap->width() == state.width &&
           state.bitmap->height() == state.height && state.bitmap->format() == state.bitmapFormat;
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
    state.toRgb.context.reset();
    state.fromRgb.context.reset();
    const BitmapLayout layout = BitmapLayoutFor(bitDepth);
    state.bitDepth = layout.bitDepth;
    state.rgbFormat = layout.rgbFormat;
    state.bitmapFormat = layout.bitmapFormat;
    std::fill(std::begin(state.bitmapData), std::end(state.bitmapData), nullptr);
    std::fill(std::begin(state.bitmapLinesize), std::end(state.bitmapLinesize), 0);
    std::fill(std::begin(state.sourceData), std::end(state.sourceData), nullptr);
    std::fill(std::begin(state.sourceLinesize), std::end(state.sourceLinesize), 0);
    state.curData = nullptr;
    state.curLinesize = nullptr;
    state.curIsSource = false;
    state.width = state.height = 0;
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
        uint8_t* const rows[4] = {state.bitmap->data()};
        const int stride[4] = {state.bitmap->stride()};
        if (!scale(state.toRgb, {width, height, srcFormat, width, height, state.rgbFormat}, src,
                   srcLinesize, rows, stride))
            return false;
        mirrorBitmap(state);
    } else {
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
    if (!state.curIsSource)
        return true;
    const std::size_t bytes = rowBytes(state);
    for (int y = 0; y < state.height; ++y)
        std::memcpy(state.curData[0] + static_cast<std::ptrdiff_t>(y) * state.curLinesize[0],
                    state.bitmap->scanLine(y), bytes);
    return true;
}

bool RGBToPicture(HookBitmapState& state, uint8_t* const dst[4], const int dstLinesize[4],
                  AVPixelFormat dstFormat, int height, int width) {
    if (!mirrorsBitmap(state) || !dst || !dstLinesize || !validSize(width, height))
        return false;
    if (!state.curIsSource)
        mirrorBitmap(state); // the host may have replaced the rows by a copy
    // The mirrored picture has the bitmap's size; a different destination size
    // is scaled rather than read past the picture's rows.
    return scale(state.fromRgb,
                 {state.width, state.height, state.rgbFormat, width, height, dstFormat},
                 const_cast<uint8_t* const*>(state.curData), state.curLinesize, dst, dstLinesize);
}

} // namespace ffe
