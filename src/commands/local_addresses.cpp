#include "commands/local_addresses.hpp"

#include <algorithm>

namespace qb {

std::string dotted(std::uint32_t a)
{
    return std::to_string(a >> 24) + '.' + std::to_string((a >> 16) & 0xff) + '.' +
           std::to_string((a >> 8) & 0xff) + '.' + std::to_string(a & 0xff);
}

bool is_offered_lan_ipv4(std::uint32_t a)
{
    const unsigned o1 = a >> 24, o2 = (a >> 16) & 0xff;
    return o1 == 10 || (o1 == 192 && o2 == 168) || (o1 == 172 && o2 >= 16 && o2 <= 31);
}

std::vector<std::string> local_ipv4s_from(const Result<std::vector<platform::InterfaceAddress>>& list)
{
    std::vector<std::string> out;
    if (!list)
        return out;
    for (const auto& a : *list)
        if (a.is_ipv4 && is_offered_lan_ipv4(a.ipv4))
            out.push_back(dotted(a.ipv4));
    return out;
}

Result<std::string> get_local_ip_from(const Result<std::vector<platform::InterfaceAddress>>& list)
{
    if (!list)
        return fail("Could not determine local IP: " + list.error());
    // A boat's modem often lists its carrier-grade or public address before the vessel's
    // LAN; the sweep and the LAN callers need the LAN, so a private address wins wherever
    // it stands. Without one, the first other non-loopback address still answers.
    for (const auto& a : *list)
        if (a.is_ipv4 && is_offered_lan_ipv4(a.ipv4))
            return dotted(a.ipv4);
    for (const auto& a : *list)
        if (a.is_ipv4 && (a.ipv4 >> 24) != 127)
            return dotted(a.ipv4);
    return fail("Could not determine local IP: no non-loopback IPv4 address found");
}

std::vector<std::string> private_default_gateways(
    const Result<std::vector<platform::InterfaceGateway>>& list)
{
    std::vector<std::string> out;
    if (!list)
        return out;
    for (const auto& g : *list) {
        if (!is_offered_lan_ipv4(g.ipv4))
            continue;
        auto text = dotted(g.ipv4);
        if (std::find(out.begin(), out.end(), text) == out.end())
            out.push_back(std::move(text));
    }
    return out;
}

} // namespace qb
