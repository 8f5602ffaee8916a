/*
 * Reads version text strictly into three numbers, so that ordering goes by value and not by
 * spelling.
 */
#include "update/version.hpp"

#include "text/trim.hpp"

namespace qb::update {

std::string bare_version(std::string_view text)
{
    auto s = text::trim(text);
    if (!s.empty() && (s.front() == 'v' || s.front() == 'V'))
        s.remove_prefix(1);
    return std::string(s);
}

std::optional<Version> parse_version(std::string_view text)
{
    const std::string s = bare_version(text);
    Version out{};
    std::size_t part = 0, i = 0;
    while (part < 3) {
        const std::size_t start = i;
        std::uint64_t n = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            // The limit leaves room for n * 10 + 9, so the next line cannot overflow; it also
            // refuses the few largest 64-bit values.
            if (n > (UINT64_MAX - 9) / 10)
                return std::nullopt; // too long to be anyone's version
            n = n * 10 + static_cast<std::uint64_t>(s[i] - '0');
            ++i;
        }
        // An empty part, as in "1..2".
        if (i == start)
            return std::nullopt;
        out[part++] = n;
        if (part < 3) {
            if (i >= s.size() || s[i] != '.')
                return std::nullopt;
            ++i;
        }
    }
    if (i != s.size())
        return std::nullopt;
    return out;
}

// Arrays compare from the first part on: 1.0.9 is older than 1.0.10, where text order would say
// otherwise.
bool is_older_version(std::string_view a, std::string_view b)
{
    auto va = parse_version(a), vb = parse_version(b);
    return va && vb && *va < *vb;
}

} // namespace qb::update
