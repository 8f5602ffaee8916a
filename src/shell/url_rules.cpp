/*
 * Decides from its text whether an address may be opened, fetched or matched to a policy source.
 * Most rules rest on url_origin, which refuses an incomplete or ambiguous address and reduces the
 * rest to a scheme, host and port that compare directly. The open and fetch checks return the
 * caller's URL unchanged, or an error sentence. The embedded origin is recognised without curl, by
 * comparing the text itself.
 */
#include "shell/url_rules.hpp"

#include <algorithm>
#include <cctype>
#include <memory>

#include "net/curl.hpp"

namespace qb::shell {

namespace {

std::string lower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool iequals(std::string_view a, std::string_view b)
{
    // Sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) before the first ":".
std::optional<std::string> scheme_of(std::string_view url)
{
    // "a.test:80" yields the scheme "a.test", so a caller that needs a host must check for "://"
    // itself.
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    auto scheme = url.substr(0, colon);
    if (!std::isalpha(static_cast<unsigned char>(scheme[0])))
        return std::nullopt;
    for (char c : scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    return lower(scheme);
}

// Spaces and control characters have no place in a URL handed to another program.
bool has_unsafe_chars(std::string_view url)
{
    return std::any_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

int default_port(std::string_view scheme)
{
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "http" || scheme == "ws")
        return 80;
    // No default is known, so such a scheme compares as port -1 unless the URL names one.
    return -1;
}

} // namespace

bool is_embedded_origin(std::string_view url)
{
    constexpr std::string_view prefix = "qb://";
    if (url.size() < prefix.size() || !iequals(url.substr(0, prefix.size()), prefix))
        return false;
    auto rest = url.substr(prefix.size());
    auto end = rest.find_first_of("/?#");
    return iequals(rest.substr(0, end), "localhost");
}

std::optional<UrlOrigin> url_origin(std::string_view url)
{
    if (has_unsafe_chars(url))
        return std::nullopt;
    // curl reads "https:///etc" as host "etc"; an address here must spell out its host.
    auto written = scheme_of(url);
    if (!written)
        return std::nullopt;
    // Lower-casing keeps the length, so the scheme's size still fits the original text.
    auto after = url.substr(written->size());
    if (!after.starts_with("://") || after.size() == 3 ||
        std::string_view("/\\?#@").find(after[3]) != std::string_view::npos)
        return std::nullopt;
    // A browser ends the authority at a backslash as at "/", curl does not: in
    // "https://a.test\@b.test/" the browser's host is a.test and curl's is b.test.
    auto authority = after.substr(3, after.find_first_of("/?#", 3) - 3);
    // When no path, query or fragment follows, the count above is npos - 3, which substr clamps to
    // the end. A backslash after the authority does not refuse the URL here.
    if (authority.find('\\') != std::string_view::npos)
        return std::nullopt;
    net::CurlUrl u(curl_url());
    if (!u)
        return std::nullopt;
    std::string text(url);
    // The flag lets curl parse schemes it has no handler for, such as qb.
    if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    UrlOrigin out;
    if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK)
        out.scheme = lower(scheme);
    if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK)
        out.host = lower(host);
    // Without flags curl reports an error when the URL names no port, so -1 remains and the
    // scheme's default is filled in below.
    if (curl_url_get(u.get(), CURLUPART_PORT, &port, 0) == CURLUE_OK)
        out.port = std::atoi(port);
    // A part that was not found leaves its pointer null, which curl_free accepts.
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    if (out.scheme.empty() || out.host.empty())
        return std::nullopt;
    if (out.port < 0)
        out.port = default_port(out.scheme);
    return out;
}

Result<std::string> check_shell_open_url(std::string_view url)
{
    auto scheme = scheme_of(url);
    if (!scheme || has_unsafe_chars(url))
        return fail("Quaybright opens only web, e-mail and telephone links; \u201c" +
                    std::string(url) + "\u201d is not one.");
    if (*scheme == "https" || *scheme == "http") {
        auto origin = url_origin(url);
        if (!origin)
            return fail("Quaybright could not open \u201c" + std::string(url) +
                        "\u201d: it is not a complete web address.");
        return std::string(url);
    }
    if (*scheme == "mailto" || *scheme == "tel") {
        // "mailto:" is 6 letters and the colon, 7 characters, with nothing after it to open.
        if (url.size() == scheme->size() + 1)
            return fail("Quaybright could not open \u201c" + std::string(url) +
                        "\u201d: the link has no address.");
        return std::string(url);
    }
    return fail("Quaybright opens only web, e-mail and telephone links; \u201c" + std::string(url) +
                "\u201d is not one.");
}

std::string link_for_sentence(std::string_view url)
{
    auto scheme = scheme_of(url);
    if (scheme && (*scheme == "https" || *scheme == "http")) {
        if (auto origin = url_origin(url))
            return origin->host;
    }
    return std::string(url);
}

Result<std::string> check_https_scope(std::string_view url)
{
    auto origin = url_origin(url);
    if (!origin || origin->scheme != "https")
        return fail("The shell fetches only https:// addresses; \u201c" + std::string(url) +
                    "\u201d is outside its scope. Devices on the local network are reached "
                    "through the LAN request instead.");
    return std::string(url);
}

bool matches_origin_source(std::string_view url, std::string_view source)
{
    auto target = url_origin(url);
    if (!target)
        return false;
    auto sep = source.find("://");
    if (sep == std::string_view::npos)
        return false;
    std::string scheme = lower(source.substr(0, sep));
    std::string_view rest = source.substr(sep + 3);
    rest = rest.substr(0, rest.find('/'));
    int port = default_port(scheme);
    if (auto colon = rest.rfind(':'); colon != std::string_view::npos) {
        port = std::atoi(std::string(rest.substr(colon + 1)).c_str());
        rest = rest.substr(0, colon);
    }
    std::string host = lower(rest);
    if (target->scheme != scheme || target->port != port)
        return false;
    if (host.starts_with("*.")) {
        // Keeping the dot lets "maps.google.com" match while "notgoogle.com" does not; the bare
        // "google.com" is too short, 10 characters against 11.
        std::string_view suffix = std::string_view(host).substr(1); // ".google.com"
        return target->host.size() > suffix.size() && target->host.ends_with(suffix);
    }
    return target->host == host;
}

} // namespace qb::shell
