#pragma once
// Background services the shell's setup step starts once, for the life of the process.
#include <string>

#include "core/command_table.hpp"

namespace qb {

struct ServiceSettings {
    unsigned short webhook_port = 3030;
    std::string webhook_host = "0.0.0.0"; // every IPv4 interface: devices call it over the LAN
};

// Starts each background service as a detached task on the runtime. A service that fails
// (a port already taken) reports inside its own task and never stops the application.
void start_background_services(CommandContext& ctx, const ServiceSettings& settings = {});

// Stops every service started above and waits for it, so that nothing emits into the
// context's event sink after this returns. Call it before the context is torn down; it also
// runs at process exit for services still running then.
void stop_background_services();

} // namespace qb
