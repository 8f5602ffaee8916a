/*
 * Builds the page that answers a browser on the loopback listener, its security policy, and the
 * checks applied to what comes back. One nonce has to go to both `answer_page` and
 * `answer_page_csp`, or the browser refuses to run the page's script. The script sends the page's
 * address back with the token in a header; the host and address checks then compare text against
 * the listener's port, and `same_secret` compares secrets. The functions keep no state between
 * calls.
 */
#include "oauth/loopback_page.hpp"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

#include "oauth/loopback.hpp"

namespace qb::oauth {

namespace {

// Folds ASCII letters only, so the result does not depend on the process locale; other bytes pass
// through unchanged.
char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix)
{
    // The length test keeps the loop below from reading past the end of `text`. An empty prefix
    // matches anything.
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(text[i]) != lower(prefix[i]))
            return false;
    return true;
}

bool equals_nocase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && starts_with_nocase(a, b);
}

} // namespace

std::string random_hex(std::size_t bytes)
{
    std::vector<unsigned char> buf(bytes);
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on from `got` until the buffer is full.
    while (got < bytes) {
        ssize_t n = ::getrandom(buf.data() + got, bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Without the kernel's generator there is no secret to write into the page.
            throw std::runtime_error("getrandom failed");
        }
        got += static_cast<std::size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    // Each byte gives two digits, high half first: 0xa7 becomes "a7", and 16 bytes become 32
    // characters.
    out.reserve(bytes * 2);
    for (unsigned char b : buf) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0xf]);
    }
    return out;
}

std::string html_escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // Works in one pass over the input, so the ampersands it writes are not escaped again: `a<b &
    // c` becomes `a&lt;b &amp; c`.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

std::string answer_page(std::string_view response, std::string_view token, std::string_view nonce)
{
    // The token and nonce are hex, so they need no escaping inside the script.
    std::string page =
        "<!DOCTYPE html>\n"
        "<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"referrer\" content=\"no-referrer\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>Quaybright</title>"
        "<style>body{font-family:system-ui,sans-serif;margin:3rem auto;max-width:32rem;"
        "padding:0 1rem;line-height:1.5}</style></head>\n"
        "<body><p>";
    page += html_escape(response);
    page += "</p>\n<script nonce=\"";
    page += nonce;
    // The script reads the full address before replaceState shortens it. It goes in the request
    // body because browsers do not send a fragment to the server themselves.
    page +=
        "\">(function () {\n"
        "  var address = window.location.href;\n"
        "  fetch('";
    page += kReportPath;
    page +=
        "', {\n"
        "    method: 'POST',\n"
        "    cache: 'no-store',\n"
        "    headers: { 'Content-Type': 'text/plain;charset=utf-8', '";
    page += kTokenHeader;
    page += "': '";
    page += token;
    page +=
        "' },\n"
        "    body: address\n"
        "  }).catch(function () {});\n"
        "  try { window.history.replaceState(null, '', window.location.pathname); } catch (e) {}\n"
        "})();</script>\n"
        "</body></html>\n";
    return page;
}

std::string answer_page_csp(std::string_view nonce)
{
    // Everything is refused by default and then opened piece by piece: 'unsafe-inline' is there
    // for the page's own style block, connect-src for the script's fetch.
    return "default-src 'none'; script-src 'nonce-" + std::string(nonce) +
           "'; style-src 'unsafe-inline'; connect-src 'self'; base-uri 'none'; "
           "form-action 'none'; frame-ancestors 'none'";
}

bool host_is_loopback(std::string_view host_header, std::uint16_t port)
{
    // The port is part of the match, so for port 8400 "LOCALHOST:8400" passes, while "localhost"
    // alone does not.
    const std::string suffix = ":" + std::to_string(port);
    return equals_nocase(host_header, std::string(kLoopbackHost) + suffix) ||
           equals_nocase(host_header, "localhost" + suffix);
}

bool is_listener_address(std::string_view url, std::uint16_t port)
{
    if (url.empty() || url.size() > kMaxReportBytes)
        return false;
    for (char c : url) {
        // The unsigned cast matters where char is signed: bytes from 0x80 up would turn negative
        // and be refused as control characters.
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f)
            return false;
    }
    const std::string suffix = ":" + std::to_string(port) + "/";
    return starts_with_nocase(url, "http://" + std::string(kLoopbackHost) + suffix) ||
           starts_with_nocase(url, "http://localhost" + suffix);
}

bool same_secret(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // Differences are gathered with OR rather than returned at once, so the loop visits each byte
    // wherever the first mismatch lies.
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace qb::oauth
