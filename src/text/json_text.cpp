#include "text/json_text.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#include "text/utf8.hpp"

namespace qb::text {

namespace {

// What each byte is written as, and how long that is: itself, or its escape ('\"',
// '\\\\', the short escapes of controls, else \u00XX).
struct Escapes {
    std::array<std::array<char, 8>, 256> text{};
    std::array<std::uint8_t, 256> length{};
};

constexpr Escapes kEscapes = [] {
    Escapes e;
    constexpr char hex[] = "0123456789abcdef";
    for (int c = 0; c < 256; ++c) {
        auto& t = e.text[c];
        e.length[c] = 1;
        t[0] = static_cast<char>(c);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        t[0] = '\\';
        e.length[c] = 2;
        switch (c) {
        case '"': t[1] = '"'; break;
        case '\\': t[1] = '\\'; break;
        case '\b': t[1] = 'b'; break;
        case '\t': t[1] = 't'; break;
        case '\n': t[1] = 'n'; break;
        case '\f': t[1] = 'f'; break;
        case '\r': t[1] = 'r'; break;
        default:
            t[1] = 'u';
            t[2] = '0';
            t[3] = '0';
            t[4] = hex[c >> 4];
            t[5] = hex[c & 0xF];
            e.length[c] = 6;
        }
    }
    return e;
}();

void write_string(std::string& out, const std::string& s)
{
    if (!utf8::is_valid(s)) {
        // Broken text takes the library's own replacement rule.
        out += json(s).dump(-1, ' ', false, json::error_handler_t::replace);
        return;
    }
    // Two passes: the exact length first, then every byte written without a branch (eight
    // bytes stored, its length kept). Text that is itself JSON, as a device's answer often
    // is, needs an escape every few bytes, which would make a branch on each byte costly.
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t length = 0;
    for (std::size_t i = 0; i < n; ++i)
        length += kEscapes.length[p[i]];
    const std::size_t at = out.size();
    out.resize(at + length + 2 + 8); // room for the last eight-byte store
    char* d = out.data() + at;
    *d++ = '"';
    if (length == n) {
        std::memcpy(d, p, n);
        d += n;
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            std::memcpy(d, kEscapes.text[p[i]].data(), 8);
            d += kEscapes.length[p[i]];
        }
    }
    *d++ = '"';
    out.resize(static_cast<std::size_t>(d - out.data()));
}

void write(std::string& out, const json& j)
{
    switch (j.type()) {
    case json::value_t::object: {
        out.push_back('{');
        bool first = true;
        for (auto it = j.begin(); it != j.end(); ++it) {
            if (!first)
                out.push_back(',');
            first = false;
            write_string(out, it.key());
            out.push_back(':');
            write(out, it.value());
        }
        out.push_back('}');
        break;
    }
    case json::value_t::array: {
        out.push_back('[');
        bool first = true;
        for (const auto& value : j) {
            if (!first)
                out.push_back(',');
            first = false;
            write(out, value);
        }
        out.push_back(']');
        break;
    }
    case json::value_t::string:
        write_string(out, j.get_ref<const std::string&>());
        break;
    default:
        out += j.dump(-1, ' ', false, json::error_handler_t::replace);
    }
}

} // namespace

std::string write_json(const json& value)
{
    std::string out;
    write(out, value);
    return out;
}

} // namespace qb::text
