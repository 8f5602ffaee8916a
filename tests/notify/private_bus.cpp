/*
 * Runs a dbus-daemon in a temporary directory and, on a thread of its own, a fake notification
 * service that records what it is sent. The bus comes first: its constructor reads the address the
 * daemon prints, and the service connects there. The service thread registers its object, takes
 * the name, then answers calls from its own GLib loop until the destructor quits it. One mutex and
 * condition variable pass readiness and received notifications to the test thread. Construction
 * returns before the name is owned, so callers wait on ready() first.
 */
#include "private_bus.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gio/gio.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qb::notify::testing {

namespace {

// A session bus that lets anyone own names and starts nothing by itself: with no
// <servicedir>, a name nobody owns stays unowned, which is what the "no service" cases need.
std::string bus_config(const std::string& socket)
{
    // The socket path is inserted without escaping. That works because mkdtemp fills its template
    // with plain letters and digits.
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path=" +
           socket +
           "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

// GDBus checks the arguments of incoming calls against this description before it calls
// method_call, so on_call can unpack Notify without testing types. A change to a signature here
// needs the same change in the format strings there.
constexpr const char* kIntrospection =
    "<node>"
    " <interface name='org.freedesktop.Notifications'>"
    "  <method name='GetServerInformation'>"
    "   <arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "   <arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "  </method>"
    "  <method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "  <method name='Notify'>"
    "   <arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
    "   <arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>"
    "   <arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "   <arg type='u' direction='out'/>"
    "  </method>"
    "  <method name='CloseNotification'><arg type='u' direction='in'/></method>"
    " </interface>"
    "</node>";

// The last argument is the pointer given at registration, which brings the C callback back to the
// service object.
void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
                 GDBusMethodInvocation* invocation, gpointer self)
{
    static_cast<FakeNotificationService*>(self)->on_call(method, parameters, invocation);
}

// The property handlers are null because the interface declares no properties.
const GDBusInterfaceVTable kVTable = {method_call, nullptr, nullptr, {}};

} // namespace

// Each failure sets m_error and leaves the address empty, which is what callers test. The
// destructor copes with a bus that got only part of the way.
PrivateBus::PrivateBus()
{
    // mkdtemp writes the chosen name into this array, so it cannot be a pointer to a literal.
    char tmpl[] = "/tmp/qb-notify-bus-XXXXXX";
    if (!mkdtemp(tmpl)) {
        m_error = "mkdtemp failed";
        return;
    }
    m_dir = tmpl;
    const std::string config = m_dir + "/bus.conf";
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the daemon reads it.
    std::ofstream(config) << bus_config(m_dir + "/bus");

    int out[2];
    if (pipe(out) != 0) {
        m_error = "pipe failed";
        return;
    }
    // The daemon's complaints (it cannot raise its descriptor limit without privileges)
    // go to a log that is shown only when it fails to start.
    const std::string log = m_dir + "/daemon.log";
    m_pid = fork();
    if (m_pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        if (FILE* f = std::fopen(log.c_str(), "w"))
            dup2(fileno(f), STDERR_FILENO);
        // Standard output now holds the write end, so the originals can go. The pipe then reports
        // its end when the daemon exits.
        close(out[0]);
        close(out[1]);
        const std::string flag = "--config-file=" + config;
        // With --nofork the daemon keeps the process id held in m_pid, which the destructor
        // signals and waits for.
        execlp("dbus-daemon", "dbus-daemon", flag.c_str(), "--nofork", "--print-address", (char*)nullptr);
        // Reached only if the exec failed. _exit skips the exit handlers and stream buffers copied
        // from the test process, which would otherwise run twice.
        _exit(127);
    }
    // If the parent kept its write end, a daemon that died early would never show as end of stream
    // below.
    close(out[1]);
    if (m_pid < 0) {
        close(out[0]);
        m_error = "fork failed";
        return;
    }
    std::string line;
    // Reads one byte at a time up to the newline. The five seconds apply to each byte, not to the
    // whole line, and a timeout or end of stream stops the loop too.
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0)
            break;
        char c;
        if (read(out[0], &c, 1) != 1 || c == '\n')
            break;
        line += c;
    }
    close(out[0]);
    if (line.empty()) {
        std::ifstream in(log);
        // The extra parentheses stop this from being parsed as a function declaration.
        std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        m_error = "dbus-daemon printed no address (is dbus-daemon installed?) " + said;
    }
    m_address = line;
}

PrivateBus::~PrivateBus()
{
    // The check also keeps a failed fork's -1 away from kill, where it would mean every process
    // the user may signal.
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        // Waiting reaps the daemon and makes sure it is gone before its directory is removed.
        waitpid(m_pid, &status, 0);
    }
    if (!m_dir.empty()) {
        std::error_code ec;
        // The error code overload is used because an exception must not leave a destructor; a
        // failed removal is ignored.
        std::filesystem::remove_all(m_dir, ec);
    }
}

FakeNotificationService::FakeNotificationService(const std::string& address, std::vector<std::string> capabilities,
                                                 ServiceBehaviour behaviour)
    : m_address(address), m_capabilities(std::move(capabilities)), m_behaviour(behaviour)
{
    m_context = g_main_context_new();
    m_loop = g_main_loop_new(m_context, FALSE);
    // Started last, since run() uses the context and the loop at once.
    m_thread = std::thread([this] { run(); });
}

FakeNotificationService::~FakeNotificationService()
{
    // Quit from inside the loop: a quit sent before the loop started running would be lost.
    g_main_context_invoke(
        m_context,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        m_loop);
    // run() uses the loop and the context up to its last line, so the thread must end before
    // either is released.
    m_thread.join();
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
}

void FakeNotificationService::run()
{
    // GDBus delivers calls for an object to the context that was the thread default at
    // registration, so this has to come before the object is registered.
    g_main_context_push_thread_default(m_context);
    // Wakes ready() at once on a failed start, so that it need not wait out its limit.
    auto fail_start = [this] {
        std::lock_guard lock(m_mutex);
        m_failed = true;
        m_changed.notify_all();
    };
    GError* err = nullptr;
    // The second flag makes GDBus send the Hello message, which a message bus requires before
    // other traffic.
    m_connection = g_dbus_connection_new_for_address_sync(
        m_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    guint registration = 0;
    if (m_connection) {
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        // The object is in place before the name is requested, so a caller that finds the name
        // also finds the object.
        registration = g_dbus_connection_register_object(m_connection, "/org/freedesktop/Notifications",
                                                         node->interfaces[0], &kVTable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        GVariant* owned = g_dbus_connection_call_sync(
            m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        // Stays 0 when the request itself fails, which then counts as a failed start.
        guint32 reply = 0;
        if (owned) {
            g_variant_get(owned, "(u)", &reply);
            g_variant_unref(owned);
        }
        // Reply 1 means this connection became the name's primary owner. Any other answer leaves
        // calls to the name going elsewhere.
        if (registration && reply == 1) {
            std::lock_guard lock(m_mutex);
            m_ready = true;
            m_changed.notify_all();
        } else {
            fail_start();
        }
    } else {
        g_clear_error(&err);
        fail_start();
    }

    // Entered after a failed start as well, because the destructor ends the thread by quitting
    // this loop.
    g_main_loop_run(m_loop);

    // Returning an error also releases the invocation, so each held one must be finished here
    // while the connection is open. on_call adds to the list on this same thread, so no lock is
    // taken.
    for (auto* inv : m_unanswered)
        g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.Failed", "service stopped");
    m_unanswered.clear();
    if (m_connection) {
        if (registration)
            g_dbus_connection_unregister_object(m_connection, registration);
        g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
        g_object_unref(m_connection);
        m_connection = nullptr;
    }
    // Let the connection's last callbacks run on this context before it goes.
    while (g_main_context_iteration(m_context, FALSE)) {
    }
    g_main_context_pop_thread_default(m_context);
}

// Returns false both for a failed start and when the limit passes first.
bool FakeNotificationService::ready(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, limit, [this] { return m_ready || m_failed; });
    return m_ready;
}

std::vector<ReceivedNotification> FakeNotificationService::received()
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

// Runs on the service thread. An invocation has to be answered exactly once, so each branch either
// replies or, for NeverAnswer, stores it for run() to finish.
void FakeNotificationService::on_call(const std::string& method, void* raw_parameters,
                                      GDBusMethodInvocation* invocation)
{
    auto* parameters = static_cast<GVariant*>(raw_parameters);
    if (method == "GetServerInformation") {
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(ssss)", "fake-notifications", "Quaybright tests", "1.0", "1.2"));
    } else if (method == "GetCapabilities") {
        GVariantBuilder caps;
        g_variant_builder_init(&caps, G_VARIANT_TYPE("as"));
        for (const auto& c : m_capabilities)
            g_variant_builder_add(&caps, "s", c.c_str());
        // Building the tuple consumes the builder's contents, so the builder needs no clearing.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &caps));
    } else if (method == "Notify") {
        ReceivedNotification n;
        const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        GVariantIter* actions = nullptr;
        GVariantIter* hints = nullptr;
        // The strings marked with & point into the parameters and are copied below. The two arrays
        // come back as iterators that this code must free.
        g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app, &n.replaces_id, &icon, &summary, &body, &actions,
                      &hints, &n.expire_timeout);
        n.app_name = app;
        n.summary = summary;
        n.body = body;
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
            // Only boolean hints are recorded; a hint of another type is passed over, and its
            // value is still released.
            if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
                n.bool_hints[key] = g_variant_get_boolean(value);
            g_variant_unref(value);
        }
        g_variant_iter_free(actions);
        g_variant_iter_free(hints);
        std::uint32_t id = 0;
        {
            std::lock_guard lock(m_mutex);
            // Recorded before any reply goes out, so a test whose notify() has returned finds the
            // entry in received(). Calls that are never answered are recorded too.
            m_received.push_back(std::move(n));
            id = m_next_id++;
            m_changed.notify_all();
        }
        if (m_behaviour == ServiceBehaviour::NeverAnswer)
            m_unanswered.push_back(invocation);
        else
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    } else if (method == "CloseNotification") {
        // A null value stands for an empty reply, which matches a method declared without output.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method.c_str());
    }
}

} // namespace qb::notify::testing
