#pragma once
// The events waiting for the page, between the threads that emit them and the main thread
// that hands them over in slices. Anything on the vessel network can make events (a web-hook
// caller, an NMEA source), so the queue is bounded: a flood alarm is never dropped and always
// goes first; other events fit in a byte budget, and when a burst passes it the oldest go.
// Payloads are kept as JSON text, written by the emitting thread, not the main one.
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

struct QueuedEvent {
    std::string name;
    std::string payload; // JSON text
};

// Events that jump the queue and are never dropped for room.
bool is_urgent_event(std::string_view name);

struct EventQueueLimits {
    std::size_t bulk_bytes = 8u << 20; // every other event, counted with kEventOverheadBytes each
    std::size_t urgent_events = 4096;  // distinct urgent events waiting at once
};

// What one waiting event costs besides its name and payload, so that a burst of tiny
// events is bounded as well.
inline constexpr std::size_t kEventOverheadBytes = 64;

class EventQueue {
public:
    explicit EventQueue(EventQueueLimits limits = {}) : m_limits(limits) {}

    // Any thread. Answers true when the caller must schedule a drain: the queue had none
    // scheduled. An urgent event identical to one still waiting is not queued twice; past
    // the urgent limit the newest urgent events are dropped, since a forged alarm repeated
    // a thousand times must not push out the first, genuine one.
    bool push(std::string name, std::string payload);

    // The next slice: every urgent event, then other events in emitting order up to
    // `max_bytes` (at least one). An empty slice means the queue is empty, and the next
    // push schedules a drain again.
    std::vector<QueuedEvent> take(std::size_t max_bytes);

    // No event waits and the last slice taken was the empty one: every event pushed so far
    // has been handed out.
    bool drained() const;
    std::size_t dropped() const;       // events dropped for room, since the start
    std::size_t waiting_bytes() const; // what the other events hold now

private:
    static std::size_t cost(const QueuedEvent& e) { return e.name.size() + e.payload.size() + kEventOverheadBytes; }

    const EventQueueLimits m_limits;
    mutable std::mutex m_mutex; // guards everything below
    std::deque<QueuedEvent> m_urgent;
    std::deque<QueuedEvent> m_bulk;
    std::size_t m_bulk_bytes = 0;
    std::size_t m_dropped = 0;
    bool m_drain_scheduled = false;
};

} // namespace qb
