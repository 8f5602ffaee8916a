#include "lan/discovery/discovery.hpp"

#include <chrono>
#include <future>

#include "lan/discovery/mdns.hpp"
#include "lan/discovery/sweep.hpp"
#include "lan/gateway/gateway.hpp"

namespace qb::lan {

namespace {
constexpr std::uint64_t kGatewayBrowseSecs = 4;
} // namespace

Result<std::vector<std::string>> discover_via_mdns(BlockingPool& pool, std::uint64_t seconds)
{
    LinktapCandidates candidates;
    if (auto r = browse_mdns(kLinktapServiceType, browse_window(seconds),
                             [&](const ServiceSighting& s) { candidates.add(s); });
        !r)
        return fail(r.error());
    // Announced addresses reach the network only through the probe and its guard. All are
    // probed at once, as the sweep does, and the answers are awaited until one probe's
    // whole limit (and a little) has passed: a probe still queued for a thread by then is a
    // no, so no packet of announcements can make the command outlast that.
    const auto deadline = std::chrono::steady_clock::now() + kProbeLimits.exchange + std::chrono::seconds(1);
    const auto& ips = candidates.list();
    std::vector<std::future<bool>> probes;
    probes.reserve(ips.size());
    for (const auto& ip : ips) {
        try {
            probes.push_back(probe_linktap_api(pool, ip));
        } catch (...) {
            probes.emplace_back(); // no thread for it: a no
        }
    }
    std::vector<std::string> found;
    for (std::size_t i = 0; i < ips.size(); ++i) {
        bool yes = false;
        try {
            yes = probes[i].valid() && probes[i].wait_until(deadline) == std::future_status::ready && probes[i].get();
        } catch (...) {
            yes = false;
        }
        if (yes)
            found.push_back(ips[i]);
    }
    return found;
}

Result<json> discover_shelly(std::uint64_t seconds)
{
    ShellyServices services;
    if (auto r = browse_mdns(kShellyServiceType, browse_window(seconds),
                             [&](const ServiceSighting& s) { services.add(s); });
        !r)
        return fail(r.error());
    return services.to_json();
}

std::vector<std::string> discover_gateway(BlockingPool& pool, const Result<std::string>& local_ip)
{
    auto sweep_half = [&pool, local_ip] { return discover_via_subnet_scan(pool, local_ip); };
    std::future<Result<std::vector<std::string>>> sweeping;
    try {
        sweeping = pool.run(sweep_half);
    } catch (...) {
        // No thread for the sweep: it runs after the browse instead.
    }
    auto browsed = discover_via_mdns(pool, kGatewayBrowseSecs);
    Result<std::vector<std::string>> swept = fail("");
    try {
        swept = sweeping.valid() ? sweeping.get() : sweep_half();
    } catch (...) {
        swept = fail("");
    }
    return merge_gateway_lists(browsed, swept);
}

} // namespace qb::lan
