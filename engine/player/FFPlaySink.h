// The display the host gives the player. The engine decides when each
// picture is shown; the host only puts it on screen.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "inspector/FFUtils.h"
#include "player/FFPlayShrink.h"
#include "player/FFPlayTiming.h"

extern "C" {
struct AVFrame;
}

namespace ffe::player {

// An immutable decoded picture: YUV 4:2:0 planar, even width and height.
class VideoPicture {
  public:
    // Takes over the frame (a YUV420P frame of even size).
    VideoPicture(FramePtr frame, int64_t ptsUs, AVRational sampleAspect);

    int width() const;
    int height() const;
    const uint8_t* plane(int i) const; // 0 Y, 1 U, 2 V
    int pitch(int i) const;
    int64_t ptsUs() const { return ptsUs_; } // relative to the file's start time
    AVRational sampleAspect() const { return sampleAspect_; }
    const AVFrame* frame() const { return frame_.get(); }

  private:
    FramePtr frame_;
    int64_t ptsUs_;
    AVRational sampleAspect_;
};

class IDisplaySink {
  public:
    virtual ~IDisplaySink() = default;
    // Any thread: the host's display area, used when the player is given no
    // screen size. A negative side means the host has no usable display.
    virtual std::pair<int, int> clientSize() const = 0;
    // Play thread: (re)configure a display area of w x h; false when it cannot.
    virtual bool configure(int w, int h, bool force) = 0;
    // Play thread: show the picture in rect (inside the configured area; the
    // rest is black). The reference keeps the picture alive as long as needed.
    virtual void showPicture(std::shared_ptr<const VideoPicture> pic, DisplayRect rect) = 0;
    // Video thread, just after decoding: the picture is queued to be shown
    // in rect (if the display stays as it is). A sink that converts pictures
    // can do it now, while the decoded rows are still in the cache.
    virtual void preparePicture(const std::shared_ptr<const VideoPicture>&, DisplayRect) {}
    // Play thread: a drawn frame of the whole display area (the waveform).
    virtual void showBitmap(std::shared_ptr<const Bitmap> bmp, DisplayRect rect) = 0;
};

// Base for window sinks: converts each picture to a BGRA bitmap of the
// rectangle's size on the play thread, so the GUI thread only blits.
class RgbDisplaySink : public IDisplaySink {
  public:
    RgbDisplaySink();
    void preparePicture(const std::shared_ptr<const VideoPicture>& pic, DisplayRect rect) override;
    void showPicture(std::shared_ptr<const VideoPicture> pic, DisplayRect rect) override;
    void showBitmap(std::shared_ptr<const Bitmap> bmp, DisplayRect rect) override;

  protected:
    // The host keeps the frame as long as it needs it; once it lets go, the
    // bitmap takes a later picture.
    virtual void present(std::shared_ptr<const Bitmap> frame, DisplayRect rect) = 0;

  private:
    struct BitmapPool;
    // What one thread converts with.
    struct Converter {
        SwsContextPtr scaler;
        SwsContextPtr lastRow; // the last row or two
        std::vector<uint8_t> lastRows;
        PictureShrinker shrinker;
    };
    struct Prepared {
        std::weak_ptr<const VideoPicture> picture;
        DisplayRect rect;
        std::shared_ptr<const Bitmap> bitmap;
    };
    // The queued pictures and the one being decoded.
    static constexpr std::size_t PreparedKept = 4;

    std::shared_ptr<Bitmap> takeBitmap();
    // pic at rect's size, in a bitmap of the pool; nullptr when it cannot.
    std::shared_ptr<const Bitmap> convert(Converter& converter, const VideoPicture& pic,
                                          DisplayRect rect);
    // The unscaled colour conversion of a shrunk picture into bmp.
    static bool toBgra(Converter& converter, Bitmap& bmp);

    Converter converter_; // play thread
    std::mutex prepareMutex_;
    Converter prepareConverter_; // video thread
    std::mutex preparedMutex_;
    std::deque<Prepared> prepared_; // oldest first
    // Shared with the frames out with the host, which may outlive the sink.
    std::shared_ptr<BitmapPool> pool_;
};

// A sink without a screen: records what the player showed, for tests and
// for headless hosts.
class OffscreenSink : public IDisplaySink {
  public:
    struct Shown {
        int64_t ptsUs = -1; // -1 for a bitmap
        int width = 0, height = 0;
        DisplayRect rect;
        int64_t shownAtUs = 0; // monotonic time of the call
    };

    explicit OffscreenSink(int w = 0, int h = 0) : client_(w, h) {}

    std::pair<int, int> clientSize() const override;
    bool configure(int w, int h, bool force) override;
    void showPicture(std::shared_ptr<const VideoPicture> pic, DisplayRect rect) override;
    void showBitmap(std::shared_ptr<const Bitmap> bmp, DisplayRect rect) override;

    std::vector<Shown> shown() const;
    std::vector<std::pair<int, int>> configured() const;
    std::shared_ptr<const VideoPicture> lastPicture() const;
    std::shared_ptr<const Bitmap> lastBitmap() const;
    void clear();

  protected:
    virtual void onShown(const Shown&) {}

  private:
    void record(Shown s);

    mutable std::mutex mutex_;
    std::pair<int, int> client_;
    std::vector<Shown> shown_;
    std::vector<std::pair<int, int>> configured_;
    std::shared_ptr<const VideoPicture> lastPicture_;
    std::shared_ptr<const Bitmap> lastBitmap_;
};

} // namespace ffe::player
