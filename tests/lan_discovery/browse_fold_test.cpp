// What a browse makes of the services it resolves: the LinkTap name filter and candidate
// list, the Shelly list, and the browse window. No network.
#include <gtest/gtest.h>

#include "lan/discovery/mdns.hpp"

using namespace qb;
using namespace qb::lan;

namespace {
using List = std::vector<std::string>;
} // namespace

TEST(LinktapCandidates, NameFilterOverResolvedServices)
{
    struct Case {
        const char* name;
        bool probed;
    };
    // Letter case does not matter, and "linktap" may stand anywhere in the name, while "gw-"
    // counts only at the start, as "router-gw" shows. The prefix alone is not enough: "gw-2-aft"
    // and "gw-0123" pass, with more than one character after the dash, but "gw-3" does not.
    const Case cases[] = {
        {"LinkTap-GW-01._http._tcp.local.", true},
        {"LINKTAP hub._http._tcp.local.", true},
        {"my linktap._http._tcp.local.", true},
        {"gw-0123._http._tcp.local.", true},
        {"GW-1 aft._http._tcp.local.", true},
        {"gw-2-aft._http._tcp.local.", true},
        {"gw-3._http._tcp.local.", false},
        {"gw0._http._tcp.local.", false},
        {"Link Tap._http._tcp.local.", false},
        {"Printer._http._tcp.local.", false},
        {"router-gw._http._tcp.local.", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_linktap_service_name(c.name), c.probed) << c.name;
        LinktapCandidates cands;
        // The same filter decides inside add(), so the address of a refused service is dropped
        // without an error.
        cands.add({c.name, "host.local", {"192.168.4.7"}});
        EXPECT_EQ(cands.list(), c.probed ? List{"192.168.4.7"} : List{}) << c.name;
    }
}

TEST(LinktapCandidates, EveryAddressInArrivalOrderEachOnce)
{
    LinktapCandidates cands;
    cands.add({"LinkTap-GW-01._http._tcp.local.", "gw1.local", {"192.168.4.7"}});
    cands.add({"Printer._http._tcp.local.", "printer.local", {"192.168.4.200"}});
    cands.add({"gw-2-aft._http._tcp.local.", "gw2.local", {"192.168.4.9"}});
    // The first service's host announces more addresses later; one repeats.
    cands.add({"LinkTap-GW-01._http._tcp.local.", "gw1.local", {"fd00::7"}});
    cands.add({"LinkTap-GW-01._http._tcp.local.", "gw1.local", {"192.168.4.7"}});
    cands.add({"gw-1._http._tcp.local.", "gw1.local", {}});
    // Order follows the arrival of addresses, not of services: fd00::7 comes after the second
    // gateway's address although its host was seen first. The repeated address, the printer's and
    // the service without an address add nothing.
    EXPECT_EQ(cands.list(), (List{"192.168.4.7", "192.168.4.9", "fd00::7"}));
}

TEST(LinktapCandidates, AtMost254TheFirstToArrive)
{
    LinktapCandidates cands;
    List first;
    for (int i = 0; i < 300; ++i) {
        const std::string ip = "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
        cands.add({"gw-" + std::to_string(i) + "-linktap._http._tcp.local.", "gw.local", {ip}});
        // Stops at the limit, so the last address expected is that of i = 253, which is 10.0.1.4.
        // Later arrivals are dropped and do not push out earlier ones.
        if (first.size() < kMaxLinktapCandidates)
            first.push_back(ip);
    }
    EXPECT_EQ(kMaxLinktapCandidates, 254u);
    EXPECT_EQ(cands.list(), first);
}

// Services are grouped by host, not by name. The "web" service has a name of its own but shares
// the first host, so its address joins that entry, which keeps the name seen first. A repeated
// address is listed once, and hosts keep the order of their arrival.
TEST(ShellyServices, OnePerHostFirstSeenWithEveryAddress)
{
    ShellyServices list;
    list.add({"shellyflood-a1._shelly._tcp.local.", "shellyflood-a1.local", {"192.168.4.50"}});
    list.add({"shellyplus1-b2._shelly._tcp.local.", "shellyplus1-b2.local", {"192.168.4.60"}});
    list.add({"shellyflood-a1 web._shelly._tcp.local.", "shellyflood-a1.local", {"192.168.4.51"}});
    list.add({"shellyflood-a1._shelly._tcp.local.", "shellyflood-a1.local", {"fd00::50", "192.168.4.50"}});
    EXPECT_EQ(list.to_json().dump(),
              R"([{"name":"shellyflood-a1._shelly._tcp.local.","host":"shellyflood-a1.local",)"
              R"("ips":["192.168.4.50","192.168.4.51","fd00::50"]},)"
              R"({"name":"shellyplus1-b2._shelly._tcp.local.","host":"shellyplus1-b2.local",)"
              R"("ips":["192.168.4.60"]}])");
    // With nothing found the result is an empty array and not null, so a reader can loop over it
    // without a check.
    EXPECT_EQ(ShellyServices().to_json().dump(), "[]");
}

TEST(BrowseWindow, RequestedSecondsAtMostTen)
{
    using std::chrono::seconds;
    // Zero is kept as it is, with no lower limit applied.
    EXPECT_EQ(browse_window(0), seconds(0));
    EXPECT_EQ(browse_window(4), seconds(4));
    EXPECT_EQ(browse_window(10), seconds(10));
    EXPECT_EQ(browse_window(30), seconds(10));
    // The limit has to be applied while the number is still unsigned. Seconds are signed, so
    // converting first would turn this value into -1 and the minimum would pick that instead of
    // 10.
    EXPECT_EQ(browse_window(UINT64_MAX), seconds(10));
}
