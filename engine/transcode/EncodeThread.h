// One encoder run on a thread of its own: frames go in, packets come out in
// order. An encoder with no threads of its own would do all its work on the
// task's thread, after the decoders and before the next picture; here it
// overlaps with them.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "support/FFPtr.h"
#include "support/MainThread.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace ffe {

class TEncodeThread {
public:
    // The encoder is open and nobody else calls it while this lives.
    explicit TEncodeThread(AVCodecContext* encoder);
    // Frames not yet encoded are dropped.
    ~TEncodeThread();
    TEncodeThread(const TEncodeThread&) = delete;
    TEncodeThread& operator=(const TEncodeThread&) = delete;

    AVCodecContext* Encoder() const { return encoder_; }
    // Hands a frame over (by reference); null ends the stream. Waits while
    // the queue is full. 0; the encoder's error once it has failed;
    // AVERROR_EOF after the end.
    int Send(const AVFrame* frame);
    // The next packet in encoding order, in place of what `packet` held:
    // 0 with one, AVERROR(EAGAIN) when none is ready yet, AVERROR_EOF after
    // the last one, or the encoder's error. With wait it blocks until a
    // packet, the end or an error.
    int Receive(AVPacket* packet, bool wait);

private:
    static constexpr std::size_t QueueLimit = 4;

    void Body();

    AVCodecContext* encoder_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<FramePtr> frames_; // null: the end of the stream
    std::deque<PacketPtr> packets_;
    int error_ = 0;
    bool ended_ = false; // the encoder gave its last packet
    bool quit_ = false;
    EngineThread thread_;
};

} // namespace ffe
