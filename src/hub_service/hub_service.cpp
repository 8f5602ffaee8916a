/*
 * Probes, controls and installs the hub's background service by running system tools through one
 * ToolRunner. Status combines a TCP probe, the presence of the daemon's property list and
 * launchd's list of disabled services. Start, stop, auto-start and removal each turn a script from
 * the text rules into one administrator prompt. Installing is a fixed chain of download, checksum,
 * signature and open, where any failure ends the chain before the installer opens.
 */
#include "hub_service/hub_service.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/fd.hpp"

namespace qb::hub_service {

namespace fs = std::filesystem;

// Connects without blocking so that the wait is bounded by timeout_ms and not by the system's own
// connect timeout. Only a numeric IPv4 address is accepted; a host name fails inet_pton and counts
// as not answering.
bool port_answers(const std::string& ipv4, std::uint16_t port, int timeout_ms)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (::inet_pton(AF_INET, ipv4.c_str(), &addr.sin_addr) != 1)
        return false;
    const Fd owned(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const int fd = owned.get();
    if (fd < 0)
        return false;
    bool open = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        // A connect can complete at once even on a non-blocking socket, in which case there is
        // nothing to poll for.
        open = true;
    } else if (errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int rc;
        // A signal may interrupt poll without saying anything about the port, so the wait is
        // repeated. A return of 0 means the limit passed, and open stays false.
        do {
            rc = ::poll(&p, 1, timeout_ms);
        } while (rc < 0 && errno == EINTR);
        if (rc == 1) {
            int err = 0;
            socklen_t len = sizeof err;
            // The socket also becomes ready when the connection is refused, so readiness alone
            // proves nothing; SO_ERROR holds the actual outcome, with 0 for connected.
            open = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
        }
    }
    return open;
}

// The runner is kept by reference and must outlive this object.
HubService::HubService(HubServicePlatform platform, ToolRunner& tools)
    : m_platform(std::move(platform)), m_tools(tools)
{
}

HubServiceStatus HubService::status()
{
    // The probe does not depend on installation, so a hub started some other way also counts as
    // running.
    const bool running = port_answers(m_platform.probe_host, m_platform.probe_port, m_platform.probe_timeout_ms);
    if (!m_platform.managed)
        return unmanaged_status(running);
    struct stat st{};
    const bool installed = ::stat(m_platform.daemon_plist.c_str(), &st) == 0;
    // The && keeps launchctl from being run when the property list is absent, since auto-start is
    // then off whatever launchd says.
    return managed_status(installed, running, installed && auto_start_enabled());
}

bool HubService::auto_start_enabled()
{
    auto listed = m_tools.run({m_platform.launchctl, "print-disabled", "system"});
    // An unreadable list is treated like a list that does not name the label: auto-start is on.
    if (!listed || !listed->succeeded())
        return true;
    return auto_start_from_print_disabled(listed->out, m_platform.daemon_label);
}

// The action has to read on from "Could not", as in "Could not stop the hub service: " followed by
// the reason. The script is escaped here, so callers pass it as plain shell text.
Result<std::string> run_admin(ToolRunner& tools, const std::string& osascript, const std::string& script,
                              std::string success, std::string_view action)
{
    const std::string prefix = "Could not " + std::string(action) + ": ";
    auto ran = tools.run({osascript, "-e", admin_applescript(script)});
    if (!ran)
        return fail(prefix + ran.error());
    if (!ran->succeeded())
        return fail(prefix + tool_text(ran->err));
    return success;
}

Result<std::string> HubService::start()
{
    // Checked before any tool runs, because the tool paths and labels are empty on an unmanaged
    // platform.
    if (!m_platform.managed)
        return fail(std::string(kOnlyOnMacos));
    return run_admin(m_tools, m_platform.osascript, start_script(m_platform), "Hub service started.", "start the hub service");
}

Result<std::string> HubService::stop()
{
    if (!m_platform.managed)
        return fail(std::string(kOnlyOnMacos));
    return run_admin(m_tools, m_platform.osascript, stop_script(m_platform), "Hub service stopped.", "stop the hub service");
}

Result<std::string> HubService::set_auto_start(bool enabled)
{
    if (!m_platform.managed)
        return fail(std::string(kOnlyOnMacos));
    return run_admin(m_tools, m_platform.osascript, auto_start_script(m_platform, enabled),
                     enabled ? "The hub will start with this computer."
                             : "The hub will not start with this computer until you switch this back on.",
                     "change the hub service's auto-start");
}

Result<std::string> HubService::remove()
{
    if (!m_platform.managed)
        return fail(std::string(kOnlyOnMacos));
    return run_admin(m_tools, m_platform.osascript, remove_script(m_platform), "Hub service stopped and removed.", "remove the hub service");
}

// With -f curl exits with an error on an HTTP failure instead of saving the error page as the
// file, and -L follows redirects. With the default settings it gives up after 15 seconds without a
// connection, or after 30 seconds below 1 byte a second.
Result<void> HubService::download(const std::string& url, const std::string& dest)
{
    auto ran = m_tools.run({m_platform.curl, "-fsSL", "--connect-timeout",
                            std::to_string(m_platform.curl_connect_timeout_s), "--speed-limit",
                            std::to_string(m_platform.curl_speed_limit_bps), "--speed-time",
                            std::to_string(m_platform.curl_speed_time_s), "-o", dest, url});
    if (!ran)
        return fail(ran.error());
    if (!ran->succeeded())
        return fail("download failed: " + url);
    return {};
}

Result<std::string> HubService::install()
{
    if (!m_platform.managed)
        return fail(std::string(kOnlyOnMacos));
    if (m_platform.temp_dir.empty())
        return fail("This computer has no temporary folder of this user\u2019s own to download the hub into.");
    const fs::path folder = fs::path(m_platform.temp_dir) / kDownloadFolder;
    std::error_code ec;
    // A folder left from an earlier attempt is not an error, and the downloads reuse the same file
    // names inside it.
    fs::create_directories(folder, ec);
    if (ec)
        return fail(ec.message());
    const std::string sums_path = (folder / kChecksumList).string();
    const std::string pkg_path = (folder / kPackageName).string();

    // The checksum list comes first, so a release without one fails before the package is fetched.
    for (const auto& [name, dest] : {std::pair{kChecksumList, sums_path}, std::pair{kPackageName, pkg_path}}) {
        if (auto got = download(m_platform.release_base + "/" + name, dest); !got)
            return fail(std::move(got.error()));
    }

    std::ifstream in(sums_path, std::ios::binary);
    if (!in)
        return fail(std::strerror(errno));
    std::ostringstream sums;
    sums << in.rdbuf();
    // An empty list does not set bad() on the input; it yields empty text and ends in the
    // missing-entry error below.
    if (in.bad())
        return fail(std::strerror(errno));
    const auto expected = expected_digest(sums.str(), kPackageName);
    if (!expected)
        return fail("SHA256SUMS has no entry for the macOS pkg \u2014 the latest release may predate the pkg build");

    auto digest = m_tools.run({m_platform.shasum, "-a", "256", pkg_path});
    if (!digest)
        return fail(digest.error());
    if (!digest->succeeded())
        return fail("Could not compute the hub download\u2019s checksum: " + tool_text(digest->err));
    // The tool prints the digest and then the file's path, so only the first word is compared.
    const std::string actual = first_word(digest->out);
    if (actual != *expected) {
        // The error code overload does not throw, and its result is not read, so the user still
        // gets the mismatch message.
        fs::remove(pkg_path, ec);
        return fail("hub download does not match its release checksums: " + actual);
    }

    // spctl writes its verdict and the signer ("origin=…") to standard error.
    auto assessed = m_tools.run({m_platform.spctl, "--assess", "--type", "install", "-vv", pkg_path});
    // A good verdict is not enough: the origin must also be the configured identity, so a package
    // accepted from another developer is refused. The order matters, as the result may only be
    // dereferenced once it is known to hold one.
    if (!assessed || !assessed->succeeded() || !installer_origin_is(assessed->err, m_platform.pkg_identity)) {
        fs::remove(pkg_path, ec);
        return fail(std::string(kSignatureRefused));
    }

    // Success means the package was handed to the installer, not that the service is installed; a
    // later status() call sees that through the property list.
    auto opened = m_tools.run({m_platform.open, pkg_path});
    if (!opened)
        return fail(opened.error());
    if (!opened->succeeded())
        return fail("Could not open the hub installer: " + tool_text(opened->err));
    return std::string(kInstallerOpen);
}

} // namespace qb::hub_service
