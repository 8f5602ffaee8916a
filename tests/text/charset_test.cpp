#include <gtest/gtest.h>

#include "text/charset.hpp"

namespace {

using qb::text::charset_of_media_type;
using qb::text::decode_body;
using qb::text::decode_to_utf8;
using qb::text::encoding_for_label;

TEST(Charset, LabelsNameTheStandardsEncodings)
{
    const std::pair<const char*, const char*> cases[] = {
        {"utf-8", "utf-8"}, {" UTF8\t", "utf-8"}, {"unicode-1-1-utf-8", "utf-8"},
        {"ISO-8859-1", "windows-1252"}, {"latin1", "windows-1252"}, {"us-ascii", "windows-1252"},
        {"iso-8859-9", "windows-1254"}, {"tis-620", "windows-874"}, {"koi8-r", "koi8-r"},
        {"gb2312", "gbk"}, {"GB18030", "gb18030"}, {"big5-hkscs", "big5"}, {"sjis", "shift_jis"},
        {"ks_c_5601-1987", "euc-kr"}, {"iso-2022-kr", "replacement"}, {"utf-16", "utf-16le"},
        {"utf-16be", "utf-16be"}, {"x-user-defined", "x-user-defined"}, {"logical", "iso-8859-8-i"},
    };
    for (const auto& [label, name] : cases)
        EXPECT_EQ(encoding_for_label(label), std::optional<std::string>(name)) << label;
    for (const char* unknown : {"", "utf-7", "latin-1", "utf-32", "iso8859_1", "klingon"})
        EXPECT_FALSE(encoding_for_label(unknown)) << unknown;
}

TEST(Charset, MediaTypeParameters)
{
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"text/plain; charset=ISO-8859-1", "ISO-8859-1"},
        {"text/html;charset=\"koi8-r\"", "koi8-r"},
        {"text/html; CHARSET = utf-8", std::nullopt}, // blanks before '=' make a different name
        {"text/html; Charset=utf-8 ", "utf-8"},
        {"text/html; foo=bar; charset=latin1", "latin1"},
        {"text/html; charset=latin1; charset=utf-8", "latin1"}, // the first one counts
        {"text/html; charset=\"lat\\in1\" trailing", "latin1"},
        {"text/html; charset=", std::nullopt},
        {"text/html", std::nullopt},
        {"charset=latin1", std::nullopt},
        {"text/; charset=latin1", std::nullopt},
        {"te xt/html; charset=latin1", std::nullopt},
        {"/html; charset=latin1", std::nullopt},
    };
    for (const auto& [input, want] : cases)
        EXPECT_EQ(charset_of_media_type(input), want) << input;
}

TEST(Charset, DecodersFollowTheStandard)
{
    struct Case {
        const char* encoding;
        std::string bytes;
        std::string want;
    };
    const Case cases[] = {
        // UTF-8: one U+FFFD per broken sequence, the breaking byte read again.
        {"utf-8", "a\xC3(b", "a\uFFFD(b"},
        {"utf-8", "\xE2\x82", "\uFFFD"},
        {"utf-8", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
        {"utf-8", "\xF0\x9F\x98\x80", "\U0001F600"},
        // UTF-16: pairs joined, lone surrogates and an odd byte replaced.
        {"utf-16le", std::string("\x3D\xD8\x00\xDE", 4), "\U0001F600"},
        {"utf-16be", std::string("\xD8\x3D\x00\x41", 4), "\uFFFDA"},
        {"utf-16le", std::string("A\0B", 3), "A\uFFFD"},
        // windows-1252: the Standard's mapping of 0x80..0x9F, undefined bytes as C1 controls.
        {"windows-1252", "\x80\x81\x9F\xE9", "\u20AC\u0081\u0178\u00E9"},
        {"windows-1250", "\x81\x8A", "\u0081\u0160"},
        // Bytes the Standard leaves undefined become U+FFFD.
        {"windows-1253", "\xAA", "\uFFFD"},
        {"windows-874", "\xDB\xA1", "\uFFFD\u0E01"},
        {"iso-8859-3", "\xA5", "\uFFFD"},
        // Apple's later mappings.
        {"macintosh", "\xC6\xF0", "\u2206\uF8FF"},
        {"x-mac-cyrillic", "\xFF", "\u20AC"},
        // Single-byte decoding never composes: a base letter and a combining mark stay two.
        {"windows-1258", "a\xCC", "a\u0300"},
        {"koi8-r", "\xC4\xC1", "\u0434\u0430"},
        {"iso-8859-16", "\xA4", "\u20AC"},
        // Multi-byte encodings through iconv, with an invalid byte replaced.
        {"shift_jis", "\x82\xA0", "\u3042"},
        {"gbk", "\xC4\xE3", "\u4F60"},
        {"gb18030", "\x81\x30\x81\x30", "\u0080"},
        {"euc-kr", "\xC7\xD1", "\uD55C"},
        {"big5", "\xA4\xA4", "\u4E2D"},
        {"euc-jp", "\xA4\xA2", "\u3042"},
        {"iso-2022-jp", "\x1B$B$\"\x1B(B!", "\u3042!"},
        {"shift_jis", "a\xFF" "b", "a\uFFFDb"},
        {"x-user-defined", "a\x80\xFF", "a\uF780\uF7FF"},
        {"replacement", "anything", "\uFFFD"},
        {"replacement", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_to_utf8(c.bytes, c.encoding), c.want) << c.encoding << " " << c.bytes;
}

TEST(Charset, ByteOrderMarkOverridesTheDeclaredCharset)
{
    const std::optional<std::string> latin1 = "text/plain; charset=iso-8859-1";
    EXPECT_EQ(decode_body("\xEF\xBB\xBF\xC3\xA9", latin1), "\u00E9");
    EXPECT_EQ(decode_body(std::string("\xFE\xFF\x00\xE9", 4), latin1), "\u00E9");
    EXPECT_EQ(decode_body(std::string("\xFF\xFE\xE9\x00", 4), std::nullopt), "\u00E9");
    EXPECT_EQ(decode_body("\xC3\xA9", latin1), "\u00C3\u00A9");
    EXPECT_EQ(decode_body("\xC3\xA9", std::nullopt), "\u00E9");
}

} // namespace
