/*
 * Hands work between the player's threads through three mutex-guarded queues. Packets enter
 * through put, are moved out by get, and may come back through recycle so that takeSpare can offer
 * them to a later put. Byte and item counts change under the same lock as the deque, so the reader
 * can be woken at a chosen fill level. The event ring overwrites or drops old items, while the
 * player event queue keeps each one until it is taken.
 */
#include "player/FFPlayQueue.h"

namespace ffe::player {

int PacketQueue::put(AVPacket* packet) {
    PacketPtr copy = takeSpare();
    if (!copy)
        copy.reset(lavc.av_packet_alloc());
    if (!copy)
        return -1;
    // A packet that does not own its data (a demuxer's internal buffer) gets a
    // private copy, since the decoding thread reads it later.
    if (packet->buf) {
        lavc.av_packet_move_ref(copy.get(), packet);
    } else {
        if (lavc.av_packet_ref(copy.get(), packet) < 0)
            return -1;
        lavc.av_packet_unref(packet);
    }
    push({std::move(copy), false});
    return 0;
}

void PacketQueue::recycle(PacketPtr packet) {
    if (!packet)
        return;
    lavc.av_packet_unref(packet.get());
    std::lock_guard lock(mutex_);
    if (spares_.size() < MaxSpares)
        spares_.push_back(std::move(packet));
}

PacketPtr PacketQueue::takeSpare() {
    std::lock_guard lock(mutex_);
    if (spares_.empty())
        return nullptr;
    PacketPtr spare = std::move(spares_.back());
    spares_.pop_back();
    return spare;
}

void PacketQueue::putFlush() {
    push({nullptr, true});
}

void PacketQueue::putEnd(int streamIndex) {
    PacketPtr end(lavc.av_packet_alloc());
    if (!end)
        return;
    end->stream_index = streamIndex;
    push({std::move(end), false});
}

void PacketQueue::push(QueuedPacket item) {
    {
        std::lock_guard lock(mutex_);
        // Counted before the move below empties item: a 1000-byte packet adds 1072, a flush marker
        // 72. get must subtract the same sum.
        size_ += (item.packet ? item.packet->size : 0) + NodeOverhead;
        items_.push_back(std::move(item));
    }
    cond_.notify_one();
}

int PacketQueue::get(QueuedPacket& out, bool block) {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Tested before the items, so after abort even queued packets are no longer handed out.
        if (aborted_)
            return -1;
        if (!items_.empty()) {
            out = std::move(items_.front());
            items_.pop_front();
            size_ -= (out.packet ? out.packet->size : 0) + NodeOverhead;
            if (items_.empty() && emptied_)
                emptied_->set();
            // With 300000 bytes queued, readLoop passes 234464 and 5, so whichever is reached
            // first wakes it. A queue under 64 KiB gives a negative byte limit, leaving only the
            // count to trigger.
            if (drained_ && (size_ <= drainedBytes_ ||
                             static_cast<int>(items_.size()) <= drainedCount_)) {
                drained_->set();
                drained_ = nullptr;
            }
            return 1;
        }
        if (!block)
            return 0;
        cond_.wait(lock);
    }
}

void PacketQueue::flush() {
    // Declared before the lock, so destroyed after it: the packets are freed with the mutex
    // already released.
    std::deque<QueuedPacket> dropped;
    std::lock_guard lock(mutex_);
    dropped.swap(items_);
    size_ = 0;
}

void PacketQueue::abort() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, or a get between its check and its wait would miss the
        // notification.
        aborted_ = true;
    }
    cond_.notify_all();
}

int PacketQueue::count() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(items_.size());
}

int PacketQueue::size() const {
    std::lock_guard lock(mutex_);
    return size_;
}

void PacketQueue::signalWhenEmpty(ManualResetEvent* event) {
    // Under the lock: the decoding threads read it in get.
    std::lock_guard lock(mutex_);
    emptied_ = event;
}

void PacketQueue::signalWhenDrained(ManualResetEvent* event, int bytes, int count) {
    std::lock_guard lock(mutex_);
    drained_ = event;
    drainedBytes_ = bytes;
    drainedCount_ = count;
}

void TEventRing::push(const TEventItem& item) {
    std::lock_guard lock(mutex_);
    const int last = (write_ + Slots - 1) % Slots;
    // In an empty ring the slot before write_ holds an item already popped, so it must not be
    // merged into.
    if (read_ == write_ || items_[last].Kind != item.Kind) {
        write_ = (write_ + 1) % Slots;
        // Equal indices mean empty, so a full ring gives up its oldest item: write_ reaching 4
        // with read_ at 4 moves read_ to 5.
        if (write_ == read_)
            read_ = (read_ + 1) % Slots;
    }
    items_[(write_ + Slots - 1) % Slots] = item;
    signal_.set();
}

TEventItem TEventRing::pop() {
    std::lock_guard lock(mutex_);
    if (read_ == write_)
        return {};
    TEventItem item = items_[read_];
    read_ = (read_ + 1) % Slots;
    // Reset under the lock, so it cannot erase the signal of a concurrent push.
    if (read_ == write_)
        signal_.reset();
    return item;
}

void PlayerEventQueue::push(PlayerEvent event) {
    {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
    }
    cond_.notify_one();
}

bool PlayerEventQueue::waitUntil(PlayerEvent& event, std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(mutex_);
    // An event already queued is returned even if the deadline has passed.
    if (!cond_.wait_until(lock, until, [&] { return !events_.empty(); }))
        return false;
    event = events_.front();
    events_.pop_front();
    return true;
}

} // namespace ffe::player
