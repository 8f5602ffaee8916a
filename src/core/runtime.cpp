#include "core/runtime.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace qb {

static std::size_t default_workers()
{
    return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

TaskRuntime::TaskRuntime(std::size_t workers)
    : m_workers(workers ? workers : default_workers())
    , m_pool(std::make_unique<asio::thread_pool>(m_workers))
{
}

TaskRuntime::~TaskRuntime()
{
    m_pool->join();
}

void TaskRuntime::spawn(std::function<void()> task)
{
    asio::post(*m_pool, std::move(task));
}

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds idle_exit)
    : m_max(std::max<std::size_t>(1, max_threads))
    , m_idle_exit(idle_exit)
{
}

BlockingPool::~BlockingPool()
{
    std::unique_lock lock(m_mutex);
    m_stopping = true;
    m_work_cv.notify_all();
    m_done_cv.wait(lock, [this] { return m_threads == 0; });
}

std::size_t BlockingPool::threads() const
{
    std::lock_guard lock(m_mutex);
    return m_threads;
}

void BlockingPool::spawn(std::function<void()> task)
{
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(task));
    // Each queued task that finds no idle thread gets a new one, up to the ceiling:
    // blocking tasks must not wait behind each other.
    if (m_idle >= m_queue.size()) {
        m_work_cv.notify_one();
        return;
    }
    if (m_threads < m_max) {
        ++m_threads;
        try {
            std::thread([this] { worker(); }).detach();
        } catch (const std::system_error&) {
            // No thread could be made (a process limit): the task waits for a running
            // worker, and the count stays true so the destructor does not wait forever.
            --m_threads;
        }
    }
}

void BlockingPool::worker()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (!m_queue.empty()) {
            auto task = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            task();
            lock.lock();
            continue;
        }
        if (m_stopping)
            break;
        ++m_idle;
        bool woke = m_work_cv.wait_for(lock, m_idle_exit,
                                       [this] { return !m_queue.empty() || m_stopping; });
        --m_idle;
        if (!woke)
            break; // idle long enough: give the thread back
    }
    --m_threads;
    m_done_cv.notify_all();
}

} // namespace qb
