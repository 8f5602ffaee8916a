/*
 * Turns the host the user gave into an IPv4 address that may be dialled, or a refusal sentence,
 * and picks marked values out of a router script's output.
 */
#include "router/target.hpp"

#include <arpa/inet.h>

#include "lan/http/guard.hpp"
#include "text/trim.hpp"

namespace qb::router {

namespace {

bool is_ipv6_literal(std::string_view host)
{
    in6_addr a{};
    return ::inet_pton(AF_INET6, std::string(host).c_str(), &a) == 1;
}

} // namespace

Result<RouterAddress> lan_target(std::string_view host, std::optional<std::uint16_t> port)
{
    const auto v4 = lan::parse_dotted_quad(host);
    if (!v4) {
        // Only chooses the more fitting refusal; both paths fail.
        if (is_ipv6_literal(host))
            return fail("IPv6 routers are not supported for agent install");
        return fail(std::string(host) + " is not an IP address \u2014 enter the router's LAN address");
    }
    if (!lan::lan_ipv4_allowed(*v4))
        return fail(std::string(host) + " is not a LAN address \u2014 refusing to connect");
    // An explicit port 0 is kept; only a missing port becomes 22.
    return RouterAddress{*v4, port.value_or(kDefaultSshPort)};
}

std::optional<std::string> marker(std::string_view output, std::string_view prefix)
{
    while (!output.empty()) {
        const auto nl = output.find('\n');
        const auto line = text::trim(output.substr(0, nl));
        if (line.starts_with(prefix))
            return std::string(text::trim(line.substr(prefix.size())));
        // The last line has no newline: npos + 1 would wrap to 0, remove nothing and loop forever.
        if (nl == std::string_view::npos)
            break;
        output.remove_prefix(nl + 1);
    }
    return std::nullopt;
}

} // namespace qb::router
