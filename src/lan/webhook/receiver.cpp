#include "lan/webhook/receiver.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "lan/http/utf8.hpp"

namespace qb::lan {

namespace {

constexpr std::string_view kShellyPath = "/api/shelly";
constexpr std::string_view kFloodPath = "/api/webhook/flood";

constexpr std::size_t kServerThreads = 16;

int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string decode_component(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 &&
                   hex_value(s[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += c; // an invalid escape stays as written
        }
    }
    return utf8_lossy(out);
}

// Emitting must never fail a request: the caller is a device that only wants its "OK".
void emit_quietly(EventSink& events, std::string_view name, json payload)
{
    try {
        events.emit(name, std::move(payload));
    } catch (...) {
    }
}

void answer_ok(httplib::Response& res)
{
    res.status = 200;
    res.set_content("OK", "text/plain; charset=utf-8");
}

void answer_405(httplib::Response& res, const char* allow)
{
    res.status = 405;
    res.set_header("Allow", allow);
}

std::string_view query_of(const httplib::Request& req)
{
    std::string_view target = req.target;
    auto q = target.find('?');
    return q == std::string_view::npos ? std::string_view{} : target.substr(q + 1);
}

enum class Route { Shelly, Flood, ShellyOtherMethod, FloodOtherMethod, NotFound };

// HEAD runs as GET; the server leaves the body out of its answer.
Route route_of(std::string_view method, std::string_view path)
{
    if (path == kShellyPath)
        return method == "GET" || method == "HEAD" || method == "POST" ? Route::Shelly
                                                                       : Route::ShellyOtherMethod;
    if (path == kFloodPath)
        return method == "POST" ? Route::Flood : Route::FloodOtherMethod;
    return Route::NotFound;
}

// A body is announced by a non-zero Content-Length or by a transfer coding; without either
// a request has none, whatever its method.
bool has_body(const httplib::Request& req)
{
    if (req.has_header("Transfer-Encoding"))
        return true;
    const std::string length = req.get_header_value("Content-Length");
    return !length.empty() && length.find_first_not_of('0') != std::string::npos;
}

// The methods whose bodies the server reads; it leaves any other body unread.
bool reads_body(std::string_view method)
{
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

// Reads the body to its end and throws every byte away.
void drain(const httplib::ContentReader& reader)
{
    reader([](const char*, std::size_t) { return true; });
}

} // namespace

std::string utf8_lossy(std::string_view s)
{
    return utf8::sanitize(s);
}

WebhookQuery parse_webhook_query(std::string_view raw)
{
    WebhookQuery q;
    bool seen_vid = false, seen_device = false, seen_event = false, seen_k = false;
    while (!raw.empty()) {
        auto amp = raw.find('&');
        std::string_view pair = raw.substr(0, amp);
        raw = amp == std::string_view::npos ? std::string_view{} : raw.substr(amp + 1);
        if (pair.empty())
            continue;
        auto eq = pair.find('=');
        const std::string key = decode_component(pair.substr(0, eq));
        std::string_view raw_value =
            eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
        auto take = [&](bool& seen, std::string& field) {
            if (!seen) {
                field = decode_component(raw_value);
                seen = true;
            }
        };
        if (key == "vid")
            take(seen_vid, q.vid);
        else if (key == "device")
            take(seen_device, q.device);
        else if (key == "event")
            take(seen_event, q.event);
        else if (key == "k")
            take(seen_k, q.k);
    }
    return q;
}

bool is_flood_like(std::string_view event)
{
    // Full Unicode lower-casing can only produce an ASCII letter from an ASCII capital or
    // from U+212A KELVIN SIGN (which becomes "k"); every other code point lower-cases to
    // something with no ASCII in it. So lower-casing ASCII and the Kelvin sign, and keeping
    // every other byte as it is, finds exactly the matches a full lower-casing would.
    std::string lower;
    lower.reserve(event.size());
    for (std::size_t i = 0; i < event.size(); ++i) {
        const char c = event[i];
        if (c >= 'A' && c <= 'Z') {
            lower += static_cast<char>(c - 'A' + 'a');
        } else if (event.substr(i, 3) == "\xE2\x84\xAA") {
            lower += 'k';
            i += 2;
        } else {
            lower += c;
        }
    }
    for (std::string_view word : {"flood", "leak", "alarm"})
        if (lower.find(word) != std::string::npos)
            return true;
    return false;
}

void emit_flood_call(EventSink& events, const WebhookQuery& q)
{
    json payload = json::object();
    payload["k"] = q.k;
    payload["vid"] = q.vid;
    emit_quietly(events, "flood-alarm", std::move(payload));
}

void emit_shelly_call(EventSink& events, const WebhookQuery& q, std::string_view caller_ip)
{
    if (is_flood_like(q.event))
        emit_flood_call(events, q);
    json payload = json::object();
    payload["device"] = q.device;
    payload["event"] = q.event;
    payload["ip"] = std::string(caller_ip);
    payload["k"] = q.k;
    payload["vid"] = q.vid;
    emit_quietly(events, "shelly-local-event", std::move(payload));
}

struct WebhookReceiver::Impl {
    explicit Impl(EventSink& e) : events(e) {}

    EventSink& events;
    httplib::Server server;
    std::thread thread;
    std::atomic<bool> serving_ended{false};
    std::mutex mutex; // guards start and stop, and `thread`
};

WebhookReceiver::WebhookReceiver(EventSink& events)
    : m_impl(std::make_unique<Impl>(events))
{
    auto& svr = m_impl->server;
    EventSink& sink = events;

    // Every request is answered by one routing decision. The caller's address comes from
    // the connection, never from the query (the page adds its own `ip` extra to some hook
    // URLs; it is ignored).
    auto handle = [&sink](const httplib::Request& req, httplib::Response& res) {
        switch (route_of(req.method, req.path)) {
        case Route::Shelly:
            emit_shelly_call(sink, parse_webhook_query(query_of(req)), req.remote_addr);
            answer_ok(res);
            break;
        case Route::Flood:
            emit_flood_call(sink, parse_webhook_query(query_of(req)));
            answer_ok(res);
            break;
        case Route::ShellyOtherMethod:
            answer_405(res, "GET,HEAD,POST");
            break;
        case Route::FloodOtherMethod:
            answer_405(res, "POST");
            break;
        case Route::NotFound:
            res.status = 404;
            break;
        }
    };

    // Only a body the server would read (POST, PUT, PATCH, DELETE with a length or a transfer
    // coding) goes on to the content readers below; every other request is answered here,
    // before the server looks for a body. (It would otherwise wait for the peer to close
    // when a POST has no Content-Length.)
    svr.set_pre_routing_handler([handle](const httplib::Request& req, httplib::Response& res) {
        if (has_body(req) && reads_body(req.method))
            return httplib::Server::HandlerResponse::Unhandled;
        handle(req, res);
        return httplib::Server::HandlerResponse::Handled;
    });

    // Every body, on any path, arrives through a content reader that drops it as it comes,
    // so no body is ever held and the connection stays usable. The events go out before the
    // body is read, so a slow body never delays an alarm.
    auto with_body = [handle](const httplib::Request& req, httplib::Response& res,
                              const httplib::ContentReader& reader) {
        handle(req, res);
        const int status = res.status;
        drain(reader);
        res.status = status;
    };
    svr.Post(".*", with_body);
    svr.Put(".*", with_body);
    svr.Patch(".*", with_body);
    svr.Delete(".*", with_body);
    // Nothing here throws, but should something, the caller still gets its "OK" rather
    // than a server error; the event may be lost.
    svr.set_exception_handler([](const httplib::Request&, httplib::Response& res,
                                 std::exception_ptr) { answer_ok(res); });

    svr.set_address_family(AF_INET);
    // Each connection holds one of the server's threads while it lives: a busy caller may
    // send many requests on one connection, an idle one is let go after 2 s (which also
    // bounds how long stop() waits for it).
    svr.set_tcp_nodelay(true);
    svr.set_keep_alive_max_count(100);
    svr.set_keep_alive_timeout(2);
    // Up to this many callers are served at once; a further connection waits its turn.
    svr.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
    // The library's default sets SO_REUSEPORT, which would let a second copy of the
    // application bind the same port and silently take half the calls. SO_REUSEADDR alone
    // allows a quick restart past TIME_WAIT but never a second listener.
    svr.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
}

WebhookReceiver::~WebhookReceiver()
{
    stop();
}

Result<std::uint16_t> WebhookReceiver::start(const std::string& host, std::uint16_t port)
{
    std::lock_guard lock(m_impl->mutex);
    if (m_impl->thread.joinable())
        return fail("web-hook receiver already started");
    auto& svr = m_impl->server;
    int bound = port;
    if (port == 0)
        bound = svr.bind_to_any_port(host);
    else if (!svr.bind_to_port(host, port))
        bound = -1;
    if (bound <= 0)
        return fail("web-hook receiver could not bind " + host + ":" + std::to_string(port) +
                    ": " + std::strerror(errno));
    m_impl->serving_ended = false;
    m_impl->thread = std::thread([impl = m_impl.get()] {
        impl->server.listen_after_bind();
        impl->serving_ended = true;
    });
    // stop() only reaches a server that is already running, so wait for the loop to start.
    while (!svr.is_running() && !m_impl->serving_ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return static_cast<std::uint16_t>(bound);
}

void WebhookReceiver::stop()
{
    std::lock_guard lock(m_impl->mutex);
    if (!m_impl->thread.joinable())
        return;
    m_impl->server.stop();
    m_impl->thread.join();
}

} // namespace qb::lan
