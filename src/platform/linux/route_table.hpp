#pragma once
// The text of /proc/net/route as the Linux body of list_default_gateways reads it, apart
// from the file itself so that a table of cases can reach it.
#include <string>
#include <string_view>
#include <vector>

#include "platform/net_gateways.hpp"

namespace qb::platform {

// Every default route (Destination and Mask 00000000) that names a gateway, grouped by
// interface in the order of `interface_order` (the system's interface order); routes of
// one interface keep the table's order, and an interface missing from the order comes
// last. The gateway column is the address as the kernel keeps it in memory, printed as
// hex. Lines that do not read as a route are skipped.
std::vector<InterfaceGateway> default_gateways_from_route_table(
    std::string_view table, const std::vector<std::string>& interface_order);

} // namespace qb::platform
