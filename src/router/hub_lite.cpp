/*
 * Manages the hub-lite agent on a router over SSH: its configuration, its GPS source, the serial
 * ports and the USB GPS setup. Text from the page is spliced into shell scripts, so it is checked
 * before a connection is made. Enrolling runs three commands on one connection: a presence check,
 * the write with a restart, and a verification. Enrolling and the GPS setting judge the outcome by
 * marker words in the router's output; the other two answer that output as it is.
 */
#include "router/hub_lite.hpp"

#include "router/session.hpp"
#include "router/target.hpp"
#include "text/trim.hpp"

namespace qb::router {

namespace {

// None of these characters is special to the shell or in a regular expression, which
// verify_command() relies on when it puts the token line into a quoted grep pattern.
bool is_token_char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

bool is_token_line(std::string_view line)
{
    constexpr std::string_view head = "DEVICE_TOKEN=\"";
    // The head is 14 characters long, so 16 leaves room for one token character and the closing
    // quote. An empty token (15) is refused, and so is the head alone (14), whose own quote would
    // pass as the closing one and make the length below wrap round.
    if (line.size() < 16 || !line.starts_with(head) || !line.ends_with('"'))
        return false;
    // For DEVICE_TOKEN="ab", 17 characters long, this takes 2 characters from position 14: ab.
    const auto value = line.substr(head.size(), line.size() - head.size() - 1);
    for (char c : value)
        if (!is_token_char(c))
            return false;
    return true;
}

// The presence check and the verification are one-line commands; the write goes on
// standard input of "sh -s".
constexpr const char* kPresenceCheck =
    "[ -f /etc/qb-release ] && echo QB_OS; [ -x /usr/bin/mgtl-hub-lite ] && echo HUB_LITE";
// Ends in "|| true" so that an agent that will not start does not fail the write script, which
// runs under "set -e"; verify_command() looks at the agent separately.
constexpr const char* kRestartAgent =
    "/etc/init.d/mgtl-hub-lite restart >/dev/null 2>&1 || /etc/init.d/mgtl-hub-lite start "
    ">/dev/null 2>&1 || true\n";

// Whether the token line is in the file, blanks around it allowed (the text is written as
// given, and a token line may carry them), and whether the agent runs. The bracket keeps the
// agent's path out of this command line: `pgrep -f` would otherwise find the shell that runs
// this very command, and a dead agent would be reported as running.
std::string verify_command(const std::string& token_line)
{
    // The pause gives the restarted agent time to come up, or to fail, before pgrep looks for it.
    return "sleep 2; grep -qE '^[[:space:]]*" + token_line +
           "[[:space:]]*$' /etc/mgtl-hub-lite.conf 2>/dev/null && echo CONF_OK; "
           "pgrep -f '[/]usr/bin/mgtl-hub-lite' >/dev/null 2>&1 && echo RUNNING";
}

} // namespace

// Answers the first token line with the blanks around it removed, or none. The last line counts
// even without a line feed, since substr() then takes all that is left.
std::optional<std::string> config_token_line(std::string_view text)
{
    while (!text.empty()) {
        const auto nl = text.find('\n');
        const auto line = text::trim(text.substr(0, nl));
        if (is_token_line(line))
            return std::string(line);
        if (nl == std::string_view::npos)
            break;
        text.remove_prefix(nl + 1);
    }
    return std::nullopt;
}

std::optional<std::string> config_problem(std::string_view text)
{
    if (text::trim(text).empty())
        return "No hub-lite configuration was supplied.";
    // The router's shell drops a NUL and may act on other control bytes, so a text could
    // close the here-document early (the end marker split by a NUL) and run its next line
    // as root. Only tab and line feed are kept.
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7f)
            return "The configuration contains control characters and cannot be written.";
    // Refused wherever it occurs, not only on a line of its own, which is stricter than the
    // here-document needs.
    if (text.find(kConfigEndMarker) != std::string_view::npos)
        return "The configuration contains a reserved marker and cannot be written.";
    // Passing this check is what lets enroll_qb_os_hub_lite() dereference config_token_line()
    // without testing it.
    if (!config_token_line(text))
        return "The configuration carries no device token.";
    return std::nullopt;
}

// The text must have passed config_problem() first: a line equal to the end marker would close the
// here-document, and the shell would run what follows.
std::string config_write_script(std::string_view text)
{
    const auto end = text.find_last_not_of(text::kAsciiSpace);
    const auto body = end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
    std::string s;
    s += "set -e\n";
    // The router's own values are read before the file is replaced and appended to the new one
    // further down. If MGMT_KEY occurs more than once, the last one counts. Neither this pipe nor
    // the grep with "|| true" ends the script when the file is missing.
    s += "MGTL_MK=$(sed -n 's/^MGMT_KEY=//p' /etc/mgtl-hub-lite.conf 2>/dev/null | tail -1)\n";
    s += "MGTL_KEEP=$(grep -hE '^(SHELLY_SECRET|LINKTAP_ALLOWED|HUB_NAME)=' "
         "/etc/mgtl-hub-lite.conf 2>/dev/null || true)\n";
    // Makes the new file private from the moment it is created, not only after the chmod.
    s += "umask 077\n";
    // The quotes round the marker make the shell copy the text literally, without expanding $ or
    // backquotes.
    s += "cat > /etc/mgtl-hub-lite.conf.new <<'" + std::string(kConfigEndMarker) + "'\n";
    s += body;
    s += "\n" + std::string(kConfigEndMarker) + "\n";
    // A failed test before && does not trigger "set -e", so a router without an old key simply
    // goes on.
    s += "[ -n \"$MGTL_MK\" ] && printf 'MGMT_KEY=%s\\n' \"$MGTL_MK\" >> /etc/mgtl-hub-lite.conf.new\n";
    s += "[ -n \"$MGTL_KEEP\" ] && printf '%s\\n' \"$MGTL_KEEP\" >> /etc/mgtl-hub-lite.conf.new\n";
    s += "chmod 600 /etc/mgtl-hub-lite.conf.new\n";
    // Within one folder this is a rename, so the agent finds either the old file or the complete
    // new one.
    s += "mv -f /etc/mgtl-hub-lite.conf.new /etc/mgtl-hub-lite.conf\n";
    return s;
}

bool valid_serial_device(std::string_view text)
{
    constexpr std::string_view head = "/dev/tty";
    // At least one character must follow the head: /dev/ttyUSB0 passes, /dev/tty alone does not.
    if (text.size() > 40 || text.size() <= head.size() || !text.starts_with(head))
        return false;
    // Letters and digits only, because build_set_gps_script() puts the path into a single-quoted
    // printf format, where a quote, a percent sign or a backslash would have a meaning.
    for (char c : text.substr(head.size()))
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

std::string build_set_gps_script(const std::optional<std::string>& device)
{
    std::string s;
    s += "set -e\n";
    // Leaves with status 0 and a marker word, so the caller can tell a missing configuration from
    // a failed command.
    s += "[ -f /etc/mgtl-hub-lite.conf ] || { echo MGTL_NO_CONF; exit 0; }\n";
    // Both old settings go before the new one is appended, so repeated runs do not pile up lines.
    s += "sed -i '/^GPS_SOURCE=/d;/^GPS_DEVICE=/d' /etc/mgtl-hub-lite.conf\n";
    if (device)
        s += "printf 'GPS_SOURCE=nmea\\nGPS_DEVICE=" + *device + "\\n' >> /etc/mgtl-hub-lite.conf\n";
    else
        s += "printf 'GPS_SOURCE=auto\\n' >> /etc/mgtl-hub-lite.conf\n";
    s += "/etc/init.d/mgtl-hub-lite restart >/dev/null 2>&1 || true\n";
    // Reached only if the edits worked, because of "set -e". A failed restart is ignored, so the
    // word confirms the file and not the agent.
    s += "echo MGTL_GPS_SET\n";
    return s;
}

Result<std::string> enroll_qb_os_hub_lite(HostKeyStore& keys, const RouterTarget& t,
                                          std::string_view config)
{
    if (auto problem = config_problem(config))
        return fail(*problem);
    const auto token_line = *config_token_line(config);
    auto conn = QB_TRY(connect_router(keys, t.host, t.password, t.port));

    const auto present = QB_TRY(run_remote(conn, kPresenceCheck));
    if (!has_word(present, "QB_OS"))
        return fail("This router is not running Quaybright OS \u2014 install Quaybright OS on it "
                    "first (below).");
    if (!has_word(present, "HUB_LITE"))
        return fail("This router's Quaybright OS has no hub-lite \u2014 update Quaybright OS and "
                    "try again.");

    const auto script = config_write_script(config) + kRestartAgent;
    QB_TRY(run_remote(conn, "sh -s", script));

    const auto check = QB_TRY(run_remote(conn, verify_command(token_line)));
    if (!has_word(check, "CONF_OK"))
        return fail("The new key was not written to the router \u2014 nothing changed on it.");
    // A missing RUNNING is still a success, since the key is already in the file; only the message
    // differs.
    if (has_word(check, "RUNNING"))
        return std::string("Connected \u2014 the router now reports on its own.");
    return std::string(
        "Key in place. The router hasn't started reporting yet \u2014 it should within a minute.");
}

Result<std::string> set_hub_lite_gps_device(HostKeyStore& keys, const RouterTarget& t,
                                            const std::optional<std::string>& device)
{
    // With no device there is nothing to check, and the script sets the source to auto.
    if (device && !valid_serial_device(*device))
        return fail(*device + " is not a serial device path.");
    auto conn = QB_TRY(connect_router(keys, t.host, t.password, t.port));
    const auto out = QB_TRY(run_remote(conn, "sh -s", build_set_gps_script(device)));
    if (has_word(out, "MGTL_NO_CONF"))
        return fail("The reporting agent isn't installed on this router yet \u2014 set up cloud "
                    "reporting first.");
    if (has_word(out, "MGTL_GPS_SET"))
        return std::string(
            "GPS receiver setting applied \u2014 the agent restarts and uses it on its next fix.");
    return fail("The router did not confirm the GPS setting.");
}

Result<std::string> list_router_serial_ports(HostKeyStore& keys, const RouterTarget& t)
{
    auto conn = QB_TRY(connect_router(keys, t.host, t.password, t.port));
    // A pattern that matches nothing stays in the loop as literal text, and the -c test drops it.
    // The MGTL_AT_PORT line is printed in any case, with an empty value when none is configured.
    return run_remote(conn,
                      "for d in /dev/ttyACM* /dev/ttyUSB*; do [ -c \"$d\" ] && echo \"$d\"; done "
                      "2>/dev/null; echo \"MGTL_AT_PORT=$(sed -n 's/^AT_PORT=//p' "
                      "/etc/mgtl-hub-lite.conf 2>/dev/null | tail -1)\"");
}

Result<std::string> setup_usb_gps(HostKeyStore& keys, const RouterTarget& t, bool force)
{
    auto conn = QB_TRY(connect_router(keys, t.host, t.password, t.port));
    // The flag only chooses between two fixed texts, so nothing from the page enters the command.
    // Error output is merged into the answer, and a missing tool is reported as text.
    return run_remote(conn, std::string("if command -v mgtl-setup-usb-gps >/dev/null 2>&1; then "
                                        "mgtl-setup-usb-gps") +
                                (force ? " --force-install" : "") +
                                " 2>&1; else echo 'mgtl-setup-usb-gps: not found on this "
                                "router'; fi");
}

} // namespace qb::router
