#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "text/url.hpp"

namespace {

using qb::text::HostKind;
using qb::text::parse_url;

std::string hostname_of(const qb::text::Url& u)
{
    return u.host_kind == HostKind::None ? "" : u.host;
}

// Inputs that Node accepts and this reader refuses. Node's IDNA code skips the bidi rule
// for labels made only of Arabic-Indic digits; ICU (which WebKit, the page's engine, also
// uses for host names) applies it. Refusing is the safe side for the guard.
const std::set<std::string> kStricterThanNode = {"http://\u0661.\u0662/"};

// Every input of the fixture is read exactly as Node's WHATWG URL reads it: the same
// failures, and for the rest the same serialisation and the same host and port.
TEST(UrlReader, AgreesWithWhatwgUrlOfNode)
{
    std::ifstream in(QB_URL_CASES);
    ASSERT_TRUE(in) << QB_URL_CASES;
    const auto fixture = qb::json::parse(in);
    int checked = 0;
    for (const auto& c : fixture.at("cases")) {
        const std::string input = c.at("input");
        SCOPED_TRACE("input: " + qb::json(input).dump());
        auto got = parse_url(input);
        if (kStricterThanNode.contains(input)) {
            EXPECT_FALSE(got.has_value());
            continue;
        }
        if (!c.at("ok").get<bool>()) {
            EXPECT_FALSE(got.has_value()) << "read as " << got->href();
            ++checked;
            continue;
        }
        ASSERT_TRUE(got.has_value()) << got.error();
        EXPECT_EQ(got->href(), c.at("href").get<std::string>());
        EXPECT_EQ(got->scheme + ":", c.at("protocol").get<std::string>());
        EXPECT_EQ(hostname_of(*got), c.at("hostname").get<std::string>());
        EXPECT_EQ(got->port ? std::to_string(*got->port) : "", c.at("port").get<std::string>());
        EXPECT_EQ(got->username, c.at("username").get<std::string>());
        EXPECT_EQ(got->password, c.at("password").get<std::string>());
        ++checked;
    }
    EXPECT_GT(checked, 150);
}

TEST(UrlReader, HostKindsAndCredentialFreeSerialisation)
{
    auto v4 = parse_url("http://admin:secret@0xc0.0xa8.1.1:8080/x");
    ASSERT_TRUE(v4);
    EXPECT_EQ(v4->host_kind, HostKind::Ipv4);
    EXPECT_EQ(v4->ipv4, 0xC0A80101u);
    EXPECT_EQ(v4->href_without_credentials(), "http://192.168.1.1:8080/x");

    auto v6 = parse_url("http://[::ffff:192.168.1.1]/");
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->host_kind, HostKind::Ipv6);

    auto name = parse_url("http://Gateway.Local/");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->host_kind, HostKind::Domain);
    EXPECT_EQ(name->host, "gateway.local");
}

} // namespace
