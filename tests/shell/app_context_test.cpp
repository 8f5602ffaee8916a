/*
 * Checks that the application context is assembled from an embedded file table and the
 * configuration, that it is refused when the page itself is absent, and that the helper for deep
 * work really runs on another thread with a big stack.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include "embed/fixture.hpp"
#include "shell/app_context.hpp"

namespace qb::shell {
namespace {

using embed::fixture::FixtureTable;

TEST(AppContext, BuildsFromTheTableAndTheConfiguration)
{
    FixtureTable table({{"/index.html", "<!doctype html><title>x</title>"}, {"/assets/a.js", "1"}});
    auto ctx = build_app_context(table.files(), {}, embed::fixture::fixture_hosts());
    ASSERT_TRUE(ctx) << ctx.error();
    EXPECT_EQ(ctx->config.window.label, "main");
    EXPECT_EQ(ctx->config.window.title, "Quaybright");
    EXPECT_EQ(ctx->config.window.width, 800);
    EXPECT_EQ(ctx->config.window.height, 600);
    EXPECT_EQ(ctx->config.window.url, "qb://localhost/index.html");
    EXPECT_EQ(ctx->config.version, "1.0.119");
    EXPECT_EQ(ctx->config.identifier, "com.quorbit.quaybright");
    EXPECT_EQ(ctx->capability.size(), 125u);
    // The vectors are compared in order, so reordering the origins fails as well.
    EXPECT_EQ(ctx->frame_origins, (std::vector<std::string>{"https://auth.maker.test", "https://*.idauth.test",
                                                            "https://accounts.goo.test", "https://*.goo.test"}));
    // Reads through the context, which shows that its file store is connected to the table given
    // above.
    EXPECT_EQ(ctx->files->serve("/assets/a.js").body, "1");
}

TEST(AppContext, FailsWithoutTheDocument)
{
    // The table is not empty, so the failure comes from the absent page alone.
    FixtureTable table(embed::fixture::Entries{{"/assets/a.js", "1"}});
    auto ctx = build_app_context(table.files(), {}, embed::fixture::fixture_hosts());
    ASSERT_FALSE(ctx);
    EXPECT_EQ(ctx.error(), "the embedded page has no /index.html");
}

TEST(AppContext, RunsItsWorkOnAThreadWithTheLargeStack)
{
    std::size_t stack = 0;
    bool other_thread = false;
    const pthread_t caller = pthread_self();
    // The work writes to locals of this test by reference, and they are read right after the call,
    // so run_on_large_stack must finish the work before it returns.
    ASSERT_TRUE(run_on_large_stack(kContextStackBytes, [&] {
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        other_thread = !pthread_equal(pthread_self(), caller);
    }));
    EXPECT_TRUE(other_thread);
    // 8 MiB, written out so that the check does not move with kContextStackBytes. The stack may be
    // larger than asked for, hence "at least".
    EXPECT_GE(stack, std::size_t{8388608});
}

} // namespace
} // namespace qb::shell
