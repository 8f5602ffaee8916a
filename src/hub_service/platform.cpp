#include "hub_service/platform.hpp"

#include <unistd.h>

namespace qb::hub_service {

namespace {

// Darwin gives every user a private temporary directory (under /var/folders); a download
// there cannot be swapped by another user. Other systems have no such directory.
std::string darwin_user_temp_dir()
{
#ifdef _CS_DARWIN_USER_TEMP_DIR
    char buf[1024];
    const size_t n = ::confstr(_CS_DARWIN_USER_TEMP_DIR, buf, sizeof buf);
    if (n > 0 && n <= sizeof buf)
        return std::string(buf);
#endif
    return {};
}

} // namespace

HubServicePlatform macos_platform()
{
    HubServicePlatform p;
    p.managed = true;
    p.osascript = "/usr/bin/osascript";
    p.launchctl = "/bin/launchctl";
    p.curl = "/usr/bin/curl";
    p.shasum = "/usr/bin/shasum";
    p.open = "/usr/bin/open";
    p.spctl = "/usr/sbin/spctl";
    p.daemon_label = "com.quorbit.mgtl-hub";
    p.daemon_plist = "/Library/LaunchDaemons/com.quorbit.mgtl-hub.plist";
    p.tray_label = "com.quorbit.mgtl-hub-tray";
    p.tray_plist = "/Library/LaunchAgents/com.quorbit.mgtl-hub-tray.plist";
    p.support_dir = "/Library/Application Support/Quaybright";
    p.temp_dir = darwin_user_temp_dir();
    p.release_base = QB_HUB_RELEASE_BASE;
    p.pkg_identity = QB_HUB_PKG_IDENTITY;
    return p;
}

HubServicePlatform unmanaged_platform()
{
    return HubServicePlatform{};
}

HubServicePlatform this_computer()
{
#ifdef __APPLE__
    return macos_platform();
#else
    return unmanaged_platform();
#endif
}

} // namespace qb::hub_service
