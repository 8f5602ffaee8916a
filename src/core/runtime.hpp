#pragma once
// The task runtime (a fixed pool of worker threads for asynchronous commands and
// background services) and the blocking pool (threads made on demand for socket work
// that blocks, so a slow peer never holds a runtime worker).
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <type_traits>

namespace asio { class thread_pool; }

namespace qb {

class TaskRuntime {
public:
    explicit TaskRuntime(std::size_t workers = 0); // 0: one per processor, at least 2
    ~TaskRuntime();                                 // waits for running tasks
    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;

    void spawn(std::function<void()> task);
    std::size_t workers() const { return m_workers; }

private:
    std::size_t m_workers;
    std::unique_ptr<asio::thread_pool> m_pool;
};

class BlockingPool {
public:
    // A gateway sweep probes up to 254 hosts at once, so the default ceiling leaves room.
    static constexpr std::size_t kDefaultMaxThreads = 512;

    explicit BlockingPool(std::size_t max_threads = kDefaultMaxThreads,
                          std::chrono::milliseconds idle_exit = std::chrono::seconds(10));
    ~BlockingPool(); // runs every queued task, then waits for all threads
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    void spawn(std::function<void()> task);

    template <typename F>
    auto run(F&& f) -> std::future<std::invoke_result_t<F>>
    {
        using R = std::invoke_result_t<F>;
        auto job = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
        auto fut = job->get_future();
        spawn([job] { (*job)(); });
        return fut;
    }

    std::size_t max_threads() const { return m_max; }
    std::size_t threads() const;

private:
    void worker();

    const std::size_t m_max;
    const std::chrono::milliseconds m_idle_exit;
    mutable std::mutex m_mutex; // guards everything below
    std::condition_variable m_work_cv;
    std::condition_variable m_done_cv;
    std::deque<std::function<void()>> m_queue;
    std::size_t m_threads = 0;
    std::size_t m_idle = 0;
    bool m_stopping = false;
};

} // namespace qb
