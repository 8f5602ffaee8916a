// The NMEA rules that need no socket: the capture window's clamp, the protocol word, and
// the event payload's shape.
#include <gtest/gtest.h>

#include "position/nmea_feed.hpp"
#include "position/nmea_listeners.hpp"

namespace qb::position {
namespace {

// The window must be clamped while the value is still unsigned: UINT64_MAX turned into a signed
// count would be -1 and come out as 500 instead of 15000.
TEST(NmeaRules, TheCaptureWindowIsClampedTo500To15000Ms)
{
    struct Case {
        std::optional<std::uint64_t> timeout_ms;
        long long want;
    };
    // An absent timeout means 5000, but a given 0 is a real value and is raised to 500. 501 and
    // 15000 pass unchanged, and 15001 is cut to 15000.
    for (Case c : {Case{std::nullopt, 5000}, Case{0, 500}, Case{100, 500}, Case{500, 500}, Case{501, 501},
                   Case{5000, 5000}, Case{15000, 15000}, Case{15001, 15000}, Case{60000, 15000},
                   Case{UINT64_MAX, 15000}})
        EXPECT_EQ(capture_window(c.timeout_ms).count(), c.want) << c.timeout_ms.value_or(0);
}

TEST(NmeaRules, OnlyLowerCaseUdpIsUdp)
{
    EXPECT_EQ(transport_of("udp"), Transport::Udp);
    // The match is exact, with no trimming and no error: " udp", the empty string and unknown
    // words all fall back to Tcp.
    for (const char* other : {"tcp", "UDP", "Udp", " udp", "", "serial"})
        EXPECT_EQ(transport_of(other), Transport::Tcp) << other;
}

TEST(NmeaRules, TheEventCarriesIdThenText)
{
    // Comparing the dumped text also pins the key order, which a comparison of values would not.
    // Without a sender the key is left out, not written as null.
    EXPECT_EQ(nmea_data("gps", "$GPGGA").dump(), R"({"id":"gps","text":"$GPGGA"})");
    EXPECT_EQ(nmea_data("gps", "$GPGGA", "192.168.1.20").dump(), R"({"id":"gps","text":"$GPGGA","sender":"192.168.1.20"})");
}

TEST(NmeaCoalescer, OneChunkPerPeriodWithinTheByteCapDroppingWholeChunksPastIt)
{
    using namespace std::chrono_literals;
    // The cap counts held bytes: "$B$C" is 4, so the 8 bytes of "$DDDDDDD" would make 12 and are
    // dropped, while "$E" brings it to 6.
    ChunkCoalescer c(100ms, 10);
    const ChunkCoalescer::Clock::time_point t0{};
    struct Step {
        const char* what;
        int at_ms;
        const char* chunk; // nullptr: a quiet spell, nothing arrived
        std::optional<std::string> out;
    } steps[] = {
        {"the first chunk goes at once", 0, "$A", "$A"},
        {"within the period it is held", 10, "$B", std::nullopt},
        {"and more of it", 20, "$C", std::nullopt},
        {"past the cap a chunk is dropped whole", 30, "$DDDDDDD", std::nullopt},
        {"a small one still fits", 40, "$E", std::nullopt},
        {"a quiet spell before the period ends keeps it", 90, nullptr, std::nullopt},
        {"once the period has passed it all goes", 100, nullptr, "$B$C$E"},
        {"nothing held, nothing to hand on", 300, nullptr, std::nullopt},
        {"a chunk after a long quiet goes at once", 301, "$F", "$F"},
    };
    for (const auto& s : steps) {
        const auto now = t0 + std::chrono::milliseconds(s.at_ms);
        // Time is passed in, so nothing here sleeps.
        auto got = s.chunk ? c.add(s.chunk, now) : c.due(now);
        EXPECT_EQ(got, s.out) << s.what;
    }
    EXPECT_EQ(c.dropped_bytes(), 8u);
}

TEST(NmeaRules, AUdpHostTakesOnlyItsOwnDatagrams)
{
    const std::uint32_t a = 0x0100007f, b = 0x0200007f; // 127.0.0.1, 127.0.0.2 as sent
    // An empty list accepts every sender.
    EXPECT_TRUE(udp_sender_accepted(a, {}));
    EXPECT_TRUE(udp_sender_accepted(a, {a}));
    EXPECT_TRUE(udp_sender_accepted(b, {a, b}));
    EXPECT_FALSE(udp_sender_accepted(b, {a}));
}

} // namespace
} // namespace qb::position
