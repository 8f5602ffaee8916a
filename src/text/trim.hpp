#pragma once
// Trimming, the one way every native reader of text does it: the characters of a set
// removed from both ends. Without a set, ASCII white space (what C's isspace accepts in the
// "C" locale: space, tab, LF, CR, VT and FF). Unicode white space is the gateway's rule alone
// (src/lan/gateway), and HTTP's optional white space around a header value is trim_ows
// (core/http_text.hpp).
#include <string_view>

namespace qb::text {

inline constexpr std::string_view kAsciiSpace = " \t\n\r\v\f";
// HTTP's blanks inside a header line: space and tab.
inline constexpr std::string_view kSpaceAndTab = " \t";

constexpr std::string_view trim(std::string_view s, std::string_view blanks = kAsciiSpace)
{
    const auto start = s.find_first_not_of(blanks);
    if (start == std::string_view::npos)
        return {};
    const auto end = s.find_last_not_of(blanks);
    return s.substr(start, end - start + 1);
}

} // namespace qb::text
