// The location service on Linux: GeoClue 2 over D-Bus on the system bus. One request is one
// bus connection of its own, one GeoClue client on it (GetClient, DesktopId,
// RequestedAccuracyLevel, Start), and the first LocationUpdated signal, whose new Location
// object gives Latitude, Longitude and Accuracy. GeoClue refuses a desktop id it does not
// allow with AccessDenied on Start. Dropping the request sends Stop and closes the
// connection, which also makes GeoClue forget the client.
//
// Everything runs asynchronously on the main thread's GLib main context. Every call carries
// the request's cancellable, and a callback that finds its call cancelled touches nothing
// of the request, which may be gone.
#include "platform/location.hpp"

#include <gio/gio.h>

#include <string>
#include <utility>

namespace qb::platform {

namespace {

constexpr const char* kService = "org.freedesktop.GeoClue2";
constexpr const char* kManagerPath = "/org/freedesktop/GeoClue2/Manager";
constexpr const char* kManagerIface = "org.freedesktop.GeoClue2.Manager";
constexpr const char* kClientIface = "org.freedesktop.GeoClue2.Client";
constexpr const char* kLocationIface = "org.freedesktop.GeoClue2.Location";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kAccessDenied = "org.freedesktop.DBus.Error.AccessDenied";

// Tells a call ended by the request's own destructor from a real failure; a null error counts as
// not cancelled.
bool cancelled(const GError* error)
{
    return error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

// The service's words without GDBus's "GDBus.Error:name: " prefix.
std::string message_of(GError* error)
{
    g_dbus_error_strip_remote_error(error);
    return error->message ? error->message : "unknown error";
}

// Compares the D-Bus error name, not the message. The name comes back as a newly allocated string,
// or null for an error that did not come from the remote side, so null means not denied.
bool is_access_denied(const GError* error)
{
    gchar* remote = g_dbus_error_get_remote_error(error);
    const bool denied = remote && std::string(remote) == kAccessDenied;
    g_free(remote);
    return denied;
}

// One location request as a chain of callbacks, each starting the next call: connect, GetClient,
// set DesktopId, set RequestedAccuracyLevel, Start. The signal subscription made after GetClient
// then leads to GetAll on the new location. A failed step reports to the delegate and starts
// nothing further. The callbacks hold a raw pointer to the request, so its destructor must cancel
// them before the memory goes.
class GeoClueRequest final : public LocationManager {
public:
    GeoClueRequest(const GeoClueSettings& settings, std::shared_ptr<LocationDelegate> delegate)
        : m_settings(settings), m_delegate(std::move(delegate)), m_cancel(g_cancellable_new())
    {
        // Only the address lookup is synchronous. If it fails, no connection is attempted and the
        // idle source is the one piece of work left to clean up.
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
        if (!address) {
            fail_later(message_of(error));
            g_error_free(error);
            return;
        }
        // Opens a private connection instead of the process-wide shared one, so closing it later
        // disturbs no other user of the bus. The message-bus flag makes GDBus register with the
        // bus daemon, which calls to a named service need.
        g_dbus_connection_new_for_address(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, m_cancel, &GeoClueRequest::on_connected, this);
        g_free(address);
    }

    ~GeoClueRequest() override
    {
        // Cancelling comes first: pending callbacks still run later from the main loop, but they
        // then finish with the cancelled error and leave the request alone.
        g_cancellable_cancel(m_cancel);
        g_object_unref(m_cancel);
        // An undelivered constructor failure must not fire on a destroyed object.
        if (m_idle)
            g_source_remove(m_idle);
        // Without a connection there is no subscription and no client either, as both are made
        // only after it is stored.
        if (!m_connection)
            return;
        // The subscription carries a raw pointer to this request, and the connection can outlive
        // it while Stop is pending, so it is removed here.
        if (m_subscription)
            g_dbus_connection_signal_unsubscribe(m_connection, m_subscription);
        // An empty path means GetClient never answered, so there is nothing to stop. Stop is sent
        // without the request's cancellable, which is already cancelled, and waits at most 2000 ms
        // for the reply.
        if (!m_client.empty()) {
            // Stop first, then close the connection once GeoClue has answered (or failed to).
            g_dbus_connection_call(m_connection, kService, m_client.c_str(), kClientIface, "Stop", nullptr, nullptr,
                                   G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
                                   +[](GObject* source, GAsyncResult* res, gpointer) {
                                       // Uses only the connection passed as the source, since the
                                       // request is gone by now. The connection is closed whether
                                       // Stop succeeded or not.
                                       auto* conn = G_DBUS_CONNECTION(source);
                                       GVariant* reply = g_dbus_connection_call_finish(conn, res, nullptr);
                                       if (reply)
                                           g_variant_unref(reply);
                                       g_dbus_connection_close(conn, nullptr, nullptr, nullptr);
                                       g_object_unref(conn);
                                   },
                                   nullptr);
            return; // the callback holds our reference to the connection
        }
        g_dbus_connection_close(m_connection, nullptr, nullptr, nullptr);
        g_object_unref(m_connection);
    }

private:
    // A failure found inside the constructor is reported later, from the main loop, as
    // every answer is.
    void fail_later(std::string description)
    {
        // Kept in a member because the text must last until the idle callback runs, after the
        // constructor has returned.
        m_pending_failure = std::move(description);
        m_idle = g_idle_add(
            +[](gpointer self) -> gboolean {
                auto* r = static_cast<GeoClueRequest*>(self);
                // Cleared before the delegate is told: the source ends itself by its return value,
                // and a destructor run from the delegate must not remove it a second time.
                r->m_idle = 0;
                r->fail(r->m_pending_failure);
                return G_SOURCE_REMOVE;
            },
            this);
    }

    // Builds a new LocationError holding a copy of the text, marked as not a denial.
    void fail(const std::string& description) { m_delegate->did_fail_with_error({false, description}); }

    // Sends one method call with the default timeout. A floating `params`, as g_variant_new
    // returns it, is taken over by GDBus, so callers do not release it.
    void call(const char* path, const char* iface, const char* method, GVariant* params, GAsyncReadyCallback done)
    {
        g_dbus_connection_call(m_connection, kService, path, iface, method, params, nullptr, G_DBUS_CALL_FLAGS_NONE,
                               -1, m_cancel, done, this);
    }

    // Finishes a call; on failure reports it (unless cancelled) and answers null.
    static GVariant* finish(GObject* source, GAsyncResult* res, gpointer self, bool start_call = false)
    {
        // A reply belongs to the caller, which must unref it. The error is freed here in each
        // failing case, and the request is not touched once the delegate has been told.
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
        if (reply)
            return reply;
        if (!cancelled(error)) {
            auto* r = static_cast<GeoClueRequest*>(self);
            // Only Start passes `start_call`, so AccessDenied from an earlier step is reported as
            // an ordinary failure with its text.
            if (start_call && is_access_denied(error))
                r->m_delegate->did_fail_with_error({true, {}});
            else
                r->fail(message_of(error));
        }
        g_error_free(error);
        return nullptr;
    }

    // Ends the connection attempt. On success the request takes over the new connection's
    // reference, which the destructor gives up.
    static void on_connected(GObject*, GAsyncResult* res, gpointer self)
    {
        GError* error = nullptr;
        GDBusConnection* conn = g_dbus_connection_new_for_address_finish(res, &error);
        if (!conn) {
            if (!cancelled(error))
                static_cast<GeoClueRequest*>(self)->fail(message_of(error));
            g_error_free(error);
            return;
        }
        auto* r = static_cast<GeoClueRequest*>(self);
        if (g_cancellable_is_cancelled(r->m_cancel)) {
            g_dbus_connection_close(conn, nullptr, nullptr, nullptr);
            g_object_unref(conn);
            return;
        }
        r->m_connection = conn;
        r->call(kManagerPath, kManagerIface, "GetClient", nullptr, &GeoClueRequest::on_client);
    }

    static void on_client(GObject* source, GAsyncResult* res, gpointer self)
    {
        GVariant* reply = finish(source, res, self);
        if (!reply)
            return;
        auto* r = static_cast<GeoClueRequest*>(self);
        const gchar* path = nullptr;
        g_variant_get(reply, "(&o)", &path);
        // "&o" lends a pointer into the reply, so the path is copied before the reply is released.
        r->m_client = path;
        g_variant_unref(reply);
        // Subscribes before Start is sent, so the first update cannot slip past. The object path
        // limits the match to this client's signals.
        r->m_subscription = g_dbus_connection_signal_subscribe(
            r->m_connection, kService, kClientIface, "LocationUpdated", r->m_client.c_str(), nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, &GeoClueRequest::on_location_updated, r, nullptr);
        // The property calls run one after another, so Start goes out only after both settings
        // were accepted.
        r->call(r->m_client.c_str(), kProperties, "Set",
                g_variant_new("(ssv)", kClientIface, "DesktopId", g_variant_new_string(r->m_settings.desktop_id.c_str())),
                &GeoClueRequest::on_desktop_id_set);
    }

    static void on_desktop_id_set(GObject* source, GAsyncResult* res, gpointer self)
    {
        GVariant* reply = finish(source, res, self);
        if (!reply)
            return;
        g_variant_unref(reply);
        auto* r = static_cast<GeoClueRequest*>(self);
        // The level goes as an unsigned 32-bit value inside a variant, the form the Set call's
        // "(ssv)" signature asks for.
        r->call(r->m_client.c_str(), kProperties, "Set",
                g_variant_new("(ssv)", kClientIface, "RequestedAccuracyLevel",
                              g_variant_new_uint32(r->m_settings.accuracy_level)),
                &GeoClueRequest::on_accuracy_set);
    }

    static void on_accuracy_set(GObject* source, GAsyncResult* res, gpointer self)
    {
        GVariant* reply = finish(source, res, self);
        if (!reply)
            return;
        g_variant_unref(reply);
        auto* r = static_cast<GeoClueRequest*>(self);
        r->call(r->m_client.c_str(), kClientIface, "Start", nullptr, &GeoClueRequest::on_started);
    }

    // A successful Start brings no position; that arrives with the signal. Only a failure matters
    // here, and `finish` reports it.
    static void on_started(GObject* source, GAsyncResult* res, gpointer self)
    {
        if (GVariant* reply = finish(source, res, self, true))
            g_variant_unref(reply);
    }

    static void on_location_updated(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                    GVariant* params, gpointer self)
    {
        auto* r = static_cast<GeoClueRequest*>(self);
        if (r->m_reading)
            return; // the first update counts
        // Both paths are borrowed from `params`. The old one is read only because the signal
        // carries the pair.
        const gchar* old_path = nullptr;
        const gchar* new_path = nullptr;
        g_variant_get(params, "(&o&o)", &old_path, &new_path);
        // Set before the reply arrives, so a second signal during the GetAll call does not start
        // another read.
        r->m_reading = true;
        r->call(new_path, kProperties, "GetAll", g_variant_new("(s)", kLocationIface), &GeoClueRequest::on_location);
    }

    static void on_location(GObject* source, GAsyncResult* res, gpointer self)
    {
        GVariant* reply = finish(source, res, self);
        if (!reply)
            return;
        auto* r = static_cast<GeoClueRequest*>(self);
        // GetAll answers with a tuple holding one dictionary, and child 0 is that dictionary,
        // returned with a reference of its own.
        GVariant* props = g_variant_get_child_value(reply, 0);
        double lat = 0, lon = 0, acc = -1;
        // Both coordinates must be present as doubles; a missing one becomes a failure instead of
        // a position at 0 degrees.
        const bool have = g_variant_lookup(props, "Latitude", "d", &lat) && g_variant_lookup(props, "Longitude", "d", &lon);
        // Accuracy is optional, and -1 stands for unknown.
        if (!g_variant_lookup(props, "Accuracy", "d", &acc))
            acc = -1;
        g_variant_unref(props);
        g_variant_unref(reply);
        // The numbers are plain copies, so the variants are already released. The delegate is
        // called last because it may drop the request.
        if (have)
            r->m_delegate->did_update_location(lat, lon, acc);
        else
            r->fail("the location had no coordinates");
    }

    GeoClueSettings m_settings;
    std::shared_ptr<LocationDelegate> m_delegate;
    GCancellable* m_cancel;
    // Owned once connected; null until then, which the destructor relies on.
    GDBusConnection* m_connection = nullptr;
    std::string m_client;
    guint m_subscription = 0;
    guint m_idle = 0;
    std::string m_pending_failure;
    bool m_reading = false;
};

// Holds the settings and gives each request its own copy, so requests share no connection or state
// and may outlive the provider.
class GeoClueProvider final : public LocationProvider {
public:
    explicit GeoClueProvider(GeoClueSettings settings) : m_settings(std::move(settings)) {}

    std::unique_ptr<LocationManager> start(std::shared_ptr<LocationDelegate> delegate) override
    {
        return std::make_unique<GeoClueRequest>(m_settings, std::move(delegate));
    }

private:
    GeoClueSettings m_settings;
};

} // namespace

std::unique_ptr<LocationProvider> geoclue_location_provider(GeoClueSettings settings)
{
    return std::make_unique<GeoClueProvider>(std::move(settings));
}

} // namespace qb::platform
