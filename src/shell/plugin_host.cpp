/*
 * Maps full command names to bodies and takes a page call through three gates: the capability, the
 * registry and the argument decoding. A call stopped at one gate is answered with a failure there;
 * one that passes them reaches its body, which then owns the reply. The map is ordered so that a
 * prefix search can tell an absent plug-in from an absent command.
 */
#include "shell/plugin_host.hpp"

namespace qb::shell {

std::string capability_refusal(std::string_view name)
{
    return "The page may not call " + std::string(name) +
           " \u2014 the shell\u2019s capability list does not allow it.";
}

std::string plugin_not_built(std::string_view plugin)
{
    return "The " + std::string(plugin) +
           " plug-in is not built into this version of Quaybright.";
}

std::string command_not_offered(std::string_view plugin, std::string_view command)
{
    return "The " + std::string(plugin) + " plug-in of this version of Quaybright does not offer " +
           std::string(command) + ".";
}

void PluginHost::add(std::string_view plugin, std::string_view command, std::vector<ArgSpec> args,
                     PluginBody body)
{
    std::string name = std::string(kPluginPrefix) + std::string(plugin) + "|" + std::string(command);
    // The entry copies the name before it moves away as the key. Registering a name again replaces
    // the earlier entry.
    Entry entry{name, std::move(args), std::move(body)};
    m_commands.insert_or_assign(std::move(name), std::move(entry));
}

void PluginHost::add_sync(std::string_view plugin, std::string_view command,
                          std::vector<ArgSpec> args, SyncPluginBody body)
{
    add(plugin, command, std::move(args),
        [body = std::move(body)](const Args& a, const json& raw, Reply reply) { reply(body(a, raw)); });
}

void PluginHost::invoke(const Capability& cap, std::string_view name, const json& args,
                        Reply reply) const
{
    if (!cap.allows(name)) {
        reply(fail(capability_refusal(name)));
        return;
    }
    auto it = m_commands.find(name);
    if (it == m_commands.end()) {
        // The capability only holds well-formed names. A plug-in that is built but lacks the
        // command says so, rather than claiming the whole plug-in is missing.
        auto parts = split_plugin_name(name);
        const std::string prefix = std::string(kPluginPrefix) + std::string(parts->plugin) + "|";
        // The first key not below the prefix shows whether the plug-in has any command: with only
        // "plugin:os|arch" registered, a call to "plugin:os|version" finds it and is told the
        // command is not offered. The closing "|" keeps "os" from matching a longer plug-in name.
        auto next = m_commands.lower_bound(prefix);
        const bool plugin_built = next != m_commands.end() && next->first.starts_with(prefix);
        reply(fail(plugin_built ? command_not_offered(parts->plugin, parts->command) : plugin_not_built(parts->plugin)));
        return;
    }
    const Entry& entry = it->second;
    Command row{entry.name, Kind::Sync, entry.args, {}};
    auto decoded = decode_args(row, args);
    if (!decoded) {
        reply(std::unexpected(std::move(decoded.error())));
        return;
    }
    // The decoded arguments end with this call, so a body that answers later must first copy what
    // it needs.
    entry.body(*decoded, args, std::move(reply));
}

} // namespace qb::shell
