#pragma once
// The computer's IPv4 default gateways, one entry per interface and gateway, in the
// system's interface order. Linux reads the kernel's routing table; a macOS body would
// dump the routing table through a routing socket.
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace qb::platform {

struct InterfaceGateway {
    std::string interface;
    std::uint32_t ipv4 = 0; // host byte order
};

Result<std::vector<InterfaceGateway>> list_default_gateways();

} // namespace qb::platform
