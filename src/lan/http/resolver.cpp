/*
 * Turns a host name into a list of addresses through getaddrinfo, in the order it gives them.
 * Results that are not IPv4 stay in the list with is_ipv4 false, so choose_target, which needs
 * every address to be allowed, refuses the name instead of overlooking them.
 */
#include "lan/http/resolver.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "lan/http/guard.hpp"

namespace qb::lan {

ResolvedAddress ipv4_address(std::uint32_t addr) { return {true, addr, format_ipv4(addr)}; }
ResolvedAddress ipv6_address(std::string text) { return {false, 0, std::move(text)}; }

Result<std::vector<ResolvedAddress>> SystemResolver::resolve(const std::string& host, std::uint16_t port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* raw = nullptr;
    const int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &raw);
    if (rc != 0) {
        // For EAI_SYSTEM the real reason is in errno, not in the return code.
        if (rc == EAI_SYSTEM)
            return fail(std::strerror(errno));
        return fail(gai_strerror(rc));
    }
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(raw, freeaddrinfo);
    std::vector<ResolvedAddress> out;
    for (const addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET) {
            const auto* sin = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
            // s_addr is in network byte order, while lan_ipv4_allowed expects the first octet in
            // the top byte.
            out.push_back(ipv4_address(ntohl(sin->sin_addr.s_addr)));
        } else if (ai->ai_family == AF_INET6) {
            const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(ai->ai_addr);
            char buf[INET6_ADDRSTRLEN] = {};
            inet_ntop(AF_INET6, &sin6->sin6_addr, buf, sizeof buf);
            out.push_back(ipv6_address(buf));
        } else {
            out.push_back(ipv6_address("unknown address family"));
        }
    }
    return out;
}

} // namespace qb::lan
