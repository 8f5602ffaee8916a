// The HTTP/1.1 server core's request head reader and body framing, under the web-hook
// receiver and the OAuth catcher.
#include "net/http_request_parser.hpp"

#include "../targets.hpp"

namespace qb::fuzz {

int http_head(const std::uint8_t* data, std::size_t size)
{
    auto head = net::parse_head(text_of(data, size));
    if (!head) {
        expect(head.error() >= 400 && head.error() < 600, "a refused head answers a 4xx or 5xx status");
        return 0;
    }
    const net::HttpRequest& req = head->request;
    (void)req.path();
    (void)req.query();
    for (const auto& [name, value] : req.headers)
        for (char c : name)
            expect(!(c >= 'A' && c <= 'Z'), "header names are lower-cased");
    auto framing = net::framing_of(req);
    if (!framing)
        expect(framing.error() >= 400 && framing.error() < 600, "refused framing answers a 4xx or 5xx status");
    return 0;
}

} // namespace qb::fuzz
