#pragma once
// Desktop notifications on Linux: the freedesktop notification service, reached over the
// session D-Bus with GIO's GDBus. No GTK here; the shell's notification plug-in calls this.
//
// The freedesktop service has no per-application permission. Permission is therefore
// "granted" exactly when a notification service answers on the bus, and "denied" when none
// does; asking for permission cannot change that, so a request without a service answers
// the sentence that says why.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

typedef struct _GDBusConnection GDBusConnection;

namespace qb::notify {

enum class PermissionState { Granted, Denied };

// "granted" or "denied", as the page reads the answer.
std::string_view to_text(PermissionState state);

struct Notification {
    std::string title;
    std::string body;
    // Asks the service to play no sound (quiet mode): the hint "suppress-sound".
    bool silent = false;
};

struct ServerInfo {
    std::string name;
    std::string vendor;
    std::string version;
    std::string spec_version;
    std::vector<std::string> capabilities;
};

// The sentences the page shows or logs.
inline constexpr std::string_view kNoBusText =
    "Desktop notifications are unavailable: no session message bus could be reached.";
inline constexpr std::string_view kNoServiceText =
    "Desktop notifications are unavailable: no notification service is running on this desktop.";
inline constexpr std::string_view kNoAnswerText =
    "The desktop notification service did not answer in time.";
inline constexpr std::string_view kNoTitleText = "A notification needs a title.";

// Characters of `text` that the service would read as markup, written as entities. Used
// only when the service announces "body-markup", where a device name such as "Bilge <2>"
// would otherwise vanish or be shown as formatting.
std::string escape_body_markup(std::string_view text);

// One connection to one bus, made on first use and made again after the bus closed it.
// Every member may be called from any thread; calls are serialised by one mutex, since
// they are rare (one per alert) and each waits at most `timeout`.
class Notifier {
public:
    // `bus_address`: a D-Bus address ("unix:path=…"); empty means this desktop session's
    // bus (DBUS_SESSION_BUS_ADDRESS, or where the session puts it).
    explicit Notifier(std::string bus_address = {},
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    ~Notifier();
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    // What the service says of itself, or why there is none.
    Result<ServerInfo> server();

    PermissionState permission_state();

    // Granted when a service answers; else the sentence of why not.
    Result<PermissionState> request_permission();

    // Shows one notification; answers the id the service gave it.
    Result<std::uint32_t> notify(const Notification& n);

private:
    struct ConnectionUnref {
        void operator()(GDBusConnection* c) const;
    };
    using ConnectionPtr = std::unique_ptr<GDBusConnection, ConnectionUnref>;

    Result<GDBusConnection*> connection_locked();
    Result<ServerInfo> server_locked();

    std::string m_bus_address;
    std::chrono::milliseconds m_timeout;
    std::mutex m_mutex; // guards m_connection
    ConnectionPtr m_connection;
};

} // namespace qb::notify
