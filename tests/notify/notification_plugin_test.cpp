// The shell's notification plug-in commands, dispatched as the page sends them, reaching a
// notification service on a private bus.
#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "core/runtime.hpp"
#include "private_bus.hpp"
#include "shell/notification_plugin.hpp"

namespace qb::shell {
namespace {

using notify::testing::FakeNotificationService;
using notify::testing::PrivateBus;

// Turns the host's callback answer into a return value by waiting on a promise that the callback
// fills. A command that gives no answer within ten seconds becomes a failed result naming the
// command, so the test does not hang.
Result<json> call(const PluginHost& host, std::string_view name, const json& args)
{
    std::promise<Result<json>> answer;
    auto got = answer.get_future();
    // The capability is built from the shell's own list, so the calls run under the permissions
    // that list grants.
    host.invoke(*Capability::from_list(capability_list()), name, args,
                [&answer](Result<json> r) { answer.set_value(std::move(r)); });
    if (got.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        return fail(std::string(name) + " did not answer");
    return got.get();
}

// The order of the members matters: they are destroyed in reverse, so the host goes before the
// notifier and the pool its plug-in was registered with, and the bus goes last.
struct Fixture {
    PrivateBus bus;
    BlockingPool blocking;
    std::unique_ptr<notify::Notifier> notifier;
    PluginHost host;

    Fixture()
    {
        notifier = std::make_unique<notify::Notifier>(bus.address());
        register_notification_plugin(host, *notifier, blocking);
    }
};

TEST(NotificationPlugin, PageCallsReachTheService)
{
    Fixture f;
    ASSERT_FALSE(f.bus.address().empty()) << f.bus.error();
    FakeNotificationService service(f.bus.address(), {"body"});
    ASSERT_TRUE(service.ready());

    // No permission is stored anywhere in this test: the answers are positive because a service is
    // present on the bus. The next test makes the same calls without one.
    EXPECT_EQ(call(f.host, "plugin:notification|is_permission_granted", json::object()), json(true));
    EXPECT_EQ(call(f.host, "plugin:notification|permission_state", json::object()), json("granted"));
    EXPECT_EQ(call(f.host, "plugin:notification|request_permission", json::object()), json("granted"));
    auto sent = call(f.host, "plugin:notification|notify",
                     {{"title", "Low Battery"}, {"body", "Gateway battery is low (12%)."}, {"silent", true}});
    ASSERT_TRUE(sent) << sent.error();
    // Success is a JSON null inside a good result, which is different from a failed result.
    EXPECT_EQ(*sent, json(nullptr));
    auto got = service.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].summary, "Low Battery");
    EXPECT_EQ(got[0].body, "Gateway battery is low (12%).");
    EXPECT_TRUE(got[0].bool_hints.at("suppress-sound"));

    // The page's plain form: title and body only.
    ASSERT_TRUE(call(f.host, "plugin:notification|notify", {{"title", "A"}, {"body", "b"}}));
    // Without a silent argument the hint is left out altogether, not sent as false.
    EXPECT_FALSE(service.received().at(1).bool_hints.contains("suppress-sound"));
}

// Nothing owns the notification name on this bus. The two queries still succeed and report a
// refusal, while asking for permission and sending fail with the sentence for the page.
TEST(NotificationPlugin, NoServiceAnswersSentencesAndBadArgumentsAreRefused)
{
    Fixture f;
    ASSERT_FALSE(f.bus.address().empty()) << f.bus.error();
    EXPECT_EQ(call(f.host, "plugin:notification|is_permission_granted", json::object()), json(false));
    EXPECT_EQ(call(f.host, "plugin:notification|permission_state", json::object()), json("denied"));
    auto asked = call(f.host, "plugin:notification|request_permission", json::object());
    ASSERT_FALSE(asked);
    EXPECT_EQ(asked.error(), notify::kNoServiceText);
    auto sent = call(f.host, "plugin:notification|notify", {{"title", "A"}, {"body", "b"}});
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), notify::kNoServiceText);

    // There is still no service, yet the error names the missing argument, so arguments are
    // checked before the bus is tried.
    auto untitled = call(f.host, "plugin:notification|notify", {{"body", "b"}});
    ASSERT_FALSE(untitled);
    EXPECT_NE(untitled.error().find("`title`"), std::string::npos) << untitled.error();
    // A command of the built plug-in that this shell does not offer says just that.
    auto cancel = call(f.host, "plugin:notification|cancel", json::object());
    ASSERT_FALSE(cancel);
    EXPECT_EQ(cancel.error(), command_not_offered("notification", "cancel"));
}

} // namespace
} // namespace qb::shell
