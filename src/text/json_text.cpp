#include "text/json_text.hpp"
#include "text/json_text_paths.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "text/utf8.hpp"

#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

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

// The escaped length of `n` bytes at `p`.
std::size_t escaped_length_bytewise(const unsigned char* p, std::size_t n)
{
    std::size_t length = 0;
    for (std::size_t i = 0; i < n; ++i)
        length += kEscapes.length[p[i]];
    return length;
}

// Escapes `n` bytes ending at `p + n` backwards, their text ending at `w`; answers where it
// begins. Each eight-byte store reaches seven bytes before the byte it writes.
char* escape_backwards_bytewise(const unsigned char* p, std::size_t n, char* w)
{
    for (std::size_t i = n; i-- > 0;) {
        const unsigned char c = p[i];
        std::memcpy(w - 8, kEscapes.text_at_end[c].data(), 8);
        w -= kEscapes.length[c];
    }
    return w;
}

#if defined(__x86_64__)
// Long text that is itself JSON has a quote every few bytes, so a text is escaped eight bytes
// at a time: a group without controls (whose escapes are rare and long) becomes its bytes
// with a backslash before each quote and backslash, in one shuffle. For each mask of the
// group's quotes and backslashes: where each output byte comes from, the result aligned to
// the end of sixteen bytes (0x80: no source byte), and where the backslashes go.
struct GroupShuffles {
    alignas(16) std::array<std::array<std::uint8_t, 16>, 256> from{};
    alignas(16) std::array<std::array<std::uint8_t, 16>, 256> backslash{};
};

constexpr GroupShuffles kGroupShuffles = [] {
    GroupShuffles g;
    for (int mask = 0; mask < 256; ++mask) {
        std::array<std::uint8_t, 16> from{}, backslash{};
        int out = 0;
        std::array<std::uint8_t, 16> seq_from{}, seq_bs{};
        for (int k = 0; k < 8; ++k) {
            if (mask & (1 << k)) {
                seq_from[out] = 0x80;
                seq_bs[out] = '\\';
                ++out;
            }
            seq_from[out] = static_cast<std::uint8_t>(k);
            seq_bs[out] = 0;
            ++out;
        }
        for (int i = 0; i < 16; ++i) {
            from[i] = 0x80;
            backslash[i] = 0;
        }
        for (int j = 0; j < out; ++j) {
            from[16 - out + j] = seq_from[j];
            backslash[16 - out + j] = seq_bs[j];
        }
        g.from[mask] = from;
        g.backslash[mask] = backslash;
    }
    return g;
}();

// Per sixteen bytes: a mask of the quotes and backslashes, and one of the controls.
inline void escape_masks(__m128i v, unsigned& quoted, unsigned& controls)
{
    const __m128i q = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
    const __m128i b = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
    const __m128i c = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F));
    quoted = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(q, b)));
    controls = static_cast<unsigned>(_mm_movemask_epi8(c));
}

__attribute__((target("popcnt"))) std::size_t escaped_length_wide(const unsigned char* p, std::size_t n)
{
    std::size_t length = 0, i = 0;
    for (; i + 16 <= n; i += 16) {
        unsigned quoted, controls;
        escape_masks(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), quoted, controls);
        if (controls)
            length += escaped_length_bytewise(p + i, 16);
        else
            length += 16 + static_cast<std::size_t>(__builtin_popcount(quoted));
    }
    return length + escaped_length_bytewise(p + i, n - i);
}

__attribute__((target("ssse3,popcnt"))) char* escape_backwards_wide(const unsigned char* p, std::size_t n, char* w)
{
    std::size_t i = n;
    for (; i >= 8; i -= 8) {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + i - 8));
        unsigned quoted, controls;
        escape_masks(v, quoted, controls);
        quoted &= 0xFF;
        if (controls & 0xFF) {
            w = escape_backwards_bytewise(p + i - 8, 8, w);
            continue;
        }
        const __m128i from = _mm_load_si128(reinterpret_cast<const __m128i*>(kGroupShuffles.from[quoted].data()));
        const __m128i bs = _mm_load_si128(reinterpret_cast<const __m128i*>(kGroupShuffles.backslash[quoted].data()));
        // The sixteen bytes stored end at `w`; those before the group's text fall where the
        // groups before it are written, later.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w - 16), _mm_or_si128(_mm_shuffle_epi8(v, from), bs));
        w -= 8 + __builtin_popcount(quoted);
    }
    return escape_backwards_bytewise(p, i, w);
}

#endif

// The escaped length of `n` bytes of valid UTF-8 at `p`, or nothing when they are not valid:
// one pass for both, ASCII taken sixteen bytes at a time.
std::optional<std::size_t> escaped_length_if_valid(const unsigned char* p, std::size_t n, [[maybe_unused]] EscapePath path)
{
    std::size_t length = 0, i = 0;
#if defined(__x86_64__)
    if (path == EscapePath::Wide) {
        while (i + 16 <= n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            if (_mm_movemask_epi8(v) != 0) {
                // Up to the end of this block a byte at a time, a whole sequence at a time.
                const std::size_t block_end = i + 16;
                const std::string_view in(reinterpret_cast<const char*>(p), n);
                while (i < block_end) {
                    if (p[i] < 0x80) {
                        length += kEscapes.length[p[i]];
                        ++i;
                        continue;
                    }
                    char32_t cp;
                    bool ok;
                    const std::size_t len = utf8::step(in, i, cp, ok);
                    if (!ok)
                        return std::nullopt;
                    length += len;
                    i += len;
                }
                continue;
            }
            length += escaped_length_wide(p + i, 16);
            i += 16;
        }
    }
#endif
    const std::string_view tail(reinterpret_cast<const char*>(p + i), n - i);
    if (!utf8::is_valid(tail))
        return std::nullopt;
    return length + escaped_length_bytewise(p + i, n - i);
}

// See escape_backwards_bytewise; the sixteen-byte stores of the wide form reach at most
// eight bytes before the group's text, which still lies at or after the group's own bytes
// when the text starts at least eight bytes after the string's first byte.
char* escape_backwards(const unsigned char* p, std::size_t n, char* w, [[maybe_unused]] EscapePath path)
{
#if defined(__x86_64__)
    if (path == EscapePath::Wide)
        return escape_backwards_wide(p, n, w);
#endif
    return escape_backwards_bytewise(p, n, w);
}

} // namespace

bool wide_escapes_available()
{
#if defined(__x86_64__)
    static const bool has = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
    return has;
#else
    return false;
#endif
}

std::string write_json(json&& value)
{
    return write_json_by(std::move(value), wide_escapes_available() ? EscapePath::Wide : EscapePath::Bytewise);
}

std::string write_json_by(json&& value, EscapePath path)
{
    if (path == EscapePath::Wide && !wide_escapes_available())
        path = EscapePath::Bytewise;
    json::string_t* longest = longest_string(value);
    if (!longest || longest->size() < kInPlaceFrom)
        return write_json(std::as_const(value));
    const std::optional<std::size_t> escaped_or_broken =
        escaped_length_if_valid(reinterpret_cast<const unsigned char*>(longest->data()), longest->size(), path);
    if (!escaped_or_broken)
        return write_json(std::as_const(value));

    // Everything but the longest string, with the place it goes marked.
    std::string text = std::move(*longest); // `*longest` stays, empty, where it was
    Hole hole{longest};
    std::string rest;
    rest.reserve(length_bound(value) + 8);
    write(rest, value, &hole);
    // The stores below reach up to eight bytes before the text they write: they must stay
    // clear of the bytes still to be read, which the text before the string guarantees.
    if (hole.at < 7) {
        *longest = std::move(text);
        return write_json(std::as_const(value));
    }

    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    const std::size_t escaped = *escaped_or_broken;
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
        escape_backwards(p, n, d + hole.at + 1 + escaped, path);
    }
    d[hole.at] = '"';
    std::memcpy(d, rest.data(), hole.at);
    return text;
}

} // namespace qb::text
