/*
 * Checks the capability that `Capability::from_list` builds out of `capability_list()`. One test
 * pins the number of commands per plug-in, one asks `allows` about names on and near the list, and
 * one gives `from_list` faulty lists and expects an error instead of a capability.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "shell/capability.hpp"

namespace qb::shell {
namespace {

TEST(Capability, ListsEachOfItsCommandsOnceAndPerPlugin)
{
    auto cap = Capability::from_list(capability_list());
    ASSERT_TRUE(cap) << cap.error();
    // The 16 plug-in counts below add up to this number, so adding or removing a command means
    // changing both.
    EXPECT_EQ(cap->size(), 125u);

    std::map<std::string, int> per_plugin;
    // `split_plugin_name` is dereferenced unchecked. That holds because `from_list` accepted this
    // same list above, and it refuses names that do not split.
    for (auto name : capability_list())
        ++per_plugin[std::string(split_plugin_name(name)->plugin)];
    const std::map<std::string, int> want = {
        {"app", 8},  {"event", 5},   {"http", 5},    {"image", 5},   {"menu", 22},
        {"notification", 16},        {"oauth", 2},   {"os", 1},      {"path", 8},
        {"process", 3}, {"resources", 1}, {"shell", 1}, {"tray", 12}, {"updater", 4},
        {"webview", 4}, {"window", 28},
    };
    EXPECT_EQ(per_plugin, want);
}

TEST(Capability, AllowsExactlyTheListedNames)
{
    auto cap = *Capability::from_list(capability_list());
    struct Case {
        const char* name;
        bool allowed;
    };
    // The near misses show that matching is exact: `OS` is not `os`, a trailing space counts, and
    // neither the prefix nor the command may be left out.
    const Case cases[] = {
        {"plugin:os|arch", true},
        {"plugin:shell|open", true},
        {"plugin:http|fetch", true},
        {"plugin:event|listen", true},
        {"plugin:process|restart", true},
        {"plugin:process|last_page_end", true},
        {"plugin:event|flood_key", true},
        {"plugin:updater|download_and_install", true},
        {"plugin:notification|list_channels", true},
        {"plugin:os|hostname", false},
        {"plugin:os|platform", false},
        {"plugin:shell|execute", false},
        {"plugin:shell|spawn", false},
        {"plugin:shell|stdin_write", false},
        {"plugin:shell|kill", false},
        {"plugin:fs|read_file", false},
        {"plugin:OS|arch", false},
        {"plugin:os|arch ", false},
        {"plugin:os|", false},
        {"plugin:os", false},
        {"os|arch", false},
        {"local_ipv4s", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cap.allows(c.name), c.allowed) << c.name;
}

TEST(Capability, RefusesAMalformedOrRepeatedEntry)
{
    // Each list has a single defect: a repeated entry, a missing `plugin:` prefix, or nothing
    // after the bar.
    const std::string_view twice[] = {"plugin:os|arch", "plugin:os|arch"};
    const std::string_view bare[] = {"os|arch"};
    const std::string_view empty[] = {"plugin:os|"};
    EXPECT_FALSE(Capability::from_list(twice));
    EXPECT_FALSE(Capability::from_list(bare));
    EXPECT_FALSE(Capability::from_list(empty));
}

} // namespace
} // namespace qb::shell
