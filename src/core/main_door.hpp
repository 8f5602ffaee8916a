#pragma once
// The door to the main thread on GLib's default main context: the loop the GTK main loop
// runs in the application, and the loop qb-invoke runs itself. Work posted here runs on
// that loop in the order it was posted, so late command answers and events reach the page
// in the order the native side produced them. A drain runs for at most kSliceBudget; what is
// left then runs after the loop's other sources have had their turn.
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "core/main_thread.hpp"

namespace qb {

class MainDoor final : public MainThreadDoor {
public:
    static constexpr std::chrono::milliseconds kSliceBudget{8};

    MainDoor(); // on the thread that runs the default main context's loop
    ~MainDoor() override;
    MainDoor(const MainDoor&) = delete;
    MainDoor& operator=(const MainDoor&) = delete;

    Result<void> post(std::function<void()> work) override; // any thread
    bool on_main_thread() const override { return std::this_thread::get_id() == m_main; }

    // Main thread, once the loop will not run again: work still queued is dropped and
    // every later post is refused.
    void close();

private:
    static int drain(void* self);

    std::thread::id m_main;
    std::mutex m_mutex; // guards m_queue, m_source and m_closed
    std::deque<std::function<void()>> m_queue;
    unsigned m_source = 0; // the scheduled drain, 0 when none is
    bool m_closed = false;
};

} // namespace qb
