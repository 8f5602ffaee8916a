#pragma once
// Events pushed from native code to the page. Any thread may emit; the sink delivers
// them in the order they were emitted.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace qb {

class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(std::string_view event, json payload) = 0;
    // The same for an event a caller from outside made (a web-hook report): `caller` is its
    // address, so a sink that shares room between callers can tell them apart.
    virtual void emit_from(std::string_view caller, std::string_view event, json payload)
    {
        (void)caller;
        emit(event, std::move(payload));
    }
};

// What the native side knows of the vessels' web-hook secrets, to tell a genuine web-hook
// report (one whose `k` is the secret) from any other before the report is queued. The page
// hands in, per vessel id, the key HMAC-SHA256(secret, kFloodKeyLabel + vid) as 64 hex
// digits; the secret itself never reaches native code. A report matches when the same HMAC
// made with its `k` equals the key. Thread-safe.
inline constexpr std::string_view kFloodKeyLabel = "quaybright flood key\n";

// How a report's `k` compares with the key held for its vessel.
enum class KeyCheck {
    NoKey,    // no key is held for the vessel (or the vid is empty): nothing can be told
    Match,    // `k` is the vessel's secret
    Mismatch, // a key is held and `k` is not its secret (an empty `k` included)
};

class FloodKeys {
public:
    // How many vessels' keys are kept at once; past it the oldest one goes.
    static constexpr std::size_t kMaxVessels = 64;

    // Keeps `key_hex` (64 hex digits, either case) for `vid`, or forgets the vessel's key
    // when it is "". False (nothing changed) for a key of another form or an empty vid.
    bool set(std::string_view vid, std::string_view key_hex);
    void clear();
    KeyCheck check(std::string_view vid, std::string_view k) const;
    // Whether `k` is the secret of `vid` as far as the keys tell: false for an unknown vid.
    bool matches(std::string_view vid, std::string_view k) const { return check(vid, k) == KeyCheck::Match; }
    std::size_t size() const;

private:
    using Digest = std::array<unsigned char, 32>;
    mutable std::mutex m_mutex; // guards everything below
    std::map<std::string, Digest, std::less<>> m_keys;
    std::vector<std::string> m_order; // vids, oldest first
};

// The key FloodKeys expects for `secret` and `vid`, as the page makes it (for tests and tools).
std::string flood_key_hex(std::string_view secret, std::string_view vid);

// What becomes of an event from a web-hook caller before it is queued for the page. The
// page acts on a "flood-alarm" or "shelly-local-event" only when its `k` is the secret of its
// vessel (`vid`; an empty `vid` means the active vessel, which the keys do not know):
//  - Urgent: a flood alarm that matches its vessel's key; it goes ahead of everything;
//  - Ordinary: any other event, and a report whose vessel has no key held (the page has not
//    handed one, or the vid is empty): it waits in the shared byte budget;
//  - Withheld: a report whose vessel has a key and whose `k` does not match: the page would
//    ignore it, so it is not handed over at all (the caller is still answered as before).
enum class ReportRoute { Urgent, Ordinary, Withheld };
ReportRoute route_report(const FloodKeys& keys, std::string_view event, const json& payload);

// Collects events in memory; used by headless runs and tests.
class RecordingEventSink final : public EventSink {
public:
    struct Event {
        std::string name;
        json payload;
    };
    void emit(std::string_view event, json payload) override;
    std::vector<Event> take();
    size_t size() const;

private:
    mutable std::mutex m_mutex; // guards m_events
    std::vector<Event> m_events;
};

// Forwards each event to a callback under one mutex, so callbacks never interleave.
class CallbackEventSink final : public EventSink {
public:
    using Callback = std::function<void(std::string_view, const json&)>;
    explicit CallbackEventSink(Callback cb) : m_cb(std::move(cb)) {}
    void emit(std::string_view event, json payload) override;

private:
    std::mutex m_mutex; // serialises calls of m_cb
    Callback m_cb;
};

} // namespace qb
