#pragma once
// Every open connection of one HTTP/1.1 server, for its connection cap and for stopping it.
// Whether a connection is idle, and since when, the connection keeps itself, without the
// registry's lock.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace qb::net {

class HttpConnection;

// Written by the connection's own thread, read by whichever thread makes room at the cap.
struct IdleState {
    using Clock = std::chrono::steady_clock;

    std::atomic<bool> idle{true};
    std::atomic<Clock::rep> since{Clock::now().time_since_epoch().count()};

    void set(bool now_idle)
    {
        if (now_idle)
            since.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        idle.store(now_idle, std::memory_order_relaxed);
    }
};

class ConnectionRegistry {
public:
    explicit ConnectionRegistry(std::size_t max_connections) : m_max(max_connections) {}

    // Takes connections again after close_all().
    void open();
    // Registers a connection and answers its id; at the cap, the longest idle connection
    // (else the oldest) is closed to make room. 0, and nothing registered, once closing.
    std::uint64_t add(const std::shared_ptr<HttpConnection>& conn, std::shared_ptr<IdleState> idle);
    void remove(std::uint64_t id);
    // Closes one connection to free its descriptor: the longest idle, else the oldest.
    void make_room();
    // Refuses new connections and closes every open one.
    void close_all();

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        std::weak_ptr<HttpConnection> conn;
        std::shared_ptr<IdleState> idle;
        Clock::time_point opened;
    };

    // Takes one connection out to make room: the longest idle, else the oldest.
    std::shared_ptr<HttpConnection> take_victim_locked();

    const std::size_t m_max;
    std::mutex m_mutex; // guards everything below
    std::map<std::uint64_t, Entry> m_conns;
    std::uint64_t m_next_id = 1;
    bool m_stopping = false;
};

} // namespace qb::net
