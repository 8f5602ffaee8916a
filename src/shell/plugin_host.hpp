#pragma once
// The shell's plug-ins as the page reaches them: one registry of plug-in commands, looked
// up by their full name after the page's capability has allowed the name.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_table.hpp"
#include "shell/capability.hpp"

namespace qb::shell {

// A plug-in command body answers through `reply` exactly once: at once, or later from any
// thread (the bridge carries late answers back to the main thread). It receives the
// decoded arguments and, for a value of no fixed type (an event's payload), the raw ones.
using PluginBody = std::function<void(const Args&, const json& raw, Reply)>;
using SyncPluginBody = std::function<Result<json>(const Args&, const json& raw)>;

class PluginHost {
public:
    // Registers one command of a plug-in; `args` is decoded the same way as the native
    // command table decodes its rows, so a bad argument is refused before the body runs.
    void add(std::string_view plugin, std::string_view command, std::vector<ArgSpec> args,
             PluginBody body);

    // A body that answers at once, on the calling (main) thread.
    void add_sync(std::string_view plugin, std::string_view command, std::vector<ArgSpec> args,
                  SyncPluginBody body);

    // Refuses a name the capability does not list, answers that a listed plug-in is not
    // built when nothing registered any of its commands, or that the command is not offered
    // when the plug-in is there without it, otherwise decodes and runs the body.
    void invoke(const Capability& cap, std::string_view name, const json& args, Reply reply) const;

    bool has(std::string_view name) const { return m_commands.contains(name); }

private:
    struct Entry {
        std::string name; // "plugin:<plugin>|<command>", referenced by the decoding row
        std::vector<ArgSpec> args;
        PluginBody body;
    };
    std::map<std::string, Entry, std::less<>> m_commands;
};

std::string capability_refusal(std::string_view name);
std::string plugin_not_built(std::string_view plugin);
std::string command_not_offered(std::string_view plugin, std::string_view command);

} // namespace qb::shell
