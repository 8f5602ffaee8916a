#pragma once
// The one list of shell plug-in commands the embedded page may call. Every plug-in command
// travels as "plugin:<plugin>|<command>"; a name that is not on the list is refused before
// any plug-in sees it, whether or not a plug-in of that name exists.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/result.hpp"

namespace qb::shell {

// The page's capability, bound to the window "main" and the embedded origin only.
std::span<const std::string_view> capability_list();

class Capability {
public:
    // Checks that every entry is a well-formed "plugin:<plugin>|<command>" and appears once.
    static Result<Capability> from_list(std::span<const std::string_view> names);

    bool allows(std::string_view name) const { return m_names.contains(name); }
    std::size_t size() const { return m_names.size(); }

private:
    std::unordered_set<std::string_view> m_names;
};

// "plugin:http|fetch" -> {"http", "fetch"}; nothing for a name of another form.
struct PluginName {
    std::string_view plugin;
    std::string_view command;
};
std::optional<PluginName> split_plugin_name(std::string_view name);

inline constexpr std::string_view kPluginPrefix = "plugin:";

} // namespace qb::shell
