#include "lan/webhook/receiver.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include <sys/resource.h>

#include "net/http_server.hpp"
#include "text/utf8.hpp"

namespace qb::lan {

namespace {

constexpr std::string_view kShellyPath = "/api/shelly";
constexpr std::string_view kFloodPath = "/api/webhook/flood";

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
void emit_quietly(EventSink& events, std::string_view caller, std::string_view name, json payload)
{
    try {
        events.emit_from(caller, name, std::move(payload));
    } catch (...) {
    }
}

net::HttpResponse answer_text(int status, std::string body)
{
    net::HttpResponse res;
    res.status = status;
    res.content_type = "text/plain; charset=utf-8";
    res.body = std::move(body);
    return res;
}

net::HttpResponse answer_ok()
{
    return answer_text(200, "OK");
}

net::HttpResponse answer_405(const char* allow)
{
    net::HttpResponse res;
    res.status = 405;
    res.headers.emplace_back("Allow", allow);
    return res;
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

// Open connections at most. Far more than a vessel's devices ever open at once, so that a
// stranger holding idle connections (a thousand, say) pushes nobody out; past it the
// longest idle connection goes first.
constexpr std::size_t kMaxConnections = 2048;

// Each connection is a file descriptor. A desktop session's soft limit is often 1024, which
// the cap above would exhaust, so the soft limit is raised (never past the hard limit) to
// leave room for the cap and for the rest of the application.
void make_room_for_connections()
{
    constexpr rlim_t kWanted = kMaxConnections + 1024;
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur >= kWanted)
        return;
    lim.rlim_cur = lim.rlim_max == RLIM_INFINITY ? kWanted : std::min<rlim_t>(kWanted, lim.rlim_max);
    (void)::setrlimit(RLIMIT_NOFILE, &lim);
}

// The I/O threads: two per processor, at most 16. Each connection is served by one thread
// for its whole life, and with many callers a thread is never idle: every answer wakes its
// caller, which takes the processor from the thread, so the receiver answers as much as its
// threads get of the processors' time. One thread per processor got it what one worker per
// processor gets any server on a busy machine and no more (level with nginx's, at 128
// keep-alive callers, within the machine's own swings); twice that gets devices their answers
// while the rest of the machine is busy. A thread with nothing to do costs its stack only.
std::size_t io_threads()
{
    return std::clamp<std::size_t>(2 * std::thread::hardware_concurrency(), 2, 16);
}

// The limits every caller lives under. A Shelly report is one small request on a fresh
// connection, so these leave a genuine device far inside them while a caller that trickles,
// idles or never ends its head loses its connection within seconds.
net::HttpLimits receiver_limits()
{
    net::HttpLimits l;
    l.idle = std::chrono::seconds(5);
    l.head = std::chrono::seconds(5);
    l.body = std::chrono::seconds(10);
    l.write = std::chrono::seconds(10);
    l.max_head_bytes = 16 * 1024;
    l.keep_body_bytes = 0; // bodies are read and dropped after the events went out
    l.max_connections = kMaxConnections;
    l.threads = io_threads();
    return l;
}

} // namespace

std::string utf8_lossy(std::string_view s)
{
    return text::utf8::sanitize(s);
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

bool fields_within_limits(const WebhookQuery& q)
{
    for (const std::string* f : {&q.vid, &q.device, &q.event, &q.k})
        if (f->size() > kMaxWebhookFieldBytes)
            return false;
    return true;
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

void emit_flood_call(EventSink& events, const WebhookQuery& q, std::string_view caller_ip)
{
    json payload = json::object();
    payload["k"] = q.k;
    payload["vid"] = q.vid;
    emit_quietly(events, caller_ip, "flood-alarm", std::move(payload));
}

void emit_shelly_call(EventSink& events, const WebhookQuery& q, std::string_view caller_ip)
{
    if (is_flood_like(q.event))
        emit_flood_call(events, q, caller_ip);
    json payload = json::object();
    payload["device"] = q.device;
    payload["event"] = q.event;
    payload["ip"] = std::string(caller_ip);
    payload["k"] = q.k;
    payload["vid"] = q.vid;
    emit_quietly(events, caller_ip, "shelly-local-event", std::move(payload));
}

// Every request is answered by one routing decision, made as soon as its head is read: the
// events go out before any body is read, so a slow body never delays an alarm. The caller's
// address comes from the connection, never from the query (the page adds its own `ip` extra
// to some hook URLs; it is ignored).
namespace {

net::HttpResponse answer_too_long()
{
    return answer_text(400, "A field of this report is too long.");
}

net::HttpResponse handle_webhook(EventSink& sink, const net::HttpRequest& req)
{
    switch (route_of(req.method, req.path())) {
    case Route::Shelly: {
        const auto q = parse_webhook_query(req.query());
        if (!fields_within_limits(q))
            return answer_too_long();
        emit_shelly_call(sink, q, req.remote_ip);
        return answer_ok();
    }
    case Route::Flood: {
        const auto q = parse_webhook_query(req.query());
        if (!fields_within_limits(q))
            return answer_too_long();
        emit_flood_call(sink, q, req.remote_ip);
        return answer_ok();
    }
    case Route::ShellyOtherMethod:
        return answer_405("GET,HEAD,POST");
    case Route::FloodOtherMethod:
        return answer_405("POST");
    case Route::NotFound:
        break;
    }
    net::HttpResponse res;
    res.status = 404;
    return res;
}

} // namespace

struct WebhookReceiver::Impl {
    explicit Impl(EventSink& events)
        : server([&events](const net::HttpRequest& req) { return handle_webhook(events, req); },
                 receiver_limits())
    {
    }

    net::HttpServer server;
};

WebhookReceiver::WebhookReceiver(EventSink& events)
    : m_impl(std::make_unique<Impl>(events))
{
}

WebhookReceiver::~WebhookReceiver()
{
    stop();
}

Result<std::uint16_t> WebhookReceiver::start(const std::string& host, std::uint16_t port)
{
    make_room_for_connections();
    auto bound = m_impl->server.start(host, port);
    if (!bound)
        return fail("web-hook receiver could not bind " + host + ":" + std::to_string(port) + ": " +
                    bound.error());
    return *bound;
}

void WebhookReceiver::stop()
{
    m_impl->server.stop();
}

} // namespace qb::lan
