// The request parser on its own: what it reads out of a connection's bytes must not depend on
// how the bytes were cut into reads (one at a time, a few, or all at once), for pipelined
// heads, bodies by length and by chunks, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_request_parser.hpp"

namespace {

using qb::net::BodyKind;
using qb::net::HttpRequestParser;

// Feeds `wire` in reads of `step` bytes, acting on the parser as a connection does, and
// answers what it read: "METHOD target" per head, "body TEXT" per ended body, and what ended
// the reading ("refuse N", "broken", "too large").
std::vector<std::string> read_all(std::string_view wire, std::size_t step, std::size_t max_head, std::size_t keep)
{
    HttpRequestParser parser(max_head);
    std::vector<std::string> out;
    bool in_body = false;
    std::string kept;
    for (std::size_t at = 0; at < wire.size(); at += step) {
        const std::string_view piece = wire.substr(at, step);
        parser.feed(piece.data(), piece.size());
        for (;;) {
            if (in_body) {
                const auto r = parser.take_body(&kept, keep);
                if (r == HttpRequestParser::BodyStep::NeedMore)
                    break;
                if (r == HttpRequestParser::BodyStep::Broken) {
                    out.push_back("broken");
                    return out;
                }
                if (r == HttpRequestParser::BodyStep::TooLarge) {
                    out.push_back("too large");
                    return out;
                }
                out.push_back("body " + kept);
                kept.clear();
                in_body = false;
                continue;
            }
            if (!parser.has_input())
                break;
            auto head = parser.take_head();
            if (!head) {
                out.push_back("refuse " + std::to_string(head.error()));
                return out;
            }
            if (!*head)
                break;
            out.push_back((*head)->parsed.request.method + " " + (*head)->parsed.request.target);
            if ((*head)->framing.kind != BodyKind::None) {
                parser.begin_body((*head)->framing);
                in_body = true;
            }
        }
        parser.compact();
    }
    return out;
}

struct Case {
    const char* name;
    std::string wire;
    std::vector<std::string> read;
    std::size_t max_head = 4096;
    std::size_t keep = 1024;
};

TEST(HttpRequestParser, WhatIsReadDoesNotDependOnHowTheBytesArrive)
{
    const Case cases[] = {
        {"pipelined heads, blank lines before the first",
         "\r\n\r\nGET /a HTTP/1.1\r\nHost: h\r\n\r\nGET /b?x=1 HTTP/1.0\r\n\r\n",
         {"GET /a", "GET /b?x=1"}},
        {"heads ended by bare line feeds", "GET /lf HTTP/1.1\nHost: h\n\nHEAD /h HTTP/1.1\n\n", {"GET /lf", "HEAD /h"}},
        {"a body by length, then the next request",
         "POST /p HTTP/1.1\r\nContent-Length: 5\r\n\r\nhelloGET /n HTTP/1.1\r\n\r\n",
         {"POST /p", "body hello", "GET /n"}},
        {"chunks with an extension and a trailer, then the next request",
         "POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\n6\r\n world\r\n0\r\nT: v\r\n\r\n"
         "GET /z HTTP/1.1\r\n\r\n",
         {"POST /c", "body hello world", "GET /z"}},
        {"a chunk size that is no number", "POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
         {"POST /c", "broken"}},
        {"chunk data longer than its size", "POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n0\r\n\r\n",
         {"POST /c", "broken"}},
        {"a kept chunked body past its cap",
         "POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n5\r\nhello\r\n0\r\n\r\n",
         {"POST /c", "too large"},
         4096,
         6},
        {"a head past the cap", "GET /" + std::string(100, 'a') + " HTTP/1.1\r\n\r\n", {"refuse 431"}, 64},
        {"a head past the cap that never ends", "GET /" + std::string(100, 'a'), {"refuse 431"}, 64},
        {"an unknown version", "GET /x HTTP/2.0\r\n\r\n", {"refuse 400"}},
        {"a folded header line", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", {"refuse 400"}},
        {"two lengths that differ", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", {"refuse 400"}},
        {"a coding that does not end in chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", {"refuse 400"}},
        {"a second request after a refused one is never read", "GET / HTTP/9\r\n\r\nGET /next HTTP/1.1\r\n\r\n",
         {"refuse 400"}},
    };
    for (const auto& c : cases)
        for (std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{7}, c.wire.size()})
            EXPECT_EQ(read_all(c.wire, std::max<std::size_t>(step, 1), c.max_head, c.keep), c.read)
                << c.name << ", reads of " << step << " bytes";
}

} // namespace
