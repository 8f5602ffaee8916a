#pragma once
// The tests' door to the main thread: posts from any thread are queued, and the test's
// own thread (the one that made the door) runs them when it drains the queue. It can be
// closed to see how callers take a refused post.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/main_thread.hpp"

namespace qb::testing {

class QueueDoor final : public MainThreadDoor {
public:
    Result<void> post(std::function<void()> work) override
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return fail(m_refusal);
        m_queue.push_back(std::move(work));
        m_posted.notify_all();
        return {};
    }

    bool on_main_thread() const override { return std::this_thread::get_id() == m_main; }

    // Runs what is queued now, in posting order; answers how many ran.
    int drain()
    {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(m_mutex);
            batch.swap(m_queue);
        }
        for (auto& work : batch)
            work();
        return static_cast<int>(batch.size());
    }

    // Drains until `done` holds or the time runs out; answers whether `done` held.
    bool drain_until(const std::function<bool()>& done,
                     std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            {
                std::unique_lock lock(m_mutex);
                if (!m_posted.wait_until(lock, until, [&] { return !m_queue.empty(); }))
                    return done();
            }
            drain();
        }
        return true;
    }

    void close(std::string refusal = "the main loop has ended")
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_refusal = std::move(refusal);
    }

private:
    const std::thread::id m_main = std::this_thread::get_id();
    std::mutex m_mutex; // guards m_queue, m_closed and m_refusal
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_queue;
    bool m_closed = false;
    std::string m_refusal;
};

} // namespace qb::testing
