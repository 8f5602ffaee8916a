#pragma once
// Where the hub's background service lives on this computer and the tools it is managed
// with. The names are the service's own, shared with the hub's installer; the tools are
// the system's, by absolute path. Only macOS can manage the service: the maker ships it
// as a macOS installer package for launchd, so on any other system the record says it is
// not managed here and only the port probe is real.
#include <cstdint>
#include <string>

namespace qb::hub_service {

struct HubServicePlatform {
    // Whether this computer can install, start, stop and remove the service.
    bool managed = false;

    // The system tools, by absolute path.
    std::string osascript;
    std::string launchctl;
    std::string curl;
    std::string shasum;
    std::string open;
    std::string spctl;

    std::string daemon_label;
    std::string daemon_plist; // its presence means the service is installed
    std::string tray_label;
    std::string tray_plist;
    std::string support_dir;

    // The user's own temporary directory (never a shared /tmp); the download folder is
    // made inside it. Empty when this computer has none.
    std::string temp_dir;
    // The base address of the hub's latest release downloads and the developer identity
    // its installer package must be signed with (settings of the build).
    std::string release_base;
    std::string pkg_identity;

    // Whether the hub answers: a TCP connection to this address and port within the limit.
    std::string probe_host = "127.0.0.1";
    std::uint16_t probe_port = 8722;
    int probe_timeout_ms = 400;

    // curl gives up on a connection that does not open within the connect limit, and on a
    // transfer slower than speed_limit bytes a second for speed_time seconds, so a stalled
    // server cannot hold the window for good.
    int curl_connect_timeout_s = 15;
    int curl_speed_limit_bps = 1;
    int curl_speed_time_s = 30;
};

inline constexpr const char* kDownloadFolder = "mgtl-hub-install";
inline constexpr const char* kPackageName = "mgtl-hub-macos.pkg";
inline constexpr const char* kChecksumList = "SHA256SUMS";

// macOS: launchd's daemon and tray agent, the tools under /usr/bin, /bin and /usr/sbin,
// Darwin's per-user temporary directory. Built and tested everywhere.
HubServicePlatform macos_platform();

// Any other system: nothing to manage, the port probe only.
HubServicePlatform unmanaged_platform();

// The platform of the computer this runs on.
HubServicePlatform this_computer();

} // namespace qb::hub_service
