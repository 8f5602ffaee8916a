#pragma once
// The pieces of the catcher that are plain text rules: the answer page, the checks on a
// report, and the random secrets. Kept apart from the server so tests can reach them.
#include <cstdint>
#include <string>
#include <string_view>

namespace qb::oauth {

// Lower-case hex of `bytes` random bytes from the kernel's generator.
std::string random_hex(std::size_t bytes);

// Escapes text for an HTML element body or a double-quoted attribute.
std::string html_escape(std::string_view text);

// The page served for every request: the answer text, and a script (allowed by `nonce`)
// that posts the page's full address to kReportPath with `token` and then drops the query
// and fragment from the address bar, so the token does not linger in the browser's history.
std::string answer_page(std::string_view response, std::string_view token, std::string_view nonce);

// The Content-Security-Policy of the answer page: only its own script, posting only to
// itself.
std::string answer_page_csp(std::string_view nonce);

// Whether a request's Host header names this listener ("127.0.0.1:<port>" or
// "localhost:<port>", case ignored for the name).
bool host_is_loopback(std::string_view host_header, std::uint16_t port);

// Whether a reported address is an address on this listener (http, the loopback host the
// page was served from, this port), so a report can never carry some other site's address.
bool is_listener_address(std::string_view url, std::uint16_t port);

// Compares two secrets in time independent of where they differ.
bool same_secret(std::string_view a, std::string_view b);

inline constexpr std::size_t kMaxReportBytes = 16 * 1024;

} // namespace qb::oauth
