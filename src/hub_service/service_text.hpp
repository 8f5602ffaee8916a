#pragma once
// The text rules of hub service control, kept apart from the tools so tables can test them:
// the administrator prompt's AppleScript, the four launchd scripts, launchctl's list of
// disabled services, the release's checksum list, the installer's assessment and the
// status record.
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "hub_service/platform.hpp"

namespace qb::hub_service {

// Backslashes doubled first, then each double quote preceded by a backslash, so the
// script reads back unchanged from inside an AppleScript string.
std::string applescript_escape(std::string_view script);
// do shell script "<escaped>" with administrator privileges
std::string admin_applescript(std::string_view script);

std::string stop_script(const HubServicePlatform& p);
std::string start_script(const HubServicePlatform& p);
std::string auto_start_script(const HubServicePlatform& p, bool enabled);
std::string remove_script(const HubServicePlatform& p);

// Whether `launchctl print-disabled system` leaves `label` enabled: the first line naming
// it decides ("true" or "disabled" means off); a label it does not name is on.
bool auto_start_from_print_disabled(std::string_view output, std::string_view label);

// The digest the checksum list gives for `file_name`: the first word of the first line
// that ends with the name.
std::optional<std::string> expected_digest(std::string_view sums, std::string_view file_name);

// The first white-space-separated word of a text (empty when it has none).
std::string first_word(std::string_view text);

// Whether the system's assessment of an installer package (spctl -vv, on standard error)
// names `identity` as the package's origin. An empty identity matches nothing.
bool installer_origin_is(std::string_view assessment, std::string_view identity);

// A tool's output as the user is shown it: UTF-8 with invalid bytes replaced, trimmed.
std::string tool_text(std::string_view bytes);

struct HubServiceStatus {
    bool supported = false;
    bool installed = false;
    bool running = false;
    bool auto_start = false;
    std::string auto_start_note;
    std::string auto_start_off_blocked;
    std::string start_blocked;
    std::string detail;
};

// The record of a computer that manages the service, by the service's rules (auto-start
// counts as off while the service is not installed).
HubServiceStatus managed_status(bool installed, bool running, bool auto_start_enabled);
// The record of a computer that does not: only `running` and the detail sentence.
HubServiceStatus unmanaged_status(bool running);

// One JSON object with exactly the record's keys, in its order.
json to_json(const HubServiceStatus& s);

inline constexpr std::string_view kUnmanagedDetail =
    "This computer does not run the hub\u2019s background service: it is installed, started "
    "and removed from the Quaybright app on macOS. A hub already running here can still be "
    "signed to the vessel.";
inline constexpr std::string_view kOnlyOnMacos =
    "The hub\u2019s background service can only be managed on macOS.";

} // namespace qb::hub_service
