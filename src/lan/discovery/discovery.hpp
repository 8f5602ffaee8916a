#pragma once
// The discovery commands: LinkTap gateways found by multicast DNS and by the sweep, each
// confirmed with the gateway probe, and Shelly devices found by multicast DNS (reported
// only, never dialled). Each call starts and ends its own browse; nothing is kept.
#include <cstdint>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"

namespace qb::lan {

// Browses "_http._tcp.local." for min(seconds, 10) s, then probes the LinkTap candidates
// (at most kMaxLinktapCandidates) all at once and answers those that said yes, in
// candidate order, within one probe's time limit after the browse.
Result<std::vector<std::string>> discover_via_mdns(BlockingPool& pool, std::uint64_t seconds);

// Browses "_shelly._tcp.local." for min(seconds, 10) s: [{name, host, ips}, …].
Result<json> discover_shelly(std::uint64_t seconds);

// A 4 s browse and the sweep of `local_ip`'s /24 side by side, merged (the browse's list
// first). Never fails: a half that failed adds nothing.
std::vector<std::string> discover_gateway(BlockingPool& pool, const Result<std::string>& local_ip);

} // namespace qb::lan
