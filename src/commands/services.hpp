#pragma once
// Background services the shell's setup step starts once, for the life of the process.
#include "core/command_table.hpp"

namespace qb {

struct ServiceSettings {
    unsigned short webhook_port = 3030;
};

// Starts each background service as a detached task on the runtime. A service that fails
// (a port already taken) reports inside its own task and never stops the application.
void start_background_services(CommandContext& ctx, const ServiceSettings& settings = {});

} // namespace qb
