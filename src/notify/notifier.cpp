/*
 * Shows desktop notifications through blocking D-Bus calls to the freedesktop service. A
 * notification first asks the service what it supports, which settles how the body is written, and
 * then sends it. Both permission methods rest on the same question to the service. The public
 * methods that reach the bus take m_mutex and hand over to the _locked helpers, which share
 * m_connection and open or replace it as needed. GIO errors are sorted into a few kinds, and those
 * become the sentences the user reads.
 */
#include "notify/notifier.hpp"

#include <algorithm>

#include <gio/gio.h>

namespace qb::notify {

namespace {

constexpr const char* kBusName = "org.freedesktop.Notifications";
constexpr const char* kObjectPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kAppName = "Quaybright";

struct ErrorFree {
    void operator()(GError* e) const
    {
        if (e)
            g_error_free(e);
    }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct VariantUnref {
    void operator()(GVariant* v) const
    {
        if (v)
            g_variant_unref(v);
    }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

struct CharsFree {
    void operator()(gchar* s) const { g_free(s); }
};
using CharsPtr = std::unique_ptr<gchar, CharsFree>;

// Closed is kept apart from the rest because server_locked drops the connection and tries again on
// it; Other is the one kind that fills CallError::detail.
enum class CallFailure { NoService, NoAnswer, Closed, Other };

struct CallError {
    CallFailure kind;
    std::string detail;
};

// Needs a non-null error, which GIO sets whenever the call returns no answer. The error stays the
// caller's, though its message may be shortened in place.
CallError classify(GError* err)
{
    if (g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))
        return {CallFailure::NoService, {}};
    if (g_error_matches(err, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
        g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
        g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT) ||
        g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY))
        return {CallFailure::NoAnswer, {}};
    if (g_error_matches(err, G_IO_ERROR, G_IO_ERROR_CLOSED))
        return {CallFailure::Closed, {}};
    // A remote error's text starts with its D-Bus error name in brackets; the service's
    // own words are what helps the user.
    if (g_dbus_error_is_remote_error(err))
        g_dbus_error_strip_remote_error(err);
    return {CallFailure::Other, err->message ? err->message : ""};
}

std::string sentence_of(const CallError& e)
{
    switch (e.kind) {
    case CallFailure::NoService:
        return std::string(kNoServiceText);
    case CallFailure::NoAnswer:
        return std::string(kNoAnswerText);
    case CallFailure::Closed:
        return std::string(kNoBusText);
    case CallFailure::Other:
        break;
    }
    return "The desktop notification service refused the request: " + e.detail;
}

// One method call on the notification service. `params` is floating and consumed.
std::expected<VariantPtr, CallError> call(GDBusConnection* conn, const char* method, GVariant* params,
                                          const GVariantType* reply, std::chrono::milliseconds timeout)
{
    // The reply type is checked by GDBus, and a mismatch comes back as an error, so callers can
    // unpack an answer with the matching format string without checking it again.
    GError* raw = nullptr;
    GVariant* answer = g_dbus_connection_call_sync(conn, kBusName, kObjectPath, kInterface, method, params, reply,
                                                   G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(timeout.count()),
                                                   nullptr, &raw);
    ErrorPtr err(raw);
    if (!answer)
        return std::unexpected(classify(err.get()));
    return VariantPtr(answer);
}

} // namespace

std::string_view to_text(PermissionState state)
{
    return state == PermissionState::Granted ? "granted" : "denied";
}

// Works in one pass, so the ampersands it writes are not escaped again: "Bilge <2>" becomes "Bilge
// &lt;2&gt;". UTF-8 text stays intact, since no byte of a multi-byte character equals one of these
// three.
std::string escape_body_markup(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

void Notifier::ConnectionUnref::operator()(GDBusConnection* c) const
{
    if (c)
        g_object_unref(c);
}

Notifier::Notifier(std::string bus_address, std::chrono::milliseconds timeout)
    : m_bus_address(std::move(bus_address)), m_timeout(timeout)
{
}

Notifier::~Notifier() = default;

// Call with m_mutex held. The pointer is borrowed from m_connection and must not be unreferenced
// or used after that is reset.
Result<GDBusConnection*> Notifier::connection_locked()
{
    if (m_connection && !g_dbus_connection_is_closed(m_connection.get()))
        return m_connection.get();
    m_connection.reset();

    // A copy, so an empty m_bus_address stays empty and the session bus is looked up afresh at
    // each reconnect.
    std::string address = m_bus_address;
    if (address.empty()) {
        GError* raw = nullptr;
        CharsPtr found(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
        ErrorPtr err(raw);
        if (!found)
            return fail(std::string(kNoBusText));
        address = found.get();
    }
    GError* raw = nullptr;
    // A connection of our own rather than the process-wide session singleton: closing it
    // never ends the process, and a test can point one notifier at a private bus.
    GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw);
    ErrorPtr err(raw);
    if (!conn)
        return fail(std::string(kNoBusText));
    g_dbus_connection_set_exit_on_close(conn, FALSE);
    m_connection.reset(conn);
    return conn;
}

// Call with m_mutex held. Nothing is cached: each call asks the service again.
Result<ServerInfo> Notifier::server_locked()
{
    // A bus that went away since the last call closes the connection; one fresh attempt
    // on a new connection tells a restarted bus from a missing one.
    for (int attempt = 0;; ++attempt) {
        auto* conn = QB_TRY(connection_locked());
        auto info = call(conn, "GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"), m_timeout);
        if (!info) {
            // If the first attempt finds the connection closed, the second opens a new one; a
            // second closure is reported. A timeout or a missing service is reported at once.
            if (info.error().kind == CallFailure::Closed && attempt == 0) {
                m_connection.reset();
                continue;
            }
            return fail(sentence_of(info.error()));
        }
        ServerInfo out;
        const gchar *name = nullptr, *vendor = nullptr, *version = nullptr, *protocol = nullptr;
        // The & in the format borrows the strings from the reply instead of copying them, so they
        // are valid only while info lives; the assignment to out makes the copies.
        g_variant_get(info->get(), "(&s&s&s&s)", &name, &vendor, &version, &protocol);
        out = {name, vendor, version, protocol, {}};

        auto caps = call(conn, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), m_timeout);
        if (!caps)
            return fail(sentence_of(caps.error()));
        // The iterator is allocated by g_variant_get and must be freed here; each cap is borrowed,
        // and emplace_back copies it.
        GVariantIter* iter = nullptr;
        g_variant_get(caps->get(), "(as)", &iter);
        const gchar* cap = nullptr;
        while (g_variant_iter_next(iter, "&s", &cap))
            out.capabilities.emplace_back(cap);
        g_variant_iter_free(iter);
        return out;
    }
}

// m_mutex is not recursive, so code already holding it, such as notify, must call server_locked
// instead.
Result<ServerInfo> Notifier::server()
{
    std::lock_guard lock(m_mutex);
    return server_locked();
}

// Any failure counts as Denied, a timeout included, so the answer can change from one call to the
// next.
PermissionState Notifier::permission_state()
{
    return server() ? PermissionState::Granted : PermissionState::Denied;
}

Result<PermissionState> Notifier::request_permission()
{
    QB_TRY(server());
    return PermissionState::Granted;
}

Result<std::uint32_t> Notifier::notify(const Notification& n)
{
    // Checked before locking, so an untitled notification causes no bus traffic.
    if (n.title.empty())
        return fail(std::string(kNoTitleText));
    std::lock_guard lock(m_mutex);
    auto info = QB_TRY(server_locked());
    // Without body-markup the text goes out unchanged, since the service would show the entities
    // literally.
    const bool markup = std::ranges::find(info.capabilities, "body-markup") != info.capabilities.end();
    const std::string body = markup ? escape_body_markup(n.body) : n.body;

    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    if (n.silent)
        g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
    // Here 0 replaces no earlier notification, the empty string names no icon, nullptr gives an
    // empty action list and -1 leaves the expiry to the service. Building the tuple also consumes
    // the hints builder.
    GVariant* params = g_variant_new("(susssasa{sv}i)", kAppName, 0u, "", n.title.c_str(), body.c_str(), nullptr,
                                     &hints, -1);
    auto* conn = QB_TRY(connection_locked());
    // Sent once: even a closed connection is reported here rather than retried, and the next call
    // opens a new one.
    auto answer = call(conn, "Notify", params, G_VARIANT_TYPE("(u)"), m_timeout);
    if (!answer)
        return fail(sentence_of(answer.error()));
    guint32 id = 0;
    g_variant_get(answer->get(), "(u)", &id);
    return id;
}

} // namespace qb::notify
