#pragma once
// The events waiting for the page, between the threads that emit them and the main thread
// that hands them over in slices. Anything on the vessel network can make events (a web-hook
// caller, an NMEA source), so the queue is bounded and shared fairly between its callers:
//  - an urgent event (a flood report that carries the vessel's web-hook secret, see
//    FloodKeys) is never dropped and always goes first; a repeat of one still waiting is
//    not queued twice, so urgent events are as many as the distinct genuine reports;
//  - every other event fits in a byte budget; when a burst passes it, the caller holding
//    the most bytes loses its oldest event, so a caller that sends a thousand events a
//    second only ever crowds out itself.
// Every event gets a number in the order it was pushed, so an answer that must follow the
// application's own events emitted before it can wait for those alone (first_waiting()).
// Payloads are kept as JSON text, written by the emitting thread, not the main one.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

struct QueuedEvent {
    std::string name;
    std::string payload; // JSON text
};

// Whether events of this name may be urgent at all (flood alarms); only those that carry
// the vessel's key are pushed as urgent.
bool is_urgent_event(std::string_view name);

struct EventQueueLimits {
    std::size_t bulk_bytes = 8u << 20; // every other event, counted with kEventOverheadBytes each
};

// What one waiting event costs besides its name and payload, so that a burst of tiny
// events is bounded as well.
inline constexpr std::size_t kEventOverheadBytes = 64;

// Who pushed an event: the caller's address for a web-hook report (`outside`), "" for the
// application's own events. Fair shares are counted per caller; answers wait only for the
// application's own events (no call's work makes an outside caller's report).
struct EventOrigin {
    std::string caller;
    bool urgent = false;
    bool outside = false;
};

class EventQueue {
public:
    explicit EventQueue(EventQueueLimits limits = {}) : m_limits(limits) {}

    // Any thread. Answers true when the caller must schedule a drain: the queue had none
    // scheduled.
    bool push(std::string name, std::string payload, const EventOrigin& origin = {});

    // The next slice: every urgent event (one caller after another, in turn), then other
    // events in pushing order up to `max_bytes` (at least one). An empty slice means the
    // queue is empty, and the next push schedules a drain again.
    std::vector<QueuedEvent> take(std::size_t max_bytes);

    // No event waits and the last slice taken was the empty one: every event pushed so far
    // has been handed out.
    bool drained() const;
    // The number of the last event pushed (0 before the first), counting merged and dropped
    // ones too.
    std::uint64_t last_pushed() const;
    // The number of the oldest of the application's own events still waiting (outside
    // callers' are not counted), or last_pushed() + 1 when none waits: every own event
    // numbered below it has been handed out (or dropped).
    std::uint64_t first_waiting() const;
    std::size_t dropped() const;       // events dropped for room, since the start
    std::size_t waiting_bytes() const; // what the other events hold now

private:
    struct Entry {
        QueuedEvent event;
        std::uint64_t number;
        std::string caller;
        bool own; // the application's, not an outside caller's
    };
    using Bulk = std::list<Entry>;
    struct CallerShare {
        std::deque<Bulk::iterator> events; // this caller's, oldest first
        std::size_t bytes = 0;
    };

    static std::size_t cost(const QueuedEvent& e) { return e.name.size() + e.payload.size() + kEventOverheadBytes; }
    void drop_for_room(std::size_t wanted); // m_mutex held
    void pop_bulk_front(std::size_t cost);  // m_mutex held; `cost` of the front event

    const EventQueueLimits m_limits;
    mutable std::mutex m_mutex; // guards everything below
    std::map<std::string, std::deque<Entry>, std::less<>> m_urgent; // by caller
    std::size_t m_urgent_count = 0;
    Bulk m_bulk; // pushing order
    std::map<std::string, CallerShare, std::less<>> m_bulk_by_caller;
    std::size_t m_bulk_bytes = 0;
    std::size_t m_dropped = 0;
    std::uint64_t m_last = 0;
    std::set<std::uint64_t> m_own_waiting; // the numbers of the own events that wait
    bool m_drain_scheduled = false;
};

// Answers that must not overtake the events emitted before them; one thread only (the
// main one). Each answer waits for the events numbered up to the queue's last_pushed() when
// it was held, and goes, in the order held, once the queue's first_waiting() is past them.
class HeldAnswers {
public:
    void hold(std::uint64_t after, std::function<void()> answer) { m_held.push_back({after, std::move(answer)}); }
    // Runs every answer whose events are all out, given the queue's first_waiting() (and no
    // slice on its way); answers how many ran.
    std::size_t release(std::uint64_t first_waiting);
    bool empty() const { return m_held.empty(); }

private:
    struct Held {
        std::uint64_t after;
        std::function<void()> answer;
    };
    std::deque<Held> m_held;
};

} // namespace qb
