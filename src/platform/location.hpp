#pragma once
// The computer's location service, shaped after the system's own: a provider starts one
// request for a delegate and hands back the request's manager, which keeps the system's
// work alive; the system answers through the delegate's callbacks. Everything here happens
// on the main thread: starting, the callbacks, and releasing the manager, which ends the
// request's work. The Linux body speaks to GeoClue on the system bus.
#include <memory>
#include <string>

namespace qb::platform {

struct LocationError {
    bool denied = false;     // the user or the system refused this application
    std::string description; // the service's own words, for any other failure
};

// Main thread only. A provider may call the delegate any number of times; the delegate
// decides what counts.
class LocationDelegate {
public:
    virtual ~LocationDelegate() = default;
    // Degrees (WGS-84) as the service reports them; a negative accuracy means unknown.
    virtual void did_update_location(double latitude, double longitude, double horizontal_accuracy_m) = 0;
    virtual void did_fail_with_error(const LocationError& error) = 0;
};

// One request's hold on the service; dropping it stops the request and calls nothing more.
class LocationManager {
public:
    virtual ~LocationManager() = default;
};

class LocationProvider {
public:
    virtual ~LocationProvider() = default;
    // Main thread. Starts one request; the delegate hears of it later, on the main thread.
    virtual std::unique_ptr<LocationManager> start(std::shared_ptr<LocationDelegate> delegate) = 0;
};

struct GeoClueSettings {
    std::string desktop_id = "quaybright"; // the application's program name
    unsigned accuracy_level = 8;           // GClueAccuracyLevel "exact"
};

// GeoClue 2 on the system bus (DBUS_SYSTEM_BUS_ADDRESS when set), one bus connection per
// request: the service drops a client when the connection that made it closes.
std::unique_ptr<LocationProvider> geoclue_location_provider(GeoClueSettings settings = {});

} // namespace qb::platform
