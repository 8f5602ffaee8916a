// The LinkTap gateway's raw replies: the body cut from a reply, the probe's recognition of
// the gateway, and the gateway addresses the page names.
#include "../targets.hpp"
#include "lan/gateway/gateway.hpp"

namespace qb::fuzz {

int gateway_reply(const std::uint8_t* data, std::size_t size)
{
    auto in = text_of(data, size);
    // The gateway door cuts a body only from a reply it found to be UTF-8, as here.
    if (lan::is_valid_utf8(in)) {
        std::string body = lan::cut_reply_body(in);
        expect(body.size() <= in.size(), "a reply's body is no longer than the reply");
    }
    (void)lan::probe_reply_matches(in);
    (void)lan::parse_gateway_address(in);
    auto [host, payload] = split_at_nul(in);
    (void)lan::linktap_request(host, payload);
    return 0;
}

} // namespace qb::fuzz
