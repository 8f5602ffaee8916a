#pragma once
// An absolute-URL reader that follows the WHATWG URL Standard, the same rules the page's
// own `URL` uses, so that the address the guard tests is the address the page meant.
// Where the two disagreed, a URL such as "http://0x7f.1/" or "http://192.168.1.1\@8.8.8.8/"
// could be read as one host by the page and as another by the code that dials it.
//
// Only what the native HTTP doors need is kept: parsing without a base URL, the host kinds,
// and the serialisation (`href`) that is handed to the HTTP client.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace qb::text {

enum class HostKind {
    None,   // no authority at all ("mailto:x", "foo:/x")
    Empty,  // an authority with an empty host (only for non-special schemes)
    Domain, // an ASCII domain after IDNA processing
    Ipv4,   // an IPv4 address in any of the accepted spellings
    Ipv6,   // a bracketed IPv6 literal
    Opaque, // the host of a non-special scheme, kept as written (percent-encoded)
};

struct Url {
    std::string scheme;
    std::string username; // percent-encoded, as serialised
    std::string password; // percent-encoded, as serialised
    HostKind host_kind = HostKind::None;
    std::string host;           // serialised: domain, dotted quad, "[v6]" or opaque text
    std::uint32_t ipv4 = 0;     // for HostKind::Ipv4, host byte order
    std::optional<std::uint16_t> port; // null when absent or equal to the scheme's default
    bool opaque_path = false;
    std::vector<std::string> path;     // segments; for an opaque path one element
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool special() const;
    std::string href() const;
    // The same URL without user name and password: error texts shown to the user and
    // kept in diagnostics must not carry a device password given in the URL.
    std::string href_without_credentials() const;
};

// Parses an absolute URL (there is no base). The error is a short description of the
// fault such as "invalid IPv4 address"; callers add their own beginning.
Result<Url> parse_url(std::string_view input);

// Exposed for tests: the Standard's IPv4 parser over an ASCII host ("0x7f.1",
// "3232235777", "0300.0250.1.1", a trailing dot), and its "ends in a number" test.
std::optional<std::uint32_t> parse_whatwg_ipv4(std::string_view host);
bool ends_in_a_number(std::string_view host);

} // namespace qb::text
