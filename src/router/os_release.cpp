#include "router/os_release.hpp"

#include "net/curl.hpp"
#include "router/os_install.hpp"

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
