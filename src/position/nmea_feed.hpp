#pragma once
// NMEA 0183 feeds over TCP or UDP: one bounded capture (read_nmea) and the loop a listener
// thread runs. Nothing is parsed here; the page gets the raw text, each chunk decoded as
// UTF-8 on its own, invalid bytes becoming U+FFFD.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace qb::position {

enum class Transport { Tcp, Udp };

// "udp" exactly (lower case) is UDP; any other text, "UDP" included, is TCP.
Transport transport_of(std::string_view protocol);

struct NmeaSource {
    // For UDP: when it names a host, only that host's datagrams are taken (the port is
    // bound on every address, and anyone on the network could send to it); empty or
    // 0.0.0.0 takes the first sender heard, and only that sender's from then on.
    std::string host;
    std::uint16_t port = 0;
    Transport transport = Transport::Tcp;
};

inline constexpr std::size_t kReadBufferBytes = 2048;
inline constexpr std::chrono::milliseconds kConnectLimit{3000};
inline constexpr std::chrono::milliseconds kCaptureReadLimit{1500};
// A capture stops before its next read once it holds more than this many bytes (counted as
// received, before decoding).
inline constexpr std::size_t kCaptureMaxBytes = 16383;
inline constexpr int kBackoffPauses = 5;
inline constexpr std::chrono::milliseconds kBackoffPause{1000};

// A listener hands the page at most one chunk of text per kCoalesceEvery, holding at most
// kCoalesceMaxBytes of it; what arrives past that while the page is still owed text is
// dropped. A source faster than any receiver (tens of megabytes a second) then costs the
// page no more than a real one. A listener looks at its stop flag at least this often too.
inline constexpr std::chrono::milliseconds kCoalesceEvery{100};
inline constexpr std::size_t kCoalesceMaxBytes = 16 * 1024;

class ChunkCoalescer {
public:
    using Clock = std::chrono::steady_clock;

    ChunkCoalescer(std::chrono::milliseconds every = kCoalesceEvery, std::size_t max_bytes = kCoalesceMaxBytes)
        : m_every(every), m_max(max_bytes)
    {
    }

    // Adds one decoded chunk received at `now`, or drops it whole when it would pass the
    // byte cap. Answers the text to hand on now: everything held, once `every` has passed
    // since the last hand-over (the first chunk goes at once).
    std::optional<std::string> add(std::string text, Clock::time_point now);
    // What is held, once `every` has passed since the last hand-over (a quiet spell).
    std::optional<std::string> due(Clock::time_point now);

    std::size_t dropped_bytes() const { return m_dropped; }

private:
    std::chrono::milliseconds m_every;
    std::size_t m_max;
    std::string m_held;
    std::optional<Clock::time_point> m_last;
    std::size_t m_dropped = 0;
};

// Whether a datagram from `sender` (IPv4, network byte order) is taken when only
// `accepted` may send; an empty list takes everyone.
bool udp_sender_accepted(std::uint32_t sender, const std::vector<std::uint32_t>& accepted);

// The capture window: `timeout_ms` clamped to 500..15000 ms, 5000 ms when absent.
std::chrono::milliseconds capture_window(std::optional<std::uint64_t> timeout_ms);

// One capture from the source within the window; blocks its thread for the lookup, the
// connect (at most 3 s) and the window, which a read begun just before the deadline may
// stretch by up to 1.5 s.
Result<std::string> read_nmea(const NmeaSource& source, std::chrono::milliseconds window);

// A listener's life until `stop` is set: connect (or bind), hand the non-empty chunks to
// `emit` through a ChunkCoalescer (with the UDP sender they came from), and after a failed attempt pause 1 s five times and try
// again. Failures are never reported; the stop flag is looked at between reads (at least
// every kCoalesceEvery) and before each pause.
// A chunk of text and its sender's IPv4 address as text (UDP; empty for TCP).
using NmeaEmit = std::function<void(std::string text, const std::string& sender)>;

void run_nmea_listener(const NmeaSource& source, const std::atomic<bool>& stop, const NmeaEmit& emit);

} // namespace qb::position
