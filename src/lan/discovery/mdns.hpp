#pragma once
// Multicast DNS browsing for discovery. One browse runs one embedded mDNS stack (its own
// server on its own poll thread, publishing nothing, IPv4 and IPv6) for a fixed window:
// it browses one service type, resolves each new service and follows the A and AAAA
// records of its host, so every address the service announces is seen.
//
// Announced addresses are outside input: discovery only reports them or hands them to the
// gateway probe, whose guard decides whether they are dialled at all.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace qb::lan {

inline constexpr std::string_view kLinktapServiceType = "_http._tcp";
inline constexpr std::string_view kShellyServiceType = "_shelly._tcp";

// One sighting of a resolved service: its full name (instance, type and domain joined with
// "." and a final "."), its host without trailing dots, and addresses announced for it (the
// resolver's address, then each A or AAAA record of the host as it arrives).
struct ServiceSighting {
    std::string name;
    std::string host;
    std::vector<std::string> addresses;
};

using SightingSink = std::function<void(const ServiceSighting&)>;

// The browse window for a requested number of seconds: at most 10 s.
std::chrono::seconds browse_window(std::uint64_t seconds);

// Browses `service_type` in the "local" domain until `window` has passed, handing each
// sighting to `sink` on the calling thread, in arrival order, in waits of at most 200 ms.
// Fails with "mDNS daemon error: " or "mDNS browse error: " and the stack's description.
Result<void> browse_mdns(std::string_view service_type, std::chrono::milliseconds window,
                         const SightingSink& sink);

// "linktap", "gw-0", "gw-1" or "gw-2" in the lower-cased full name.
bool is_linktap_service_name(std::string_view full_name);

// The gateway candidates of a browse: every address of each sighting whose name marks a
// LinkTap gateway, in arrival order, each once.
// At most kMaxLinktapCandidates of them, the first that arrived: one packet can name
// hundreds, and no vessel network holds more gateways than a /24 has hosts.
inline constexpr std::size_t kMaxLinktapCandidates = 254;

class LinktapCandidates {
public:
    void add(const ServiceSighting& s);
    const std::vector<std::string>& list() const { return m_list; }

private:
    std::vector<std::string> m_list;
};

// The Shelly devices of a browse, one per host, in discovery order: the first service seen
// for a host names the entry; every address announced for that host joins its list.
class ShellyServices {
public:
    void add(const ServiceSighting& s);
    // [{name, host, ips}, …]
    json to_json() const;

private:
    std::vector<ServiceSighting> m_list;
};

} // namespace qb::lan
