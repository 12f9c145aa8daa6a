// The player's queues: compressed packets from the read thread to a decoding
// thread, the ring of component events for the event thread, and the play
// thread's own event queue.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "support/FFLoad.h"
#include "support/FFPtr.h"
#include "support/MainThread.h"

namespace ffe::player {

// One queued item: a packet, the flush marker that starts every stream and
// follows every seek, or (a packet without data) the end-of-file marker.
struct QueuedPacket {
    PacketPtr packet;
    bool isFlush = false;
    bool isEnd() const { return !isFlush && (!packet || (!packet->data && packet->size == 0)); }
};

class PacketQueue {
  public:
    // Bytes counted per node on top of the packet data, as the queue limits expect.
    static constexpr int NodeOverhead = 72;

    // Takes over the packet's reference; -1 when it cannot be kept.
    int put(AVPacket* packet);
    void putFlush();
    // An empty packet of the stream: the decoder drains on it.
    void putEnd(int streamIndex);
    // 1 with an item, 0 when empty and not blocking, -1 once aborted.
    int get(QueuedPacket& out, bool block);
    void flush();
    void abort();
    bool aborted() const { return aborted_.load(); }
    int count() const;
    int size() const;
    // Set whenever a get takes the last item: the reader waits on it at the end of the file.
    void signalWhenEmpty(ManualResetEvent* event);
    // Set once, by the first get that leaves at most `bytes` bytes or `count`
    // items: the reader waits on it while the queues are full. A call
    // replaces the one before.
    void signalWhenDrained(ManualResetEvent* event, int bytes, int count);
    // Takes back a packet its decoder is done with, emptied, for a later put
    // to fill: a playing stream does not allocate and free one per packet.
    void recycle(PacketPtr packet);

  private:
    static constexpr size_t MaxSpares = 8;
    void push(QueuedPacket item);
    PacketPtr takeSpare();

    mutable std::mutex mutex_;
    std::condition_variable cond_;
    std::deque<QueuedPacket> items_;
    std::vector<PacketPtr> spares_;
    int size_ = 0;
    std::atomic<bool> aborted_{false};
    ManualResetEvent* emptied_ = nullptr;
    ManualResetEvent* drained_ = nullptr;
    int drainedBytes_ = 0;
    int drainedCount_ = 0;
};

// An item of the component event ring.
struct TEventItem {
    enum TKind { kNone = 0, kPosition = 1, kState = 2, kTerminate = 3 };
    int Kind = kNone;
    int State = 0;
    int64_t PTS = 0;
};

// A ring of 10 slots (so at most 9 items). A push of the same kind as the most
// recent item overwrites it, and a full ring drops its oldest item: a slow
// host gets the latest position and state, never a backlog.
class TEventRing {
  public:
    static constexpr int Slots = 10;
    void push(const TEventItem& item);
    TEventItem pop();
    ManualResetEvent& signal() { return signal_; }

  private:
    std::mutex mutex_;
    TEventItem items_[Slots];
    int read_ = 0;
    int write_ = 0;
    ManualResetEvent signal_{false};
};

// The component events of one open file and the thread that delivers them.
struct EventChannel {
    // The thread sleeps until an event or this.
    void terminate() {
        terminated = true;
        ring.signal().set();
    }

    TEventRing ring;
    std::atomic<bool> terminated{false};
    ManualResetEvent done{false};
    EngineThread thread; // last: joined before the rest goes
};

// The play thread's events, numbered as the event loop knows them.
enum class PlayerEventType {
    Quit = 12,
    VideoResize = 16,
    VideoExpose = 17,
    AllocPicture = 24,
    Refresh = 25,
    PlayerQuit = 26,
    ReopenDisplay = 27,
};

struct PlayerEvent {
    PlayerEventType type = PlayerEventType::Refresh;
    int width = 0;
    int height = 0;
};

// One queue per playback, so two players never see each other's events.
class PlayerEventQueue {
  public:
    void push(PlayerEvent event);
    // The next event; false when none came by `until`.
    bool waitUntil(PlayerEvent& event, std::chrono::steady_clock::time_point until);

  private:
    std::mutex mutex_;
    std::condition_variable cond_;
    std::deque<PlayerEvent> events_;
};

} // namespace ffe::player
