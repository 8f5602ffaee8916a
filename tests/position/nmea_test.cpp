// The NMEA rules that need no socket: the capture window's clamp, the protocol word, and
// the event payload's shape.
#include <gtest/gtest.h>

#include "position/nmea_feed.hpp"
#include "position/nmea_listeners.hpp"

namespace qb::position {
namespace {

TEST(NmeaRules, TheCaptureWindowIsClampedTo500To15000Ms)
{
    struct Case {
        std::optional<std::uint64_t> timeout_ms;
        long long want;
    };
    for (Case c : {Case{std::nullopt, 5000}, Case{0, 500}, Case{100, 500}, Case{500, 500}, Case{501, 501},
                   Case{5000, 5000}, Case{15000, 15000}, Case{15001, 15000}, Case{60000, 15000},
                   Case{UINT64_MAX, 15000}})
        EXPECT_EQ(capture_window(c.timeout_ms).count(), c.want) << c.timeout_ms.value_or(0);
}

TEST(NmeaRules, OnlyLowerCaseUdpIsUdp)
{
    EXPECT_EQ(transport_of("udp"), Transport::Udp);
    for (const char* other : {"tcp", "UDP", "Udp", " udp", "", "serial"})
        EXPECT_EQ(transport_of(other), Transport::Tcp) << other;
}

TEST(NmeaRules, TheEventCarriesIdThenText)
{
    EXPECT_EQ(nmea_data("gps", "$GPGGA").dump(), R"({"id":"gps","text":"$GPGGA"})");
}

} // namespace
} // namespace qb::position
