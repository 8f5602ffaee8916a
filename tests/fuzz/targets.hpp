// The fuzz targets qb_fuzz holds, by name (QB_FUZZ_TARGET).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qb::fuzz {

using Target = int (*)(const std::uint8_t* data, std::size_t size);

struct Entry {
    std::string_view name;
    Target run;
};

// Each returns 0; a fault is a sanitizer report or a failed check (abort).
int url(const std::uint8_t*, std::size_t);
int charset(const std::uint8_t*, std::size_t);
int http_head(const std::uint8_t*, std::size_t);
int webhook_query(const std::uint8_t*, std::size_t);
int webhook_connection(const std::uint8_t*, std::size_t);
int bridge_message(const std::uint8_t*, std::size_t);
int command_args(const std::uint8_t*, std::size_t);
int nmea_chunks(const std::uint8_t*, std::size_t);
int gateway_reply(const std::uint8_t*, std::size_t);
int mdns_answers(const std::uint8_t*, std::size_t);
int update_feed(const std::uint8_t*, std::size_t);
int update_signature(const std::uint8_t*, std::size_t);
int router_text(const std::uint8_t*, std::size_t);

inline constexpr Entry kTargets[] = {
    {"url", url},
    {"charset", charset},
    {"http_head", http_head},
    {"webhook_query", webhook_query},
    {"webhook_connection", webhook_connection},
    {"bridge_message", bridge_message},
    {"command_args", command_args},
    {"nmea_chunks", nmea_chunks},
    {"gateway_reply", gateway_reply},
    {"mdns_answers", mdns_answers},
    {"update_feed", update_feed},
    {"update_signature", update_signature},
    {"router_text", router_text},
};

// A check of the target's own: a false one aborts, so libFuzzer keeps the input.
void expect(bool holds, const char* what);

inline std::string_view text_of(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// Splits the input at its first NUL byte: two texts from one input.
inline std::pair<std::string_view, std::string_view> split_at_nul(std::string_view in)
{
    auto nul = in.find('\0');
    if (nul == std::string_view::npos)
        return {in, {}};
    return {in.substr(0, nul), in.substr(nul + 1)};
}

} // namespace qb::fuzz
