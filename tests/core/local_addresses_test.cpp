/*
 * Checks how the machine's own IPv4 addresses are picked from a list of network interfaces.
 * local_ipv4s_from keeps every private address, while get_local_ip_from settles on one, preferring
 * a private address and falling back to another non-loopback one. Both take either a list or a
 * failure, so the tests feed them made-up interfaces and never touch the real network.
 */
#include <arpa/inet.h>

#include <gtest/gtest.h>

#include "commands/local_addresses.hpp"

using namespace qb;
using platform::InterfaceAddress;

namespace {

InterfaceAddress v4(const char* ifname, const char* addr)
{
    in_addr a{};
    inet_pton(AF_INET, addr, &a);
    return {ifname, true, ntohl(a.s_addr)};
}
// The false flag marks an entry that is not IPv4; its number is only a filler.
InterfaceAddress v6(const char* ifname) { return {ifname, false, 0}; }

} // namespace

TEST(LocalIpv4s, RangeTable)
{
    struct Case { const char* addr; bool kept; };
    const Case cases[] = {
        {"10.0.0.0", true}, {"10.255.255.255", true}, {"9.255.255.255", false}, {"11.0.0.1", false},
        {"172.15.0.1", false}, {"172.16.0.1", true}, {"172.31.255.254", true}, {"172.32.0.1", false},
        {"192.168.0.1", true}, {"192.169.0.1", false}, {"192.167.255.255", false},
        {"127.0.0.1", false}, {"169.254.3.4", false}, {"100.64.0.1", false}, {"8.8.8.8", false},
    };
    for (const auto& c : cases) {
        auto got = local_ipv4s_from(std::vector{v4("eth0", c.addr)});
        EXPECT_EQ(got.size(), c.kept ? 1u : 0u) << c.addr;
        // The emptiness check keeps got[0] from reading past an empty vector after the size
        // expectation has failed.
        if (c.kept && !got.empty()) {
            EXPECT_EQ(got[0], c.addr);
        }
    }
}

TEST(LocalIpv4s, OrderDuplicatesAndFailure)
{
    std::vector list{v4("lo", "127.0.0.1"), v4("wlan0", "192.168.8.20"), v6("wlan0"),
                     v4("eth0", "10.1.2.3"), v4("eth1", "192.168.8.20")};
    EXPECT_EQ(local_ipv4s_from(list), (std::vector<std::string>{"192.168.8.20", "10.1.2.3", "192.168.8.20"}));
    EXPECT_TRUE(local_ipv4s_from(std::vector{v4("lo", "127.0.0.1"), v4("x", "169.254.1.1"), v4("y", "100.64.2.2")}).empty());
    // A failed listing gives the same empty result as a list with no private address, so a caller
    // cannot tell the two apart.
    EXPECT_TRUE(local_ipv4s_from(fail("no interfaces")).empty());
}

TEST(GetLocalIp, FirstPrivateElseFirstNonLoopback)
{
    struct Case {
        std::vector<platform::InterfaceAddress> list;
        const char* want;
    };
    const std::vector<Case> cases{
        // A carrier-grade modem address listed before the LAN.
        {{v4("lo", "127.0.0.1"), v4("lo", "100.64.4.20"), v4("lo", "192.168.4.20")}, "192.168.4.20"},
        {{v4("lo", "127.0.0.1"), v6("eth0"), v4("eth0", "169.254.9.9"), v4("eth1", "10.0.0.5")}, "10.0.0.5"},
        {{v4("wan", "8.8.4.4"), v4("eth0", "172.20.1.2"), v4("eth1", "192.168.1.2")}, "172.20.1.2"},
        {{v4("wan", "172.32.0.1"), v4("eth0", "172.15.0.1")}, "172.32.0.1"},
        // No private address: the first other non-loopback one, of any range.
        {{v4("lo", "127.0.0.1"), v6("eth0"), v4("eth0", "169.254.9.9"), v4("eth1", "100.64.2.2")}, "169.254.9.9"},
        {{v4("lo", "127.9.9.9"), v4("wan", "8.8.4.4")}, "8.8.4.4"},
    };
    for (const auto& c : cases) {
        auto got = get_local_ip_from(c.list);
        ASSERT_TRUE(got) << c.want;
        EXPECT_EQ(*got, c.want);
    }

    // Loopback and IPv6 entries do not serve even as a last resort.
    auto none = get_local_ip_from(std::vector{v4("lo", "127.0.0.1"), v6("eth0")});
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().starts_with("Could not determine local IP: ")) << none.error();

    // The listing's own error text is kept behind the common prefix.
    auto failed = get_local_ip_from(fail("Permission denied"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Could not determine local IP: Permission denied");
}
