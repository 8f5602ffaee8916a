// Router candidates from the kernel's routing table text: which default routes count,
// their order and the private-range filter.
#include <gtest/gtest.h>

#include "commands/local_addresses.hpp"
#include "platform/linux/route_table.hpp"

using namespace qb;
using platform::default_gateways_from_route_table;

namespace {

constexpr const char* kHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// One route line; addresses are written as the kernel prints them (the in-memory value
// of the network-order address, on this little-endian machine).
std::string route(const char* iface, const char* dest, const char* gw, const char* mask = "00000000")
{
    // Flags and metric are the same on every line, so only interface, destination, gateway and
    // mask can decide a result.
    return std::string(iface) + "\t" + dest + "\t" + gw + "\t0003\t0\t0\t100\t" + mask +
           "\t0\t0\t0\n";
}

std::vector<std::string> candidates(const std::string& table, std::vector<std::string> order)
{
    // The parser returns a plain list already in interface order; the filter takes it as a Result
    // and returns address text, so each case runs both stages.
    return private_default_gateways(default_gateways_from_route_table(table, order));
}

} // namespace

TEST(DefaultGateways, RouteTableCases)
{
    const std::vector<std::string> order{"lo", "eth0", "wlan0", "eth1", "tun0", "wan0"};
    struct Case {
        const char* what;
        std::string table;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"two interfaces sharing 192.168.8.1 give it once",
         route("eth0", "00000000", "0108A8C0") + route("wlan0", "00000000", "0108A8C0"),
         {"192.168.8.1"}},
        {"shared, link-local and public gateways give nothing",
         route("eth0", "00000000", "01004064") + route("wlan0", "00000000", "0101FEA9") +
             route("eth1", "00000000", "08080808") + route("tun0", "00000000", "01000B64"),
         {}},
        {"every private range, in interface order rather than table order",
         route("eth1", "00000000", "01101FAC") + route("wlan0", "00000000", "0102010A") +
             route("eth0", "00000000", "0101A8C0"),
         {"192.168.1.1", "10.1.2.1", "172.31.16.1"}},
        {"172.16/12 ends at 172.31; 192.169 is not 192.168",
         route("eth0", "00000000", "010020AC") + route("eth1", "00000000", "0100A9C0") +
             route("wlan0", "00000000", "010010AC"),
         {"172.16.0.1"}},
        {"routes that are not default routes are ignored",
         route("eth0", "0008A8C0", "0108A8C0", "00FFFFFF") + route("eth0", "00000000", "00000000") +
             route("eth1", "00000000", "0101A8C0", "000000FF"),
         {}},
        {"malformed lines are skipped, the rest kept",
         std::string("eth0\t00000000\n") + route("eth0", "00000000", "zz08A8C0") +
             route("eth0", "00000000", "108A8C0") + "\n   \n" + route("wlan0", "00000000", "0102010A"),
         {"10.1.2.1"}},
        {"an interface missing from the order comes last",
         route("veth9", "00000000", "0109A8C0") + route("eth0", "00000000", "0108A8C0"),
         {"192.168.8.1", "192.168.9.1"}},
        {"the last line without its line end still counts",
         route("eth0", "00000000", "0108A8C0").substr(0, route("eth0", "00000000", "0108A8C0").size() - 1),
         {"192.168.8.1"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(candidates(kHeader + c.table, order), c.want) << c.what;
}

TEST(DefaultGateways, TwoGatewaysOfOneInterfaceKeepTheTableOrder)
{
    auto table = std::string(kHeader) + route("wlan0", "00000000", "0102010A") +
                 route("eth0", "00000000", "0108A8C0") + route("wlan0", "00000000", "0101A8C0");
    auto got = default_gateways_from_route_table(table, {"eth0", "wlan0"});
    // This looks at the parser's own list, before the filter. The size is asserted first because
    // got[0] needs an element.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].interface, "eth0");
    EXPECT_EQ(candidates(table, {"eth0", "wlan0"}),
              (std::vector<std::string>{"192.168.8.1", "10.1.2.1", "192.168.1.1"}));
}

TEST(DefaultGateways, FailedListingGivesNothing)
{
    // A failure becomes an empty list and its text is dropped, so a caller cannot tell it from a
    // table without private gateways.
    EXPECT_TRUE(private_default_gateways(fail("cannot read /proc/net/route: No such file")).empty());
}
