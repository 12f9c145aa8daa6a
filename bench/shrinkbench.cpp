// The display sink's conversion of one 640x480 picture to the panel's and
// the effects editor's sizes, against the library's area scaler doing the
// same in one call: microseconds per picture.
// usage: rmconv-shrinkbench [PICTURES]
#include <chrono>
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "player/FFPlaySink.h"
#include "support/FFLoad.h"
#include "support/FFPtr.h"

namespace {

// Discards the finished picture, so that the timing covers the conversion without any display.
struct Sink : ffe::player::RgbDisplaySink {
    std::pair<int, int> clientSize() const override { return {0, 0}; }
    bool configure(int, int, bool) override { return true; }
    void present(std::shared_ptr<const ffe::Bitmap>, ffe::player::DisplayRect) override {}
};

// Mean time of one call over count calls, which must be positive because it is the divisor. Work
// done only on the first call is spread over them.
template <typename F> double Microseconds(int count, F&& f) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        f();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
               .count() /
           count;
}

} // namespace

int main(int argc, char* argv[]) {
    auto& loader = ffe::TFFLoader::Instance();
    // The libraries are loaded at run time, so this must succeed before any call through lavu or
    // lsws below.
    if (!loader.LoadLibrarySet(ffe::EngineLibraries)) {
        std::fprintf(stderr, "%s\n", loader.GetLastLoadError().c_str());
        return 2;
    }
    using ffe::lavu, ffe::lsws;
    const int count = argc > 1 ? std::atoi(argv[1]) : 3000;
    ffe::FramePtr frame(lavu.av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = 640;
    frame->height = 480;
    // Format and size must be set first, as the buffer is laid out from them. Rows may be padded,
    // which is why the fill below steps by linesize and not by width.
    if (lavu.av_frame_get_buffer(frame.get(), 0) < 0)
        return 2;
    // Plane 0 is 640x480 and the two chroma planes are 320x240. The gradient wraps at 256: x =
    // 100, y = 0 gives 300, stored as 44.
    for (int i = 0; i < 3; ++i)
        for (int y = 0; y < (i ? 240 : 480); ++y)
            for (int x = 0; x < (i ? 320 : 640); ++x)
                frame->data[i][y * frame->linesize[i] + x] =
                    static_cast<uint8_t>(x * 3 + y * (i + 1));
    // The frame is moved into the picture, so from here on it is reached only through
    // picture->frame().
    auto picture =
        std::make_shared<const ffe::player::VideoPicture>(std::move(frame), 0, AVRational{1, 1});
    Sink sink;
    for (auto [w, h] : {std::pair{208, 157}, std::pair{344, 258}}) {
        const double ours = Microseconds(count, [&] { sink.showPicture(picture, {0, 0, w, h}); });
        // Made outside the timed call, so the library's figure holds the scaling alone, without
        // the context's set-up.
        ffe::SwsContextPtr area(lsws.sws_getContext(640, 480, AV_PIX_FMT_YUV420P, w, h,
                                                    AV_PIX_FMT_BGRA, SWS_AREA, nullptr, nullptr,
                                                    nullptr));
        ffe::Bitmap bmp;
        bmp.resize(w, h, ffe::BitmapFormat::Bgra32);
        // BGRA is packed into a single plane, so the other three pointers and strides stay empty.
        uint8_t* dst[4] = {bmp.data(), nullptr, nullptr, nullptr};
        const int stride[4] = {bmp.stride(), 0, 0, 0};
        const double library = Microseconds(count, [&] {
            lsws.sws_scale(area.get(), picture->frame()->data, picture->frame()->linesize, 0, 480,
                           dst, stride);
        });
        // A ratio below 1 means the sink is faster: 50 us against 100 us prints 0.50.
        std::printf("640x480 -> %dx%d: sink %.1f us, library area scaler %.1f us, ratio %.2f\n", w,
                    h, ours, library, ours / library);
    }
    return 0;
}
