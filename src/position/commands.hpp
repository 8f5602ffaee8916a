#pragma once
// The bodies of the position rows of the command table.
#include "core/command_table.hpp"
#include "position/location.hpp"
#include "position/nmea_listeners.hpp"

namespace qb::position {

// read_nmea {host, port, protocol, timeoutMs?} → the captured text; runs on the blocking pool.
Result<json> read_nmea_command(const Args& a);
// start_nmea_listener {id, host, port, protocol} → null, at once.
Result<json> start_nmea_listener_command(NmeaListeners& listeners, const Args& a, CommandContext& ctx);
// stop_nmea_listener {id} → null, never a failure.
Result<json> stop_nmea_listener_command(NmeaListeners& listeners, const Args& a);
// macos_current_position → {acc, lat, lon}; waits on the blocking pool for the main thread's answer.
Result<json> current_position_command(LocationBroker& broker, CommandContext& ctx);

} // namespace qb::position
