#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include <glib.h>

#include "core/main_door.hpp"

namespace qb {
namespace {

// Late answers and events from many threads: each runs on the main loop, and what one
// thread posted runs in the order it posted it.
TEST(MainDoor, RunsPostedWorkOnTheMainLoopInPostingOrder)
{
    MainDoor door; // made on this thread, which runs the loop below
    constexpr int kThreads = 4, kEach = 2000;
    std::vector<std::vector<int>> seen(kThreads);
    int ran = 0;
    bool all_on_main = true;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);

    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                (void)door.post([&, t, i] {
                    all_on_main = all_on_main && door.on_main_thread();
                    seen[t].push_back(i);
                    if (++ran == kThreads * kEach)
                        g_main_loop_quit(loop);
                });
        });
    g_main_loop_run(loop);
    for (auto& p : posters)
        p.join();
    g_main_loop_unref(loop);

    EXPECT_TRUE(all_on_main);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), std::size_t(kEach));
        for (int i = 0; i < kEach; ++i)
            ASSERT_EQ(seen[t][i], i) << "thread " << t;
    }
}

// A long queue is worked off in slices: a timer of the loop's default priority (input and
// window events have the same) gets its turn long before the queue is empty.
TEST(MainDoor, ALongQueueLeavesTheLoopItsOtherSources)
{
    MainDoor door;
    constexpr int kItems = 200;
    int ran = 0;
    int ran_when_timer_fired = -1;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    for (int i = 0; i < kItems; ++i)
        ASSERT_TRUE(door.post([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (++ran == kItems)
                g_main_loop_quit(loop);
        }));
    struct Seen {
        int* ran;
        int* at;
    } seen{&ran, &ran_when_timer_fired};
    g_timeout_add(
        1,
        [](gpointer p) -> gboolean {
            auto* s = static_cast<Seen*>(p);
            *s->at = *s->ran;
            return G_SOURCE_REMOVE;
        },
        &seen);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    EXPECT_EQ(ran, kItems);
    ASSERT_GE(ran_when_timer_fired, 0);
    EXPECT_LT(ran_when_timer_fired, 40) << "the timer waited for most of the queue";
}

// Once the loop has ended the door says so: what was still queued never runs, and a later
// post is refused with a sentence instead of waiting for ever.
TEST(MainDoor, AClosedDoorRefusesAndDropsWhatWasQueued)
{
    MainDoor door;
    bool ran = false;
    ASSERT_TRUE(door.post([&] { ran = true; }));
    door.close();
    auto refused = door.post([&] { ran = true; });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the main loop has ended");
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace qb
