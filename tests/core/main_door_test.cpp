#include <gtest/gtest.h>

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
