/*
 * Turns one IPv4 address into its 254 neighbours, starts a probe for each on the pool, and gathers
 * the yes answers into a list. The merge then joins such a list with the one from the browse,
 * treating a failed side as empty.
 */
#include "lan/discovery/sweep.hpp"

#include <algorithm>
#include <future>

#include "lan/gateway/gateway.hpp"
#include "lan/http/guard.hpp"

namespace qb::lan {

std::vector<std::string> sweep_hosts(std::uint32_t local_ipv4)
{
    std::vector<std::string> out;
    out.reserve(254);
    const std::uint32_t net = local_ipv4 & 0xFFFFFF00u;
    for (std::uint32_t host = 1; host <= 254; ++host)
        out.push_back(format_ipv4(net | host));
    return out;
}

Result<std::vector<std::string>> discover_via_subnet_scan(BlockingPool& pool,
                                                          const Result<std::string>& local_ip)
{
    if (!local_ip)
        return fail(local_ip.error());
    auto addr = parse_dotted_quad(*local_ip);
    if (!addr) {
        // A colon is only a hint of IPv6 that picks the clearer message; both branches fail.
        if (local_ip->find(':') != std::string::npos)
            return fail("IPv6 networks not supported for subnet scan");
        return fail("Could not determine local IP: " + *local_ip + " is not an IPv4 address");
    }
    const auto hosts = sweep_hosts(*addr);
    std::vector<std::future<bool>> probes;
    probes.reserve(hosts.size());
    for (const auto& h : hosts)
        probes.push_back(probe_linktap_api(pool, h));
    std::vector<std::string> found;
    // Answers are collected by index, so the order in which probes finish does not affect the
    // result.
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        bool yes = false;
        try {
            yes = probes[i].get();
        } catch (...) {
            yes = false; // a task that failed counts as no
        }
        if (yes)
            found.push_back(hosts[i]);
    }
    return found;
}

std::vector<std::string> merge_gateway_lists(const Result<std::vector<std::string>>& browse,
                                             const Result<std::vector<std::string>>& sweep)
{
    std::vector<std::string> out;
    for (const auto* half : {&browse, &sweep}) {
        if (!*half)
            continue;
        for (const auto& ip : **half)
            if (std::find(out.begin(), out.end(), ip) == out.end())
                out.push_back(ip);
    }
    return out;
}

} // namespace qb::lan
