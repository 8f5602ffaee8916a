#pragma once
// The computer's network interface addresses, in the operating system's order.
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace qb::platform {

struct InterfaceAddress {
    std::string interface;
    bool is_ipv4 = false;
    std::uint32_t ipv4 = 0; // host byte order; meaningful when is_ipv4
};

Result<std::vector<InterfaceAddress>> list_interface_addresses();

} // namespace qb::platform
