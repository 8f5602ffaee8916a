#pragma once
// LinkTap gateway access. A gateway answers one local API: an HTTP POST to "/api.shtml" on
// port 80 whose body is a JSON command. We talk to it over a plain TCP connection with a
// hand-written request (the gateway's HTTP server is too quirky for a general client) and
// take the answer body out of the raw reply text ourselves. Both doors dial only what the
// LAN address guard accepts, and always port 80.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <string_view>

#include "core/command_table.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"

namespace qb::lan {

inline constexpr std::uint16_t kGatewayPort = 80;

struct GatewayLimits {
    std::chrono::milliseconds connect;
    std::chrono::milliseconds write; // each write
    std::chrono::milliseconds read;  // each read
    // The whole exchange, connecting included: a gateway (or a stranger at its address)
    // that trickles its reply a byte at a time never holds a valve stop for longer.
    std::chrono::milliseconds exchange;
};

inline constexpr GatewayLimits kPostLimits{std::chrono::seconds(3), std::chrono::seconds(5),
                                           std::chrono::seconds(5), std::chrono::seconds(15)};
inline constexpr GatewayLimits kProbeLimits{std::chrono::milliseconds(400), std::chrono::seconds(2),
                                            std::chrono::seconds(2), std::chrono::seconds(4)};

// A gateway's answer is a small JSON text, at most wrapped in an HTML page; a reply larger
// than this is no gateway's, and reading stops there.
inline constexpr std::size_t kMaxReplyBytes = 1024 * 1024;

// The probe's command: {"cmd":0}, without spaces.
inline constexpr std::string_view kProbePayload = "{\"cmd\":0}";

// The gateway address as a socket address on port 80 would read it: a strict dotted quad
// (answered in host byte order), or a bracketed IPv6 literal (answered as nullopt: it
// parses, but no IPv6 address is ever dialled). Anything else, a port included, fails with
// "Invalid IP: " and the parser's description.
Result<std::optional<std::uint32_t>> parse_gateway_address(std::string_view ip);

// The request, byte for byte: request line, Host (the text as given), Connection: close,
// the content type and length, an empty line, then the payload with no line end after it.
std::string linktap_request(std::string_view host, std::string_view payload);

// The body of a reply: everything after the first CR LF CR LF, else after the first LF LF,
// trimmed of Unicode white space at both ends; a reply with neither is answered whole and
// untrimmed. The status line and headers are never examined. `reply` must be valid UTF-8.
std::string cut_reply_body(std::string_view reply);

// True when the reply (status line and headers included) names one of the LinkTap answer
// fields: "ret", "result" (each between double quotes), taplinkerId or gw_id.
bool probe_reply_matches(std::string_view reply);

bool is_valid_utf8(std::string_view text);

// The whole exchange of the raw_linktap_post command, blocking the calling thread: up to
// 3 s to connect, then up to 5 s for each write and each read, 15 s in all, and a reply of
// at most kMaxReplyBytes. Answers the body, or one of the command's sentences.
Result<std::string> raw_linktap_post(std::string_view ip, std::string_view payload,
                                     const GatewayLimits& limits = kPostLimits);

// Whether `ip` answers as a LinkTap gateway, blocking the calling thread (400 ms to connect,
// 2 s per read or write, 4 s in all; judged on what arrived by then, at most
// kMaxReplyBytes). Every failure is a no.
bool probe_linktap_api_blocking(std::string_view ip, const GatewayLimits& limits = kProbeLimits);

// The probe as discovery uses it: the address is checked here, the socket work runs on the
// blocking pool so that a sweep can probe a whole /24 at once. The future never throws.
std::future<bool> probe_linktap_api(BlockingPool& pool, std::string ip);

// The command body for the table row {ip, payload}; the row runs it on the blocking pool.
Result<json> raw_linktap_post_command(const Args& args, CommandContext& ctx);

} // namespace qb::lan
