/*
 * Checks, with tables of inputs and exact results, how a router address typed by a user is
 * accepted or refused and how a value is picked out of command output by its line prefix. Refusals
 * are compared word for word, so a changed sentence fails here too.
 */
#include <gtest/gtest.h>

#include "router/target.hpp"

namespace qb::router {
namespace {

TEST(LanTarget, AcceptsLanLiteralsAndRefusesTheRestInTheirOwnWords)
{
    struct Case {
        std::string host;
        std::optional<std::uint16_t> port;
        std::string want; // "ok A.B.C.D:PORT" or the sentence
    };
    const std::vector<Case> cases{
        {"192.168.8.1", std::nullopt, "ok 3232237569:22"},
        {"192.168.8.1", 2222, "ok 3232237569:2222"},
        {"172.31.255.254", std::nullopt, "ok 2887778302:22"},
        {"169.254.10.1", std::nullopt, "ok 2851998209:22"},
        {"10.0.0.1", std::nullopt, "ok 167772161:22"},
        {"127.0.0.2", std::nullopt, "ok 2130706434:22"},
        {" 192.168.8.1", std::nullopt,
         " 192.168.8.1 is not an IP address \u2014 enter the router's LAN address"},
        {"router.lan", std::nullopt, "router.lan is not an IP address \u2014 enter the router's LAN address"},
        {"", std::nullopt, " is not an IP address \u2014 enter the router's LAN address"},
        {"172.32.0.1", std::nullopt, "172.32.0.1 is not a LAN address \u2014 refusing to connect"},
        {"100.64.0.1", std::nullopt, "100.64.0.1 is not a LAN address \u2014 refusing to connect"},
        {"8.8.8.8", std::nullopt, "8.8.8.8 is not a LAN address \u2014 refusing to connect"},
        {"fe80::1", std::nullopt, "IPv6 routers are not supported for agent install"},
        {"::1", std::nullopt, "IPv6 routers are not supported for agent install"},
    };
    for (const auto& c : cases) {
        const auto r = lan_target(c.host, c.port);
        const std::string got =
            r ? "ok " + std::to_string(r->ipv4) + ":" + std::to_string(r->port) : r.error();
        EXPECT_EQ(got, c.want) << "host '" << c.host << "'";
    }
}

TEST(Marker, FirstTrimmedLineWithThePrefixGivesItsTrimmedRest)
{
    struct Case {
        std::string output, prefix;
        std::optional<std::string> want;
    };
    // The prefix must start the trimmed line, so "x QB_MEM=5" does not count. A marker with
    // nothing after it gives "", which differs from no marker at all. In the last case the prefix
    // ends the first line but does not start it, so the second line answers, with its quotes kept.
    const std::vector<Case> cases{
        {"QB_BOARD=x\n   QB_MEM=  123  \nmore", "QB_MEM=", "123"},
        {"QB_MEM=\n", "QB_MEM=", ""},
        {"QB_MEM=1\nQB_MEM=2\n", "QB_MEM=", "1"},
        {"\tQB_MEM=7\r\n", "QB_MEM=", "7"},
        {"no markers here\n", "QB_MEM=", std::nullopt},
        {"x QB_MEM=5\n", "QB_MEM=", std::nullopt},
        {"", "QB_MEM=", std::nullopt},
        {"last line without newline MGTL_AT_PORT=\nMGTL_AT_PORT=\"/dev/ttyUSB2\"", "MGTL_AT_PORT=",
         "\"/dev/ttyUSB2\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(marker(c.output, c.prefix), c.want) << c.output;
}

} // namespace
} // namespace qb::router
