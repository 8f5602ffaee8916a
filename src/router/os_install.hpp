#pragma once
// Installing Quaybright OS on a stock GL.iNet 4.x router: the probe that says what the
// router is, and the installation, which checks its arguments, downloads and verifies the
// image, then on one SSH connection stages the router's new hub-lite configuration, runs
// the hand-off reader (the router's settings into /tmp/qb-handoff.tgz), uploads the image,
// lets the router's firmware test it, and stops there (a dry run) or starts sysupgrade
// detached from the connection. Nothing reaches the router before the image is verified.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "router/host_keys.hpp"
#include "router/hub_lite.hpp"
#include "router/os_release.hpp"
#include "router/session.hpp"

namespace qb::router {

// The largest image the installation accepts (held in memory whole).
inline constexpr std::uint64_t kMaxOsImageBytes = 64ull << 20;

// Fixed paths on the router.
inline constexpr std::string_view kOsImagePath = "/tmp/qb-os.bin";
inline constexpr std::string_view kHandoffTarball = "/tmp/qb-handoff.tgz";
inline constexpr std::string_view kPrevHubLiteConf = "/tmp/qb-prev-hub-lite.conf";
inline constexpr std::string_view kHubLiteConf = "/etc/mgtl-hub-lite.conf";

// The hand-off reader (src/router/handoff_reader.sh, carried inside the executable) and
// the SHA-256 the build took of that same file.
std::string_view handoff_reader();
std::string_view pinned_reader_sha256();

// 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

// "sh -s" for an empty role, "UPLINK_ROLE=lan sh -s" or "UPLINK_ROLE=wan sh -s"; any
// other role (compared exactly) fails.
Result<std::string> reader_command(std::string_view uplink_role);

// Saves the router's hub-lite configuration to /tmp/qb-prev-hub-lite.conf (mode kept),
// writes the given one in its place and prints QB_CONF_STAGED. The text must have passed
// config_problem.
std::string stage_config_script(std::string_view config);

// The probe's one-line script (board, vendor firmware, free memory, Quaybright OS marker,
// Wi-Fi uplink, QB_PROBE_OK).
std::string_view os_probe_script();

struct OsFlashRequest {
    RouterTarget target;
    std::string board;
    std::string image_url;
    std::string sha256;
    std::uint64_t size = 0;
    std::string uplink_role;
    std::string reader_sha256;
    std::string hub_lite_config;
    bool dry_run = false;
};

// The argument checks, in order, before anything is downloaded or dialled: the sentence
// of the first that fails. On success, the reader's command line.
Result<std::string> check_flash_request(const OsFlashRequest& req, const OsRelease& release);

// The router's part, on the open connection: the board and memory check, the staging, the
// reader, the restore, the tarball check, the upload and its check, the firmware test, and
// then the dry run's answer or the detached start; the clean-up where a step calls for it.
// `image` is the verified image, `reader_cmd` what check_flash_request answered. When the
// connection ends on the way (the router fell silent), the restore and the clean-up run on
// one fresh connection from `reconnect`, when given.
using Reconnect = std::function<Result<RouterConnection>()>;
Result<std::string> flash_steps(RouterConnection& conn, const OsFlashRequest& req,
                                std::string_view image, std::string_view reader_cmd,
                                const Reconnect& reconnect = {});

// The commands: the probe's raw output; "QB_DRY_RUN_OK" or "QB_FLASH_STARTED", a newline
// and the reader's summary.
Result<std::string> os_probe(HostKeyStore& keys, const RouterTarget& t);
Result<std::string> os_flash(HostKeyStore& keys, const OsRelease& release, const OsFlashRequest& req);

} // namespace qb::router
