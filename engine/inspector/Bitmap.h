// The engine's bitmap: what the hosts draw on and what snapshots and
// thumbnails are made of. No toolkit behind it, but laid out so that a host
// can wrap the rows in its own image type without copying:
//   Bgr24     bytes B,G,R           (QImage::Format_BGR888)
//   Bgra32    bytes B,G,R,A         (QImage::Format_RGB32 / ARGB32)
//   Rgb565_16 LE words 5R 6G 5B     (QImage::Format_RGB16)
//   Rgb555_16 LE words x 5R 5G 5B   (QImage::Format_RGB555)
//   Rgb332_8  one byte (msb) 2B 3G 3R (lsb), through palette()
//                                   (QImage::Format_Indexed8 + color table)
// Rows are top-down (scanLine(0) is the top row), contiguous, and each is
// padded to a multiple of 32 bits; the data is 64-byte aligned.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace ffe {

enum class BitmapFormat { Rgb332_8, Rgb555_16, Rgb565_16, Bgr24, Bgra32 };

// Bits per pixel of a format: 8, 16, 24 or 32.
int BitmapFormatBits(BitmapFormat format);
// Bytes of one row of `width` pixels, padded to 32 bits; -1 when it overflows.
int BitmapStride(int width, BitmapFormat format);

class Bitmap {
  public:
    Bitmap() = default; // 0 x 0, Bgr24
    Bitmap(const Bitmap& other);
    Bitmap& operator=(const Bitmap& other);
    Bitmap(Bitmap&& other) noexcept;
    Bitmap& operator=(Bitmap&& other) noexcept;
    ~Bitmap() = default;

    // False for a negative or overflowing size and when memory runs out; the
    // bitmap is then unchanged. A new size or format leaves the rows black;
    // the same size and format keep them as they are.
    bool resize(int width, int height, BitmapFormat format);
    bool resize(int width, int height) { return resize(width, height, format_); }

    int width() const { return width_; }
    int height() const { return height_; }
    BitmapFormat format() const { return format_; }
    int bitDepth() const { return BitmapFormatBits(format_); }
    int stride() const { return stride_; }
    bool empty() const { return width_ == 0 || height_ == 0; }

    uint8_t* scanLine(int y) { return data() + static_cast<std::ptrdiff_t>(y) * stride_; }
    const uint8_t* scanLine(int y) const {
        return data() + static_cast<std::ptrdiff_t>(y) * stride_;
    }
    uint8_t* data() { return pixels_.get(); }
    const uint8_t* data() const { return pixels_.get(); }
    std::size_t byteCount() const { return static_cast<std::size_t>(stride_) * height_; }

    // The fixed 3:3:2 colour table (0xAARRGGBB) of Rgb332_8, nullptr otherwise.
    const std::array<uint32_t, 256>* palette() const;
    // Every pixel := the colour 0xAARRGGBB, reduced to the format.
    void fill(uint32_t argb);
    // One pixel's colour as 0xAARRGGBB (tests and snapshots).
    uint32_t pixel(int x, int y) const;

    // Held by the engine while a host draws on the bitmap from a hook.
    std::mutex& canvasLock() const { return canvasLock_; }

  private:
    struct AlignedFree {
        void operator()(uint8_t* p) const;
    };
    using Pixels = std::unique_ptr<uint8_t[], AlignedFree>;
    static Pixels allocate(std::size_t bytes);

    int width_ = 0;
    int height_ = 0;
    int stride_ = 0;
    BitmapFormat format_ = BitmapFormat::Bgr24;
    std::size_t capacity_ = 0;
    Pixels pixels_;
    mutable std::mutex canvasLock_;
};

} // namespace ffe
