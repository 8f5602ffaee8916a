/*
 * Tracks a server's open connections in one mutex-guarded map and chooses which to drop when room
 * is needed. Connections enter through add() and leave through remove(), eviction or close_all().
 * The map holds weak references, so it keeps no connection alive, and closing happens after the
 * mutex is released.
 */
#include "net/connection_registry.hpp"

#include <vector>

#include "net/http_connection.hpp"

namespace qb::net {

void ConnectionRegistry::open()
{
    std::lock_guard lock(m_mutex);
    m_stopping = false;
}

std::uint64_t ConnectionRegistry::add(const std::shared_ptr<HttpConnection>& conn, std::shared_ptr<IdleState> idle)
{
    std::shared_ptr<HttpConnection> victim;
    std::uint64_t id = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return 0;
        // Chosen before the new entry goes in, so a newcomer is never its own victim.
        if (m_conns.size() >= m_max)
            victim = take_victim_locked();
        id = m_next_id++;
        const auto now = Clock::now();
        m_conns.emplace(id, Entry{conn, std::move(idle), now});
    }
    // std::mutex is not recursive: under the lock, a close that reached remove() would deadlock.
    if (victim)
        victim->close_from_outside();
    return id;
}

void ConnectionRegistry::remove(std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    m_conns.erase(id);
}

void ConnectionRegistry::make_room()
{
    std::shared_ptr<HttpConnection> victim;
    {
        std::lock_guard lock(m_mutex);
        victim = take_victim_locked();
    }
    if (victim)
        victim->close_from_outside();
}

void ConnectionRegistry::close_all()
{
    std::vector<std::shared_ptr<HttpConnection>> open;
    {
        std::lock_guard lock(m_mutex);
        // Set under the same lock as the sweep, so a concurrent add() is either swept here or gets
        // 0.
        m_stopping = true;
        for (auto& [id, entry] : m_conns)
            if (auto c = entry.conn.lock())
                open.push_back(std::move(c));
        m_conns.clear();
    }
    for (auto& c : open)
        c->close_from_outside();
}

std::shared_ptr<HttpConnection> ConnectionRegistry::take_victim_locked()
{
    auto best = m_conns.end();
    bool best_idle = false;
    Clock::rep best_since = 0;
    for (auto it = m_conns.begin(); it != m_conns.end(); ++it) {
        const bool idle = it->second.idle->idle.load(std::memory_order_relaxed);
        const Clock::rep since = idle ? it->second.idle->since.load(std::memory_order_relaxed)
                                      : it->second.opened.time_since_epoch().count();
        // Idle beats busy, then the earlier time wins: of busy since 10, idle since 50 and idle
        // since 40, the last is taken.
        if (best == m_conns.end() || (idle && !best_idle) || (idle == best_idle && since < best_since)) {
            best = it;
            best_idle = idle;
            best_since = since;
        }
    }
    if (best == m_conns.end())
        return nullptr;
    // Null when the connection is already gone; its entry is erased all the same.
    auto victim = best->second.conn.lock();
    m_conns.erase(best);
    return victim;
}

} // namespace qb::net
