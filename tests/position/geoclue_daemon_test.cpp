// GeoClue 2 itself, the package's daemon on a private system bus, fed NMEA by the fake
// source through its UNIX socket, with the package's demo agent running. Started by
// tests/run.d/47-geoclue.sh, which sets the scene for each group: GeoClueLive with a
// feed sending a sentence every 200 ms, GeoClueSilent with a feed that sends nothing.
#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <future>
#include <thread>

#include "core/main_door.hpp"
#include "platform/location.hpp"
#include "position/location.hpp"

namespace qb::position {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

Result<Position> ask(platform::GeoClueSettings settings, std::chrono::milliseconds wait)
{
    MainDoor door; // this thread runs the main context
    LocationBroker broker(platform::geoclue_location_provider(settings), wait);
    auto answer = std::async(std::launch::async, [&] { return broker.current_position(door); });
    const auto until = Clock::now() + wait + 10s;
    while (answer.wait_for(0s) != std::future_status::ready && Clock::now() < until) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(5ms);
    }
    auto got = answer.get();
    // Let the clean-up and the client's Stop reach the bus before the broker goes.
    const auto settle = Clock::now() + 300ms;
    while (Clock::now() < settle) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(5ms);
    }
    door.close();
    return got;
}

TEST(GeoClueLive, AClientGetsThePositionOfTheFeed)
{
    auto got = ask({}, 30s);
    ASSERT_TRUE(got) << got.error();
    // harbour.nmea starts at 59°54.3210' N, 10°44.1200' E and moves north-east.
    EXPECT_NEAR(got->lat, 59.9054, 0.01);
    EXPECT_NEAR(got->lon, 10.7353, 0.01);
    // GeoClue rates a fix by its HDOP; the log's 0.9 counts as "ideal", 0 m.
    ASSERT_TRUE(got->acc.has_value());
    EXPECT_GE(*got->acc, 0);

    // A second request, on a connection of its own, gets one too.
    auto again = ask({}, 30s);
    ASSERT_TRUE(again) << again.error();
    EXPECT_NEAR(again->lat, 59.9054, 0.01);
}

TEST(GeoClueLive, ADesktopIdTheServiceRefusesGetsThePermissionSentence)
{
    auto got = ask({.desktop_id = "denied"}, 30s);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), kLocationDenied);
}

TEST(GeoClueSilent, ASilentFeedTimesOut)
{
    const auto t = Clock::now();
    auto got = ask({}, 4s);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), kLocationTimedOut);
    EXPECT_GE(std::chrono::duration<double>(Clock::now() - t).count(), 3.9);
}

} // namespace
} // namespace qb::position
