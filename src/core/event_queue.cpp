#include "core/event_queue.hpp"

#include <algorithm>

namespace qb {

bool is_urgent_event(std::string_view name)
{
    return name == "flood-alarm";
}

bool EventQueue::push(std::string name, std::string payload)
{
    std::lock_guard lock(m_mutex);
    QueuedEvent e{std::move(name), std::move(payload)};
    if (is_urgent_event(e.name)) {
        const bool repeat = std::any_of(m_urgent.begin(), m_urgent.end(), [&](const QueuedEvent& q) {
            return q.name == e.name && q.payload == e.payload;
        });
        if (repeat) {
            // Already on its way: the page learns nothing new from a second copy.
        } else if (m_urgent.size() >= m_limits.urgent_events) {
            ++m_dropped;
        } else {
            m_urgent.push_back(std::move(e));
        }
    } else {
        const std::size_t c = cost(e);
        if (c > m_limits.bulk_bytes) {
            ++m_dropped;
        } else {
            while (!m_bulk.empty() && m_bulk_bytes + c > m_limits.bulk_bytes) {
                m_bulk_bytes -= cost(m_bulk.front());
                m_bulk.pop_front();
                ++m_dropped;
            }
            m_bulk_bytes += c;
            m_bulk.push_back(std::move(e));
        }
    }
    if (m_drain_scheduled || (m_urgent.empty() && m_bulk.empty()))
        return false;
    m_drain_scheduled = true;
    return true;
}

std::vector<QueuedEvent> EventQueue::take(std::size_t max_bytes)
{
    std::lock_guard lock(m_mutex);
    std::vector<QueuedEvent> out;
    out.reserve(m_urgent.size());
    for (auto& e : m_urgent)
        out.push_back(std::move(e));
    m_urgent.clear();
    std::size_t taken = 0;
    while (!m_bulk.empty() && (taken == 0 || taken + cost(m_bulk.front()) <= max_bytes)) {
        const std::size_t c = cost(m_bulk.front());
        taken += c;
        m_bulk_bytes -= c;
        out.push_back(std::move(m_bulk.front()));
        m_bulk.pop_front();
    }
    if (out.empty())
        m_drain_scheduled = false;
    return out;
}

bool EventQueue::drained() const
{
    std::lock_guard lock(m_mutex);
    return !m_drain_scheduled && m_urgent.empty() && m_bulk.empty();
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

} // namespace qb
