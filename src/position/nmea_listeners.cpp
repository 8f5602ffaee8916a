/*
 * Runs each NMEA source on a detached thread and keeps, per id, the shared flag that tells the
 * thread to end. start() registers the flag and counts the thread, the thread passes its chunks on
 * as events, and thread_ended() takes it off the count. A detached thread cannot be joined, so
 * stop() sets the flags and then waits for the count to reach zero. The map, the count and the
 * stopped mark share one mutex.
 */
#include "position/nmea_listeners.hpp"

#include <system_error>
#include <thread>
#include <utility>

namespace qb::position {

void NmeaListeners::start_detached_thread(std::function<void()> work)
{
    std::thread(std::move(work)).detach();
}

NmeaListeners::NmeaListeners(ThreadStarter starter) : m_starter(std::move(starter)) {}

NmeaListeners::~NmeaListeners()
{
    stop();
}

StopFlag NmeaListeners::nmea_stop_flag(const std::string& id, FlagLookup lookup)
{
    std::lock_guard lock(m_mutex);
    return stop_flag_locked(id, lookup);
}

// The caller must hold m_mutex, which is not recursive; that is why start() calls this and not
// nmea_stop_flag().
StopFlag NmeaListeners::stop_flag_locked(const std::string& id, FlagLookup lookup)
{
    if (m_stopped)
        return nullptr;
    auto it = m_flags.find(id);
    if (lookup == FlagLookup::Remove) {
        if (it == m_flags.end())
            return nullptr;
        StopFlag flag = std::move(it->second);
        m_flags.erase(it);
        return flag;
    }
    // The replaced thread holds its own reference to the old flag, so overwriting the entry below
    // does not free it. That thread stays in m_running until it ends.
    if (it != m_flags.end())
        it->second->store(true);
    auto fresh = std::make_shared<std::atomic<bool>>(false);
    m_flags[id] = fresh;
    return fresh;
}

Result<void> NmeaListeners::start(EventSink& events, const std::string& id, NmeaSource source)
{
    StopFlag flag;
    {
        // The thread is counted with its flag, under one lock, so stop() never returns
        // while a thread it did not wait for is about to start.
        std::lock_guard lock(m_mutex);
        flag = stop_flag_locked(id, FlagLookup::Create);
        if (!flag)
            return fail("listener registry unavailable");
        ++m_running;
    }
    auto work = [this, &events, id, source = std::move(source), flag] {
        run_nmea_listener(source, *flag, [&](std::string text, const std::string& sender) {
            // A failed emit is the sink's own affair; the listener goes on.
            try {
                events.emit("nmea-data", nmea_data(id, std::move(text), sender));
            } catch (...) {
            }
        });
        thread_ended();
    };
    try {
        m_starter(std::move(work));
    } catch (const std::system_error& e) {
        std::lock_guard lock(m_mutex);
        // No thread will call thread_ended() for this start, so the count is undone here;
        // otherwise stop() would wait for ever.
        --m_running;
        // The entry goes unless a newer start has already taken the id.
        if (auto it = m_flags.find(id); it != m_flags.end() && it->second == flag)
            m_flags.erase(it);
        m_ended.notify_all();
        return fail("Could not start the NMEA listener: " + e.code().message());
    }
    return {};
}

void NmeaListeners::stop_listener(const std::string& id)
{
    if (StopFlag flag = nmea_stop_flag(id, FlagLookup::Remove))
        flag->store(true);
}

void NmeaListeners::stop()
{
    std::unique_lock lock(m_mutex);
    m_stopped = true;
    for (auto& [id, flag] : m_flags)
        flag->store(true);
    m_flags.clear();
    // The wait releases the mutex while it sleeps, which lets thread_ended() take it and lower the
    // count.
    m_ended.wait(lock, [this] { return m_running == 0; });
}

std::size_t NmeaListeners::running_threads() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

void NmeaListeners::thread_ended()
{
    std::lock_guard lock(m_mutex);
    --m_running;
    // Notified with the lock held, so stop(), and with it the destructor, cannot get past its wait
    // while m_ended is still in use here.
    m_ended.notify_all();
}

json nmea_data(const std::string& id, std::string text, const std::string& sender)
{
    json payload = json::object();
    payload["id"] = id;
    payload["text"] = std::move(text);
    if (!sender.empty())
        payload["sender"] = sender;
    return payload;
}

} // namespace qb::position
