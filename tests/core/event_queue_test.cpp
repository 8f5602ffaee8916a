#include <gtest/gtest.h>

#include <algorithm>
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

const EventOrigin kGenuine{"192.168.1.20", true};

TEST(EventQueue, GenuineFloodAlarmsGoFirstThenTheRestInOrderInSlices)
{
    EventQueue q;
    const std::string body(100, 'x');
    q.push("shelly-local-event", "1");
    q.push("nmea-data", "\"" + body + "\"");
    q.push("flood-alarm", "{\"vid\":\"a\"}", kGenuine);
    q.push("shelly-local-event", "2");
    q.push("flood-alarm", "{\"vid\":\"b\"}", kGenuine);
    // Room for the first two others only (each costs its text and the overhead).
    const std::size_t two = (18 + 1 + kEventOverheadBytes) + (9 + body.size() + 2 + kEventOverheadBytes);
    EXPECT_EQ(names(q.take(two)), (List{"flood-alarm:{\"vid\":\"a\"}", "flood-alarm:{\"vid\":\"b\"}", "shelly-local-event:1",
                                        "nmea-data:\"" + body + "\""}));
    EXPECT_EQ(names(q.take(two)), (List{"shelly-local-event:2"}));
    EXPECT_TRUE(q.take(two).empty());
    // A slice always carries at least one event, however small the budget.
    q.push("nmea-data", "\"" + body + "\"");
    EXPECT_EQ(q.take(1).size(), 1u);
    // Only a flood alarm can be urgent: another event that says so waits in line.
    q.push("shelly-local-event", "3");
    q.push("nmea-data", "4", kGenuine);
    EXPECT_EQ(names(q.take(SIZE_MAX)), (List{"shelly-local-event:3", "nmea-data:4"}));
}

TEST(EventQueue, ABurstPastTheBudgetDropsTheOldestButNeverAGenuineAlarm)
{
    EventQueue q({.bulk_bytes = 10 * (4 + 4 + kEventOverheadBytes)});
    q.push("flood-alarm", "{\"k\":\"genuine\"}", kGenuine);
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

// 64 callers send forged reports (a fresh `k` each) flat out, far past the budget, while the
// vessel's sensor reports now and then: every genuine report reaches the page, first, and
// a repeat of one still waiting is merged.
TEST(EventQueue, ForgedReportsFromManyCallersNeverDropOrDelayAGenuineOne)
{
    EventQueue q({.bulk_bytes = 4096});
    const std::string genuine = "{\"k\":\"secret\",\"vid\":\"v1\"}";
    int genuine_taken = 0;
    for (int round = 0; round < 50; ++round) {
        for (int caller = 0; caller < 64; ++caller)
            for (int i = 0; i < 20; ++i)
                q.push("flood-alarm", "{\"k\":\"forged" + std::to_string(round * 10000 + caller * 100 + i) + "\"}",
                       {"10.0.0." + std::to_string(caller), false});
        q.push("flood-alarm", genuine, kGenuine);
        q.push("flood-alarm", genuine, kGenuine); // the sensor repeats itself
        const auto slice = q.take(1024);
        ASSERT_FALSE(slice.empty());
        EXPECT_EQ(slice[0].payload, genuine) << "round " << round;
        genuine_taken += static_cast<int>(std::count_if(slice.begin(), slice.end(),
                                                        [&](const QueuedEvent& e) { return e.payload == genuine; }));
    }
    EXPECT_EQ(genuine_taken, 50);
    EXPECT_GT(q.dropped(), 0u);
    EXPECT_LE(q.waiting_bytes(), 4096u);
}

// One caller floods; the others' few events all survive, since room is taken from whoever
// holds the most. Urgent events of several callers come one caller after another.
TEST(EventQueue, EachCallerGetsItsShare)
{
    const std::size_t each = 9 + 4 + kEventOverheadBytes; // "shelly-ev" + 4 digits
    EventQueue q({.bulk_bytes = 30 * each});
    for (int i = 0; i < 5; ++i) {
        q.push("shelly-ev", "b00" + std::to_string(i), {"10.0.0.2", false});
        q.push("shelly-ev", "c00" + std::to_string(i), {"10.0.0.3", false});
    }
    for (int i = 0; i < 5000; ++i)
        q.push("shelly-ev", std::to_string(5000 + i), {"10.0.0.1", false});
    q.push("shelly-ev", "b005", {"10.0.0.2", false});
    EXPECT_EQ(q.dropped(), 5000u - 19u);
    const auto slice = q.take(SIZE_MAX);
    ASSERT_EQ(slice.size(), 30u);
    List others;
    for (const auto& e : slice)
        if (e.payload[0] == 'b' || e.payload[0] == 'c')
            others.push_back(e.payload);
    EXPECT_EQ(others, (List{"b000", "c000", "b001", "c001", "b002", "c002", "b003", "c003", "b004", "c004", "b005"}));
    EXPECT_EQ(slice.back().payload, "b005"); // the order of pushing is kept

    for (int i = 0; i < 3; ++i)
        q.push("flood-alarm", "\"a" + std::to_string(i) + "\"", {"10.0.0.1", true});
    q.push("flood-alarm", "\"b0\"", {"10.0.0.2", true});
    EXPECT_EQ(names(q.take(SIZE_MAX)),
              (List{"flood-alarm:\"a0\"", "flood-alarm:\"b0\"", "flood-alarm:\"a1\"", "flood-alarm:\"a2\""}));
}

// An answer waits for the events emitted before it and for nothing after: once the slices
// carrying those are out it goes, while later events still wait.
TEST(EventQueue, AHeldAnswerGoesOnceTheEventsBeforeItAreOut)
{
    EventQueue q;
    HeldAnswers held;
    List log;
    for (int i = 0; i < 3; ++i)
        q.push("progress", std::to_string(i));
    held.hold(q.last_pushed(), [&] { log.push_back("answer"); });
    for (int i = 3; i < 400; ++i)
        q.push("progress", std::to_string(i));
    EXPECT_EQ(held.release(q.first_waiting()), 0u);
    const std::size_t one = 8 + 1 + kEventOverheadBytes;
    EXPECT_EQ(q.take(2 * one).size(), 2u);
    EXPECT_EQ(held.release(q.first_waiting()), 0u); // the third is not out yet
    EXPECT_EQ(q.take(one).size(), 1u);
    EXPECT_EQ(held.release(q.first_waiting()), 1u);
    EXPECT_EQ(log, List{"answer"});
    EXPECT_FALSE(q.drained()); // 397 events still wait

    // A genuine alarm that jumps the line does not free an answer held behind older events.
    held.hold(q.last_pushed(), [&] { log.push_back("second"); });
    q.push("flood-alarm", "{}", kGenuine);
    held.hold(q.last_pushed(), [&] { log.push_back("third"); });
    EXPECT_EQ(q.take(one).size(), 2u); // the alarm and one other event
    EXPECT_EQ(held.release(q.first_waiting()), 0u);
    while (!q.take(SIZE_MAX).empty()) {
    }
    EXPECT_EQ(held.release(q.first_waiting()), 2u);
    EXPECT_EQ(log, (List{"answer", "second", "third"}));
    EXPECT_TRUE(held.empty());

    // Outside callers' reports are no call's work: however many wait, an answer does not
    // wait for them.
    for (int i = 0; i < 100; ++i)
        q.push("flood-alarm", "{\"k\":\"forged" + std::to_string(i) + "\"}", {"10.0.0.9", false, true});
    q.push("progress", "own");
    held.hold(q.last_pushed(), [&] { log.push_back("fourth"); });
    for (int i = 0; i < 100; ++i)
        q.push("flood-alarm", "{\"k\":\"forged" + std::to_string(i) + "\"}", {"10.0.0.9", false, true});
    EXPECT_EQ(held.release(q.first_waiting()), 0u); // its own event still waits
    auto slice = q.take(SIZE_MAX);
    while (std::none_of(slice.begin(), slice.end(), [](const QueuedEvent& e) { return e.payload == "own"; }))
        slice = q.take(SIZE_MAX);
    EXPECT_EQ(held.release(q.first_waiting()), 1u);
    EXPECT_EQ(log.back(), "fourth");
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
