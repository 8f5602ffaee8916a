#pragma once
// Version text as the page reads it: an optional leading "v" or "V", then exactly three
// dot-separated runs of decimal digits, nothing else once trimmed.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qb::update {

using Version = std::array<std::uint64_t, 3>;

std::optional<Version> parse_version(std::string_view text);

// False when either does not parse.
bool is_older_version(std::string_view a, std::string_view b);

// The text trimmed with one leading "v" or "V" removed ("v1.0.120 " -> "1.0.120").
std::string bare_version(std::string_view text);

} // namespace qb::update
