/*
 * Decides which addresses an image may come from and fetches one into memory. check_flash_request
 * uses image_under_release as the gate; download_os_image does not repeat that test, so it must be
 * called after it. The bytes are handed on once both their count and their SHA-256 match what the
 * caller passed in. Every failure on the way becomes a sentence for the user.
 */
#include "router/os_release.hpp"

#include "net/download.hpp"
#include "router/os_install.hpp"
#include "text/url.hpp"

#ifndef QB_OS_RELEASE_BASE
#error "QB_OS_RELEASE_BASE comes from the build (CMakeLists.txt)"
#endif

namespace qb::router {

namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string percent_decoded(std::string_view s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Two hex digits must follow: "%2e" gives 2 * 16 + 14 = 46, a dot, while "%2" at the end
        // or "%zz" is copied unchanged.
        if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string http_status_sentence(long status)
{
    return "Could not download Quaybright OS (HTTP " + std::to_string(status) + ").";
}

} // namespace

OsRelease build_os_release()
{
    return {QB_OS_RELEASE_BASE, {}};
}

bool valid_release_base(std::string_view base)
{
    constexpr std::string_view scheme = "https://";
    return base.size() > scheme.size() + 1 && base.starts_with(scheme) && base.ends_with('/');
}

bool image_under_release(std::string_view image_url, std::string_view base)
{
    if (!valid_release_base(base) || !image_url.starts_with(base) || image_url.find("..") != std::string_view::npos)
        return false;
    // A matching prefix is a fact about the text alone; parsing both shows whether host, port and
    // path agree as well.
    auto url = text::parse_url(image_url);
    auto root = text::parse_url(base);
    if (!url || !root || url->scheme != "https" || root->scheme != "https" || url->host != root->host ||
        url->port != root->port || !url->username.empty() || !url->password.empty() || url->opaque_path)
        return false;
    for (const auto& segment : url->path) {
        // Decoded first, so that "%2e%2e" is seen as ".." and "a%2fb" as a segment holding a
        // slash.
        const auto plain = percent_decoded(segment);
        if (plain == "." || plain == ".." || plain.find_first_of("/\\") != std::string::npos)
            return false;
    }
    // The base ends in "/", so its last segment is empty; every one before it must stay.
    const auto& kept = root->path;
    // Keeps the indexing below in range and url->path non-empty for back().
    if (kept.empty() || url->path.size() < kept.size())
        return false;
    // A base path "/os/" has the segments "os" and "", so just index 0 is compared.
    for (std::size_t i = 0; i + 1 < kept.size(); ++i)
        if (url->path[i] != kept[i])
            return false;
    // An address ending in "/" names a folder, not an image.
    return !url->path.back().empty();
}

Result<std::string> download_os_image(const OsRelease& release, const std::string& url,
                                      std::uint64_t size, std::string_view sha256)
{
    // The signed size and checksum decide whether the bytes are the release's; the body is
    // held at that size from the start and cut at the piece that would pass it.
    auto body = net::download_https({
        .url = url,
        .max_redirects = kOsDownloadMaxRedirects,
        .max_bytes = size,
        .reserve = static_cast<std::size_t>(size),
        .total_timeout_secs = kOsDownloadLimitSeconds,
        .ca_file = release.ca_file,
    });
    if (!body) {
        using F = net::DownloadFailure;
        const F& f = body.error();
        switch (f.kind) {
        case F::NotPrepared:
            return fail("Could not start the download: the HTTP client could not be made");
        case F::NotSetUp:
            return fail("Could not start the download: " + (f.why.empty() ? "the HTTP client could not be set up" : f.why));
        case F::TooLarge:
            return fail("The downloaded image is larger than the signed manifest says \u2014 nothing "
                        "was changed on the router.");
        case F::Refused:
            return fail(http_status_sentence(f.status));
        // The remaining kinds are told apart below by whether part of the body had arrived.
        default:
            break;
        }
        if (f.got_body)
            return fail("The Quaybright OS download was interrupted: " + f.why);
        return fail("Could not download Quaybright OS: " + f.why);
    }
    // max_bytes stops a body that is too long; this catches one that is too short.
    if (body->size() != size)
        return fail("The downloaded image is not the size the signed manifest says \u2014 "
                    "nothing was changed on the router.");
    // Compared as text, so sha256 must be lower-case, which check_flash_request has made sure of.
    if (sha256_hex(*body) != sha256)
        return fail("The downloaded image does not match the signed manifest's checksum \u2014 "
                    "nothing was changed on the router.");
    // Moved out, since a copy would hold the whole image in memory twice.
    return std::move(*body);
}

} // namespace qb::router
