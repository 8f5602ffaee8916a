#include <gtest/gtest.h>

#include <random>
#include <string>

#include "text/charset.hpp"
#include "text/utf8.hpp"

namespace {

namespace utf8 = qb::text::utf8;

// The plain decoder: one code point at a time, each re-encoded, each maximal ill-formed
// subsequence one U+FFFD and the breaking byte read again.
std::string reference_decode(std::string_view in, bool* valid = nullptr)
{
    std::string out;
    if (valid)
        *valid = true;
    const auto bad = [&] {
        out += "\xEF\xBF\xBD";
        if (valid)
            *valid = false;
    };
    std::size_t i = 0;
    while (i < in.size()) {
        const auto b0 = static_cast<unsigned char>(in[i]);
        if (b0 < 0x80) {
            out.push_back(static_cast<char>(b0));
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
            bad();
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < need; ++k, ++j) {
            if (j >= in.size() || static_cast<unsigned char>(in[j]) < lo ||
                static_cast<unsigned char>(in[j]) > hi) {
                ok = false;
                break;
            }
            lo = 0x80;
            hi = 0xBF;
            cp = (cp << 6) | (static_cast<unsigned char>(in[j]) & 0x3F);
        }
        if (ok)
            utf8::append(out, cp);
        else
            bad();
        i = j;
    }
    return out;
}

// A body of a few hundred kilobytes mixing ASCII runs of every length with well-formed
// sequences and every kind of ill-formed one, so that each lands at every offset of an
// eight-byte word.
std::string mixed_body()
{
    const char* const pieces[] = {
        "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "\xEF\xBB\xBF", // well-formed
        "\xDF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xF0\x90\x80\x80",                   // their edges
        "\x80", "\xBF", "\x80\x80\x80",                                                  // lone continuations
        "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xF0\x80\x80\xAF",                     // overlong forms
        "\xED\xA0\x80", "\xED\xBF\xBF",                                                  // surrogates
        "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xF8\x88\x80\x80\x80", "\xFE", "\xFF", // past U+10FFFF
        "\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xF0\x9F",                                  // cut short
        "\xE2\x28\xA1", "\xF0\x9F\x28\x80", "\xC3\xC3\xA9",                             // broken by a byte
    };
    std::mt19937 rng(44);
    std::string body;
    while (body.size() < 400000) {
        const auto n = rng() % 40;
        for (unsigned k = 0; k < n; ++k)
            body.push_back(static_cast<char>(' ' + rng() % 95));
        body += pieces[rng() % std::size(pieces)];
        if (rng() % 50 == 0)
            body.append(5000 + rng() % 5000, 'x'); // a long ASCII run
    }
    return body;
}

TEST(Utf8, LargeMixedBodyDecodesAsTheOneCodePointDecoder)
{
    const std::string body = mixed_body();
    const std::string want = reference_decode(body);
    EXPECT_EQ(utf8::sanitize(body), want);
    EXPECT_EQ(qb::text::decode_to_utf8(body, "utf-8"), want);
    EXPECT_EQ(qb::text::decode_body(body, std::nullopt), want);
    std::string held = body;
    qb::text::decode_body_in_place(held, std::optional<std::string>("text/plain; charset=utf-8"));
    EXPECT_EQ(held, want);
    std::string appended = "prefix";
    utf8::append_sanitized(appended, body);
    EXPECT_EQ(appended, "prefix" + want);
    EXPECT_FALSE(utf8::is_valid(body));
    EXPECT_TRUE(utf8::is_valid(want));
}

TEST(Utf8, SlicesCutAnywhereDecodeAsTheOneCodePointDecoder)
{
    // Every slice starts and ends at some byte of the body, so sequences are cut at both
    // ends in every way, and each slice stands on its own as a body.
    const std::string body = mixed_body().substr(0, 20000);
    std::mt19937 rng(7);
    for (int n = 0; n < 3000; ++n) {
        const std::size_t from = rng() % body.size();
        const std::size_t len = rng() % 70;
        const std::string_view slice = std::string_view(body).substr(from, len);
        bool valid = false;
        const std::string want = reference_decode(slice, &valid);
        ASSERT_EQ(utf8::sanitize(slice), want) << "at " << from << " length " << len;
        ASSERT_EQ(utf8::is_valid(slice), valid) << "at " << from << " length " << len;
        std::string held(slice);
        utf8::sanitize_in_place(held);
        ASSERT_EQ(held, want) << "at " << from << " length " << len;
    }
}

TEST(Utf8, InPlaceBodyRulesMatchTheCopyingOnes)
{
    // The byte-order mark, a declared charset and a UTF-16 mark all take the same way
    // whether the body is decoded in place or copied.
    const std::optional<std::string> latin1 = "text/plain; charset=iso-8859-1";
    const std::optional<std::string> none;
    const struct {
        std::string bytes;
        const std::optional<std::string>& type;
    } cases[] = {
        {"\xEF\xBB\xBF\xC3\xA9\xFF", latin1},
        {"\xC3\xA9\xFF", latin1},
        {"\xC3\xA9\xFF", none},
        {"\xEF\xBB\xBF", none},
        {std::string("\xFF\xFE" "A\0", 4), none},
        {std::string("\xFE\xFF\0A", 4), latin1},
        {"", none},
    };
    for (const auto& c : cases) {
        std::string held = c.bytes;
        qb::text::decode_body_in_place(held, c.type);
        EXPECT_EQ(held, qb::text::decode_body(c.bytes, c.type)) << c.bytes;
    }
}

} // namespace
