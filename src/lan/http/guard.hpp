#pragma once
// The address guard of every LAN door (the plain-HTTP request, the LinkTap gateway
// request and its probe): the native side dials only IPv4 addresses in the private,
// loopback and link-local ranges. No IPv6 address is ever allowed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qb::lan {

// True exactly for 10.0.0.0/8, 127.0.0.0/8, 169.254.0.0/16, 172.16.0.0/12 and
// 192.168.0.0/16. The address is in host byte order (first octet in the top byte).
bool lan_ipv4_allowed(std::uint32_t ipv4_host_order);

// Strict dotted-quad: exactly four decimal octets 0..255, no signs, no blanks, no
// leading zeros ("010" is refused, since other readers take it as octal), nothing
// around it. Answers the address in host byte order.
std::optional<std::uint32_t> parse_dotted_quad(std::string_view text);

// The address as dotted decimal.
std::string format_ipv4(std::uint32_t ipv4_host_order);

} // namespace qb::lan
