#pragma once
// NMEA_LISTENERS: the registry of running NMEA listeners, from the id the page chose to the
// stop flag of the listener's thread. Held by NativeState; the commands
// start_nmea_listener and stop_nmea_listener reach it through their rows.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/events.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "position/nmea_feed.hpp"

namespace qb::position {

using StopFlag = std::shared_ptr<std::atomic<bool>>;

enum class FlagLookup { Create, Remove };

class NmeaListeners {
public:
    // Starts one detached thread running `work`; throws std::system_error when the system
    // refuses a thread. Tests hand in one that refuses.
    using ThreadStarter = std::function<void(std::function<void()> work)>;
    static void start_detached_thread(std::function<void()> work);

    explicit NmeaListeners(ThreadStarter starter = start_detached_thread);
    ~NmeaListeners(); // stop()
    NmeaListeners(const NmeaListeners&) = delete;
    NmeaListeners& operator=(const NmeaListeners&) = delete;

    // Create: sets the flag of any listener registered under `id`, then registers and
    // answers a fresh one. Remove: takes the id's entry out and answers its flag, or none.
    // None also once the registry has stopped.
    StopFlag nmea_stop_flag(const std::string& id, FlagLookup lookup);

    // start_nmea_listener: stops any listener under `id` and starts a new thread that
    // emits every chunk from `source` as "nmea-data" {id, text} into `events`, which must
    // outlive stop().
    Result<void> start(EventSink& events, const std::string& id, NmeaSource source);

    // stop_nmea_listener: an id that is not registered is no error.
    void stop_listener(const std::string& id);

    // Stops every listener, refuses new ones and waits until every listener thread has
    // ended (a connect in progress first runs out its 3 s limit). Safe to call again.
    void stop();

    std::size_t running_threads() const;

private:
    StopFlag stop_flag_locked(const std::string& id, FlagLookup lookup);
    void thread_ended();

    ThreadStarter m_starter;
    mutable std::mutex m_mutex; // guards m_flags, m_running and m_stopped
    std::condition_variable m_ended;
    std::map<std::string, StopFlag, std::less<>> m_flags;
    std::size_t m_running = 0;
    bool m_stopped = false;
};

// The payload of "nmea-data", keys in this order; "sender" (a UDP source's address) only
// when there is one.
json nmea_data(const std::string& id, std::string text, const std::string& sender = {});

} // namespace qb::position
