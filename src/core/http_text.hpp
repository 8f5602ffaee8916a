#pragma once
// Small text rules of HTTP shared by the page's cloud fetch and the LAN request, so the
// two read header lines alike.
#include <string_view>

namespace qb {

// A header value without the optional white space around it; a trailing CR or LF left by a
// line reader goes too.
inline std::string_view trim_ows(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

} // namespace qb
