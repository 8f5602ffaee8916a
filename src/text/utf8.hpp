#pragma once
// UTF-8 helpers shared by the URL reader, the body decoder and the LAN doors (the
// gateway's reply check, the web-hook receiver's query text).
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qb::text::utf8 {

inline void append(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// One step of the Encoding Standard's UTF-8 decoder at `in[i]`: the length of the
// well-formed sequence there (its code point in `cp`), or, with `ok` false, the length of
// the maximal ill-formed subsequence there. The byte that broke a sequence is not part of
// it, so it is read again as the start of the next.
inline std::size_t step(std::string_view in, std::size_t i, char32_t& cp, bool& ok)
{
    const auto b0 = static_cast<unsigned char>(in[i]);
    ok = true;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    int need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        ok = false;
        return 1;
    }
    std::size_t j = i + 1;
    for (int k = 0; k < need; ++k, ++j) {
        if (j >= in.size()) {
            ok = false;
            break;
        }
        const auto b = static_cast<unsigned char>(in[j]);
        if (b < lo || b > hi) {
            ok = false;
            break;
        }
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
    }
    return j - i;
}

// Where the well-formed run starting at `i` ends. ASCII is skipped eight bytes at a time.
inline std::size_t valid_run_end(std::string_view in, std::size_t i)
{
    const char* p = in.data();
    const std::size_t n = in.size();
    while (i < n) {
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            if (word & 0x8080808080808080ull)
                break;
            i += 8;
        }
        while (i < n && static_cast<unsigned char>(p[i]) < 0x80)
            ++i;
        if (i >= n)
            break;
        char32_t cp;
        bool ok;
        const std::size_t len = step(in, i, cp, ok);
        if (!ok)
            break;
        i += len;
    }
    return i;
}

// The Encoding Standard's UTF-8 decoder: `on_char` gets each well-formed code point and
// `on_error` each maximal ill-formed subsequence. One walk serves the code-point decode
// and its callers, so they can never disagree on what counts as UTF-8.
template <typename OnChar, typename OnError>
void decode_each(std::string_view in, OnChar&& on_char, OnError&& on_error)
{
    std::size_t i = 0;
    while (i < in.size()) {
        char32_t cp = 0;
        bool ok = true;
        i += step(in, i, cp, ok);
        if (ok)
            on_char(cp);
        else
            on_error();
    }
}

// Each maximal ill-formed subsequence becomes one U+FFFD.
template <typename Sink>
void decode(std::string_view in, Sink&& sink)
{
    decode_each(in, sink, [&] { sink(char32_t{0xFFFD}); });
}

// Whether `in` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
inline bool is_valid(std::string_view in) { return valid_run_end(in, 0) == in.size(); }

inline std::u32string decode_to_u32(std::string_view in)
{
    std::u32string out;
    out.reserve(in.size());
    decode(in, [&](char32_t c) { out.push_back(c); });
    return out;
}

// Appends `in` to `out` as valid UTF-8: well-formed runs are copied as they are, each
// maximal ill-formed subsequence becomes one U+FFFD.
inline void append_sanitized(std::string& out, std::string_view in)
{
    out.reserve(out.size() + in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const std::size_t end = valid_run_end(in, i);
        out.append(in.data() + i, end - i);
        if (end >= in.size())
            break;
        char32_t cp;
        bool ok;
        i = end + step(in, end, cp, ok);
        out.append("\xEF\xBF\xBD", 3);
    }
}

// Valid UTF-8 out of any bytes.
inline std::string sanitize(std::string_view in)
{
    std::string out;
    append_sanitized(out, in);
    return out;
}

// The same, in place: a string that is already valid is kept as it is, without a copy.
inline void sanitize_in_place(std::string& s)
{
    const std::size_t end = valid_run_end(s, 0);
    if (end == s.size())
        return;
    std::string out;
    out.reserve(s.size() + 16);
    out.append(s, 0, end);
    append_sanitized(out, std::string_view(s).substr(end));
    s = std::move(out);
}

} // namespace qb::text::utf8
