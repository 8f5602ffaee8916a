#pragma once
// The native state that commands and background services share, owned in one place
// instead of in function statics. The application (shell/app.cpp) and qb-invoke each make
// one, before the command table, and hand it to all_commands() and to the services.
//
// Order of teardown. Tasks on the runtime and the blocking pool may still be using a
// registry, so an owner declares its NativeState before the pools and keeps a
// StopNativeState guard after them: the guard's stop() ends what the registries run
// (listener threads, servers) and refuses new work, the pools' destructors then wait for
// their tasks, and only then is the state itself destroyed.
//
// How a registry joins (the NMEA listener registry, the location request in flight and the
// SSH host-key store join this way):
//  1. Forward-declare its type below and add a `std::unique_ptr<Type>` member to the list.
//     The list is in the order the members are made: a registry may use one above it,
//     never one below.
//  2. Make it in NativeState's constructor (native_state.cpp includes its header).
//  3. The registry owns its one mutex, named next to what it guards. If it runs anything
//     (threads, tasks, sockets), give it a `stop()` that ends them and refuses new work,
//     safe to call more than once, and call it from NativeState::stop(), which stops the
//     members in the reverse order of the list.
//  4. Its rows in commands/table.cpp reach it through the NativeState& that all_commands()
//     takes (a row's body captures the registry it needs).
#include <memory>

namespace qb {

class BackgroundServices; // commands/services.hpp
namespace router {
class HostKeyStore; // router/host_keys.hpp
struct OsRelease;   // router/os_release.hpp
}
namespace position {
class NmeaListeners;  // position/nmea_listeners.hpp
class LocationBroker; // position/location.hpp
}

struct NativeState {
    NativeState();
    ~NativeState(); // stop(), then the members in reverse order
    NativeState(const NativeState&) = delete;
    NativeState& operator=(const NativeState&) = delete;

    // Ends everything the registries run and refuses new work; safe to call again.
    void stop();

    // The web-hook receivers started by the setup step.
    std::unique_ptr<BackgroundServices> services;
    // The SSH host keys of the routers this computer has signed in to, in the user's data
    // folder; every router command checks against it. Runs nothing, so it has no stop().
    std::unique_ptr<router::HostKeyStore> router_host_keys;
    // Where Quaybright OS images may come from and whom to trust for them: the build's
    // setting; qb-invoke may point it at a test server before the command table is made.
    // Runs nothing.
    std::unique_ptr<router::OsRelease> os_release;
    // NMEA_LISTENERS: the running NMEA listeners by the page's id; stop() ends their threads.
    std::unique_ptr<position::NmeaListeners> nmea_listeners;
    // The computer's location service and the request in flight (main thread only); the
    // provider is the system's, or the script in QB_LOCATION_SCRIPT. stop() ends the waits.
    std::unique_ptr<position::LocationBroker> location;
};

// Stops a NativeState when it goes out of scope. An owner declares it after its pools, so
// it runs before they wait for their tasks.
class StopNativeState {
public:
    explicit StopNativeState(NativeState& state) : m_state(state) {}
    ~StopNativeState() { m_state.stop(); }
    StopNativeState(const StopNativeState&) = delete;
    StopNativeState& operator=(const StopNativeState&) = delete;

private:
    NativeState& m_state;
};

} // namespace qb
