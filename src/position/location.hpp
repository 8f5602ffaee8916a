#pragma once
// The computer's own position: one fix from the location service per request. The service
// is driven from the main thread while the asking command waits on a blocking-pool thread;
// one request crosses between the two through a one-slot channel. The request in flight
// (IN_FLIGHT) lives on the main thread; a newer request replaces it, and only the first
// outcome of a request counts.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/main_thread.hpp"
#include "core/result.hpp"
#include "platform/location.hpp"

namespace qb::position {

struct Position {
    double lat = 0;
    double lon = 0;
    std::optional<double> acc; // metres; absent when the service gave a negative accuracy
};

// {"acc", "lat", "lon"}, in that order; acc null when absent.
json position_json(const Position& p);

inline constexpr std::string_view kLocationDenied =
    "Location permission denied \u2014 allow Quaybright under System Settings \u2192 Privacy & Security "
    "\u2192 Location Services.";
inline constexpr std::string_view kLocationTimedOut = "Timed out waiting for a location fix.";
std::string location_failed(std::string_view description); // "Couldn't get a location fix (…)"

// The one-slot channel of one request: one outcome, or closed without one.
class OutcomeChannel {
public:
    void send(Result<Position> outcome);
    void close();
    // The outcome, or none when the channel was closed empty or the time ran out.
    std::optional<Result<Position>> wait_for(std::chrono::milliseconds limit);

private:
    std::mutex m_mutex; // guards m_outcome and m_closed
    std::condition_variable m_changed;
    std::optional<Result<Position>> m_outcome;
    bool m_closed = false;
};

// The delegate of one request: it holds the sending end until the first outcome, which
// finish() sends; later outcomes find no sending end and are dropped. Main thread only.
class RequestDelegate final : public platform::LocationDelegate {
public:
    explicit RequestDelegate(std::shared_ptr<OutcomeChannel> sender) : m_sender(std::move(sender)) {}
    ~RequestDelegate() override { release(); }

    void did_update_location(double latitude, double longitude, double horizontal_accuracy_m) override;
    void did_fail_with_error(const platform::LocationError& error) override;

    void finish(Result<Position> outcome);
    // Closes a sending end that was never used, so its waiter ends at once.
    void release();
    bool done() const { return m_done; }

private:
    std::shared_ptr<OutcomeChannel> m_sender;
    bool m_done = false;
};

class LocationBroker {
public:
    static constexpr std::chrono::milliseconds kDefaultWait{60000};

    explicit LocationBroker(std::unique_ptr<platform::LocationProvider> provider,
                            std::chrono::milliseconds wait = kDefaultWait);
    ~LocationBroker();
    LocationBroker(const LocationBroker&) = delete;
    LocationBroker& operator=(const LocationBroker&) = delete;

    // current_position: any thread but the main one (a blocking-pool thread); blocks for
    // at most the wait. The main thread is reached through `main`.
    Result<Position> current_position(MainThreadDoor& main);

    // Ends every wait at once (as timed out) and refuses new requests; for shutdown, so no
    // blocking-pool thread is held for the rest of a wait. Safe to call again.
    void stop();

private:
    void begin_on_main(std::shared_ptr<OutcomeChannel> channel);
    void clean_up_on_main();

    struct InFlight {
        std::shared_ptr<RequestDelegate> delegate;
        std::unique_ptr<platform::LocationManager> manager;
    };

    std::unique_ptr<platform::LocationProvider> m_provider; // main thread only
    const std::chrono::milliseconds m_wait;
    std::optional<InFlight> m_in_flight; // IN_FLIGHT: main thread only

    std::mutex m_mutex; // guards m_waiting and m_stopped
    std::set<std::shared_ptr<OutcomeChannel>> m_waiting;
    bool m_stopped = false;
};

} // namespace qb::position
