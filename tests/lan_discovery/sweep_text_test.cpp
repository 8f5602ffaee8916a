// The sweep's host list and the merge of the two discovery halves: no network.
#include <gtest/gtest.h>

#include "core/runtime.hpp"
#include "lan/discovery/sweep.hpp"
#include "lan/http/guard.hpp"

using namespace qb;
using namespace qb::lan;

namespace {
using List = std::vector<std::string>;
using Half = Result<List>;
} // namespace

TEST(SweepHosts, EveryHostNumberOfTheSlash24InOrder)
{
    auto hosts = sweep_hosts(*parse_dotted_quad("192.168.4.20"));
    // Host numbers 0 and 255 are left out, which leaves 254. Asserted, since front, back and
    // hosts[19] need the elements.
    ASSERT_EQ(hosts.size(), 254u);
    EXPECT_EQ(hosts.front(), "192.168.4.1");
    EXPECT_EQ(hosts[19], "192.168.4.20"); // the computer's own address is probed too
    EXPECT_EQ(hosts.back(), "192.168.4.254");
    // Index i holds host number i + 1, which is why .20 sits at index 19 above.
    for (std::size_t i = 0; i < hosts.size(); ++i)
        EXPECT_EQ(hosts[i], "192.168.4." + std::to_string(i + 1));
    // Always a /24, whatever the interface's mask.
    EXPECT_EQ(sweep_hosts(*parse_dotted_quad("10.1.255.255")).front(), "10.1.255.1");
}

TEST(SweepHosts, NoLocalAddressFailsWithItsSentenceAndProbesNothing)
{
    BlockingPool pool(4);
    auto r = discover_via_subnet_scan(
        pool, fail("Could not determine local IP: no non-loopback IPv4 address found"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Could not determine local IP: no non-loopback IPv4 address found");
    // The pool may use four threads but has started none, which shows that no probe was handed to
    // it.
    EXPECT_EQ(pool.threads(), 0u);
}

TEST(MergeGatewayLists, BrowseFirstThenSweepEachOnce)
{
    struct Case {
        const char* what;
        // Each half is a list or a failure. The merge returns a plain list, so a failed half adds
        // nothing and its error text is not passed on.
        Half browse, sweep;
        List want;
    };
    const Case cases[] = {
        {"both halves, one address in both at its browse position",
         List{"192.168.4.200", "192.168.4.7"}, List{"192.168.4.7", "192.168.4.9"},
         {"192.168.4.200", "192.168.4.7", "192.168.4.9"}},
        {"browse failed", fail("mDNS daemon error: x"), List{"192.168.4.7"}, {"192.168.4.7"}},
        {"sweep failed", List{"127.0.0.2"}, fail("Could not determine local IP: x"), {"127.0.0.2"}},
        {"both failed", fail("mDNS browse error: x"), fail("Could not determine local IP: x"), {}},
        {"nothing found", List{}, List{}, {}},
        {"exact text only", List{"10.0.0.7"}, List{"10.0.0.07", "10.0.0.7"}, {"10.0.0.7", "10.0.0.07"}},
        {"duplicates inside one half", List{"10.0.0.7", "10.0.0.7"}, List{}, {"10.0.0.7"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(merge_gateway_lists(c.browse, c.sweep), c.want) << c.what;
}
