#pragma once
// The firewall lockdown: only approved hardware addresses may pass from the router's LAN
// (and guest network, when it has one) to its WAN. The rules are written with the router's
// configuration tool over SSH, since the router's own API can add firewall rules but not
// remove them. Every rule the lockdown writes is named mgtl_lk_…; rules of other names are
// never touched.
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "router/host_keys.hpp"
#include "router/hub_lite.hpp"
#include "router/session.hpp"

namespace qb::router {

inline constexpr std::size_t kMaxApprovedDevices = 64;

// The lockdown's connection: connect_router with the 45 s inactivity limit that covers the
// script's wait for the firewall to settle.
Result<RouterConnection> ssh_session(HostKeyStore& keys, std::string_view host,
                                     std::string_view password, std::optional<std::uint16_t> port);

// Removes every mgtl_lk_ rule, then (with catch_all) allows each address and rejects the
// rest; reports MGTL_LK_APPLIED and the resulting rule listing. Addresses are six pairs of
// lower-case hex digits joined by colons, at most 64.
Result<std::string> build_lockdown_script(bool catch_all, const std::vector<std::string>& allow_macs);

// The commands: the script's whole output, and the rule listing (or MGTL_LK_NONE).
Result<std::string> apply_lockdown(HostKeyStore& keys, const RouterTarget& t, bool catch_all,
                                   const std::vector<std::string>& allow_macs);
Result<std::string> read_lockdown(HostKeyStore& keys, const RouterTarget& t);

} // namespace qb::router
