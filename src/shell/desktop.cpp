#include "shell/desktop.hpp"

#include <cerrno>
#include <cstring>

#include <gio/gio.h>
#include <linux/close_range.h>
#include <unistd.h>

#include "shell/gobject_ptr.hpp"
#include "shell/url_rules.hpp"

namespace qb::shell {

Result<void> launch_default_handler(const std::string& url)
{
    GError* raw = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) {
        GErrorPtr error(raw);
        return fail("Quaybright could not open \u201c" + url + "\u201d: " +
                    std::string(error ? error->message : "no application answered") + ".");
    }
    return {};
}

Result<void> open_outside(std::string_view url)
{
    auto checked = check_shell_open_url(url);
    if (!checked)
        return fail(checked.error());
    return launch_default_handler(*checked);
}

Result<void> restart_process(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Sockets this process holds (the web-hook receiver's port, the display) must not pass
    // into the new copy, or it would find its own port still taken.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    execv("/proc/self/exe", args.data());
    return fail("Quaybright could not restart: " + std::string(std::strerror(errno)) + ".");
}

} // namespace qb::shell
