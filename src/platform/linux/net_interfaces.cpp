/*
 * Lists the addresses getifaddrs reports, one entry per address, so an interface with several
 * appears several times. IPv6 entries are kept by name only, with `is_ipv4` false and `ipv4` 0.
 */
#include "platform/net_interfaces.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <memory>
#include <netinet/in.h>

namespace qb::platform {

Result<std::vector<InterfaceAddress>> list_interface_addresses()
{
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0)
        return fail(std::strerror(errno));
    // Frees the whole list on return; names are copied into strings before that.
    std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> list(raw, &freeifaddrs);
    std::vector<InterfaceAddress> out;
    for (ifaddrs* it = raw; it; it = it->ifa_next) {
        // getifaddrs may give an entry with a null address, so this test must precede the family
        // check.
        if (!it->ifa_addr)
            continue;
        InterfaceAddress a;
        a.interface = it->ifa_name ? it->ifa_name : "";
        if (it->ifa_addr->sa_family == AF_INET) {
            a.is_ipv4 = true;
            a.ipv4 = ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr);
        } else if (it->ifa_addr->sa_family != AF_INET6) {
            continue; // link-layer entries carry no address
        }
        out.push_back(std::move(a));
    }
    return out;
}

} // namespace qb::platform
