#pragma once
// LinkTap gateways found by sweeping the computer's own /24: every host number probed at
// once with the gateway probe, which alone decides what is dialled (it refuses anything
// outside the LAN ranges).
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "core/runtime.hpp"

namespace qb::lan {

// a.b.c.1 to a.b.c.254 for a.b.c.d, whatever the interface's real mask (the computer's
// own address included).
std::vector<std::string> sweep_hosts(std::uint32_t local_ipv4);

// Probes the /24 of `local_ip` (the computer's primary address, or the sentence saying
// why there is none) and answers the hosts that answered as a gateway, in host-number
// order. Blocks the calling thread for about as long as the slowest probe.
Result<std::vector<std::string>> discover_via_subnet_scan(BlockingPool& pool,
                                                          const Result<std::string>& local_ip);

// The combined answer: the multicast DNS list first, then the sweep's, each address
// once (exact text). A failed half adds nothing and its sentence is dropped.
std::vector<std::string> merge_gateway_lists(const Result<std::vector<std::string>>& browse,
                                             const Result<std::vector<std::string>>& sweep);

} // namespace qb::lan
