// Bitmap subtitle blending into YUV 4:2:0 pictures.
#pragma once

#include <cstdint>

namespace ffe::player {

// A palette entry 0xAARRGGBB as 0xAAYYUUVV (BT.601, limited range).
uint32_t RgbaToYuva(uint32_t argb);

struct YuvPlanes {
    uint8_t* planes[3];
    int pitches[3];
    int width, height;
};

struct SubtitleBitmap {
    int x, y, w, h;
    const uint8_t* indices; // one palette index per pixel
    int pitch;
    const uint32_t* palette; // YUVA entries
};

// Blends the rectangle (moved inside the picture when it sticks out) with
// each entry's alpha; chroma samples at odd edges average what they cover.
void BlendSubtitleRect(YuvPlanes pic, const SubtitleBitmap& sub);

} // namespace ffe::player
