/*
 * Moves an encoder's work to a second thread between two queues. Send queues references to frames,
 * Body feeds them to the encoder and queues the packets, and Receive hands those out. One mutex
 * guards the queues and flags, and one condition variable serves all the waits, hence notify_all.
 * A null frame makes Body drain the encoder and set ended_; that, an error or quit_ ends the
 * thread.
 */
#include "transcode/EncodeThread.h"

#include "support/FFLoad.h"
#include "support/FFLog.h"

namespace ffe {

TEncodeThread::TEncodeThread(AVCodecContext* encoder) : encoder_(encoder) {
    thread_.start([this] { Body(); });
}

TEncodeThread::~TEncodeThread() {
    {
        // Set under the lock, so the worker cannot miss it between testing its condition and going
        // to sleep.
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

int TEncodeThread::Send(const AVFrame* frame) {
    FramePtr copy;
    if (frame) {
        copy.reset(lavu.av_frame_alloc());
        if (!copy || lavu.av_frame_ref(copy.get(), frame) < 0)
            return AVERROR(ENOMEM);
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock,
                  [this] { return error_ < 0 || ended_ || frames_.size() < QueueLimit; });
    if (error_ < 0)
        return error_;
    if (ended_)
        return AVERROR_EOF; // as the encoder answers after its end
    frames_.push_back(std::move(copy));
    lock.unlock();
    changed_.notify_all();
    return 0;
}

int TEncodeThread::Receive(AVPacket* packet, bool wait) {
    std::unique_lock lock(mutex_);
    if (wait)
        changed_.wait(lock, [this] { return !packets_.empty() || ended_ || error_ < 0; });
    // Packets come before the error, so what was encoded ahead of a failure is still delivered.
    if (!packets_.empty()) {
        lavc.av_packet_unref(packet);
        lavc.av_packet_move_ref(packet, packets_.front().get());
        packets_.pop_front();
        return 0;
    }
    if (error_ < 0)
        return error_;
    return ended_ ? AVERROR_EOF : AVERROR(EAGAIN);
}

void TEncodeThread::Body() {
    for (;;) {
        FramePtr frame;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return quit_ || !frames_.empty(); });
            if (quit_)
                break;
            frame = std::move(frames_.front());
            frames_.pop_front();
        }
        changed_.notify_all(); // room in the queue
        const bool last = frame == nullptr;
        // Called without the lock, so Send and Receive can go on while the encoder works.
        int r = lavc.avcodec_send_frame(encoder_, frame.get());
        // An encoder already at its end answers a flush this way; that is no failure.
        if (last && r == AVERROR_EOF)
            r = 0;
        while (r >= 0) {
            PacketPtr packet(lavc.av_packet_alloc());
            if (!packet) {
                r = AVERROR(ENOMEM);
                break;
            }
            r = lavc.avcodec_receive_packet(encoder_, packet.get());
            if (r < 0)
                break;
            std::lock_guard lock(mutex_);
            packets_.push_back(std::move(packet));
            changed_.notify_all();
        }
        std::lock_guard lock(mutex_);
        // AVERROR(EAGAIN) after a frame just means that the encoder wants more input; after the
        // flush no more will come, so it counts as the end.
        if (r == AVERROR_EOF || (last && r == AVERROR(EAGAIN)))
            ended_ = true;
        else if (r != AVERROR(EAGAIN))
            error_ = r;
        changed_.notify_all();
        if (ended_ || error_ < 0)
            break;
    }
    FlushThreadLog();
}

} // namespace ffe
