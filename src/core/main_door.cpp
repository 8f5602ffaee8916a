#include "core/main_door.hpp"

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
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(door->m_mutex);
        batch.swap(door->m_queue);
        door->m_source = 0;
    }
    // Work posted while this batch runs schedules the next drain, after this one.
    for (auto& work : batch)
        work();
    return G_SOURCE_REMOVE;
}

} // namespace qb
