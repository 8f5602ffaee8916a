#pragma once
// UTF-8 helpers shared by the URL reader, the body decoder and the LAN doors (the
// gateway's reply check, the web-hook receiver's query text).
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

// The Encoding Standard's UTF-8 decoder: `on_char` gets each well-formed code point and
// `on_error` each maximal ill-formed subsequence; the byte that broke a sequence is read
// again as the start of the next. One walk serves the lossy decode and the validity check,
// so the two can never disagree on what counts as UTF-8.
template <typename OnChar, typename OnError>
void decode_each(std::string_view in, OnChar&& on_char, OnError&& on_error)
{
    std::size_t i = 0;
    while (i < in.size()) {
        const auto b0 = static_cast<unsigned char>(in[i]);
        if (b0 < 0x80) {
            on_char(static_cast<char32_t>(b0));
            ++i;
            continue;
        }
        int need = 0;
        char32_t cp = 0;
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
            on_error();
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool ok = true;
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
        if (ok)
            on_char(cp);
        else
            on_error();
        i = j;
    }
}

// Each maximal ill-formed subsequence becomes one U+FFFD.
template <typename Sink>
void decode(std::string_view in, Sink&& sink)
{
    decode_each(in, sink, [&] { sink(char32_t{0xFFFD}); });
}

// Whether `in` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
inline bool is_valid(std::string_view in)
{
    bool valid = true;
    decode_each(in, [](char32_t) {}, [&] { valid = false; });
    return valid;
}

inline std::u32string decode_to_u32(std::string_view in)
{
    std::u32string out;
    out.reserve(in.size());
    decode(in, [&](char32_t c) { out.push_back(c); });
    return out;
}

// Valid UTF-8 out of any bytes.
inline std::string sanitize(std::string_view in)
{
    std::string out;
    out.reserve(in.size());
    decode(in, [&](char32_t c) { append(out, c); });
    return out;
}

} // namespace qb::text::utf8
