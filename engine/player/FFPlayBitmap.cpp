// Everything of the player that deals in bitmaps: the video hook, the
// snapshot of the picture on screen, the waveform and the RGB sink helper.
#include <algorithm>
#include <climits>
#include <cmath>

#include "player/FFPlayback.h"
#include "support/FFLog.h"

namespace ffe {
namespace player {
namespace {

constexpr uint32_t Black = 0xFF000000;

void PutWhite(Bitmap& bmp, int x, int y) {
    uint8_t* p = bmp.scanLine(y) + 4 * x;
    p[0] = p[1] = p[2] = p[3] = 0xFF;
}

} // namespace

void Playback::runVideoHook(AVFrame* yuv, double pts) {
    if (!hookState) {
        hookState = std::make_unique<HookBitmapState>();
        ResetBitmapState(*hookState, player.HookBitDepth);
    }
    if (!PictureToBitmap(*hookState, yuv->data, yuv->linesize, AV_PIX_FMT_YUV420P, yuv->height,
                         yuv->width)) {
        GetLogger().Log(&player, llError, "Cannot initialize the toRGB conversion context");
        return;
    }
    Bitmap& bmp = *hookState->bitmap;
    bool update = true;
    try {
        std::lock_guard canvas(bmp.canvasLock());
        player.OnVideoHook(&player, bmp, std::llround(pts * 1000000.0) - startTime, update);
    } catch (const std::exception& e) {
        GetLogger().Log(&player, llError, std::string("Error occurs OnVideoHook: ") + e.what());
        return; // the picture stays as decoded
    } catch (...) {
        GetLogger().Log(&player, llError, "Error occurs OnVideoHook: unknown exception");
        return;
    }
    if (update &&
        !(BitmapToRGB(*hookState) && RGBToPicture(*hookState, yuv->data, yuv->linesize,
                                                  AV_PIX_FMT_YUV420P, yuv->height, yuv->width)))
        GetLogger().Log(&player, llError, "Cannot initialize the fromRGB conversion context");
}

void Playback::drawAudioDisplay() {
    const int c = audioSpec.channels;
    auto bmp = std::make_shared<Bitmap>();
    if (c <= 0 || !bmp->resize(width, height, BitmapFormat::Bgra32))
        return;
    bmp->fill(Black);
    {
        std::lock_guard lock(sampleMutex);
        int start;
        if (paused) {
            start = lastDisplayStart; // a paused waveform stands still
        } else {
            int bytesLeft;
            int64_t callbackTime;
            {
                std::lock_guard audio(audioMutex);
                bytesLeft = audioBytesLeft;
                callbackTime = audioCallbackTime;
            }
            int delay = bytesLeft / (2 * c);
            if (callbackTime)
                delay -= static_cast<int>((lavu.av_gettime_relative() - callbackTime) *
                                          audioSpec.freq / 1000000);
            delay = std::max(delay + 2 * width, width);
            const int x = ((sampleArrayIndex - delay * c) % SampleArraySize + SampleArraySize) %
                          SampleArraySize;
            start = x;
            // Start at a rising edge, so that a steady tone stands still.
            int best = INT_MIN;
            auto at = [&](int i) { return sampleArray[i % SampleArraySize]; };
            for (int i = 0; i < 1000; i += c) {
                const int idx = (SampleArraySize + x - i) % SampleArraySize;
                const int a = at(idx), b = at(idx + 4 * c), e = at(idx + 5 * c),
                          d = at(idx + 9 * c);
                if (a - d > best && (b ^ e) < 0) {
                    best = a - d;
                    start = idx;
                }
            }
            lastDisplayStart = start;
        }
        const int band = height / c;
        const int amplitude = band * 9 / 20;
        for (int ch = 0; ch < c; ++ch) {
            const int centre = ch * band + band / 2;
            int i = start + ch;
            for (int x = 0; x < width; ++x) {
                const int y = (sampleArray[i % SampleArraySize] * amplitude) >> 15;
                for (int row = std::min(centre, centre + y); row < std::max(centre, centre + y);
                     ++row)
                    if (row >= 0 && row < height)
                        PutWhite(*bmp, x, row);
                i = (i + c) % SampleArraySize;
            }
        }
    }
    for (int ch = 1; ch < c; ++ch)
        for (int x = 0; x < width; ++x)
            PutWhite(*bmp, x, ch * (height / c));
    sink->showBitmap(std::move(bmp), {0, 0, width, height});
}

// The bitmaps the host has let go of. A few cover the pictures converted
// ahead, the one on screen and the one being painted.
struct RgbDisplaySink::BitmapPool {
    static constexpr std::size_t Kept = 6;
    std::mutex mutex;
    std::vector<std::unique_ptr<Bitmap>> free;
};

RgbDisplaySink::RgbDisplaySink() : pool_(std::make_shared<BitmapPool>()) {}

std::shared_ptr<Bitmap> RgbDisplaySink::takeBitmap() {
    std::unique_ptr<Bitmap> bmp;
    {
        std::lock_guard lock(pool_->mutex);
        if (!pool_->free.empty()) {
            bmp = std::move(pool_->free.back());
            pool_->free.pop_back();
        }
    }
    if (!bmp)
        bmp = std::make_unique<Bitmap>();
    return {bmp.release(), [pool = pool_](Bitmap* done) {
                std::unique_ptr<Bitmap> back(done);
                std::lock_guard lock(pool->mutex);
                if (pool->free.size() < BitmapPool::Kept)
                    pool->free.push_back(std::move(back));
            }};
}

namespace {

// The scaler's fast paths want an even width: an odd one (a 4:3 picture in
// a 345 px wide area) costs it four times the work, and one column less is
// not seen.
DisplayRect EvenWidth(DisplayRect rect) {
    if (rect.w > 1)
        rect.w &= ~1;
    return rect;
}

bool SamePicture(const std::weak_ptr<const VideoPicture>& a,
                 const std::shared_ptr<const VideoPicture>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

} // namespace

bool RgbDisplaySink::toBgra(Converter& converter, Bitmap& bmp) {
    const int w = bmp.width(), h = bmp.height();
    const uint8_t* const* planes = converter.shrinker.planes();
    const int* pitches = converter.shrinker.pitches();
    auto convert = [&](SwsContextPtr& scaler, const uint8_t* const src[4], const int srcPitch[4],
                       int rows, uint8_t* dst, int dstPitch) {
        scaler.reset(lsws.sws_getCachedContext(scaler.release(), w, rows, AV_PIX_FMT_YUV420P, w,
                                               rows, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr,
                                               nullptr));
        uint8_t* dstPlanes[4] = {dst, nullptr, nullptr, nullptr};
        const int dstPitches[4] = {dstPitch, 0, 0, 0};
        return scaler &&
               lsws.sws_scale(scaler.get(), src, srcPitch, 0, rows, dstPlanes, dstPitches) >= 0;
    };
    // The library's fast colour conversion takes even heights only, and
    // writes each row on to a multiple of 16 pixels: the last row or two go
    // through a two-row conversion into rows with room for that.
    const int head = (h - 1) & ~1;
    if (head > 0 && !convert(converter.scaler, planes, pitches, head, bmp.data(), bmp.stride()))
        return false;
    const int tail = h - head;
    const int tailPitch = 4 * ((w + 31) & ~31);
    converter.lastRows.resize(2 * static_cast<std::size_t>(tailPitch));
    const uint8_t* rows[4] = {planes[0] + static_cast<std::ptrdiff_t>(head) * pitches[0],
                              planes[1] + static_cast<std::ptrdiff_t>(head / 2) * pitches[1],
                              planes[2] + static_cast<std::ptrdiff_t>(head / 2) * pitches[2],
                              nullptr};
    if (!convert(converter.lastRow, rows, pitches, 2, converter.lastRows.data(), tailPitch))
        return false;
    for (int r = 0; r < tail; ++r)
        std::copy_n(converter.lastRows.data() + r * tailPitch, 4 * w, bmp.scanLine(head + r));
    return true;
}

std::shared_ptr<const Bitmap> RgbDisplaySink::convert(Converter& converter, const VideoPicture& pic,
                                                      DisplayRect rect) {
    // A bitmap of the same size comes back with its rows as they were: the
    // conversion overwrites every one of them.
    auto bmp = takeBitmap();
    if (rect.w <= 0 || rect.h <= 0 || !bmp->resize(rect.w, rect.h, BitmapFormat::Bgra32))
        return nullptr;
    // Shrinking, the usual case (a panel smaller than the picture): the
    // planes are averaged here, which costs a fraction of the library's
    // scaling, and only the colours are converted there. Enlarging keeps
    // the library's bicubic.
    if (rect.w <= pic.width() && rect.h <= pic.height()) {
        const uint8_t* planes[3] = {pic.plane(0), pic.plane(1), pic.plane(2)};
        const int pitches[3] = {pic.pitch(0), pic.pitch(1), pic.pitch(2)};
        converter.shrinker.shrink(planes, pitches, pic.width(), pic.height(), rect.w, rect.h);
        if (!toBgra(converter, *bmp))
            return nullptr;
        return bmp;
    }
    converter.scaler.reset(lsws.sws_getCachedContext(
        converter.scaler.release(), pic.width(), pic.height(), AV_PIX_FMT_YUV420P, rect.w, rect.h,
        AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!converter.scaler)
        return nullptr;
    uint8_t* dst[4] = {bmp->data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {bmp->stride(), 0, 0, 0};
    lsws.sws_scale(converter.scaler.get(), pic.frame()->data, pic.frame()->linesize, 0,
                   pic.height(), dst, dstStride);
    return bmp;
}

void RgbDisplaySink::preparePicture(const std::shared_ptr<const VideoPicture>& pic,
                                    DisplayRect rect) {
    rect = EvenWidth(rect);
    std::shared_ptr<const Bitmap> bmp;
    {
        // A video thread left behind by a forced stop may still be at work.
        std::lock_guard lock(prepareMutex_);
        bmp = convert(prepareConverter_, *pic, rect);
    }
    if (!bmp)
        return;
    std::lock_guard lock(preparedMutex_);
    prepared_.push_back({pic, rect, std::move(bmp)});
    // Pictures dropped unseen, or left behind by a seek, go with time.
    while (prepared_.size() > PreparedKept)
        prepared_.pop_front();
}

void RgbDisplaySink::showPicture(std::shared_ptr<const VideoPicture> pic, DisplayRect rect) {
    rect = EvenWidth(rect);
    std::shared_ptr<const Bitmap> bmp;
    {
        std::lock_guard lock(preparedMutex_);
        const auto it = std::find_if(prepared_.begin(), prepared_.end(),
                                     [&](const Prepared& p) { return SamePicture(p.picture, pic); });
        if (it != prepared_.end()) {
            if (it->rect == rect)
                bmp = std::move(it->bitmap);
            // The pictures before it will not be shown any more.
            prepared_.erase(prepared_.begin(), it + 1);
        }
    }
    // Not prepared, or for another size or aspect than it is shown at.
    if (!bmp)
        bmp = convert(converter_, *pic, rect);
    if (bmp)
        present(std::move(bmp), rect);
}

void RgbDisplaySink::showBitmap(std::shared_ptr<const Bitmap> bmp, DisplayRect rect) {
    present(std::move(bmp), rect);
}

} // namespace player

const Bitmap& TFFPlayer::CurrentFrameBitmap(int64_t& pts) {
    std::lock_guard lock(snapshotMutex_);
    if (!snapshotState_) {
        snapshotState_ = std::make_unique<HookBitmapState>();
        ResetBitmapState(*snapshotState_, HookBitDepth);
    }
    auto& state = *snapshotState_;
    if (!state.bitmap)
        state.bitmap = std::make_unique<Bitmap>();
    Bitmap& bmp = *state.bitmap;
    pts = -1;
    auto pb = current();
    if (!pb || pb->videoStream < 0) {
        bmp.resize(0, 0);
        return bmp;
    }
    bmp.resize(pb->videoWidth, pb->videoHeight, state.bitmapFormat);
    bmp.fill(player::Black);
    // The picture on screen, held by its own reference: the video thread
    // may reuse its queue slot meanwhile.
    const auto pic = pb->pictureOnScreen();
    if (!pic)
        return bmp;
    pts = pic->ptsUs();
    if (!PictureToBitmap(state, pic->frame()->data, pic->frame()->linesize, AV_PIX_FMT_YUV420P,
                         pic->height(), pic->width()))
        bmp.resize(0, 0);
    return *state.bitmap;
}

} // namespace ffe
