/*
 * Splits a URL text into the fields of a Url, each already normalised, and joins those fields back
 * into text. parse_url decodes and cleans the input, then hands it to a Parser, which walks one
 * cursor over the code points: scheme, authority, path, query, fragment. A host goes through
 * parse_host, which settles whether it is IPv6, opaque, IPv4 or a domain and answers its canonical
 * text. Percent-encoding happens while the fields are stored, so serialize only adds separators. A
 * refusal reaches the caller as a Result with a message; the path, query and fragment steps cannot
 * fail.
 */
#include "text/url.hpp"

#include <algorithm>
#include <array>

#include <unicode/uidna.h>

#include "text/utf8.hpp"

namespace qb::text {

namespace {

// The Standard's IPv4 serialiser: four decimal numbers joined by dots.
std::string serialize_ipv4(std::uint32_t a)
{
    // The highest byte comes first, so 0x7F000001 gives 127.0.0.1.
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." +
           std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF);
}

// ---- UTF-8 ----------------------------------------------------------------------------

std::u32string decode_utf8_lossy(std::string_view in) { return utf8::decode_to_u32(in); }
void append_utf8(std::string& out, char32_t cp) { utf8::append(out, cp); }

std::string to_utf8(std::u32string_view s)
{
    std::string out;
    for (char32_t c : s)
        append_utf8(out, c);
    return out;
}

// ---- character classes ---------------------------------------------------------------

bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(char32_t c)
{
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char32_t ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
// Expects a digit already accepted by is_ascii_hex. 'F' is lowered to 'f', 5 past 'a', and so
// gives 15.
int hex_value(char32_t c)
{
    if (is_ascii_digit(c)) return static_cast<int>(c - '0');
    return static_cast<int>(ascii_lower(c) - 'a' + 10);
}

bool is_forbidden_host_cp(char32_t c)
{
    switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
        return true;
    default:
        return false;
    }
}

// A domain is checked after percent-decoding, so a '%' still in it is refused; an opaque host is
// not decoded and may keep its '%'.
bool is_forbidden_domain_cp(char32_t c)
{
    return is_forbidden_host_cp(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Which characters of a URL part are written as %XX. Query is contained in SpecialQuery and in
// Path, and Path in Userinfo; Fragment stands apart, since it encodes the backtick but leaves '#'.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_encode_set(char32_t c, EncodeSet set)
{
    // Controls, DEL and everything beyond ASCII are encoded in every set, so a character that gets
    // past this line fits one char, which percent_encode_into relies on in its cast.
    if (c <= 0x1F || c > 0x7E)
        return true;
    const auto fragment = [&] { return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`'; };
    const auto query = [&] { return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>'; };
    const auto path = [&] { return query() || c == '?' || c == '`' || c == '{' || c == '}'; };
    switch (set) {
    case EncodeSet::C0Control: return false;
    case EncodeSet::Fragment: return fragment();
    case EncodeSet::Query: return query();
    case EncodeSet::SpecialQuery: return query() || c == '\'';
    case EncodeSet::Path: return path();
    case EncodeSet::Userinfo:
        return path() || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
               (c >= '[' && c <= ']') || c == '|';
    }
    return false;
}

// '%' belongs to no set, so escapes already in the input pass through and are not encoded twice.
// Other characters are encoded per UTF-8 byte: U+00E9 becomes %C3%A9.
void percent_encode_into(std::string& out, char32_t c, EncodeSet set)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (!in_encode_set(c, set)) {
        out.push_back(static_cast<char>(c));
        return;
    }
    std::string bytes;
    append_utf8(bytes, c);
    for (unsigned char b : bytes) {
        out.push_back('%');
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0xF]);
    }
}

std::string percent_encode(std::u32string_view s, EncodeSet set)
{
    std::string out;
    for (char32_t c : s)
        percent_encode_into(out, c, set);
    return out;
}

// A '%' without two hex digits after it is kept as it is: "%41%4" gives "A%4". The result is raw
// bytes that may not be UTF-8, so parse_host decodes it again.
std::string percent_decode(std::string_view bytes)
{
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '%' && i + 2 < bytes.size() &&
            is_ascii_hex(static_cast<unsigned char>(bytes[i + 1])) &&
            is_ascii_hex(static_cast<unsigned char>(bytes[i + 2]))) {
            out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(bytes[i + 1])) * 16 +
                                            hex_value(static_cast<unsigned char>(bytes[i + 2]))));
            i += 2;
        } else {
            out.push_back(bytes[i]);
        }
    }
    return out;
}

// ---- IPv4 ----------------------------------------------------------------------------

// One part of an IPv4 host: decimal, octal after a leading 0, hex after 0x. Values are
// saturated far above 2^32 so any overlong part fails the range check later.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s)
{
    if (s.empty())
        return std::nullopt;
    int radix = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        radix = 16;
        s.remove_prefix(2);
    } else if (s.size() >= 2 && s[0] == '0') {
        radix = 8;
        s.remove_prefix(1);
    }
    // A bare "0x" has no digits left and counts as zero.
    if (s.empty())
        return 0;
    std::uint64_t value = 0;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        int d;
        if (radix == 16 && is_ascii_hex(c))
            d = hex_value(c);
        else if (radix == 10 && is_ascii_digit(c))
            d = c - '0';
        else if (radix == 8 && c >= '0' && c <= '7')
            d = c - '0';
        else
            return std::nullopt;
        value = value * static_cast<unsigned>(radix) + static_cast<unsigned>(d);
        // Clamping after each digit keeps the next multiplication far from overflow: at most 2^40
        // * 16 + 15. The clamp is above the largest limit in parse_whatwg_ipv4, 2^32, so a clamped
        // part is still refused.
        if (value > (std::uint64_t{1} << 40))
            value = std::uint64_t{1} << 40;
    }
    return value;
}

// Empty parts are kept and there is always at least one part ("a..b" gives "a", "" and "b"), so
// callers may use back() unchecked. The parts are views into the text behind `s` and must not
// outlive it.
std::vector<std::string_view> split_on_dots(std::string_view s)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const auto dot = s.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, dot - start));
        start = dot + 1;
    }
}

// ---- IPv6 ----------------------------------------------------------------------------

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::u32string_view in)
{
    std::array<std::uint16_t, 8> address{};
    // `piece` is the index of the next 16-bit group to fill. `compress` is the index of the first
    // group after "::", or -1 until one is seen; the "::" itself takes up one zero group.
    int piece = 0;
    int compress = -1;
    std::size_t p = 0;
    // Reading past the end answers a value no code point has, so looking ahead needs no bounds
    // checks.
    const auto at = [&](std::size_t i) -> char32_t { return i < in.size() ? in[i] : 0xFFFFFFFF; };
    constexpr char32_t kEof = 0xFFFFFFFF;

    // A leading ':' is legal only as half of "::", since a single one would have no group before
    // it.
    if (at(p) == ':') {
        if (at(p + 1) != ':')
            return std::nullopt;
        p += 2;
        ++piece;
        compress = piece;
    }
    while (at(p) != kEof) {
        if (piece == 8)
            return std::nullopt;
        if (at(p) == ':') {
            // A second "::" would leave it open how many zeros each one stands for.
            if (compress != -1)
                return std::nullopt;
            ++p;
            ++piece;
            compress = piece;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        while (length < 4 && at(p) != kEof && is_ascii_hex(at(p))) {
            value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
            ++p;
            ++length;
        }
        // The digits just read as hex turn out to begin a dotted IPv4 tail, so the cursor goes
        // back over them and they are read again as decimal. The tail fills two groups, hence at
        // most six before it.
        if (at(p) == '.') {
            if (length == 0)
                return std::nullopt;
            p -= static_cast<std::size_t>(length);
            if (piece > 6)
                return std::nullopt;
            int numbers_seen = 0;
            while (at(p) != kEof) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4)
                        ++p;
                    else
                        return std::nullopt;
                }
                if (at(p) == kEof || !is_ascii_digit(at(p)))
                    return std::nullopt;
                while (at(p) != kEof && is_ascii_digit(at(p))) {
                    const int number = static_cast<int>(at(p) - '0');
                    // -1 means no digit has been read yet. A 0 followed by another digit is
                    // refused, so "01" is not accepted here, unlike in an IPv4 host.
                    if (ipv4_piece == -1)
                        ipv4_piece = number;
                    else if (ipv4_piece == 0)
                        return std::nullopt;
                    else
                        ipv4_piece = ipv4_piece * 10 + number;
                    if (ipv4_piece > 255)
                        return std::nullopt;
                    ++p;
                }
                // Two decimal numbers share one group: 192.168 gives 192 * 0x100 + 168 = 0xC0A8.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece;
            }
            if (numbers_seen != 4)
                return std::nullopt;
            // The tail has read to the end and stored its own groups, so the code below that
            // stores `value` must be skipped.
            break;
        } else if (at(p) == ':') {
            // This ':' separates two groups, so the text may not end after it: "1:" is refused,
            // while "1::" goes on to the compression branch.
            ++p;
            if (at(p) == kEof)
                return std::nullopt;
        } else if (at(p) != kEof) {
            return std::nullopt;
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress != -1) {
        // The groups read after "::" move to the end, and the zeros they trade places with fill
        // the gap. For "::1", piece is 2 and compress is 1, so one swap takes the 1 from index 1
        // to index 7.
        int swaps = piece - compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

// The answer includes the brackets, so it can be stored as the host and written into a URL
// unchanged.
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& a)
{
    // The first longest run of two or more zero pieces is written as "::".
    int best_start = -1, best_len = 1;
    for (int i = 0; i < 8;) {
        if (a[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && a[j] == 0)
            ++j;
        // Only a strictly longer run replaces the best one, so the first of two equal runs wins.
        // Starting from 1 keeps a single zero group written as 0.
        if (j - i > best_len) {
            best_len = j - i;
            best_start = i;
        }
        i = j;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && a[i] == 0)
            continue;
        ignore0 = false;
        if (i == best_start) {
            // The group before the run has already written its ':', so one more completes the
            // "::"; only a run at index 0 has to write both.
            out += (i == 0) ? "::" : ":";
            ignore0 = true;
            continue;
        }
        std::string piece;
        unsigned v = a[i];
        do {
            piece.insert(piece.begin(), kHex[v & 0xF]);
            v >>= 4;
        } while (v != 0);
        out += piece;
        if (i != 7)
            out += ':';
    }
    out += ']';
    return out;
}

// ---- IDNA ----------------------------------------------------------------------------

// UTS #46 processing with the URL Standard's flags: CheckHyphens and VerifyDnsLength off,
// CheckBidi and CheckJoiners on, non-transitional, no STD3 rules. ICU reports the
// hyphen and length findings as errors, so those are ignored here.
const UIDNA* uts46()
{
    // Opened once, on first use, and shared by later calls. A failure is kept as null, and
    // domain_to_ascii then refuses the domains that need ICU.
    static const UIDNA* idna = [] {
        UErrorCode err = U_ZERO_ERROR;
        const UIDNA* p = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                             UIDNA_NONTRANSITIONAL_TO_ASCII |
                                             UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                         &err);
        return U_SUCCESS(err) ? p : nullptr;
    }();
    return idna;
}

// Answers the ASCII form of a domain, or nothing when it is empty or IDNA refuses it. Forbidden
// characters are not looked for here; parse_host checks the result for them.
std::optional<std::string> domain_to_ascii(const std::string& domain_utf8)
{
    // Fast path of the Standard: an ASCII domain without an "xn--" label is only
    // lower-cased.
    const bool ascii = std::all_of(domain_utf8.begin(), domain_utf8.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        std::string lower;
        lower.reserve(domain_utf8.size());
        for (char c : domain_utf8)
            lower.push_back(static_cast<char>(ascii_lower(static_cast<unsigned char>(c))));
        bool has_ace = false;
        // An "xn--" label claims to be encoded already and ICU has to check that, so one such
        // label sends the whole domain down the slow path. The search runs on the lowered text, so
        // "XN--" is found too.
        for (auto label : split_on_dots(lower))
            if (label.starts_with("xn--"))
                has_ace = true;
        if (!has_ace)
            return lower.empty() ? std::nullopt : std::optional<std::string>(lower);
    }
    const UIDNA* idna = uts46();
    if (!idna)
        return std::nullopt;
    // The size is a first guess. On overflow ICU answers the length it needs, and the second call
    // runs with a buffer of that size.
    std::string out(domain_utf8.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = uidna_nameToASCII_UTF8(idna, domain_utf8.data(), static_cast<int32_t>(domain_utf8.size()),
                                       out.data(), static_cast<int32_t>(out.size()), &info, &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<std::size_t>(n) + 1, '\0');
        // The status must be cleared first, because ICU functions do nothing when handed an error
        // code that is already a failure.
        err = U_ZERO_ERROR;
        info = UIDNA_INFO_INITIALIZER;
        n = uidna_nameToASCII_UTF8(idna, domain_utf8.data(), static_cast<int32_t>(domain_utf8.size()),
                                   out.data(), static_cast<int32_t>(out.size()), &info, &err);
    }
    if (U_FAILURE(err))
        return std::nullopt;
    constexpr uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                  UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                  UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    // Findings about the name itself arrive in info.errors and not in `err`, so a call that
    // succeeded can still mean a domain to refuse.
    if ((info.errors & ~kIgnored) != 0)
        return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    if (out.empty())
        return std::nullopt;
    return out;
}

// ---- host ----------------------------------------------------------------------------

struct Host {
    HostKind kind = HostKind::None;
    std::string text;
    // The address as a number, set only when `kind` is Ipv4; `text` then holds its dotted form.
    std::uint32_t ipv4 = 0;
};

Result<Host> parse_host(std::u32string_view input, bool is_opaque)
{
    if (!input.empty() && input.front() == '[') {
        // A lone "[" fails here, so the substr below always has two brackets to strip.
        if (input.back() != ']')
            return fail("invalid IPv6 address");
        auto v6 = parse_ipv6(input.substr(1, input.size() - 2));
        if (!v6)
            return fail("invalid IPv6 address");
        return Host{HostKind::Ipv6, serialize_ipv6(*v6), 0};
    }
    if (is_opaque) {
        for (char32_t c : input)
            if (is_forbidden_host_cp(c))
                return fail("invalid domain character");
        if (input.empty())
            return Host{HostKind::Empty, "", 0};
        return Host{HostKind::Opaque, percent_encode(input, EncodeSet::C0Control), 0};
    }
    // Percent-decoding works on bytes, so the host becomes UTF-8, is decoded, and is read as UTF-8
    // once more before IDNA sees it: "ex%61mple" becomes "example".
    const std::string domain = to_utf8(decode_utf8_lossy(percent_decode(to_utf8(input))));
    auto ascii = domain_to_ascii(domain);
    if (!ascii)
        return fail("invalid international domain name");
    // The check has to follow the decoding, which can bring in a delimiter: "a%2Fb" has become
    // "a/b" by now.
    for (char c : *ascii)
        if (is_forbidden_domain_cp(static_cast<unsigned char>(c)))
            return fail("invalid domain character");
    // A host whose last part looks like a number must parse as IPv4 or fail; it never falls back
    // to a name. "1.2.3.4.5" is therefore refused.
    if (ends_in_a_number(*ascii)) {
        auto v4 = parse_whatwg_ipv4(*ascii);
        if (!v4)
            return fail("invalid IPv4 address");
        return Host{HostKind::Ipv4, serialize_ipv4(*v4), *v4};
    }
    return Host{HostKind::Domain, *ascii, 0};
}

// ---- the parser ----------------------------------------------------------------------

std::optional<std::uint16_t> default_port(std::string_view scheme)
{
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    // With no default to compare against, authority keeps whatever port it is given.
    return std::nullopt;
}

// The comparison is exact, so the scheme must be in lower case, as run stores it.
bool is_special_scheme(std::string_view s)
{
    return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// The segment is still raw text here, so the escaped dot, "%2e" or "%2E", has to be recognised as
// well.
bool is_single_dot(std::u32string_view b)
{
    if (b == U".")
        return true;
    if (b.size() != 3 || b[0] != '%' || b[1] != '2')
        return false;
    return ascii_lower(b[2]) == 'e';
}

bool is_double_dot(std::u32string_view b)
{
    auto lower = std::u32string(b);
    for (auto& c : lower)
        c = ascii_lower(c);
    return lower == U".." || lower == U".%2e" || lower == U"%2e." || lower == U"%2e%2e";
}

// Takes the drive as it may stand in the input, "C:" or "C|"; path_segments stores both with ':'.
bool is_windows_drive_letter(std::u32string_view s)
{
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// Meant for stored segments, where '|' has already been replaced.
bool is_normalized_windows_drive_letter(std::string_view s)
{
    return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

// Each step starts at `m_pos` and leaves it on the delimiter that ended the step, which the next
// one inspects, so their order is fixed. run appends to `m_url`, so a Parser serves one call only.
class Parser {
public:
    explicit Parser(std::u32string in) : m_in(std::move(in)) {}

    Result<Url> run()
    {
        // Scheme.
        if (m_in.empty() || !is_ascii_alpha(m_in[0]))
            return fail("relative URL without a base");
        std::size_t p = 1;
        while (p < m_in.size() && (is_ascii_alpha(m_in[p]) || is_ascii_digit(m_in[p]) ||
                                   m_in[p] == '+' || m_in[p] == '-' || m_in[p] == '.'))
            ++p;
        // Without a ':' the leading characters were no scheme, and there is no base URL to resolve
        // the text against.
        if (p >= m_in.size() || m_in[p] != ':')
            return fail("relative URL without a base");
        for (std::size_t i = 0; i < p; ++i)
            m_url.scheme.push_back(static_cast<char>(ascii_lower(m_in[i])));
        m_pos = p + 1;
        m_special = is_special_scheme(m_url.scheme);

        // A file URL may lack a host and may carry a drive letter, so it leaves before the general
        // branch for special schemes, which insists on a host.
        if (m_url.scheme == "file")
            return file_url();
        if (m_special) {
            while (m_pos < m_in.size() && (m_in[m_pos] == '/' || m_in[m_pos] == '\\'))
                ++m_pos;
            if (auto r = authority(); !r)
                return std::unexpected(r.error());
            path_start();
        } else if (starts_with(U"//")) {
            m_pos += 2;
            if (auto r = authority(); !r)
                return std::unexpected(r.error());
            path_start();
        } else if (starts_with(U"/")) {
            path_start();
        } else {
            // With no slash after the scheme, as in "mailto:a@b", the rest is one text that is not
            // split into segments.
            opaque_path();
        }
        query_and_fragment();
        return m_url;
    }

private:
    bool starts_with(std::u32string_view s) const
    {
        return std::u32string_view(m_in).substr(m_pos).starts_with(s);
    }

    bool is_path_separator(char32_t c) const { return c == '/' || (m_special && c == '\\'); }

    // Reads the optional credentials, the host and the optional port. The views taken here point
    // into `m_in`, which must stay unchanged while they are in use.
    Result<void> authority()
    {
        std::size_t end = m_pos;
        while (end < m_in.size()) {
            const char32_t c = m_in[end];
            if (c == '/' || c == '?' || c == '#' || (m_special && c == '\\'))
                break;
            ++end;
        }
        std::u32string_view auth(m_in.data() + m_pos, end - m_pos);
        m_pos = end;

        // The last '@' ends the credentials, and earlier ones are part of them: "a@b@h" gives the
        // user name "a%40b" and the host "h".
        const auto at = auth.rfind('@');
        std::u32string_view hostport = auth;
        if (at != std::u32string_view::npos) {
            auto userinfo = auth.substr(0, at);
            hostport = auth.substr(at + 1);
            // The first colon ends the user name; later ones belong to the password and are stored
            // as %3A. With no colon, substr takes the whole text as the user name.
            const auto colon = userinfo.find(':');
            m_url.username = percent_encode(userinfo.substr(0, colon), EncodeSet::Userinfo);
            if (colon != std::u32string_view::npos)
                m_url.password = percent_encode(userinfo.substr(colon + 1), EncodeSet::Userinfo);
            if (hostport.empty())
                return fail("empty host");
        }

        // Colons inside brackets belong to an IPv6 address: in "[::1]:80" only the one after ']'
        // starts the port.
        bool in_brackets = false;
        std::size_t colon = std::u32string_view::npos;
        for (std::size_t i = 0; i < hostport.size(); ++i) {
            const char32_t c = hostport[i];
            if (c == '[') in_brackets = true;
            if (c == ']') in_brackets = false;
            if (c == ':' && !in_brackets) {
                colon = i;
                break;
            }
        }
        auto host_text = hostport.substr(0, colon);
        if (colon != std::u32string_view::npos && host_text.empty())
            return fail("empty host");
        if (m_special && host_text.empty())
            return fail("empty host");
        Host host = QB_TRY(parse_host(host_text, !m_special));
        m_url.host_kind = host.kind;
        m_url.host = std::move(host.text);
        m_url.ipv4 = host.ipv4;

        if (colon != std::u32string_view::npos) {
            auto port_text = hostport.substr(colon + 1);
            std::uint32_t port = 0;
            for (char32_t c : port_text) {
                if (!is_ascii_digit(c))
                    return fail("invalid port number");
                port = port * 10 + static_cast<std::uint32_t>(c - '0');
                // Checked after each digit, so `port` never exceeds 655359 and cannot overflow
                // however long the text is. Leading zeros do no harm: "00080" is 80.
                if (port > 65535)
                    return fail("invalid port number");
            }
            if (!port_text.empty() && default_port(m_url.scheme) != port)
                m_url.port = static_cast<std::uint16_t>(port);
        }
        return {};
    }

    void shorten_path()
    {
        if (m_url.scheme == "file" && m_url.path.size() == 1 &&
            is_normalized_windows_drive_letter(m_url.path[0]))
            return;
        if (!m_url.path.empty())
            m_url.path.pop_back();
    }

    // Path start: a leading separator is consumed; the path then runs to '?', '#' or
    // the end, split on separators, dot segments resolved as it goes.
    void path_start()
    {
        if (m_pos < m_in.size() && is_path_separator(m_in[m_pos]))
            ++m_pos;
        else if (!m_special && (m_pos >= m_in.size() || m_in[m_pos] == '?' || m_in[m_pos] == '#'))
            return; // a non-special URL with an authority may have an empty path
        path_segments();
    }

    // Collects code points in `buffer` up to a separator or the end, then stores them or acts on
    // them as a dot segment. "/a/b/../c" stores a and b, drops b, then stores c. The '?' or '#'
    // that ends the path is left for query_and_fragment.
    void path_segments()
    {
        std::u32string buffer;
        for (;;) {
            const bool at_end = m_pos >= m_in.size() || m_in[m_pos] == '?' || m_in[m_pos] == '#';
            const char32_t c = at_end ? 0 : m_in[m_pos];
            if (at_end || is_path_separator(c)) {
                const bool slash = !at_end;
                if (is_double_dot(buffer)) {
                    shorten_path();
                    // A dot segment at the very end leaves an empty segment behind, so the path
                    // keeps its final slash: "/a/.." gives "/", and "/a/." gives "/a/".
                    if (!slash)
                        m_url.path.emplace_back();
                } else if (is_single_dot(buffer) && !slash) {
                    m_url.path.emplace_back();
                } else if (!is_single_dot(buffer)) {
                    std::string segment;
                    // Only the first segment of a file URL can be a drive. "C|" is stored as "C:",
                    // the form shorten_path looks for.
                    if (m_url.scheme == "file" && m_url.path.empty() && is_windows_drive_letter(buffer)) {
                        segment.push_back(static_cast<char>(buffer[0]));
                        segment.push_back(':');
                    } else {
                        segment = percent_encode(buffer, EncodeSet::Path);
                    }
                    m_url.path.push_back(std::move(segment));
                }
                buffer.clear();
                if (at_end)
                    return;
                ++m_pos;
                continue;
            }
            // Percent-encoding happens when the segment is stored; the raw text is kept
            // until then so that dot segments are recognised.
            buffer.push_back(c);
            ++m_pos;
        }
    }

    void opaque_path()
    {
        // The flag makes serialize write path[0] as it stands, with no slash before it; the path
        // then holds exactly this one element.
        m_url.opaque_path = true;
        std::string out;
        while (m_pos < m_in.size() && m_in[m_pos] != '?' && m_in[m_pos] != '#') {
            percent_encode_into(out, m_in[m_pos], EncodeSet::C0Control);
            ++m_pos;
        }
        m_url.path = {std::move(out)};
    }

    void query_and_fragment()
    {
        if (m_pos < m_in.size() && m_in[m_pos] == '?') {
            ++m_pos;
            std::string q;
            const auto set = m_special ? EncodeSet::SpecialQuery : EncodeSet::Query;
            while (m_pos < m_in.size() && m_in[m_pos] != '#')
                percent_encode_into(q, m_in[m_pos++], set);
            m_url.query = std::move(q);
        }
        if (m_pos < m_in.size() && m_in[m_pos] == '#') {
            ++m_pos;
            std::string f;
            while (m_pos < m_in.size())
                percent_encode_into(f, m_in[m_pos++], EncodeSet::Fragment);
            m_url.fragment = std::move(f);
        }
    }

    Result<Url> file_url()
    {
        // Set up front because serialize writes "//" for any kind but None, and a file URL needs
        // it even without a host.
        m_url.host_kind = HostKind::Empty;
        if (m_pos < m_in.size() && (m_in[m_pos] == '/' || m_in[m_pos] == '\\')) {
            ++m_pos;
            if (m_pos < m_in.size() && (m_in[m_pos] == '/' || m_in[m_pos] == '\\')) {
                ++m_pos;
                std::size_t end = m_pos;
                while (end < m_in.size() && m_in[end] != '/' && m_in[end] != '\\' && m_in[end] != '?' &&
                       m_in[end] != '#')
                    ++end;
                std::u32string_view buffer(m_in.data() + m_pos, end - m_pos);
                if (!is_windows_drive_letter(buffer)) {
                    m_pos = end;
                    if (!buffer.empty()) {
                        Host host = QB_TRY(parse_host(buffer, false));
                        if (host.kind == HostKind::Domain && host.text == "localhost")
                            host = Host{HostKind::Empty, "", 0};
                        m_url.host_kind = host.kind;
                        m_url.host = host.text;
                        m_url.ipv4 = host.ipv4;
                    }
                }
                path_start();
            } else {
                path_segments();
            }
        } else {
            path_segments();
        }
        query_and_fragment();
        return m_url;
    }

    std::u32string m_in;
    std::size_t m_pos = 0;
    bool m_special = false;
    Url m_url;
};

std::string serialize(const Url& u, bool credentials)
{
    std::string out = u.scheme + ":";
    if (u.host_kind != HostKind::None) {
        out += "//";
        if (credentials && (!u.username.empty() || !u.password.empty())) {
            out += u.username;
            if (!u.password.empty())
                out += ":" + u.password;
            out += "@";
        }
        out += u.host;
        if (u.port)
            out += ":" + std::to_string(*u.port);
    }
    if (u.opaque_path) {
        out += u.path.empty() ? "" : u.path[0];
    } else {
        // With no host, a path that begins with an empty segment would be written with "//" and
        // read back as an authority. The path of "foo:/.//bar" is "" and "bar", and writing "/."
        // first keeps it a path.
        if (u.host_kind == HostKind::None && u.path.size() > 1 && u.path[0].empty())
            out += "/.";
        for (const auto& seg : u.path)
            out += "/" + seg;
    }
    if (u.query)
        out += "?" + *u.query;
    if (u.fragment)
        out += "#" + *u.fragment;
    return out;
}

} // namespace

bool Url::special() const { return is_special_scheme(scheme); }
std::string Url::href() const { return serialize(*this, true); }
std::string Url::href_without_credentials() const { return serialize(*this, false); }

// Tells parse_host whether a host must be an IPv4 address. Only the last part counts, after one
// trailing dot is dropped: "a.b.7." and "x.0x1f" qualify, "7.a" does not.
bool ends_in_a_number(std::string_view host)
{
    auto parts = split_on_dots(host);
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    const auto last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return true;
    return parse_ipv4_number(last).has_value();
}

// Takes one to four parts and ignores one trailing dot. An empty part elsewhere is refused by
// parse_ipv4_number, and the whole host with it.
std::optional<std::uint32_t> parse_whatwg_ipv4(std::string_view host)
{
    auto parts = split_on_dots(host);
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto n = parse_ipv4_number(part);
        if (!n)
            return std::nullopt;
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255)
            return std::nullopt;
    // The last number fills all the bytes the earlier ones leave. For "127.1" the limit is 2^24,
    // and the result is 1 plus 127 << 24, that is 127.0.0.1.
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit)
        return std::nullopt;
    std::uint64_t ipv4 = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        ipv4 += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(ipv4);
}

Result<Url> parse_url(std::string_view input)
{
    std::u32string cps = decode_utf8_lossy(input);
    // Leading and trailing C0 controls and spaces go, then every tab and newline.
    std::size_t b = 0, e = cps.size();
    while (b < e && cps[b] <= 0x20)
        ++b;
    while (e > b && cps[e - 1] <= 0x20)
        --e;
    std::u32string cleaned;
    // Tabs and line breaks are removed before any parsing, so a URL wrapped in the middle of its
    // scheme or host is joined up again.
    for (std::size_t i = b; i < e; ++i)
        if (cps[i] != '\t' && cps[i] != '\n' && cps[i] != '\r')
            cleaned.push_back(cps[i]);
    return Parser(std::move(cleaned)).run();
}

} // namespace qb::text
