#include "core/main_door.hpp"

#include <chrono>

#include <glib.h>

namespace qb {

MainDoor::MainDoor()
    : m_main(std::this_thread::get_id())
{
}

MainDoor::~MainDoor()
{
    close();
}

Result<void> MainDoor::post(std::function<void()> work)
{
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return fail("the main loop has ended");
    m_queue.push_back(std::move(work));
    if (m_source == 0)
        m_source = g_idle_add_full(G_PRIORITY_DEFAULT, reinterpret_cast<GSourceFunc>(&MainDoor::drain), this,
                                   nullptr);
    return {};
}

void MainDoor::close()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        if (m_source != 0)
            g_source_remove(m_source);
        m_source = 0;
        dropped.swap(m_queue);
    }
    // `dropped` goes here, outside the lock: what its work holds may post again.
}

int MainDoor::drain(void* self)
{
    auto* door = static_cast<MainDoor*>(self);
    const auto until = std::chrono::steady_clock::now() + kSliceBudget;
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(door->m_mutex);
            if (door->m_closed || door->m_queue.empty()) {
                if (!door->m_closed)
                    door->m_source = 0;
                return G_SOURCE_REMOVE;
            }
            if (std::chrono::steady_clock::now() >= until) {
                // The rest waits behind input, drawing and every other source of the loop,
                // so a long queue never holds the window still; order is kept.
                door->m_source = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE,
                                                 reinterpret_cast<GSourceFunc>(&MainDoor::drain), door, nullptr);
                return G_SOURCE_REMOVE;
            }
            work = std::move(door->m_queue.front());
            door->m_queue.pop_front();
        }
        // Work posted while this runs joins the same queue, after what is already in it.
        work();
    }
}

} // namespace qb
