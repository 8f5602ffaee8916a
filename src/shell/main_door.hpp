#pragma once
// The one door from any thread to the GTK main thread. Work posted here runs on the main
// loop in the order it was posted, so late command answers and events reach the page in
// the order the native side produced them.
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace qb::shell {

class MainDoor {
public:
    MainDoor();

    void post(std::function<void()> work); // any thread
    bool on_main_thread() const { return std::this_thread::get_id() == m_main; }

private:
    static int drain(void* self);

    std::thread::id m_main;
    std::mutex m_mutex; // guards m_queue and m_scheduled
    std::deque<std::function<void()>> m_queue;
    bool m_scheduled = false;
};

// The process's door, made by the main thread at start-up. It is never destroyed: runtime
// threads may still post while the process ends.
MainDoor& main_door();

} // namespace qb::shell
