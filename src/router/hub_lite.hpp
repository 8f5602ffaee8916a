#pragma once
// The hub-lite agent on a router running Quaybright OS: installing its configuration
// (/etc/mgtl-hub-lite.conf, text written by the page), choosing its GPS receiver, listing
// the router's serial ports and setting up a USB GPS receiver, each over one SSH connection.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "router/host_keys.hpp"

namespace qb::router {

// The end marker of the here-document that carries the configuration; a text holding it is
// never written.
inline constexpr std::string_view kConfigEndMarker = "MGTL_EOF_7f3a";

// What every router command takes besides its own arguments.
struct RouterTarget {
    std::string host;
    std::string password;
    std::optional<std::uint16_t> port;
};

// Nothing when the text may be written, else why not (checked before any connection).
std::optional<std::string> config_problem(std::string_view text);

// The first line that, trimmed, is DEVICE_TOKEN="…" with one or more of A-Z, a-z, 0-9, "-"
// and "_" between the quotes; answered trimmed.
std::optional<std::string> config_token_line(std::string_view text);

// The script that installs the text as /etc/mgtl-hub-lite.conf in one rename, keeping the
// router's last MGMT_KEY= line and every SHELLY_SECRET=, LINKTAP_ALLOWED= and HUB_NAME= line
// of the old file. The text must have passed config_problem.
std::string config_write_script(std::string_view text);

// "/dev/tty" and one or more letters or digits, at most 40 bytes in all.
bool valid_serial_device(std::string_view text);

// Switches the agent to the given receiver (GPS_SOURCE=nmea) or to automatic. The device
// must be valid_serial_device.
std::string build_set_gps_script(const std::optional<std::string>& device);

// The commands. Each answers the sentence or text the page shows, or fails with one.
Result<std::string> enroll_qb_os_hub_lite(HostKeyStore& keys, const RouterTarget& t,
                                          std::string_view config);
Result<std::string> set_hub_lite_gps_device(HostKeyStore& keys, const RouterTarget& t,
                                            const std::optional<std::string>& device);
Result<std::string> list_router_serial_ports(HostKeyStore& keys, const RouterTarget& t);
Result<std::string> setup_usb_gps(HostKeyStore& keys, const RouterTarget& t, bool force);

} // namespace qb::router
