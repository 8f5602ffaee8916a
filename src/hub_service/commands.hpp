#pragma once
// The bodies of the six hub service rows of the command table, on this computer's
// platform with the system's tools. All six are synchronous.
#include "core/command_table.hpp"

namespace qb::hub_service {

Result<json> hub_service_status_command(const Args& a, CommandContext& ctx);
Result<json> hub_service_install_command(const Args& a, CommandContext& ctx);
Result<json> hub_service_start_command(const Args& a, CommandContext& ctx);
Result<json> hub_service_stop_command(const Args& a, CommandContext& ctx);
Result<json> hub_service_set_auto_start_command(const Args& a, CommandContext& ctx);
Result<json> hub_service_remove_command(const Args& a, CommandContext& ctx);

} // namespace qb::hub_service
