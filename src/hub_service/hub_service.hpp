#pragma once
// The hub's background service on this computer: its state, and the five actions the
// Hub Service screen offers. Every call asks launchd and the file system afresh; nothing
// is remembered here. Each action answers the sentence the user is shown, or fails with
// one. They block while they work (an administrator prompt, a download), which is why the
// page shows its busy state before it calls them.
#include <string>

#include "core/result.hpp"
#include "hub_service/platform.hpp"
#include "hub_service/service_text.hpp"
#include "hub_service/tool_runner.hpp"

namespace qb::hub_service {

class HubService {
public:
    HubService(HubServicePlatform platform, ToolRunner& tools);

    // Never fails: a launchd answer that cannot be read counts as auto-start on.
    HubServiceStatus status();
    // Downloads the release's installer package, checks it against the release's checksum
    // list and its signature, and opens it in the macOS installer.
    Result<std::string> install();
    Result<std::string> start();
    Result<std::string> stop();
    Result<std::string> set_auto_start(bool enabled);
    // Tray agent, daemon, their property lists and the support directory.
    Result<std::string> remove();

private:
    bool auto_start_enabled();
    Result<void> download(const std::string& url, const std::string& dest);

    HubServicePlatform m_platform;
    ToolRunner& m_tools;
};

// Runs one shell script with administrator rights through one AppleScript prompt of
// `osascript`, and answers `success`; or fails with "Could not " + action + ": " and the
// reason (osascript's standard error when the user cancelled or the script failed). The
// script's own output is not read.
Result<std::string> run_admin(ToolRunner& tools, const std::string& osascript, const std::string& script,
                              std::string success, std::string_view action);

// Whether something accepts a TCP connection at host:port within timeout_ms. The
// connection is closed at once.
bool port_answers(const std::string& ipv4, std::uint16_t port, int timeout_ms);

inline constexpr std::string_view kInstallerOpen =
    "The hub installer is open \u2014 finish it there, then come back; this page updates itself.";
inline constexpr std::string_view kSignatureRefused =
    "The hub installer\u2019s signature could not be verified, so it was deleted and not opened.";

} // namespace qb::hub_service
