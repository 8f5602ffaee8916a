/*
 * Decides from a keyed digest whether a web-hook report is genuine, and carries events to their
 * receivers. `flood_key_hex` and `FloodKeys::check` both go through `flood_digest`, so the two
 * sides of the comparison hash the same message. `FloodKeys::set` fills the store that
 * `route_report` later asks through `check`; a report that comes before its vessel's key is
 * therefore Ordinary. `m_keys` and `m_order` hold the same vids and change under one lock.
 */
#include "core/events.hpp"

#include <algorithm>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace qb {

namespace {

std::array<unsigned char, 32> flood_digest(std::string_view secret, std::string_view vid)
{
    std::string message(kFloodKeyLabel);
    // The vid is part of the message, so one secret used for two vessels still gives two different
    // keys.
    message += vid;
    std::array<unsigned char, 32> out{};
    unsigned int length = 0;
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), out.data(), &length);
    return out;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::string flood_key_hex(std::string_view secret, std::string_view vid)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : flood_digest(secret, vid)) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

bool FloodKeys::set(std::string_view vid, std::string_view key_hex)
{
    if (vid.empty())
        return false;
    std::lock_guard lock(m_mutex);
    if (key_hex.empty()) {
        if (auto it = m_keys.find(vid); it != m_keys.end()) {
            m_keys.erase(it);
            std::erase(m_order, vid);
        }
        return true;
    }
    if (key_hex.size() != 64)
        return false;
    // Decoded into a local first, so a bad digit at any position leaves the vessel's old key in
    // place. The pair "a3" gives 10 * 16 + 3 = 163.
    Digest digest{};
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int hi = hex_digit(key_hex[2 * i]), lo = hex_digit(key_hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        digest[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    if (auto it = m_keys.find(vid); it != m_keys.end()) {
        // A replaced key keeps its place in `m_order`: age counts from when the vid was added, not
        // from its last change.
        it->second = digest;
        return true;
    }
    if (m_keys.size() >= kMaxVessels) {
        // With 64 vids held, a 65th drops the front one. The map goes first because it needs that
        // string, which the next line destroys.
        m_keys.erase(m_order.front());
        m_order.erase(m_order.begin());
    }
    m_keys.emplace(std::string(vid), digest);
    m_order.emplace_back(vid);
    return true;
}

void FloodKeys::clear()
{
    std::lock_guard lock(m_mutex);
    m_keys.clear();
    m_order.clear();
}

KeyCheck FloodKeys::check(std::string_view vid, std::string_view k) const
{
    // Copied out so that the lock is not held while the HMAC is computed.
    Digest wanted;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_keys.find(vid);
        if (it == m_keys.end())
            return KeyCheck::NoKey;
        wanted = it->second;
    }
    if (k.empty())
        return KeyCheck::Mismatch; // the page never takes an empty `k`
    const auto got = flood_digest(k, vid);
    return CRYPTO_memcmp(got.data(), wanted.data(), wanted.size()) == 0 ? KeyCheck::Match : KeyCheck::Mismatch;
}

std::size_t FloodKeys::size() const
{
    std::lock_guard lock(m_mutex);
    return m_keys.size();
}

ReportRoute route_report(const FloodKeys& keys, std::string_view event, const json& payload)
{
    const bool flood = event == "flood-alarm";
    if (!(flood || event == "shelly-local-event") || !payload.is_object())
        return ReportRoute::Ordinary;
    auto text_of = [&payload](const char* key) {
        auto it = payload.find(key);
        return it != payload.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    // A `vid` that is absent, empty or not text finds no key: such reports keep going to the
    // page, which judges them itself.
    switch (keys.check(text_of("vid"), text_of("k"))) {
    case KeyCheck::Match:
        // A genuine "shelly-local-event" gains no priority; it queues like other events.
        return flood ? ReportRoute::Urgent : ReportRoute::Ordinary;
    case KeyCheck::Mismatch:
        return ReportRoute::Withheld;
    case KeyCheck::NoKey:
        break;
    }
    return ReportRoute::Ordinary;
}

void RecordingEventSink::emit(std::string_view event, json payload)
{
    std::lock_guard lock(m_mutex);
    m_events.push_back({std::string(event), std::move(payload)});
}

std::vector<RecordingEventSink::Event> RecordingEventSink::take()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_events, {});
}

size_t RecordingEventSink::size() const
{
    std::lock_guard lock(m_mutex);
    return m_events.size();
}

void CallbackEventSink::emit(std::string_view event, json payload)
{
    std::lock_guard lock(m_mutex);
    // Runs with the mutex held: a callback must not emit into this same sink, and a slow one holds
    // up other emitters.
    m_cb(event, payload);
}

} // namespace qb
