/*
 * Converts IPv4 addresses between dotted text and a host-order number, and tests that number
 * against fixed ranges by its leading octets; nothing here keeps state or looks up a name.
 */
#include "lan/http/guard.hpp"

namespace qb::lan {

bool lan_ipv4_allowed(std::uint32_t a)
{
    const unsigned first = a >> 24;
    const unsigned second = (a >> 16) & 0xFF;
    if (first == 10 || first == 127)
        return true;
    if (first == 169 && second == 254)
        return true;
    if (first == 172 && second >= 16 && second <= 31)
        return true;
    if (first == 192 && second == 168)
        return true;
    return false;
}

std::optional<std::uint32_t> parse_dotted_quad(std::string_view text)
{
    std::uint32_t addr = 0;
    std::size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.')
                return std::nullopt;
            ++pos;
        }
        const std::size_t start = pos;
        unsigned value = 0;
        // Stopping at three digits keeps value at 999 or less; a fourth digit stays unread and
        // fails the next dot check or the final end check.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 3) {
            value = value * 10 + static_cast<unsigned>(text[pos] - '0');
            ++pos;
        }
        const std::size_t len = pos - start;
        if (len == 0 || value > 255 || (len > 1 && text[start] == '0'))
            return std::nullopt;
        addr = (addr << 8) | value;
    }
    if (pos != text.size())
        return std::nullopt;
    return addr;
}

std::string format_ipv4(std::uint32_t a)
{
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." +
           std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF);
}

} // namespace qb::lan
