#include "text/json_text.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "text/utf8.hpp"

namespace qb::text {

namespace {

// What each byte is written as, and how long that is: itself, or its escape ('\"',
// '\\\\', the short escapes of controls, else \u00XX).
struct Escapes {
    std::array<std::array<char, 8>, 256> text{};
    std::array<std::array<char, 8>, 256> text_at_end{}; // the same, in the word's last bytes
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
    for (int c = 0; c < 256; ++c)
        for (int i = 0; i < e.length[c]; ++i)
            e.text_at_end[c][8 - e.length[c] + i] = e.text[c][i];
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

// Where `write` left out the string `hole_for` (its offset in the text), when it met it.
struct Hole {
    const std::string* string = nullptr;
    std::size_t at = std::string::npos;
};

void write(std::string& out, const json& j, Hole* hole = nullptr)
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
            write(out, it.value(), hole);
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
            write(out, value, hole);
        }
        out.push_back(']');
        break;
    }
    case json::value_t::string:
        if (hole && &j.get_ref<const std::string&>() == hole->string) {
            hole->at = out.size();
            break;
        }
        write_string(out, j.get_ref<const std::string&>());
        break;
    default:
        out += j.dump(-1, ' ', false, json::error_handler_t::replace);
    }
}

// At least the length `write` gives `j`, so the text is written into one buffer: the string
// writer stores eight bytes at a time past its end, and a buffer grown on the way would be
// doubled with the long text already in it. Exact for strings that are valid UTF-8; a number
// is at most 24 characters; broken text may take up to three bytes (U+FFFD) for each byte.
std::size_t string_bound(const std::string& s)
{
    if (!utf8::is_valid(s))
        return 6 * s.size() + 2;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t n = 2;
    for (std::size_t i = 0; i < s.size(); ++i)
        n += kEscapes.length[p[i]];
    return n;
}

std::size_t length_bound(const json& j)
{
    switch (j.type()) {
    case json::value_t::object: {
        std::size_t n = 2;
        for (auto it = j.begin(); it != j.end(); ++it)
            n += string_bound(it.key()) + 1 + length_bound(it.value()) + 1;
        return n;
    }
    case json::value_t::array: {
        std::size_t n = 2;
        for (const auto& value : j)
            n += length_bound(value) + 1;
        return n;
    }
    case json::value_t::string:
        return string_bound(j.get_ref<const std::string&>());
    default:
        return 32;
    }
}

} // namespace

std::string write_json(const json& value)
{
    std::string out;
    out.reserve(length_bound(value) + 8);
    write(out, value);
    return out;
}

namespace {

json::string_t* longest_string(json& j)
{
    if (j.is_string())
        return &j.get_ref<json::string_t&>();
    json::string_t* best = nullptr;
    if (j.is_structured())
        for (auto& v : j)
            if (auto* s = longest_string(v); s && (!best || s->size() > best->size()))
                best = s;
    return best;
}

// Below this a string is written by copying, which costs no more.
constexpr std::size_t kInPlaceFrom = 64 * 1024;

} // namespace

std::string write_json(json&& value)
{
    json::string_t* longest = longest_string(value);
    if (!longest || longest->size() < kInPlaceFrom || !utf8::is_valid(*longest))
        return write_json(std::as_const(value));

    // Everything but the longest string, with the place it goes marked.
    std::string text = std::move(*longest); // `*longest` stays, empty, where it was
    Hole hole{longest};
    std::string rest;
    rest.reserve(length_bound(value) + 8);
    write(rest, value, &hole);
    // The eight-byte stores below reach seven bytes before the byte they write: they must stay
    // clear of the bytes still to be read, which the text before the string guarantees.
    if (hole.at < 7) {
        *longest = std::move(text);
        return write_json(std::as_const(value));
    }

    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t escaped = 0;
    for (std::size_t i = 0; i < n; ++i)
        escaped += kEscapes.length[p[i]];
    const std::size_t total = rest.size() + escaped + 2;
    text.resize(total); // in place when the buffer has room, as a collected body has
    char* d = text.data();
    p = reinterpret_cast<const unsigned char*>(d);

    // After the string: the rest of the text, then its closing quote; both lie past the
    // string's own bytes, since escaping only lengthens it.
    std::memcpy(d + hole.at + 2 + escaped, rest.data() + hole.at, rest.size() - hole.at);
    d[hole.at + 1 + escaped] = '"';
    // The string, escaped from its last byte to its first: byte i lands at or after
    // hole.at + 1 + i, so nothing not yet read is overwritten, and each word stored ends
    // where the previous one began.
    if (escaped == n) {
        std::memmove(d + hole.at + 1, d, n);
    } else {
        char* w = d + hole.at + 1 + escaped;
        for (std::size_t i = n; i-- > 0;) {
            const unsigned char c = p[i];
            std::memcpy(w - 8, kEscapes.text_at_end[c].data(), 8);
            w -= kEscapes.length[c];
        }
    }
    d[hole.at] = '"';
    std::memcpy(d, rest.data(), hole.at);
    return text;
}

} // namespace qb::text
