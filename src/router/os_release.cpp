#include "router/os_release.hpp"

#include "net/curl.hpp"
#include "router/os_install.hpp"
#include "text/url.hpp"

#ifndef QB_OS_RELEASE_BASE
#error "QB_OS_RELEASE_BASE comes from the build (CMakeLists.txt)"
#endif

namespace qb::router {

namespace {

struct ImageSink {
    std::string body;
    std::uint64_t limit = 0;
    CURL* easy = nullptr;
    bool too_large = false;
    long refused_status = 0; // the status of an answer that is not 2xx
    bool got_body = false;

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto* s = static_cast<ImageSink*>(user);
        const std::size_t n = size * count;
        if (!s->got_body) {
            long status = 0;
            curl_easy_getinfo(s->easy, CURLINFO_RESPONSE_CODE, &status);
            if (status < 200 || status > 299) {
                s->refused_status = status;
                return CURL_WRITEFUNC_ERROR;
            }
        }
        s->got_body = true;
        if (n > s->limit - s->body.size()) {
            s->too_large = true;
            return CURL_WRITEFUNC_ERROR;
        }
        s->body.append(data, n);
        return n;
    }
};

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
    auto url = text::parse_url(image_url);
    auto root = text::parse_url(base);
    if (!url || !root || url->scheme != "https" || root->scheme != "https" || url->host != root->host ||
        url->port != root->port || !url->username.empty() || !url->password.empty() || url->opaque_path)
        return false;
    for (const auto& segment : url->path) {
        const auto plain = percent_decoded(segment);
        if (plain == "." || plain == ".." || plain.find_first_of("/\\") != std::string::npos)
            return false;
    }
    // The base ends in "/", so its last segment is empty; every one before it must stay.
    const auto& kept = root->path;
    if (kept.empty() || url->path.size() < kept.size())
        return false;
    for (std::size_t i = 0; i + 1 < kept.size(); ++i)
        if (url->path[i] != kept[i])
            return false;
    return !url->path.back().empty();
}

Result<std::string> download_os_image(const OsRelease& release, const std::string& url,
                                      std::uint64_t size, std::string_view sha256)
{
    net::CurlEasy curl = net::make_easy();
    if (!curl)
        return fail("Could not start the download: the HTTP client could not be made");
    ImageSink sink;
    sink.limit = size;
    sink.easy = curl.get();
    sink.body.reserve(static_cast<std::size_t>(size));
    char errbuf[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    // https only, also after a redirect: no redirect takes the download off HTTPS (the
    // signed size and checksum decide whether the bytes are the release's).
    const bool set_up =
        curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, kOsDownloadMaxRedirects) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_TIMEOUT, kOsDownloadLimitSeconds) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, ImageSink::on_body) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink) == CURLE_OK &&
        (release.ca_file.empty() ||
         curl_easy_setopt(c, CURLOPT_CAINFO, release.ca_file.c_str()) == CURLE_OK);
    if (!set_up)
        return fail(std::string("Could not start the download: ") +
                    (errbuf[0] ? errbuf : "the HTTP client could not be set up"));

    const CURLcode rc = curl_easy_perform(c);
    if (sink.too_large)
        return fail("The downloaded image is larger than the signed manifest says \u2014 nothing "
                    "was changed on the router.");
    if (sink.refused_status)
        return fail(http_status_sentence(sink.refused_status));
    const std::string why = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    if (rc != CURLE_OK && sink.got_body)
        return fail("The Quaybright OS download was interrupted: " + why);
    if (rc != CURLE_OK)
        return fail("Could not download Quaybright OS: " + why);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299)
        return fail(http_status_sentence(status));
    if (sink.body.size() != size)
        return fail("The downloaded image is not the size the signed manifest says \u2014 "
                    "nothing was changed on the router.");
    if (sha256_hex(sink.body) != sha256)
        return fail("The downloaded image does not match the signed manifest's checksum \u2014 "
                    "nothing was changed on the router.");
    return std::move(sink.body);
}

} // namespace qb::router
