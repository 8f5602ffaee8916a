// The gateway's text rules, without any network: request bytes, the reply cut and trim,
// the probe's words and the address forms.
#include <gtest/gtest.h>

#include "lan/gateway/gateway.hpp"

using namespace qb::lan;

TEST(GatewayText, RequestIsWrittenByteForByte)
{
    // The payload {"cmd":16} is ten bytes. Its length must match exactly, since it tells the
    // gateway where the body ends.
    EXPECT_EQ(linktap_request("192.168.1.40", "{\"cmd\":16}"),
              "POST /api.shtml HTTP/1.1\r\nHost: 192.168.1.40\r\nConnection: close\r\n"
              "Content-Type: application/json\r\nContent-Length: 10\r\n\r\n{\"cmd\":16}");
    // The length counts bytes, not characters; an empty payload sends no body at all.
    EXPECT_EQ(linktap_request("10.0.0.2", "\"\xC3\xA9\""),
              "POST /api.shtml HTTP/1.1\r\nHost: 10.0.0.2\r\nConnection: close\r\n"
              "Content-Type: application/json\r\nContent-Length: 4\r\n\r\n\"\xC3\xA9\"");
    // Even without a body the Content-Length line is sent, with 0, and the request ends at the
    // empty line.
    EXPECT_EQ(linktap_request("10.0.0.2", ""),
              "POST /api.shtml HTTP/1.1\r\nHost: 10.0.0.2\r\nConnection: close\r\n"
              "Content-Type: application/json\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(kProbePayload, "{\"cmd\":0}");
}

TEST(GatewayText, ReplyCutAndTrim)
{
    // CR LF CR LF is looked for first, and LF LF only if that is absent: "a\n\nb\r\n\r\nc" gives
    // "c", where taking the earliest separator would give "b\r\n\r\nc". Trimming happens only
    // after a cut; a reply without a separator comes back untouched. Trimming goes by character,
    // so U+3000, U+00A0 and U+2028 are removed while é stays.
    struct Case {
        const char* name;
        std::string reply;
        std::string body;
    } cases[] = {
        {"crlf headers, json, trailing crlf",
         "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n{\"ret\":0}\r\n", "{\"ret\":0}"},
        {"bare lf", "HTTP/1.0 200 OK\nServer: gw\n\n  {\"ret\":1}\n\n", "{\"ret\":1}"},
        {"no empty line: whole, untrimmed", "HTTP/1.1 200 OK\r\nX: y\r\n {\"a\":1} \n",
         "HTTP/1.1 200 OK\r\nX: y\r\n {\"a\":1} \n"},
        {"only the first separator cuts", "H\r\n\r\n<p>\r\n\r\n{}</p>", "<p>\r\n\r\n{}</p>"},
        {"crlf crlf wins over an earlier lf lf", "a\n\nb\r\n\r\nc", "c"},
        {"unicode white space trimmed",
         "H\r\n\r\n\xE3\x80\x80\xC2\xA0\t{\"x\":\"\xC3\xA9\"}\xE2\x80\xA8\x0B", "{\"x\":\"\xC3\xA9\"}"},
        {"non-space unicode kept at the ends", "H\r\n\r\n\xC3\xA9 x \xC3\xA9", "\xC3\xA9 x \xC3\xA9"},
        {"empty body", "HTTP/1.1 204 No Content\r\n\r\n", ""},
        {"empty reply", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cut_reply_body(c.reply), c.body) << c.name;
}

TEST(GatewayText, ProbeWords)
{
    // The rows accept "ret" and "result" only with their quotes, but taplinkerId and gw_id
    // anywhere in the text. Case and underscore count: taplinkerid and gwid do not match.
    struct Case {
        std::string reply;
        bool yes;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\n{\"ret\":0}", true},
        {"{\"result\":\"ok\"}", true},
        {"<html>taplinkerId: 1</html>", true},
        {"HTTP/1.1 200 OK\r\nX-Gw: gw_id=1\r\n\r\n", true}, // a header counts too
        {"HTTP/1.1 404 Not Found\r\n\r\n<h1>Not Found</h1>", false},
        {"{ret:0, result:1, taplinkerid:2, gwid:3}", false}, // unquoted or wrong case
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(probe_reply_matches(c.reply), c.yes) << c.reply;
}

TEST(GatewayText, AddressForms)
{
    const std::string invalid = "Invalid IP: invalid socket address syntax";
    struct Case {
        const char* ip;
        const char* want; // "v4", "v6" or the sentence
    } cases[] = {
        {"192.168.1.40", "v4"},
        {"8.8.8.8", "v4"}, // parses; the guard refuses it later
        {"[::1]", "v6"},
        {"[fe80::1%2]", "v6"},
        {"192.168.1.40:80", nullptr},
        {"192.168.1.40:8080", nullptr},
        {"[::1]:80", nullptr},
        {"::1", nullptr},
        {"gateway.local", nullptr},
        {"", nullptr},
        {" 192.168.1.40", nullptr},
        {"192.168.001.040", nullptr},
        {"3232235816", nullptr},
    };
    for (const auto& c : cases) {
        auto r = parse_gateway_address(c.ip);
        if (!c.want) {
            ASSERT_FALSE(r) << c.ip;
            EXPECT_EQ(r.error(), invalid) << c.ip;
        } else {
            ASSERT_TRUE(r) << c.ip;
            // The result has two layers: a failure means the text did not parse, while a success
            // without a value means IPv6. So "[::1]" must succeed and still hold no IPv4 address.
            EXPECT_EQ(r->has_value(), std::string(c.want) == "v4") << c.ip;
        }
    }
}

TEST(GatewayText, Utf8Validity)
{
    // One sample for each sequence length from one to four bytes, and the empty string, which is
    // valid.
    for (const char* ok : {"", "plain", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x9A\xA4"})
        EXPECT_TRUE(is_valid_utf8(ok)) << ok;
    // In order: a byte UTF-8 never uses, a lead byte alone, an overlong "/", the surrogate U+D800,
    // U+110000 just above the last code point, a stray continuation byte, and a three-byte
    // sequence cut short.
    for (const char* bad : {"\xFF", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                            "a\x80", "\xE2\x82"})
        EXPECT_FALSE(is_valid_utf8(bad));
}
