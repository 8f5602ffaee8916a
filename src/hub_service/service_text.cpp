/*
 * Builds the scripts that control the service and interprets what the tools print, without running
 * anything itself. Scripts are composed from the platform record and wrapped for an administrator
 * prompt. Tool output is split into lines, trimmed and matched, and the first matching line
 * decides. The status functions turn plain facts into a record whose sentences explain what is
 * blocked, and that record becomes JSON.
 */
#include "hub_service/service_text.hpp"

#include <vector>

#include "text/trim.hpp"
#include "text/utf8.hpp"

namespace qb::hub_service {

namespace {

// Removes every repetition of c at the chosen ends, not just one.
std::string_view strip(std::string_view s, char c, bool front, bool back)
{
    while (front && !s.empty() && s.front() == c)
        s.remove_prefix(1);
    while (back && !s.empty() && s.back() == c)
        s.remove_suffix(1);
    return s;
}

// Lines ending at "\n", each without a final "\r".
std::vector<std::string_view> lines_of(std::string_view text)
{
    // The views point into the caller's text, which must outlive them.
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = text.find('\n', start);
        auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (end == std::string_view::npos) {
            // Text ending in a newline gets no extra empty line, but empty lines inside it are
            // kept: "a\r\n\nb\n" gives "a", "" and "b".
            if (!line.empty())
                out.push_back(line);
            break;
        }
        out.push_back(line);
        start = end + 1;
    }
    return out;
}

} // namespace

// The order of the passes matters: escaping quotes first would have their new backslashes doubled,
// and the quote would then end the AppleScript string. For example \" becomes \\" and then \\\".
std::string applescript_escape(std::string_view script)
{
    std::string doubled;
    for (char c : script) {
        if (c == '\\')
            doubled += '\\';
        doubled += c;
    }
    std::string out;
    for (char c : doubled) {
        if (c == '"')
            out += '\\';
        out += c;
    }
    return out;
}

std::string admin_applescript(std::string_view script)
{
    return "do shell script \"" + applescript_escape(script) + "\" with administrator privileges";
}

// The "|| true" makes stopping a service that is not loaded count as success.
std::string stop_script(const HubServicePlatform& p)
{
    return "launchctl bootout system/" + p.daemon_label + " 2>/dev/null || true";
}

// Bootstrap fails when the service is already loaded, so its error is hidden and the script goes
// on. Kickstart comes last, so its exit status decides whether the start succeeded.
std::string start_script(const HubServicePlatform& p)
{
    return "launchctl bootstrap system " + p.daemon_plist + " 2>/dev/null; launchctl kickstart system/" +
           p.daemon_label;
}

std::string auto_start_script(const HubServicePlatform& p, bool enabled)
{
    return std::string("launchctl ") + (enabled ? "enable" : "disable") + " system/" + p.daemon_label;
}

// The tray agent lives in the login session of the user who owns /dev/console: an id of 501 gives
// gui/501/, while 0 skips that step. Both services are unloaded before their files are deleted.
// The semicolons let the script continue when one is not loaded, and the last rm sets the exit
// status.
std::string remove_script(const HubServicePlatform& p)
{
    return "u=$(stat -f %u /dev/console 2>/dev/null || echo 0); "
           "[ \"$u\" -gt 0 ] && launchctl bootout gui/$u/" + p.tray_label + " 2>/dev/null; "
           "launchctl bootout system/" + p.daemon_label + " 2>/dev/null; "
           "rm -f " + p.daemon_plist + " " + p.tray_plist + "; "
           "rm -rf '" + p.support_dir + "'";
}

bool auto_start_from_print_disabled(std::string_view output, std::string_view label)
{
    // Kept in a local because the lines below are views into it.
    const std::string text = text::utf8::sanitize(output);
    for (auto raw : lines_of(text)) {
        const auto line = text::trim(raw);
        const auto arrow = line.find("=>");
        if (arrow == std::string_view::npos)
            continue;
        // For the line "a.b" => true; with its quotes, the name becomes a.b and the value loses
        // its semicolon to become true, so the answer is false (off). The name must equal the
        // label exactly, so a longer label that contains it does not match.
        const auto name = strip(text::trim(line.substr(0, arrow)), '"', true, true);
        if (name != label)
            continue;
        const auto value = text::trim(strip(text::trim(line.substr(arrow + 2)), ';', false, true));
        return !(value == "true" || value == "disabled");
    }
    return true;
}

// Given the line "abc123  x.pkg" and the name x.pkg, the answer is abc123. Matching the end of the
// line also accepts a name written with a leading "*" or "./".
std::optional<std::string> expected_digest(std::string_view sums, std::string_view file_name)
{
    for (auto line : lines_of(sums)) {
        if (!line.ends_with(file_name))
            continue;
        auto word = first_word(line);
        if (word.empty())
            return std::nullopt;
        return word;
    }
    return std::nullopt;
}

std::string first_word(std::string_view text)
{
    // Leading white space is skipped, and a word that runs to the end of the text is returned
    // whole.
    const auto b = text.find_first_not_of(text::kAsciiSpace);
    if (b == std::string_view::npos)
        return {};
    const auto e = text.find_first_of(text::kAsciiSpace, b);
    return std::string(text.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b));
}

bool installer_origin_is(std::string_view assessment, std::string_view identity)
{
    // Without this check an unset identity would equal an empty "origin=" line.
    if (text::trim(identity).empty())
        return false;
    for (auto raw : lines_of(assessment)) {
        const auto line = text::trim(raw);
        // The first origin line settles the answer. The 7 is the length of "origin=", and the rest
        // must equal the whole identity, not just begin with it.
        if (line.starts_with("origin="))
            return text::trim(line.substr(7)) == text::trim(identity);
    }
    return false;
}

std::string tool_text(std::string_view bytes)
{
    const std::string text = text::utf8::sanitize(bytes);
    // Copied into a string because the trimmed view points into the local text.
    return std::string(text::trim(text));
}

// The running flag is independent of the installed one, so a hub can be running while
// start_blocked asks for an installation. An empty sentence means nothing is blocked. Installed,
// not running and auto-start off gives both the auto-start reason in start_blocked and the "not
// answering" detail.
HubServiceStatus managed_status(bool installed, bool running, bool auto_start_enabled)
{
    HubServiceStatus s;
    s.supported = true;
    s.installed = installed;
    s.running = running;
    s.auto_start = installed && auto_start_enabled;
    s.auto_start_note =
        "Off also stops the hub. macOS will not keep a disabled service loaded, so it stays "
        "stopped \u2014 and cannot be started \u2014 until you switch this back on.";
    if (running)
        s.auto_start_off_blocked =
            "Stop the hub first, with the button above. On macOS switching this off also stops "
            "it, and a running hub must not be stopped by a settings change.";
    // Installation is tested first because auto_start is also false when nothing is installed, and
    // the advice to switch it on would then mislead.
    if (!installed)
        s.start_blocked = "Install the background service first.";
    else if (!s.auto_start)
        s.start_blocked =
            "Switch on \u201cStart the hub with this computer\u201d first \u2014 macOS will not load "
            "a disabled service, so starting it is not possible while that is off.";
    if (installed && !running)
        s.detail = "Installed, but the hub is not answering right now.";
    return s;
}

HubServiceStatus unmanaged_status(bool running)
{
    HubServiceStatus s;
    s.running = running;
    s.detail = std::string(kUnmanagedDetail);
    return s;
}

// Each key is written even when its text is empty, so a reader can tell "nothing to say" by an
// empty string and need not test for the key.
json to_json(const HubServiceStatus& s)
{
    json j = json::object();
    j["supported"] = s.supported;
    j["installed"] = s.installed;
    j["running"] = s.running;
    j["auto_start"] = s.auto_start;
    j["auto_start_note"] = s.auto_start_note;
    j["auto_start_off_blocked"] = s.auto_start_off_blocked;
    j["start_blocked"] = s.start_blocked;
    j["detail"] = s.detail;
    return j;
}

} // namespace qb::hub_service
