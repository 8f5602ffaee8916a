/*
 * Creates the registries that commands and background services share, and ends their work in
 * stop(), which the destructor also calls before the members are destroyed.
 */
#include "commands/native_state.hpp"

#include "commands/services.hpp"
#include "position/location.hpp"
#include "position/nmea_listeners.hpp"
#include "position/scripted_location.hpp"
#include "router/host_keys.hpp"
#include "router/os_release.hpp"

namespace qb {

NativeState::NativeState()
    : services(std::make_unique<BackgroundServices>()),
      router_host_keys(std::make_unique<router::HostKeyStore>(router::HostKeyStore::default_path())),
      os_release(std::make_unique<router::OsRelease>(router::build_os_release())),
      nmea_listeners(std::make_unique<position::NmeaListeners>()),
      location(std::make_unique<position::LocationBroker>(position::location_provider_from_environment()))
{
}

NativeState::~NativeState()
{
    // After a StopNativeState guard this is a second call, so each stop() below has to accept
    // being repeated.
    stop();
}

void NativeState::stop()
{
    // Reverse order of the member list.
    location->stop();
    nmea_listeners->stop();
    services->stop();
}

} // namespace qb
