#pragma once
// Small text rules of HTTP shared by every HTTP door (the page's cloud fetch, the LAN
// request, the web-hook receiver, the sign-in listener), so they read requests and header
// lines alike.
#include <string>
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

// A token character (RFC 9110): what method names and header names are made of.
inline bool is_tchar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// ASCII letters lowered, every other byte kept: header names compare this way.
inline std::string ascii_lower(std::string_view s)
{
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

} // namespace qb
