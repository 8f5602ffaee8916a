#pragma once
// Test stand-ins for the desktop session: a private D-Bus message bus (a dbus-daemon of
// our own, with no service files, so nothing on it is ever started on demand) and a small
// freedesktop notification service that records what it is sent.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

typedef struct _GMainLoop GMainLoop;
typedef struct _GMainContext GMainContext;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;

namespace qb::notify::testing {

class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the bus did not start (the reason is in `error()`).
    const std::string& address() const { return m_address; }
    const std::string& error() const { return m_error; }

private:
    std::string m_dir;
    std::string m_address;
    std::string m_error;
    pid_t m_pid = -1;
};

struct ReceivedNotification {
    std::string app_name;
    std::uint32_t replaces_id = 0;
    std::string summary;
    std::string body;
    std::map<std::string, bool> bool_hints;
    std::int32_t expire_timeout = 0;
};

enum class ServiceBehaviour { Answer, NeverAnswer };

class FakeNotificationService {
public:
    // Owns org.freedesktop.Notifications on the bus at `address` once `ready()`.
    FakeNotificationService(const std::string& address, std::vector<std::string> capabilities,
                            ServiceBehaviour behaviour = ServiceBehaviour::Answer);
    ~FakeNotificationService();
    FakeNotificationService(const FakeNotificationService&) = delete;
    FakeNotificationService& operator=(const FakeNotificationService&) = delete;

    // True once the name is owned (waits up to `limit`).
    bool ready(std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

    std::vector<ReceivedNotification> received();

    // Called on the service's thread.
    void on_call(const std::string& method, void* parameters, GDBusMethodInvocation* invocation);

private:
    void run();

    std::string m_address;
    std::vector<std::string> m_capabilities;
    ServiceBehaviour m_behaviour;
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    GDBusConnection* m_connection = nullptr;
    std::mutex m_mutex; // guards the fields below
    std::condition_variable m_changed;
    bool m_ready = false;
    bool m_failed = false;
    std::vector<ReceivedNotification> m_received;
    std::vector<GDBusMethodInvocation*> m_unanswered;
    std::uint32_t m_next_id = 1;
    std::thread m_thread;
};

} // namespace qb::notify::testing
