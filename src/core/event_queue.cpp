/*
 * Passes events from the threads that push them to the one that takes them in slices, and holds
 * back answers until the events before them are out. Urgent events sit in one queue per caller;
 * the others sit in a single list, with iterators into it grouped by caller so that the oldest of
 * any caller is found directly. A drain is requested once and counts as scheduled until take
 * returns an empty slice, so the drainer must keep calling take until then.
 */
#include "core/event_queue.hpp"

#include <algorithm>

namespace qb {

bool is_urgent_event(std::string_view name)
{
    return name == "flood-alarm";
}

bool EventQueue::push(std::string name, std::string payload, const EventOrigin& origin)
{
    std::lock_guard lock(m_mutex);
    const std::uint64_t number = ++m_last;
    Entry e{{std::move(name), std::move(payload)}, number, origin.caller, !origin.outside};
    // Both conditions are needed: an event marked urgent under any other name goes to the bulk
    // list and counts against its budget.
    if (origin.urgent && is_urgent_event(e.event.name)) {
        // A repeat of an urgent event still on its way, from whichever caller, tells the
        // page nothing new. What is left is one entry per distinct genuine report, so no
        // limit is needed and none is ever dropped.
        const bool repeat = std::any_of(m_urgent.begin(), m_urgent.end(), [&](const auto& by_caller) {
            return std::any_of(by_caller.second.begin(), by_caller.second.end(), [&](const Entry& q) {
                return q.event.name == e.event.name && q.event.payload == e.event.payload;
            });
        });
        if (!repeat) {
            if (e.own)
                m_own_waiting.insert(number);
            m_urgent[e.caller].push_back(std::move(e));
            ++m_urgent_count;
        }
    } else {
        const std::size_t c = cost(e.event);
        // An event larger than the whole budget is refused before room is made, since emptying the
        // queue would not make it fit. A 4-byte name with a 100-byte payload costs 4 + 100 + 64 =
        // 168.
        if (c > m_limits.bulk_bytes) {
            ++m_dropped;
        } else {
            drop_for_room(c);
            if (e.own)
                m_own_waiting.insert(number);
            m_bulk_bytes += c;
            // Looked up only after drop_for_room, which may have erased this caller's share, and
            // before `e` is moved from, as the key comes from it.
            auto& share = m_bulk_by_caller[e.caller];
            share.bytes += c;
            m_bulk.push_back(std::move(e));
            share.events.push_back(std::prev(m_bulk.end()));
        }
    }
    if (m_drain_scheduled || (m_urgent_count == 0 && m_bulk.empty()))
        return false;
    m_drain_scheduled = true;
    return true;
}

void EventQueue::drop_for_room(std::size_t wanted)
{
    // With a budget of 1000, A holding 600, B holding 300 and 200 wanted, A loses its oldest event
    // even if B is pushing. If that event cost 168, 732 + 200 fits and the loop ends.
    while (!m_bulk.empty() && m_bulk_bytes + wanted > m_limits.bulk_bytes) {
        // The caller holding the most bytes gives up its oldest event.
        auto largest = std::max_element(m_bulk_by_caller.begin(), m_bulk_by_caller.end(),
                                        [](const auto& a, const auto& b) { return a.second.bytes < b.second.bytes; });
        auto& share = largest->second;
        const auto it = share.events.front();
        share.events.pop_front();
        const std::size_t c = cost(it->event);
        share.bytes -= c;
        m_bulk_bytes -= c;
        // A dropped event will never be taken, so its number must go too, or first_waiting() would
        // stay stuck at it and hold answers back for good.
        m_own_waiting.erase(it->number);
        m_bulk.erase(it);
        if (share.events.empty())
            m_bulk_by_caller.erase(largest);
        ++m_dropped;
    }
}

// The cost is passed in because take has already moved the event's strings out. Computing it here
// could give a smaller figure and let the byte totals drift.
void EventQueue::pop_bulk_front(std::size_t c)
{
    auto& front = m_bulk.front();
    auto share = m_bulk_by_caller.find(front.caller);
    share->second.events.pop_front(); // the oldest event overall is its caller's oldest
    share->second.bytes -= c;
    m_bulk_bytes -= c;
    if (share->second.events.empty())
        m_bulk_by_caller.erase(share);
    m_own_waiting.erase(front.number);
    m_bulk.pop_front();
}

std::vector<QueuedEvent> EventQueue::take(std::size_t max_bytes)
{
    std::lock_guard lock(m_mutex);
    std::vector<QueuedEvent> out;
    out.reserve(m_urgent_count);
    // One urgent event of each caller in turn, so the order within a slice favours no one.
    for (bool more = true; more;) {
        // A further round follows while any caller has events left: a1 and a2 from A with b1 from
        // B go out as a1, b1, a2.
        more = false;
        for (auto& [caller, events] : m_urgent) {
            if (events.empty())
                continue;
            m_own_waiting.erase(events.front().number);
            out.push_back(std::move(events.front().event));
            events.pop_front();
            more = more || !events.empty();
        }
    }
    // The queues are empty by now; clearing the map also removes their callers' entries, so it
    // does not grow with every caller ever seen.
    m_urgent.clear();
    m_urgent_count = 0;
    std::size_t taken = 0;
    // The first event goes out whatever its size, so an oversized one cannot block the queue. With
    // max_bytes 300 and costs 168, 100 and 70, two go out (268), as the third would make 338.
    while (!m_bulk.empty() && (taken == 0 || taken + cost(m_bulk.front().event) <= max_bytes)) {
        const std::size_t c = cost(m_bulk.front().event);
        taken += c;
        out.push_back(std::move(m_bulk.front().event));
        pop_bulk_front(c);
    }
    if (out.empty())
        m_drain_scheduled = false;
    return out;
}

bool EventQueue::drained() const
{
    std::lock_guard lock(m_mutex);
    return !m_drain_scheduled && m_urgent_count == 0 && m_bulk.empty();
}

std::uint64_t EventQueue::last_pushed() const
{
    std::lock_guard lock(m_mutex);
    return m_last;
}

std::uint64_t EventQueue::first_waiting() const
{
    std::lock_guard lock(m_mutex);
    // The set is ordered, so its first element is the oldest. With 5 and 7 waiting this gives 5,
    // which frees an answer held after 4 but not one held after 5.
    return m_own_waiting.empty() ? m_last + 1 : *m_own_waiting.begin();
}

std::size_t EventQueue::dropped() const
{
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

std::size_t EventQueue::waiting_bytes() const
{
    std::lock_guard lock(m_mutex);
    return m_bulk_bytes;
}

std::size_t HeldAnswers::release(std::uint64_t first_waiting)
{
    // Taken out first: an answer may hold another one while it runs.
    std::vector<std::function<void()>> ready;
    // Stops at the first answer that is not ready, which keeps them in order. Held after 3, 5 and
    // 9 with first_waiting at 6, the first two run.
    while (!m_held.empty() && m_held.front().after < first_waiting) {
        ready.push_back(std::move(m_held.front().answer));
        m_held.pop_front();
    }
    for (auto& answer : ready)
        answer();
    return ready.size();
}

} // namespace qb
