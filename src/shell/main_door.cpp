/*
 * Queues closures posted from other threads and runs them in batches from one GLib idle source on
 * the main loop.
 */
#include "shell/main_door.hpp"

#include <glib.h>

namespace qb::shell {

MainDoor::MainDoor()
    : m_main(std::this_thread::get_id())
{
}

void MainDoor::post(std::function<void()> work)
{
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(work));
    // At most one drain is pending: three posts before it runs make one batch of three.
    if (!m_scheduled) {
        m_scheduled = true;
        g_idle_add_full(G_PRIORITY_DEFAULT, reinterpret_cast<GSourceFunc>(&MainDoor::drain), this, nullptr);
    }
}

int MainDoor::drain(void* self)
{
    auto* door = static_cast<MainDoor*>(self);
    std::deque<std::function<void()>> batch;
    {
        // The lock covers only the swap, so work can itself call post without deadlock.
        std::lock_guard lock(door->m_mutex);
        batch.swap(door->m_queue);
        door->m_scheduled = false;
    }
    // Work posted while this batch runs schedules the next drain, after this one.
    for (auto& work : batch)
        work();
    return G_SOURCE_REMOVE;
}

MainDoor& main_door()
{
    static MainDoor* door = new MainDoor();
    return *door;
}

} // namespace qb::shell
