// Owning pointers for the library objects every component passes around.
#pragma once

#include <memory>

#include "support/FFLoad.h"

namespace ffe {

struct PacketDeleter {
    void operator()(AVPacket* p) const { lavc.av_packet_free(&p); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

struct FrameDeleter {
    void operator()(AVFrame* p) const { lavu.av_frame_free(&p); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

} // namespace ffe
