#include <gtest/gtest.h>

#include "lan/http/guard.hpp"

namespace {

using qb::lan::lan_ipv4_allowed;
using qb::lan::parse_dotted_quad;

TEST(LanGuard, RangeBoundaries)
{
    struct Case {
        const char* addr;
        bool allowed;
    };
    const Case cases[] = {
        {"0.0.0.0", false},        {"9.255.255.255", false},   {"10.0.0.0", true},
        {"10.255.255.255", true},  {"11.0.0.0", false},        {"100.64.0.1", false},
        {"126.255.255.255", false}, {"127.0.0.0", true},       {"127.255.255.255", true},
        {"128.0.0.0", false},      {"169.253.255.255", false}, {"169.254.0.0", true},
        {"169.254.10.10", true},   {"169.254.255.255", true},  {"169.255.0.0", false},
        {"172.15.255.255", false}, {"172.16.0.0", true},       {"172.16.0.1", true},
        {"172.31.255.254", true},  {"172.31.255.255", true},   {"172.32.0.0", false},
        {"172.32.0.1", false},     {"192.167.255.255", false}, {"192.168.0.0", true},
        {"192.168.1.20", true},    {"192.168.255.255", true},  {"192.169.0.0", false},
        {"8.8.8.8", false},        {"1.1.1.1", false},         {"224.0.0.251", false},
        {"239.255.255.250", false}, {"255.255.255.255", false},
    };
    for (const auto& c : cases) {
        auto a = parse_dotted_quad(c.addr);
        ASSERT_TRUE(a) << c.addr;
        EXPECT_EQ(lan_ipv4_allowed(*a), c.allowed) << c.addr;
    }
}

TEST(LanGuard, DottedQuadIsStrict)
{
    for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "01.2.3.4", "1.2.3.4 ", " 1.2.3.4",
                            "1.2.3.-4", "+1.2.3.4", "0x1.2.3.4", "1..2.3", "1.2.3.4:80", "1.2.3.0004"})
        EXPECT_FALSE(parse_dotted_quad(bad)) << bad;
    EXPECT_EQ(parse_dotted_quad("0.0.0.0"), 0u);
    EXPECT_EQ(parse_dotted_quad("255.255.255.255"), 0xFFFFFFFFu);
}

} // namespace
