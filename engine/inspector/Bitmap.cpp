/*
 * Stores pictures as padded rows in one of five pixel formats and converts colours between
 * 0xAARRGGBB and the stored bits. Copy assignment and resize share one growth rule: a new buffer
 * is taken only when the bytes needed exceed capacity_, so a shrinking bitmap keeps its memory.
 * fill reduces a colour to the format and pixel widens it back, reading 3:3:2 through the same
 * table that palette() hands out. canvasLock_ is neither taken, copied nor moved here, so locking
 * is left to the callers.
 */
#include "inspector/Bitmap.h"

#include <climits>
#include <cstring>
#include <new>

namespace ffe {

namespace {

// swscale's vector paths and the hosts' image types want aligned rows.
constexpr std::align_val_t PixelAlignment{64};

// Scales with rounding so that the largest input gives exactly 255. For 5 bits, 16 becomes (16 *
// 255 + 15) / 31 = 132 and 31 becomes 255.
uint32_t expand(uint32_t value, int bits) {
    const uint32_t max = (1u << bits) - 1;
    return (value * 255 + max / 2) / max;
}

std::array<uint32_t, 256> makePalette332() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < table.size(); ++i) {
        // Red sits in the low bits and blue in the top two, so index 0xC0 gives r = 0, g = 0, b =
        // 255.
        const uint32_t r = expand(i & 7, 3), g = expand((i >> 3) & 7, 3), b = expand(i >> 6, 2);
        table[i] = 0xFF000000u | r << 16 | g << 8 | b;
    }
    return table;
}

const std::array<uint32_t, 256> Palette332 = makePalette332();

} // namespace

int BitmapFormatBits(BitmapFormat format) {
    switch (format) {
    case BitmapFormat::Rgb332_8:
        return 8;
    case BitmapFormat::Rgb555_16:
    case BitmapFormat::Rgb565_16:
        return 16;
    case BitmapFormat::Bgra32:
        return 32;
    case BitmapFormat::Bgr24:
        break;
    }
    return 24;
}

int BitmapStride(int width, BitmapFormat format) {
    if (width < 0)
        return -1;
    const long long bits = static_cast<long long>(width) * BitmapFormatBits(format);
    // Rounds up to whole 32-bit words: 3 pixels of Bgr24 are 72 bits, giving 3 words or 12 bytes,
    // 3 of them padding.
    const long long stride = (bits + 31) / 32 * 4;
    return stride > INT_MAX ? -1 : static_cast<int>(stride);
}

// Memory from the aligned operator new[] must go back through the delete[] of the same alignment.
void Bitmap::AlignedFree::operator()(uint8_t* p) const {
    ::operator delete[](p, PixelAlignment);
}

// Returns null instead of throwing, which lets resize answer false while copy assignment raises
// bad_alloc itself.
Bitmap::Pixels Bitmap::allocate(std::size_t bytes) {
    return Pixels(static_cast<uint8_t*>(::operator new[](bytes, PixelAlignment, std::nothrow)));
}

Bitmap::Bitmap(const Bitmap& other) {
    *this = other;
}

Bitmap& Bitmap::operator=(const Bitmap& other) {
    if (this == &other)
        return *this;
    // Allocation comes before the first field changes, so a bad_alloc leaves the target as it was.
    if (other.byteCount() > capacity_) {
        Pixels copy = allocate(other.byteCount());
        if (!copy)
            throw std::bad_alloc();
        pixels_ = std::move(copy);
        capacity_ = other.byteCount();
    }
    width_ = other.width_;
    height_ = other.height_;
    stride_ = other.stride_;
    format_ = other.format_;
    // An empty bitmap may have a null buffer, which memcpy must not be given even for zero bytes.
    if (other.byteCount())
        std::memcpy(pixels_.get(), other.pixels_.get(), other.byteCount());
    return *this;
}

Bitmap::Bitmap(Bitmap&& other) noexcept {
    *this = std::move(other);
}

Bitmap& Bitmap::operator=(Bitmap&& other) noexcept {
    if (this == &other)
        return *this;
    width_ = other.width_;
    height_ = other.height_;
    stride_ = other.stride_;
    format_ = other.format_;
    capacity_ = other.capacity_;
    pixels_ = std::move(other.pixels_);
    // The source becomes 0 x 0 with no capacity. With its old size left in place, a resize to that
    // size would return true without a buffer.
    other.width_ = other.height_ = other.stride_ = 0;
    other.capacity_ = 0;
    return *this;
}

bool Bitmap::resize(int width, int height, BitmapFormat format) {
    if (width == width_ && height == height_ && format == format_)
        return true;
    const int stride = BitmapStride(width, format);
    // Caps the whole picture at INT_MAX bytes, dividing so that the test cannot overflow. For
    // height 60000 the largest stride is 35791.
    if (stride < 0 || height < 0 || (height > 0 && stride > INT_MAX / height))
        return false;
    const std::size_t bytes = static_cast<std::size_t>(stride) * height;
    if (bytes > capacity_) {
        Pixels grown = allocate(bytes);
        if (!grown)
            return false;
        pixels_ = std::move(grown);
        capacity_ = bytes;
    }
    width_ = width;
    height_ = height;
    stride_ = stride;
    format_ = format;
    if (bytes)
        std::memset(pixels_.get(), 0, bytes);
    return true;
}

const std::array<uint32_t, 256>* Bitmap::palette() const {
    return format_ == BitmapFormat::Rgb332_8 ? &Palette332 : nullptr;
}

void Bitmap::fill(uint32_t argb) {
    const uint32_t a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    uint8_t pattern[4] = {};
    switch (format_) {
    case BitmapFormat::Rgb332_8:
        // Keeps the top bits of each channel: 0xFFFF8000 gives b = 0, g = 4, r = 7, stored as
        // 0x27.
        pattern[0] = static_cast<uint8_t>((b >> 6) << 6 | (g >> 5) << 3 | r >> 5);
        break;
    case BitmapFormat::Rgb555_16:
    case BitmapFormat::Rgb565_16: {
        const uint32_t word = format_ == BitmapFormat::Rgb565_16
                                  ? (r >> 3) << 11 | (g >> 2) << 5 | b >> 3
                                  : (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
        // Low byte first whatever the host's byte order; pixel() reassembles the word the same
        // way.
        pattern[0] = static_cast<uint8_t>(word);
        pattern[1] = static_cast<uint8_t>(word >> 8);
        break;
    }
    case BitmapFormat::Bgr24:
    case BitmapFormat::Bgra32:
        pattern[0] = static_cast<uint8_t>(b);
        pattern[1] = static_cast<uint8_t>(g);
        pattern[2] = static_cast<uint8_t>(r);
        pattern[3] = static_cast<uint8_t>(a);
        break;
    }
    const int bytesPerPixel = bitDepth() / 8;
    // Writes width_ pixels per row and leaves the padding bytes alone. For Bgr24 only three
    // pattern bytes are copied, which drops the alpha.
    for (int y = 0; y < height_; ++y) {
        uint8_t* row = scanLine(y);
        for (int x = 0; x < width_; ++x)
            std::memcpy(row + x * bytesPerPixel, pattern, bytesPerPixel);
    }
}

// x and y must lie inside the bitmap. Bgra32 returns its stored alpha, the other formats report
// 0xFF.
uint32_t Bitmap::pixel(int x, int y) const {
    const uint8_t* p = scanLine(y) + x * (bitDepth() / 8);
    switch (format_) {
    case BitmapFormat::Rgb332_8:
        return Palette332[p[0]];
    case BitmapFormat::Rgb555_16:
    case BitmapFormat::Rgb565_16: {
        const uint32_t word = p[0] | p[1] << 8;
        const bool is565 = format_ == BitmapFormat::Rgb565_16;
        const uint32_t r = expand(word >> (is565 ? 11 : 10) & 0x1F, 5);
        const uint32_t g = is565 ? expand(word >> 5 & 0x3F, 6) : expand(word >> 5 & 0x1F, 5);
        const uint32_t b = expand(word & 0x1F, 5);
        return 0xFF000000u | r << 16 | g << 8 | b;
    }
    case BitmapFormat::Bgra32:
        return static_cast<uint32_t>(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0];
    case BitmapFormat::Bgr24:
        break;
    }
    return 0xFF000000u | p[2] << 16 | p[1] << 8 | p[0];
}

} // namespace ffe
