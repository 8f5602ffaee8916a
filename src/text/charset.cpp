/*
 * Turns the raw bytes of a message body into UTF-8 text. A byte-order mark decides the encoding
 * first, then the charset parameter of the content type, looked up as a label in a fixed table,
 * and UTF-8 is the fallback. The resulting name selects a decoder: code written here for UTF-16
 * and two special cases, a 128-entry table for single-byte encodings, and a streaming iconv loop
 * for multi-byte ones. The decoders here do not report bad input to the caller but put U+FFFD in
 * its place. The tables are built on first use and shared between threads under a mutex; iconv
 * descriptors are opened per call and not shared.
 */
#include "text/charset.hpp"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

#include "text/utf8.hpp"

namespace qb::text {

namespace {

// Both views point at string literals, so rows can be copied freely. Labels have to be stored in
// lower case, because encoding_for_label lowers its input and then compares exactly. Many labels
// may share one name: "latin1" and "ascii" both give "windows-1252".
struct Label {
    std::string_view label;
    std::string_view name;
};

// The labels of the WHATWG Encoding Standard and the encoding each one names.
constexpr Label kLabels[] = {
    {"unicode-1-1-utf-8", "utf-8"}, {"unicode11utf8", "utf-8"}, {"unicode20utf8", "utf-8"},
    {"utf-8", "utf-8"}, {"utf8", "utf-8"}, {"x-unicode20utf8", "utf-8"},
    {"866", "ibm866"}, {"cp866", "ibm866"}, {"csibm866", "ibm866"}, {"ibm866", "ibm866"},
    {"csisolatin2", "iso-8859-2"}, {"iso-8859-2", "iso-8859-2"}, {"iso-ir-101", "iso-8859-2"},
    {"iso8859-2", "iso-8859-2"}, {"iso88592", "iso-8859-2"}, {"iso_8859-2", "iso-8859-2"},
    {"iso_8859-2:1987", "iso-8859-2"}, {"l2", "iso-8859-2"}, {"latin2", "iso-8859-2"},
    {"csisolatin3", "iso-8859-3"}, {"iso-8859-3", "iso-8859-3"}, {"iso-ir-109", "iso-8859-3"},
    {"iso8859-3", "iso-8859-3"}, {"iso88593", "iso-8859-3"}, {"iso_8859-3", "iso-8859-3"},
    {"iso_8859-3:1988", "iso-8859-3"}, {"l3", "iso-8859-3"}, {"latin3", "iso-8859-3"},
    {"csisolatin4", "iso-8859-4"}, {"iso-8859-4", "iso-8859-4"}, {"iso-ir-110", "iso-8859-4"},
    {"iso8859-4", "iso-8859-4"}, {"iso88594", "iso-8859-4"}, {"iso_8859-4", "iso-8859-4"},
    {"iso_8859-4:1988", "iso-8859-4"}, {"l4", "iso-8859-4"}, {"latin4", "iso-8859-4"},
    {"csisolatincyrillic", "iso-8859-5"}, {"cyrillic", "iso-8859-5"}, {"iso-8859-5", "iso-8859-5"},
    {"iso-ir-144", "iso-8859-5"}, {"iso8859-5", "iso-8859-5"}, {"iso88595", "iso-8859-5"},
    {"iso_8859-5", "iso-8859-5"}, {"iso_8859-5:1988", "iso-8859-5"},
    {"arabic", "iso-8859-6"}, {"asmo-708", "iso-8859-6"}, {"csiso88596e", "iso-8859-6"},
    {"csiso88596i", "iso-8859-6"}, {"csisolatinarabic", "iso-8859-6"}, {"ecma-114", "iso-8859-6"},
    {"iso-8859-6", "iso-8859-6"}, {"iso-8859-6-e", "iso-8859-6"}, {"iso-8859-6-i", "iso-8859-6"},
    {"iso-ir-127", "iso-8859-6"}, {"iso8859-6", "iso-8859-6"}, {"iso88596", "iso-8859-6"},
    {"iso_8859-6", "iso-8859-6"}, {"iso_8859-6:1987", "iso-8859-6"},
    {"csisolatingreek", "iso-8859-7"}, {"ecma-118", "iso-8859-7"}, {"elot_928", "iso-8859-7"},
    {"greek", "iso-8859-7"}, {"greek8", "iso-8859-7"}, {"iso-8859-7", "iso-8859-7"},
    {"iso-ir-126", "iso-8859-7"}, {"iso8859-7", "iso-8859-7"}, {"iso88597", "iso-8859-7"},
    {"iso_8859-7", "iso-8859-7"}, {"iso_8859-7:1987", "iso-8859-7"}, {"sun_eu_greek", "iso-8859-7"},
    {"csiso88598e", "iso-8859-8"}, {"csisolatinhebrew", "iso-8859-8"}, {"hebrew", "iso-8859-8"},
    {"iso-8859-8", "iso-8859-8"}, {"iso-8859-8-e", "iso-8859-8"}, {"iso-ir-138", "iso-8859-8"},
    {"iso8859-8", "iso-8859-8"}, {"iso88598", "iso-8859-8"}, {"iso_8859-8", "iso-8859-8"},
    {"iso_8859-8:1988", "iso-8859-8"}, {"visual", "iso-8859-8"},
    {"csiso88598i", "iso-8859-8-i"}, {"iso-8859-8-i", "iso-8859-8-i"}, {"logical", "iso-8859-8-i"},
    {"csisolatin6", "iso-8859-10"}, {"iso-8859-10", "iso-8859-10"}, {"iso-ir-157", "iso-8859-10"},
    {"iso8859-10", "iso-8859-10"}, {"iso885910", "iso-8859-10"}, {"l6", "iso-8859-10"},
    {"latin6", "iso-8859-10"},
    {"iso-8859-13", "iso-8859-13"}, {"iso8859-13", "iso-8859-13"}, {"iso885913", "iso-8859-13"},
    {"iso-8859-14", "iso-8859-14"}, {"iso8859-14", "iso-8859-14"}, {"iso885914", "iso-8859-14"},
    {"csisolatin9", "iso-8859-15"}, {"iso-8859-15", "iso-8859-15"}, {"iso8859-15", "iso-8859-15"},
    {"iso885915", "iso-8859-15"}, {"iso_8859-15", "iso-8859-15"}, {"l9", "iso-8859-15"},
    {"iso-8859-16", "iso-8859-16"},
    {"cskoi8r", "koi8-r"}, {"koi", "koi8-r"}, {"koi8", "koi8-r"}, {"koi8-r", "koi8-r"}, {"koi8_r", "koi8-r"},
    {"koi8-ru", "koi8-u"}, {"koi8-u", "koi8-u"},
    {"csmacintosh", "macintosh"}, {"mac", "macintosh"}, {"macintosh", "macintosh"},
    {"x-mac-roman", "macintosh"},
    {"dos-874", "windows-874"}, {"iso-8859-11", "windows-874"}, {"iso8859-11", "windows-874"},
    {"iso885911", "windows-874"}, {"tis-620", "windows-874"}, {"windows-874", "windows-874"},
    {"cp1250", "windows-1250"}, {"windows-1250", "windows-1250"}, {"x-cp1250", "windows-1250"},
    {"cp1251", "windows-1251"}, {"windows-1251", "windows-1251"}, {"x-cp1251", "windows-1251"},
    {"ansi_x3.4-1968", "windows-1252"}, {"ascii", "windows-1252"}, {"cp1252", "windows-1252"},
    {"cp819", "windows-1252"}, {"csisolatin1", "windows-1252"}, {"ibm819", "windows-1252"},
    {"iso-8859-1", "windows-1252"}, {"iso-ir-100", "windows-1252"}, {"iso8859-1", "windows-1252"},
    {"iso88591", "windows-1252"}, {"iso_8859-1", "windows-1252"}, {"iso_8859-1:1987", "windows-1252"},
    {"l1", "windows-1252"}, {"latin1", "windows-1252"}, {"us-ascii", "windows-1252"},
    {"windows-1252", "windows-1252"}, {"x-cp1252", "windows-1252"},
    {"cp1253", "windows-1253"}, {"windows-1253", "windows-1253"}, {"x-cp1253", "windows-1253"},
    {"cp1254", "windows-1254"}, {"csisolatin5", "windows-1254"}, {"iso-8859-9", "windows-1254"},
    {"iso-ir-148", "windows-1254"}, {"iso8859-9", "windows-1254"}, {"iso88599", "windows-1254"},
    {"iso_8859-9", "windows-1254"}, {"iso_8859-9:1989", "windows-1254"}, {"l5", "windows-1254"},
    {"latin5", "windows-1254"}, {"windows-1254", "windows-1254"}, {"x-cp1254", "windows-1254"},
    {"cp1255", "windows-1255"}, {"windows-1255", "windows-1255"}, {"x-cp1255", "windows-1255"},
    {"cp1256", "windows-1256"}, {"windows-1256", "windows-1256"}, {"x-cp1256", "windows-1256"},
    {"cp1257", "windows-1257"}, {"windows-1257", "windows-1257"}, {"x-cp1257", "windows-1257"},
    {"cp1258", "windows-1258"}, {"windows-1258", "windows-1258"}, {"x-cp1258", "windows-1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic"}, {"x-mac-ukrainian", "x-mac-cyrillic"},
    {"chinese", "gbk"}, {"csgb2312", "gbk"}, {"csiso58gb231280", "gbk"}, {"gb2312", "gbk"},
    {"gb_2312", "gbk"}, {"gb_2312-80", "gbk"}, {"gbk", "gbk"}, {"iso-ir-58", "gbk"}, {"x-gbk", "gbk"},
    {"gb18030", "gb18030"},
    {"big5", "big5"}, {"big5-hkscs", "big5"}, {"cn-big5", "big5"}, {"csbig5", "big5"}, {"x-x-big5", "big5"},
    {"cseucpkdfmtjapanese", "euc-jp"}, {"euc-jp", "euc-jp"}, {"x-euc-jp", "euc-jp"},
    {"csiso2022jp", "iso-2022-jp"}, {"iso-2022-jp", "iso-2022-jp"},
    {"csshiftjis", "shift_jis"}, {"ms932", "shift_jis"}, {"ms_kanji", "shift_jis"},
    {"shift-jis", "shift_jis"}, {"shift_jis", "shift_jis"}, {"sjis", "shift_jis"},
    {"windows-31j", "shift_jis"}, {"x-sjis", "shift_jis"},
    {"cseuckr", "euc-kr"}, {"csksc56011987", "euc-kr"}, {"euc-kr", "euc-kr"}, {"iso-ir-149", "euc-kr"},
    {"korean", "euc-kr"}, {"ks_c_5601-1987", "euc-kr"}, {"ks_c_5601-1989", "euc-kr"},
    {"ksc5601", "euc-kr"}, {"ksc_5601", "euc-kr"}, {"windows-949", "euc-kr"},
    {"csiso2022kr", "replacement"}, {"hz-gb-2312", "replacement"}, {"iso-2022-cn", "replacement"},
    {"iso-2022-cn-ext", "replacement"}, {"iso-2022-kr", "replacement"},
    {"unicodefffe", "utf-16be"}, {"utf-16be", "utf-16be"},
    {"csunicode", "utf-16le"}, {"iso-10646-ucs-2", "utf-16le"}, {"ucs-2", "utf-16le"},
    {"unicode", "utf-16le"}, {"unicodefeff", "utf-16le"}, {"utf-16", "utf-16le"}, {"utf-16le", "utf-16le"},
    {"x-user-defined", "x-user-defined"},
};

// The name has to be spelled as in the second column of kLabels, since decode_to_utf8 finds the
// row by exact comparison. The single_byte flag picks the decoder: a lookup table when one byte is
// one character, the iconv loop otherwise.
struct Codec {
    std::string_view name;
    const char* iconv_name; // glibc's name, or nullptr for the decoders written here
    bool single_byte;
};

// The legacy encodings go through glibc's iconv. Where the Standard differs from glibc,
// the decoder follows the Standard: for single-byte encodings the table is read from
// iconv one byte at a time (so glibc's CP1255/CP1258 never compose combining marks) and
// corrected below; the Standard's gbk decoder is its gb18030 decoder; its Big5 is
// Big5-HKSCS, its Shift_JIS is Windows-31J and its EUC-KR is windows-949.
constexpr Codec kCodecs[] = {
    {"ibm866", "IBM866", true},          {"iso-8859-2", "ISO-8859-2", true},
    {"iso-8859-3", "ISO-8859-3", true},  {"iso-8859-4", "ISO-8859-4", true},
    {"iso-8859-5", "ISO-8859-5", true},  {"iso-8859-6", "ISO-8859-6", true},
    {"iso-8859-7", "ISO-8859-7", true},  {"iso-8859-8", "ISO-8859-8", true},
    {"iso-8859-8-i", "ISO-8859-8", true}, {"iso-8859-10", "ISO-8859-10", true},
    {"iso-8859-13", "ISO-8859-13", true}, {"iso-8859-14", "ISO-8859-14", true},
    {"iso-8859-15", "ISO-8859-15", true}, {"iso-8859-16", "ISO-8859-16", true},
    {"koi8-r", "KOI8-R", true},          {"koi8-u", "KOI8-U", true},
    {"macintosh", "MACINTOSH", true},    {"windows-874", "CP874", true},
    {"windows-1250", "CP1250", true},    {"windows-1251", "CP1251", true},
    {"windows-1252", "CP1252", true},    {"windows-1253", "CP1253", true},
    {"windows-1254", "CP1254", true},    {"windows-1255", "CP1255", true},
    {"windows-1256", "CP1256", true},    {"windows-1257", "CP1257", true},
    {"windows-1258", "CP1258", true},    {"x-mac-cyrillic", "MAC-CYRILLIC", true},
    {"gbk", "GB18030", false},           {"gb18030", "GB18030", false},
    {"big5", "BIG5-HKSCS", false},       {"euc-jp", "EUC-JP", false},
    {"iso-2022-jp", "ISO-2022-JP", false}, {"shift_jis", "WINDOWS-31J", false},
    {"euc-kr", "CP949", false},
};

// Lets unique_ptr own a descriptor. In glibc iconv_t is a plain pointer type, and unique_ptr calls
// the deleter just for a non-null value.
struct IconvCloser {
    void operator()(iconv_t cd) const { iconv_close(cd); }
};
using IconvHandle = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

IconvHandle open_iconv(const char* to, const char* from)
{
    iconv_t cd = iconv_open(to, from);
    // iconv_open reports failure as the value -1, not as null. Translating it lets callers test
    // the handle as a bool and keeps the -1 from reaching iconv_close.
    if (cd == reinterpret_cast<iconv_t>(-1))
        return nullptr;
    return IconvHandle(cd);
}

using HighTable = std::array<char32_t, 128>; // bytes 0x80..0xFF; 0 marks an error

// Asks iconv about the 128 high bytes one by one and then patches the entries where the Standard
// differs. The bytes below 0x80 need no table, as decode_single_byte passes them through.
HighTable build_high_table(const Codec& codec)
{
    HighTable table{};
    // The byte order is spelled out because glibc's plain "UTF-32" would write a byte-order mark
    // ahead of the first character. If the converter cannot be opened, the loop still runs and
    // fills in just the entries that do not depend on it.
    auto cd = open_iconv("UTF-32LE", codec.iconv_name);
    for (int b = 0x80; b <= 0xFF; ++b) {
        char32_t cp = 0;
        if (cd) {
            // Puts the descriptor back in its initial state, so that one byte's result cannot
            // depend on the byte tried before it.
            iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
            char in = static_cast<char>(b);
            char out[16];
            char* inp = &in;
            char* outp = out;
            std::size_t inleft = 1, outleft = sizeof out;
            if (iconv(cd.get(), &inp, &inleft, &outp, &outleft) != static_cast<std::size_t>(-1) &&
                inleft == 0 && sizeof out - outleft == 4) {
                // Puts the little-endian code point together. The casts to unsigned char matter
                // where char is signed: a byte such as 0xAC would otherwise be extended with ones
                // and spoil the higher bits.
                cp = static_cast<unsigned char>(out[0]) | (static_cast<unsigned char>(out[1]) << 8) |
                     (static_cast<unsigned char>(out[2]) << 16) | (static_cast<unsigned char>(out[3]) << 24);
            }
        }
        // The Standard's windows-* indexes give the bytes 0x80 to 0x9F that Windows leaves
        // undefined their C1 control code points; glibc refuses them.
        if (cp == 0 && b <= 0x9F && codec.name.starts_with("windows-"))
            cp = static_cast<char32_t>(b);
        table[b - 0x80] = cp;
    }
    // Apple's later mappings, which the Standard's indexes follow.
    if (codec.name == "macintosh") {
        // Slots are counted from byte 0x80, so byte 0xC6 is slot 70. These lines come after the
        // loop because they overwrite what iconv gave.
        table[0xC6 - 0x80] = 0x2206;
        table[0xF0 - 0x80] = 0xF8FF;
    }
    if (codec.name == "x-mac-cyrillic")
        table[0xFF - 0x80] = 0x20AC;
    return table;
}

// Returns the table for an encoding, building it at the first request. The reference stays valid
// after the lock is released: std::map does not move its nodes, nothing erases an entry, and a
// table is not changed once it is stored.
const HighTable& high_table(const Codec& codec)
{
    static std::mutex mutex; // guards tables
    // The keys are views of the names in kCodecs, which last as long as the program. A codec with
    // a temporary name would leave a dangling key here.
    static std::map<std::string_view, HighTable> tables;
    std::lock_guard lock(mutex);
    auto it = tables.find(codec.name);
    // The table is built with the lock held, so threads that ask for it at the same moment wait
    // for one build instead of each making their own.
    if (it == tables.end())
        it = tables.emplace(codec.name, build_high_table(codec)).first;
    return it->second;
}

// Each input byte gives one code point. In windows-1252, for example, 0x41 is copied as it is,
// while 0x80 is looked up in slot 0, gives U+20AC and is written as three UTF-8 bytes.
void decode_single_byte(std::string_view in, const Codec& codec, std::string& out)
{
    const HighTable& table = high_table(codec);
    for (char ch : in) {
        // Where char is signed, a high byte is negative; without this cast it would pass the test
        // below 0x80 and be copied raw, which is not valid UTF-8.
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80)
            out.push_back(static_cast<char>(b));
        else
            utf8::append(out, table[b - 0x80] ? table[b - 0x80] : char32_t{0xFFFD});
    }
}

// Feeds the input through iconv in rounds, each filling a 4096-byte buffer that is then appended
// to the output. One descriptor serves all rounds, so the shift state of ISO-2022-JP carries over
// from one round to the next.
void decode_multi_byte(std::string_view in, const Codec& codec, std::string& out)
{
    auto cd = open_iconv("UTF-8", codec.iconv_name);
    if (!cd) {
        // Without a converter the bytes take the same path as those of an encoding that
        // decode_to_utf8 does not know.
        utf8::append_sanitized(out, in);
        return;
    }
    // iconv's signature wants a non-const pointer, although it moves the pointer and does not
    // write to the input.
    char* inp = const_cast<char*>(in.data());
    std::size_t inleft = in.size();
    std::string buf(4096, '\0');
    while (inleft > 0) {
        char* outp = buf.data();
        std::size_t outleft = buf.size();
        const std::size_t rc = iconv(cd.get(), &inp, &inleft, &outp, &outleft);
        // This has to happen before the result is looked at: iconv may have converted a good
        // stretch of text before it stopped, and the next round starts again at the front of the
        // buffer.
        out.append(buf.data(), buf.size() - outleft);
        // Any result other than -1 means the whole input was consumed.
        if (rc != static_cast<std::size_t>(-1))
            break;
        // The buffer was full, which is no fault of the input. iconv has already moved inp and
        // inleft past what it converted, so the next round goes on from there.
        if (errno == E2BIG)
            continue;
        // An invalid or unfinished sequence: one U+FFFD, then carry on after its first byte.
        utf8::append(out, 0xFFFD);
        // The input ends in the middle of a character. The U+FFFD just written stands for that
        // whole rest, so its bytes are not tried again one by one.
        if (errno == EINVAL)
            break;
        // Skipping one byte, not the whole bad pair, keeps a good character that follows a stray
        // lead byte: in Shift_JIS, 0x81 0x20 gives U+FFFD and then a space.
        ++inp;
        --inleft;
    }
    // Flush a stateful encoding's shift back to its initial state.
    char* outp = buf.data();
    std::size_t outleft = buf.size();
    iconv(cd.get(), nullptr, nullptr, &outp, &outleft);
    out.append(buf.data(), buf.size() - outleft);
}

// Reads two bytes at a time and joins surrogate pairs. Big-endian D8 3D DE 00 first stores the
// lead 0xD83D; then 0xDE00 completes it: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
void decode_utf16(std::string_view in, bool big_endian, std::string& out)
{
    // A high surrogate waiting for its partner. Zero can mean "none" because surrogates start at
    // 0xD800.
    char32_t lead = 0;
    std::size_t i = 0;
    // Written as i + 1 < size, since size - 1 would wrap around for empty input. An odd last byte
    // is left for the check after the loop.
    for (; i + 1 < in.size(); i += 2) {
        const auto b0 = static_cast<unsigned char>(in[i]);
        const auto b1 = static_cast<unsigned char>(in[i + 1]);
        const char32_t unit = big_endian ? (b0 << 8) | b1 : (b1 << 8) | b0;
        if (lead != 0) {
            const char32_t l = lead;
            lead = 0;
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                utf8::append(out, 0x10000 + ((l - 0xD800) << 10) + (unit - 0xDC00));
                continue;
            }
            utf8::append(out, 0xFFFD); // the unit after a lone lead is read on its own
        }
        if (unit >= 0xD800 && unit <= 0xDBFF)
            lead = unit;
        else if (unit >= 0xDC00 && unit <= 0xDFFF)
            utf8::append(out, 0xFFFD);
        else
            utf8::append(out, unit);
    }
    // An unpaired lead, an odd last byte, or both together give a single U+FFFD: D8 3D 41 in
    // big-endian order ends in one, not two.
    if (lead != 0 || i < in.size())
        utf8::append(out, 0xFFFD);
}

bool is_http_ws(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The characters HTTP allows in a token: ASCII letters, digits and the listed signs. The ranges
// are written out, so the result does not depend on the locale.
bool is_token_char(char c)
{
    const auto u = static_cast<unsigned char>(c);
    if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// True for an empty string as well, so callers that need a non-empty token test for that
// themselves.
bool all_token(std::string_view s)
{
    for (char c : s)
        if (!is_token_char(c))
            return false;
    return true;
}

// Accepts tab, printable ASCII and bytes from 0x80 up; other control characters and 0x7F are
// refused. An empty value passes, so a quoted empty parameter is stored.
bool all_quoted_string_token(std::string_view s)
{
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (!(u == '\t' || (u >= 0x20 && u <= 0x7E) || u >= 0x80))
            return false;
    }
    return true;
}

std::string_view trim_trailing_http_ws(std::string_view s)
{
    while (!s.empty() && is_http_ws(s.back()))
        s.remove_suffix(1);
    return s;
}

} // namespace

// Trims and lowers the label, then searches the table for an exact match: " Latin1 " becomes
// "latin1" and gives "windows-1252". An unknown or empty label gives nullopt, and choosing a
// fallback is left to the caller.
std::optional<std::string> encoding_for_label(std::string_view label)
{
    // Form feed counts as white space for labels, unlike in is_http_ws, so the two tests cannot be
    // swapped for each other.
    const auto is_ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
    while (!label.empty() && is_ws(label.front()))
        label.remove_prefix(1);
    while (!label.empty() && is_ws(label.back()))
        label.remove_suffix(1);
    std::string lower;
    // Just A to Z are lowered, by adding 32; other bytes stay as they are and the locale plays no
    // part.
    for (char c : label)
        lower.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c);
    for (const auto& l : kLabels)
        if (l.label == lower)
            return std::string(l.name);
    return std::nullopt;
}

// Walks once through "type/subtype; name=value; ..." and returns the charset value with its case
// kept: text/html; Charset="Shift_JIS" gives Shift_JIS. A malformed type or subtype gives nullopt
// even if a charset follows; a malformed parameter is skipped and the rest is still read.
std::optional<std::string> charset_of_media_type(std::string_view input)
{
    while (!input.empty() && is_http_ws(input.front()))
        input.remove_prefix(1);
    input = trim_trailing_http_ws(input);

    std::size_t pos = 0;
    // Leaves pos on the stop character it found, or at the end of the input. The code after each
    // call relies on this to tell which of the two happened.
    const auto collect_until = [&](std::string_view stops) {
        const std::size_t start = pos;
        while (pos < input.size() && stops.find(input[pos]) == std::string_view::npos)
            ++pos;
        return input.substr(start, pos - start);
    };

    const auto type = collect_until("/");
    // Reaching the end here means there was no slash. The type is not trimmed, so "text /html"
    // fails on the space, whereas white space after the subtype is allowed.
    if (type.empty() || !all_token(type) || pos >= input.size())
        return std::nullopt;
    ++pos;
    const auto subtype = trim_trailing_http_ws(collect_until(";"));
    if (subtype.empty() || !all_token(subtype))
        return std::nullopt;

    std::map<std::string, std::string> params;
    // Each turn starts with pos on a ';'. Every path that goes round again must leave it there, or
    // the first increment would swallow a character of the next name.
    while (pos < input.size()) {
        ++pos; // the ';'
        while (pos < input.size() && is_http_ws(input[pos]))
            ++pos;
        std::string name(collect_until(";="));
        for (auto& c : name)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 32);
        if (pos < input.size()) {
            // A name without '=' is dropped, and pos already stands on the ';' the next turn
            // expects.
            if (input[pos] == ';')
                continue;
            ++pos; // the '='
        }
        // The input ended after the name or right after its '=', so there is no value to store.
        if (pos >= input.size())
            break;
        std::string value;
        if (input[pos] == '"') {
            ++pos;
            for (;;) {
                // Gathers the value in pieces between backslashes. Without a closing quote,
                // everything up to the end of the input becomes the value.
                value += collect_until("\"\\");
                if (pos >= input.size())
                    break;
                const char quote_or_backslash = input[pos++];
                if (quote_or_backslash == '\\') {
                    // A backslash makes the next character literal, so \" does not end the value.
                    // One that is the very last character has nothing to escape and is kept
                    // itself.
                    if (pos >= input.size()) {
                        value.push_back('\\');
                        break;
                    }
                    value.push_back(input[pos++]);
                } else {
                    break;
                }
            }
            // Whatever stands between the closing quote and the next ';' is thrown away; the call
            // is made for its effect on pos.
            collect_until(";");
        } else {
            value = std::string(trim_trailing_http_ws(collect_until(";")));
            // An empty unquoted value is not stored, so a later parameter of the same name can
            // still count.
            if (value.empty())
                continue;
        }
        // The first acceptable parameter of a name wins: charset=a;charset=b gives a. One refused
        // by these tests does not block a later one.
        if (!name.empty() && all_token(name) && all_quoted_string_token(value) && !params.contains(name))
            params.emplace(std::move(name), std::move(value));
    }
    auto it = params.find("charset");
    if (it == params.end())
        return std::nullopt;
    return it->second;
}

// Expects an encoding name as encoding_for_label returns it, not a label: "latin1" would match no
// branch and be treated like an unknown encoding.
std::string decode_to_utf8(std::string_view bytes, std::string_view encoding)
{
    std::string out;
    // A first guess, not a limit: one legacy byte can grow to three bytes of UTF-8.
    out.reserve(bytes.size());
    if (encoding == "utf-8") {
        utf8::append_sanitized(out, bytes);
    } else if (encoding == "utf-16le" || encoding == "utf-16be") {
        decode_utf16(bytes, encoding == "utf-16be", out);
    } else if (encoding == "replacement") {
        // The content is not decoded at all: a body of any length gives one U+FFFD, and an empty
        // body stays empty.
        if (!bytes.empty())
            utf8::append(out, 0xFFFD);
    } else if (encoding == "x-user-defined") {
        for (char ch : bytes) {
            const auto b = static_cast<unsigned char>(ch);
            // High bytes move to U+F780 through U+F7FF: 0xFF gives 0xF780 + 0x7F = 0xF7FF. The low
            // eight bits still hold the original byte, so a reader can get it back.
            utf8::append(out, b < 0x80 ? char32_t{b} : char32_t{0xF780u + b - 0x80u});
        }
    } else {
        const Codec* codec = nullptr;
        // The loop variable has to be a reference, because the address taken below must be that of
        // the table's row and outlive the loop.
        for (const auto& c : kCodecs)
            if (c.name == encoding)
                codec = &c;
        if (!codec)
            utf8::append_sanitized(out, bytes);
        else if (codec->single_byte)
            decode_single_byte(bytes, *codec, out);
        else
            decode_multi_byte(bytes, *codec, out);
    }
    return out;
}

namespace {

// The encoding a body without a byte-order mark is read in.
std::string encoding_of(const std::optional<std::string>& content_type)
{
    // Each step can fail (no header, no charset parameter, a label not in the table), and each
    // failure ends at the default below. "text/html; charset=latin1" passes all three and gives
    // windows-1252.
    if (content_type)
        if (auto charset = charset_of_media_type(*content_type))
            if (auto name = encoding_for_label(*charset))
                return *name;
    return "utf-8";
}

} // namespace

// A byte-order mark outranks the content type and is removed from the text, so a body starting
// with FF FE is read as UTF-16LE even if the header says utf-8.
std::string decode_body(std::string_view bytes, const std::optional<std::string>& content_type)
{
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return decode_to_utf8(bytes.substr(3), "utf-8");
    if (bytes.starts_with("\xFF\xFE"))
        return decode_to_utf8(bytes.substr(2), "utf-16le");
    if (bytes.starts_with("\xFE\xFF"))
        return decode_to_utf8(bytes.substr(2), "utf-16be");
    return decode_to_utf8(bytes, encoding_of(content_type));
}

// Gives the text decode_body would give, but reuses the string's own storage for UTF-8 instead of
// filling a second one. The order of precedence is written out in both functions, so a change to
// one has to be made in the other.
void decode_body_in_place(std::string& bytes, const std::optional<std::string>& content_type)
{
    const bool utf8_bom = bytes.starts_with("\xEF\xBB\xBF");
    const bool utf16_bom = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
    // The UTF-16 test is needed because encoding_of looks at the header alone: without it, a
    // marked UTF-16 body with no charset would be taken for UTF-8.
    if (utf8_bom || (!utf16_bom && encoding_of(content_type) == "utf-8")) {
        if (utf8_bom)
            bytes.erase(0, 3);
        utf8::sanitize_in_place(bytes);
        return;
    }
    // The decoded text is built in a new string before the assignment, so the view into the old
    // bytes stays valid for as long as it is read.
    bytes = decode_body(std::string_view(bytes), content_type);
}

} // namespace qb::text
