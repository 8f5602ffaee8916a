#include "shell/capability.hpp"

#include <algorithm>
#include <optional>

namespace qb::shell {

namespace {

// Where the page's capability names a whole permission set of the desktop shell rather
// than single commands (the menu's 22, the tray's 12, the window's 27 read-only getters),
// these are the commands our shell answers to under that set. Most plug-ins listed here
// are not built yet; their commands are allowed but answer that the plug-in is missing.
constexpr std::string_view kCapability[] = {
    // app
    "plugin:app|bundle_type", "plugin:app|identifier", "plugin:app|name", "plugin:app|version",
    "plugin:app|shell_version", "plugin:app|register_listener", "plugin:app|remove_listener",
    "plugin:app|supports_multiple_windows",
    // event
    "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten",
    "plugin:event|flood_key",
    // http: the URL scope "https://*/*" is enforced by the plug-in itself
    "plugin:http|fetch", "plugin:http|fetch_cancel", "plugin:http|fetch_cancel_body",
    "plugin:http|fetch_read_body", "plugin:http|fetch_send",
    // image
    "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|new", "plugin:image|rgba",
    "plugin:image|size",
    // menu (the default menu set)
    "plugin:menu|new", "plugin:menu|append", "plugin:menu|prepend", "plugin:menu|insert",
    "plugin:menu|remove", "plugin:menu|remove_at", "plugin:menu|items", "plugin:menu|get",
    "plugin:menu|popup", "plugin:menu|create_default", "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_window_menu", "plugin:menu|text", "plugin:menu|set_text",
    "plugin:menu|is_enabled", "plugin:menu|set_enabled", "plugin:menu|set_accelerator",
    "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|is_checked", "plugin:menu|set_checked", "plugin:menu|set_icon",
    // notification
    "plugin:notification|notify", "plugin:notification|show", "plugin:notification|batch",
    "plugin:notification|cancel", "plugin:notification|is_permission_granted",
    "plugin:notification|request_permission", "plugin:notification|check_permissions",
    "plugin:notification|permission_state", "plugin:notification|register_action_types",
    "plugin:notification|register_listener", "plugin:notification|get_active",
    "plugin:notification|get_pending", "plugin:notification|remove_active",
    "plugin:notification|create_channel", "plugin:notification|delete_channel",
    "plugin:notification|list_channels",
    // oauth
    "plugin:oauth|start", "plugin:oauth|cancel",
    // os: the architecture only (no platform, host name, locale, version, ...)
    "plugin:os|arch",
    // path
    "plugin:path|basename", "plugin:path|dirname", "plugin:path|extname", "plugin:path|is_absolute",
    "plugin:path|join", "plugin:path|normalize", "plugin:path|resolve",
    "plugin:path|resolve_directory",
    // process
    "plugin:process|exit", "plugin:process|restart", "plugin:process|last_page_end",
    // resources
    "plugin:resources|close",
    // shell: open only (no execute, spawn, kill or stdin_write)
    "plugin:shell|open",
    // tray (the default tray set)
    "plugin:tray|new", "plugin:tray|get_by_id", "plugin:tray|remove_by_id", "plugin:tray|set_icon",
    "plugin:tray|set_menu", "plugin:tray|set_tooltip", "plugin:tray|set_title",
    "plugin:tray|set_visible", "plugin:tray|set_temp_dir_path", "plugin:tray|set_icon_as_template",
    "plugin:tray|set_show_menu_on_left_click", "plugin:tray|rect",
    // updater
    "plugin:updater|check", "plugin:updater|download", "plugin:updater|download_and_install",
    "plugin:updater|install",
    // webview
    "plugin:webview|get_all_webviews", "plugin:webview|webview_position",
    "plugin:webview|webview_size", "plugin:webview|internal_toggle_devtools",
    // window: the read-only getters of the default window set, and the maximise toggle
    "plugin:window|get_all_windows", "plugin:window|scale_factor", "plugin:window|inner_position",
    "plugin:window|outer_position", "plugin:window|inner_size", "plugin:window|outer_size",
    "plugin:window|is_fullscreen", "plugin:window|is_minimized", "plugin:window|is_maximized",
    "plugin:window|is_focused", "plugin:window|is_decorated", "plugin:window|is_resizable",
    "plugin:window|is_maximizable", "plugin:window|is_minimizable", "plugin:window|is_closable",
    "plugin:window|is_visible", "plugin:window|is_enabled", "plugin:window|is_always_on_top",
    "plugin:window|is_skip_taskbar", "plugin:window|is_on_all_workspaces", "plugin:window|title",
    "plugin:window|current_monitor", "plugin:window|primary_monitor",
    "plugin:window|monitor_from_point", "plugin:window|available_monitors",
    "plugin:window|cursor_position", "plugin:window|theme", "plugin:window|toggle_maximize",
};

bool is_name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool is_plain_name(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), is_name_char);
}

} // namespace

std::span<const std::string_view> capability_list()
{
    return kCapability;
}

std::optional<PluginName> split_plugin_name(std::string_view name)
{
    if (!name.starts_with(kPluginPrefix))
        return std::nullopt;
    name.remove_prefix(kPluginPrefix.size());
    auto bar = name.find('|');
    if (bar == std::string_view::npos)
        return std::nullopt;
    PluginName out{name.substr(0, bar), name.substr(bar + 1)};
    if (!is_plain_name(out.plugin) || !is_plain_name(out.command))
        return std::nullopt;
    return out;
}

Result<Capability> Capability::from_list(std::span<const std::string_view> names)
{
    Capability cap;
    for (auto name : names) {
        if (!split_plugin_name(name))
            return fail("capability entry \"" + std::string(name) +
                        "\" is not of the form plugin:<plugin>|<command>");
        if (!cap.m_names.insert(name).second)
            return fail("capability entry \"" + std::string(name) + "\" is listed twice");
    }
    return cap;
}

} // namespace qb::shell
