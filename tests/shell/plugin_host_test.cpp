#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/plugin_host.hpp"
#include "shell/plugins.hpp"

namespace qb::shell {
namespace {

// Calls one plug-in command and waits for its answer (every command here answers at once).
Result<json> call(const PluginHost& host, std::string_view name, const json& args)
{
    std::optional<Result<json>> got;
    // The callback writes to the local `got` by reference, which holds only for commands that
    // answer before `invoke` returns. A command that answers later from the pool needs a promise
    // instead.
    host.invoke(*Capability::from_list(capability_list()), name, args, [&](Result<json> r) { got = std::move(r); });
    EXPECT_TRUE(got.has_value()) << name << " did not answer at once";
    return got.value_or(fail("no answer"));
}

// The registered callbacks capture `this`, so a fixture has to stay where it was built and must
// not be copied or moved. Plug-ins not registered here, such as window and updater, serve as the
// "not built" cases.
struct Fixture {
    BlockingPool pool;
    PluginHost host;
    std::vector<std::string> launched;
    std::vector<int> exits;
    int restarts = 0;
    json last_end = nullptr;

    Fixture()
    {
        register_shell_plugin(host, [this](const std::string& url) -> Result<void> {
            launched.push_back(url);
            return {};
        });
        register_os_plugin(host);
        register_http_plugin(host, pool);
        register_process_plugin(host, {.exit = [this](int code) { exits.push_back(code); },
                                       .restart = [this]() -> Result<void> {
                                           ++restarts;
                                           // Returns an error because a restart that works would
                                           // replace the process and never answer.
                                           return fail("exec failed");
                                       },
                                       .last_page_end = [this] { return last_end; }});
    }
};

TEST(PluginHost, RefusesUnlistedNamesAndNamesMissingPlugins)
{
    Fixture f;
    struct Case {
        const char* name;
        std::string want;
    };
    // Shows the order of the checks: the capability comes first, so `os|hostname` is refused as
    // unlisted although the os plug-in is registered. A listed name then fails for want of its
    // plug-in, and last for want of the command.
    const Case cases[] = {
        {"plugin:os|hostname", capability_refusal("plugin:os|hostname")},
        {"plugin:shell|execute", capability_refusal("plugin:shell|execute")},
        {"plugin:os", capability_refusal("plugin:os")},
        {"plugin:oauth|start", plugin_not_built("oauth")},
        {"plugin:updater|check", plugin_not_built("updater")},
        {"plugin:window|title", plugin_not_built("window")},
        // A built plug-in without the command says that command is not offered.
        {"plugin:http|fetch_cancel", command_not_offered("http", "fetch_cancel")},
    };
    for (const auto& c : cases) {
        auto r = call(f.host, c.name, json::object());
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.want);
    }
    EXPECT_EQ(call(f.host, "plugin:os|arch", json::object()), json(std::string(processor_arch())));
}

TEST(PluginHost, ShellOpenHandsOnlyCheckedLinksToTheDesktop)
{
    Fixture f;
    EXPECT_TRUE(call(f.host, "plugin:shell|open", {{"url", "https://quorbit.com/help"}}));
    // A null `with` counts as absent, while naming a program, as two lines below, is refused even
    // for a good link.
    EXPECT_TRUE(call(f.host, "plugin:shell|open", {{"url", "tel:+15551234567"}, {"with", nullptr}}));
    EXPECT_FALSE(call(f.host, "plugin:shell|open", {{"url", "file:///etc/passwd"}}));
    EXPECT_FALSE(call(f.host, "plugin:shell|open", {{"url", "https://quorbit.com/"}, {"with", "firefox"}}));
    auto bad = call(f.host, "plugin:shell|open", {{"url", 7}});
    ASSERT_FALSE(bad);
    // A value of the wrong type is answered with an error that names the argument.
    EXPECT_NE(bad.error().find("`url`"), std::string::npos) << bad.error();
    // The refused calls left no trace, so checking happens before the launcher is called.
    EXPECT_EQ(f.launched, (std::vector<std::string>{"https://quorbit.com/help", "tel:+15551234567"}));
}

TEST(PluginHost, ProcessExitTakesACodeAndRestartReportsFailure)
{
    Fixture f;
    // Without a `code` the exit code is 0, the first entry expected in `exits`.
    EXPECT_EQ(call(f.host, "plugin:process|exit", json::object()), json(nullptr));
    EXPECT_EQ(call(f.host, "plugin:process|exit", {{"code", 3}}), json(nullptr));
    // Just outside 0 to 255, the range a process can report. Passed on, 256 would reach the parent
    // as 0 and look like success.
    EXPECT_FALSE(call(f.host, "plugin:process|exit", {{"code", 256}}));
    EXPECT_FALSE(call(f.host, "plugin:process|exit", {{"code", -1}}));
    EXPECT_EQ(f.exits, (std::vector<int>{0, 3}));
    auto r = call(f.host, "plugin:process|restart", json::object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "exec failed");
    // The callback did run once; its own error text is what the page receives.
    EXPECT_EQ(f.restarts, 1);
}

TEST(PluginHost, LastPageEndAnswersTheLastEndEveryTimeItIsAsked)
{
    Fixture f;
    EXPECT_EQ(call(f.host, "plugin:process|last_page_end", json::object()), json(nullptr));
    f.last_end = {{"reason", "memory"}, {"at", 1765900000000}};
    // Asked twice because reading must not clear the record: a reloaded page may ask again.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(call(f.host, "plugin:process|last_page_end", json::object()), f.last_end);
}

} // namespace
} // namespace qb::shell
