/*
 * Hands links to the desktop's default application and restarts the process through the update
 * code. Links that come through open_outside are checked first, while launch_default_handler does
 * no checking of its own, so its callers must pass a URL they have already vetted.
 */
#include "shell/desktop.hpp"

#include <cerrno>
#include <cstring>

#include <gio/gio.h>

#include "shell/gobject_ptr.hpp"
#include "shell/url_rules.hpp"
#include "update/install.hpp"

namespace qb::shell {

Result<void> launch_default_handler(const std::string& url)
{
    GError* raw = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) {
        // Takes over the GError, which is freed on return, after its message has been copied into
        // the sentence.
        GErrorPtr error(raw);
        return fail("Quaybright could not open \u201c" + link_for_sentence(url) + "\u201d: " +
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

Result<void> restart_process(const std::string& executable, const std::vector<std::string>& argv)
{
    return update::relaunch(executable, argv);
}

} // namespace qb::shell
