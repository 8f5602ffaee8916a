#pragma once
// The web view's own geolocation served from the location broker: while the view's
// geolocation is started, a fix at once and then one every 10 s, one request at a time;
// each answer (a position or a failure sentence) goes to the sink on the main thread. The
// shell connects it to WebKit's geolocation manager.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "core/main_thread.hpp"
#include "core/runtime.hpp"
#include "position/location.hpp"

namespace qb::position {

struct GeolocationSink {
    std::function<void(const Position&)> update;        // main thread
    std::function<void(const std::string&)> failed;     // main thread
};

class GeolocationFeed {
public:
    static constexpr std::chrono::milliseconds kDefaultPeriod{10000};

    // `broker`, `blocking` and `main` must outlive the requests this feed starts.
    GeolocationFeed(LocationBroker& broker, BlockingPool& blocking, MainThreadDoor& main, GeolocationSink sink,
                    std::chrono::milliseconds period = kDefaultPeriod);
    ~GeolocationFeed(); // stop(); answers still on their way are dropped
    GeolocationFeed(const GeolocationFeed&) = delete;
    GeolocationFeed& operator=(const GeolocationFeed&) = delete;

    void start(); // main thread; a second start while started changes nothing
    void stop();  // main thread; an answer arriving later is dropped
    bool started() const;

private:
    struct State;
    std::shared_ptr<State> m_state; // main thread only; requests hold it weakly
};

} // namespace qb::position
