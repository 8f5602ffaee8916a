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

#include "core/result.hpp"

namespace qb::position {

enum class Transport { Tcp, Udp };

// "udp" exactly (lower case) is UDP; any other text, "UDP" included, is TCP.
Transport transport_of(std::string_view protocol);

struct NmeaSource {
    std::string host; // not used for UDP: datagrams are taken from any sender
    std::uint16_t port = 0;
    Transport transport = Transport::Tcp;
};

inline constexpr std::size_t kReadBufferBytes = 2048;
inline constexpr std::chrono::milliseconds kConnectLimit{3000};
inline constexpr std::chrono::milliseconds kCaptureReadLimit{1500};
inline constexpr std::chrono::milliseconds kListenerReadLimit{1000};
// A capture stops before its next read once it holds more than this many bytes (counted as
// received, before decoding).
inline constexpr std::size_t kCaptureMaxBytes = 16383;
inline constexpr int kBackoffPauses = 5;
inline constexpr std::chrono::milliseconds kBackoffPause{1000};

// The capture window: `timeout_ms` clamped to 500..15000 ms, 5000 ms when absent.
std::chrono::milliseconds capture_window(std::optional<std::uint64_t> timeout_ms);

// One capture from the source within the window; blocks its thread for the lookup, the
// connect (at most 3 s) and the window, which a read begun just before the deadline may
// stretch by up to 1.5 s.
Result<std::string> read_nmea(const NmeaSource& source, std::chrono::milliseconds window);

// A listener's life until `stop` is set: connect (or bind), hand every non-empty chunk to
// `emit`, and after a failed attempt pause 1 s five times and try again. Failures are never
// reported; the stop flag is looked at between reads and before each pause.
void run_nmea_listener(const NmeaSource& source, const std::atomic<bool>& stop,
                       const std::function<void(std::string text)>& emit);

} // namespace qb::position
