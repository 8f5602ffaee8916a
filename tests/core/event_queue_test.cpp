#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/event_queue.hpp"

namespace qb {
namespace {

std::vector<std::string> names(const std::vector<QueuedEvent>& slice)
{
    std::vector<std::string> out;
    for (const auto& e : slice)
        out.push_back(e.name + ":" + e.payload);
    return out;
}

using List = std::vector<std::string>;

TEST(EventQueue, FloodAlarmsGoFirstThenTheRestInOrderInSlices)
{
    EventQueue q;
    const std::string body(100, 'x');
    q.push("shelly-local-event", "1");
    q.push("nmea-data", "\"" + body + "\"");
    q.push("flood-alarm", "{\"vid\":\"a\"}");
    q.push("shelly-local-event", "2");
    q.push("flood-alarm", "{\"vid\":\"b\"}");
    // Room for the first two others only (each costs its text and the overhead).
    const std::size_t two = (18 + 1 + kEventOverheadBytes) + (9 + body.size() + 2 + kEventOverheadBytes);
    EXPECT_EQ(names(q.take(two)), (List{"flood-alarm:{\"vid\":\"a\"}", "flood-alarm:{\"vid\":\"b\"}", "shelly-local-event:1",
                                        "nmea-data:\"" + body + "\""}));
    EXPECT_EQ(names(q.take(two)), (List{"shelly-local-event:2"}));
    EXPECT_TRUE(q.take(two).empty());
    // A slice always carries at least one event, however small the budget.
    q.push("nmea-data", "\"" + body + "\"");
    EXPECT_EQ(q.take(1).size(), 1u);
}

TEST(EventQueue, ABurstPastTheBudgetDropsTheOldestButNeverAFloodAlarm)
{
    EventQueue q({.bulk_bytes = 10 * (4 + 4 + kEventOverheadBytes), .urgent_events = 8});
    q.push("flood-alarm", "{\"k\":\"genuine\"}");
    for (int i = 0; i < 1000; ++i)
        q.push("nmea", std::to_string(1000 + i));
    EXPECT_EQ(q.dropped(), 990u);
    EXPECT_LE(q.waiting_bytes(), 10 * (4 + 4 + kEventOverheadBytes));
    const auto slice = q.take(SIZE_MAX);
    ASSERT_EQ(slice.size(), 11u);
    EXPECT_EQ(slice[0].payload, "{\"k\":\"genuine\"}");
    EXPECT_EQ(slice[1].payload, "1990"); // the newest ten are kept
    EXPECT_EQ(slice[10].payload, "1999");

    // One event larger than the whole budget is dropped on its own.
    q.push("nmea", std::string(10 * (4 + 4 + kEventOverheadBytes), 'y'));
    EXPECT_TRUE(q.take(SIZE_MAX).empty());
    EXPECT_EQ(q.dropped(), 991u);
}

TEST(EventQueue, ARepeatedAlarmWaitsOnceAndForgedOnesCannotPushOutTheFirst)
{
    EventQueue q({.bulk_bytes = 1 << 20, .urgent_events = 3});
    q.push("flood-alarm", "{\"k\":\"genuine\",\"vid\":\"v1\"}");
    for (int i = 0; i < 50; ++i)
        q.push("flood-alarm", "{\"k\":\"genuine\",\"vid\":\"v1\"}");
    for (int i = 0; i < 50; ++i)
        q.push("flood-alarm", "{\"k\":\"forged" + std::to_string(i) + "\"}");
    EXPECT_EQ(names(q.take(0)), (List{"flood-alarm:{\"k\":\"genuine\",\"vid\":\"v1\"}", "flood-alarm:{\"k\":\"forged0\"}",
                                      "flood-alarm:{\"k\":\"forged1\"}"}));
    // Once handed over, the same alarm again is news again.
    q.push("flood-alarm", "{\"k\":\"genuine\",\"vid\":\"v1\"}");
    EXPECT_EQ(q.take(0).size(), 1u);
}

TEST(EventQueue, OneDrainIsScheduledUntilASliceComesBackEmpty)
{
    EventQueue q;
    EXPECT_TRUE(q.drained());
    EXPECT_TRUE(q.push("a", "1"));
    EXPECT_FALSE(q.drained());
    EXPECT_FALSE(q.push("a", "2"));
    EXPECT_EQ(q.take(SIZE_MAX).size(), 2u);
    // Empty, but the drain has not yet come back empty: an answer waiting for these events
    // must not go before the page had them.
    EXPECT_FALSE(q.drained());
    EXPECT_FALSE(q.push("a", "3")); // the drain still runs: it takes this one next
    EXPECT_EQ(q.take(SIZE_MAX).size(), 1u);
    EXPECT_TRUE(q.take(SIZE_MAX).empty());
    EXPECT_TRUE(q.drained());
    EXPECT_TRUE(q.push("a", "4"));

    // From many threads at once, still one schedule per empty queue.
    EventQueue shared;
    std::atomic<int> schedules = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                schedules += shared.push("e", "0") ? 1 : 0;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(schedules.load(), 1);
    EXPECT_EQ(shared.take(SIZE_MAX).size(), 8000u);
}

} // namespace
} // namespace qb
