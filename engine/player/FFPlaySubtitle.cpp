// Subtitles: a thread decodes bitmap subtitles into a queue of four; each
// picture is blended with the subtitle due at its time before it is queued,
// and the refresh retires subtitles whose time is over.
#include <algorithm>
#include <chrono>
#include <thread>

#include "player/FFPlaySubtitle.h"
#include "player/FFPlayback.h"

namespace ffe::player {
namespace {

constexpr int FixBits = 10;
// Adding 0.5 rounds to nearest only for x >= 0, so negative weights are negated outside the call.
// Fix(0.5 * 224 / 255) is 449.76 + 0.5, cut to 450.
constexpr int Fix(double x) {
    return static_cast<int>(x * (1 << FixBits) + 0.5);
}

} // namespace

// Keeps alpha in the top byte and packs Y, U and V below it, the layout BlendSubtitleRect unpacks.
// Opaque white 0xFFFFFFFF gives Y = (879 * 255 + 16384 + 512) >> 10 = 235 and U = V = 128, so
// 0xFFEB8080.
uint32_t RgbaToYuva(uint32_t argb) {
    const int a = (argb >> 24) & 0xFF, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF,
              b = argb & 0xFF;
    // BT.601, limited range, 10-bit fixed point.
    const int y = (Fix(0.29900 * 219.0 / 255.0) * r + Fix(0.58700 * 219.0 / 255.0) * g +
                   Fix(0.11400 * 219.0 / 255.0) * b + (16 << FixBits) + (1 << (FixBits - 1))) >>
                  FixBits;
    // The sum can be negative, so 128 is added after the shift. The rounded weights cancel (450 -
    // 152 - 298), which keeps greys at exactly 128.
    const int u = ((-Fix(0.16874 * 224.0 / 255.0) * r - Fix(0.33126 * 224.0 / 255.0) * g +
                    Fix(0.50000 * 224.0 / 255.0) * b + (1 << (FixBits - 1)) - 1) >>
                   FixBits) +
                  128;
    const int v = ((Fix(0.50000 * 224.0 / 255.0) * r - Fix(0.41869 * 224.0 / 255.0) * g -
                    Fix(0.08131 * 224.0 / 255.0) * b + (1 << (FixBits - 1)) - 1) >>
                   FixBits) +
                  128;
    return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(y & 0xFF) << 16 |
           static_cast<uint32_t>(u & 0xFF) << 8 | static_cast<uint32_t>(v & 0xFF);
}

void BlendSubtitleRect(YuvPlanes pic, const SubtitleBitmap& sub) {
    // The size is clamped before the position, so that pic.width - w cannot go below 0. A
    // rectangle over the edge is moved inside rather than cut: x = 700, w = 100 in a 720 wide
    // picture starts at 620. Only one larger than the picture loses its right or bottom part.
    const int w = std::clamp(sub.w, 0, pic.width);
    const int h = std::clamp(sub.h, 0, pic.height);
    const int x0 = std::clamp(sub.x, 0, pic.width - w);
    const int y0 = std::clamp(sub.y, 0, pic.height - h);
    auto entry = [&](int px, int py) {
        return sub.palette[sub.indices[(py - y0) * sub.pitch + (px - x0)]];
    };

    for (int py = y0; py < y0 + h; ++py) {
        uint8_t* row = pic.planes[0] + py * pic.pitches[0];
        for (int px = x0; px < x0 + w; ++px) {
            const uint32_t e = entry(px, py);
            const int a = e >> 24, y = (e >> 16) & 0xFF;
            row[px] = static_cast<uint8_t>((row[px] * (255 - a) + y * a) / 255);
        }
    }
    // Each chroma sample covers up to 2 x 2 picture pixels; those of the
    // rectangle are averaged (by a shift of 0, 1 or 2) into the blend.
    for (int cy = y0 / 2; cy <= (y0 + h - 1) / 2 && h > 0; ++cy) {
        // With x0 = 3 and w = 4 the pixels 3 to 6 touch chroma columns 1 to 3, the outer two with
        // one pixel column each. The w > 0 test matters at x0 = 0, where (0 - 1) / 2 is 0 and an
        // empty rectangle would still enter the loop.
        for (int cx = x0 / 2; cx <= (x0 + w - 1) / 2 && w > 0; ++cx) {
            int n = 0, sumA = 0, sumU = 0, sumV = 0;
            for (int py = std::max(2 * cy, y0); py < std::min(2 * cy + 2, y0 + h); ++py)
                for (int px = std::max(2 * cx, x0); px < std::min(2 * cx + 2, x0 + w); ++px) {
                    const uint32_t e = entry(px, py);
                    sumA += e >> 24;
                    sumU += (e >> 8) & 0xFF;
                    sumV += e & 0xFF;
                    ++n;
                }
            // Each direction gives one or two pixels, so n is 1, 2 or 4 and the shift divides by
            // it exactly. sumU and sumV stay undivided; the divisor 255 << s makes up for it. Four
            // opaque pixels of U = 90 give 360 * 255 / 1020 = 90.
            const int s = n == 4 ? 2 : n >= 2 ? 1 : 0;
            const int a = sumA >> s;
            uint8_t* cb = pic.planes[1] + cy * pic.pitches[1] + cx;
            uint8_t* cr = pic.planes[2] + cy * pic.pitches[2] + cx;
            *cb = static_cast<uint8_t>((((*cb) << s) * (255 - a) + sumU * a) / (255 << s));
            *cr = static_cast<uint8_t>((((*cr) << s) * (255 - a) + sumV * a) / (255 << s));
        }
    }
}

void Playback::subtitleThreadRun() {
    for (;;) {
        // While paused no packet is taken, except when pausedAtSeek is set; an abort also ends the
        // wait.
        while (paused && !subtitleq.aborted() && !pausedAtSeek)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        QueuedPacket item;
        if (subtitleq.get(item, true) < 0)
            break;
        if (item.isFlush) {
            lavc.avcodec_flush_buffers(subtitleCtx.get());
            continue;
        }
        {
            // Room is awaited before decoding, and the lock is dropped at the end of this scope so
            // that decoding does not hold up ageSubtitles or blendSubtitles. The condition is
            // tested again only on a notify, so an abort has to be followed by one to end a wait
            // on a full queue.
            std::unique_lock lock(subpictureMutex);
            subpictureCond.wait(
                lock, [&] { return subpictureCount < SubpictureQueueSize || subtitleq.aborted(); });
            if (subtitleq.aborted())
                break;
        }
        if (item.isEnd())
            continue;
        const AVPacket* pkt = item.packet.get();
        // In seconds; a packet without a timestamp counts as time 0.
        const double pts =
            pkt->pts != AV_NOPTS_VALUE ? pkt->pts * av_q2d(subtitleSt->time_base) : 0;
        SubtitlePtr sub = NewSubtitle();
        int got = 0;
        if (lavc.avcodec_decode_subtitle2(subtitleCtx.get(), sub.get(), &got, item.packet.get()) < 0 ||
            !got)
            continue;
        if (sub->format != 0) // only bitmap subtitles are drawn
            continue;
        // The palettes are converted in place, once per subtitle, so blending only has to look
        // colours up for each picture.
        for (unsigned i = 0; i < sub->num_rects; ++i) {
            AVSubtitleRect* r = sub->rects[i];
            auto* palette = reinterpret_cast<uint32_t*>(r->data[1]);
            for (int j = 0; palette && j < r->nb_colors; ++j)
                palette[j] = RgbaToYuva(palette[j]);
        }
        std::lock_guard lock(subpictureMutex);
        SubPicture& sp = subpictures[subpictureWrite];
        sp.sub = std::move(sub);
        sp.pts = pts;
        subpictureWrite = (subpictureWrite + 1) % SubpictureQueueSize;
        ++subpictureCount;
    }
}

void Playback::ageSubtitles(double currentPts) {
    std::lock_guard lock(subpictureMutex);
    // After a stream change the whole queue is dropped, and the notify wakes a decoder waiting for
    // room.
    if (subtitleStreamChanged) {
        for (auto& sp : subpictures)
            sp.sub.reset();
        subpictureCount = subpictureRead = subpictureWrite = 0;
        subtitleStreamChanged = false;
        subpictureCond.notify_all();
        return;
    }
    while (subpictureCount > 0) {
        SubPicture& sp = subpictures[subpictureRead];
        const SubPicture* next = subpictureCount > 1
                                     ? &subpictures[(subpictureRead + 1) % SubpictureQueueSize]
                                     : nullptr;
        // Display times are milliseconds after the subtitle's pts. With pts 10 and an end of 3000
        // it is over past 13.0, or already past 12.0 if the next one starts then. The loop goes
        // on, as several may have expired since the last call.
        const bool over = currentPts > sp.pts + sp.sub->end_display_time / 1000.0 ||
                          (next && currentPts > next->pts + next->sub->start_display_time / 1000.0);
        if (!over)
            break;
        sp.sub.reset();
        subpictureRead = (subpictureRead + 1) % SubpictureQueueSize;
        --subpictureCount;
        subpictureCond.notify_all();
    }
}

// Draws into the frame's own planes. The lock is held throughout, so ageSubtitles cannot free the
// subtitle during the blend.
void Playback::blendSubtitles(AVFrame* yuv, double pts) {
    std::lock_guard lock(subpictureMutex);
    if (subpictureCount == 0)
        return;
    // Only the oldest subtitle is considered, and only its start is checked here; its end is left
    // to ageSubtitles.
    const SubPicture& sp = subpictures[subpictureRead];
    if (pts < sp.pts + sp.sub->start_display_time / 1000.0)
        return;
    YuvPlanes pic{{yuv->data[0], yuv->data[1], yuv->data[2]},
                  {yuv->linesize[0], yuv->linesize[1], yuv->linesize[2]},
                  yuv->width,
                  yuv->height};
    for (unsigned i = 0; i < sp.sub->num_rects; ++i) {
        const AVSubtitleRect* r = sp.sub->rects[i];
        if (r->type != SUBTITLE_BITMAP || !r->data[0] || !r->data[1])
            continue;
        BlendSubtitleRect(pic, {r->x, r->y, r->w, r->h, r->data[0], r->linesize[0],
                                reinterpret_cast<const uint32_t*>(r->data[1])});
    }
}

} // namespace ffe::player
