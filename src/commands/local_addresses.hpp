#pragma once
// The computer's own addresses as the page sees them.
#include <string>
#include <vector>

#include "core/result.hpp"
#include "platform/net_gateways.hpp"
#include "platform/net_interfaces.hpp"

namespace qb {

std::string dotted(std::uint32_t ipv4);

// Private LAN ranges offered to the page: 10/8, 172.16/12 and 192.168/16.
bool is_offered_lan_ipv4(std::uint32_t ipv4);

// Every kept IPv4 address in interface order, duplicates kept; a failed listing gives [].
std::vector<std::string> local_ipv4s_from(const Result<std::vector<platform::InterfaceAddress>>& list);

// The first IPv4 address that is not loopback (127/8), whatever its range.
Result<std::string> get_local_ip_from(const Result<std::vector<platform::InterfaceAddress>>& list);

// Router candidates: each gateway in the private LAN ranges, in the order given, each once.
// Loopback, link-local, shared (100.64/10) and public gateways are left out; a failed
// listing gives [].
std::vector<std::string> private_default_gateways(
    const Result<std::vector<platform::InterfaceGateway>>& list);

} // namespace qb
