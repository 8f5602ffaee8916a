#pragma once
// The local web-hook receiver: a small HTTP server that Shelly devices on the vessel network
// call (the page writes this computer's address into their hooks) and that turns each call
// into events for the page. It holds no secret and keeps no state: it passes the caller's
// `k` through with every event and the page decides whether an event is genuine. Each event
// is emitted with the caller's address (EventSink::emit_from), so the events' sink can share
// its room fairly between callers and let no caller's reports delay another's.
//
//   POST           /api/webhook/flood   query vid, k                -> "flood-alarm"
//   GET/POST/HEAD  /api/shelly          query vid, device, event, k -> "flood-alarm" when the
//                                       event is flood-like, then "shelly-local-event"
//
// Both answer 200 "OK"; other paths 404, other methods on these paths 405, a query field
// longer than kMaxWebhookFieldBytes 400; none of those raises an event.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/events.hpp"
#include "core/result.hpp"

namespace qb::lan {

inline constexpr std::uint16_t kWebhookPort = 3030;

// The query keys the receiver reads; each is "" when the caller sent none.
struct WebhookQuery {
    std::string vid;
    std::string device;
    std::string event;
    std::string k;
};

// How long a decoded field may be. A vessel id, a device id, an event name and a web-hook
// secret are all short; a report with a longer one is no device's, and is refused with 400
// before any event is made, so strangers cannot fill the page's event path with bulk.
inline constexpr std::size_t kMaxWebhookFieldBytes = 256;

// Whether every field of the query is within kMaxWebhookFieldBytes.
bool fields_within_limits(const WebhookQuery& q);

// Reads the raw query text (after "?"): pairs split on "&", "+" read as a space, valid
// percent-escapes decoded and invalid ones kept as written, then invalid UTF-8 replaced
// by U+FFFD. Other keys are ignored; the first occurrence of a key wins.
WebhookQuery parse_webhook_query(std::string_view raw_query);

// Replaces each maximal invalid UTF-8 subsequence by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The event name, fully lower-cased, contains "flood", "leak" or "alarm".
bool is_flood_like(std::string_view event);

// The events of one call, in the order the page relies on, from the caller at `caller_ip`.
// Emitting never throws: a sink that fails loses the event, the caller is still answered "OK".
void emit_shelly_call(EventSink& events, const WebhookQuery& q, std::string_view caller_ip);
void emit_flood_call(EventSink& events, const WebhookQuery& q, std::string_view caller_ip);

class WebhookReceiver {
public:
    explicit WebhookReceiver(EventSink& events);
    ~WebhookReceiver(); // stops serving and waits for the server's threads
    WebhookReceiver(const WebhookReceiver&) = delete;
    WebhookReceiver& operator=(const WebhookReceiver&) = delete;

    // Binds host:port (0 takes any free port) and serves on I/O threads of its own until
    // stop(), under the limits of net::HttpServer. Answers the bound port, or a line for the
    // log when the bind fails. The socket is never shared: a second receiver on the same
    // port fails to bind.
    Result<std::uint16_t> start(const std::string& host, std::uint16_t port);
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace qb::lan
