#pragma once
// The router a command talks to, and how router scripts report back. Every router command
// takes `host`, `password` and an optional `port`; only an IPv4 literal in the LAN ranges is
// ever dialled, and no name is looked up.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qb::router {

inline constexpr std::uint16_t kDefaultSshPort = 22;

struct RouterAddress {
    std::uint32_t ipv4 = 0; // host byte order
    std::uint16_t port = kDefaultSshPort;
    friend bool operator==(const RouterAddress&, const RouterAddress&) = default;
};

// The checked target: `host` exactly as given (no trimming), port 22 when none is given.
// Pure; no I/O.
Result<RouterAddress> lan_target(std::string_view host, std::optional<std::uint16_t> port);

// The value of the first line that, trimmed, starts with `prefix`: the rest of that line,
// trimmed (possibly empty). Nothing when no line starts with it.
std::optional<std::string> marker(std::string_view output, std::string_view prefix);

// Bare marker words are found anywhere in the output.
inline bool has_word(std::string_view output, std::string_view word)
{
    return output.find(word) != std::string_view::npos;
}

} // namespace qb::router
