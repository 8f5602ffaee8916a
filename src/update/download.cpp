#include "update/download.hpp"

#include "net/curl.hpp"

namespace qb::update {

namespace {

// Progress goes to the page in pieces of at least this size, not one event per buffer.
constexpr std::size_t kProgressStep = 256u << 10;

struct Sink {
    CURL* easy = nullptr;
    const DownloadLimits* limits = nullptr;
    const DownloadProgress* events = nullptr;
    std::string body;
    bool started = false;
    bool too_large = false;
    long refused_status = 0;
    std::size_t unreported = 0;

    void start()
    {
        started = true;
        curl_off_t length = -1;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length >= 0 && static_cast<std::uint64_t>(length) > limits->max_bytes) {
            too_large = true;
            return;
        }
        if (length >= 0)
            body.reserve(static_cast<std::size_t>(length));
        if (events->started)
            events->started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
    }

    void flush_progress()
    {
        if (unreported > 0 && events->progress)
            events->progress(unreported);
        unreported = 0;
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self)
    {
        auto* s = static_cast<Sink*>(self);
        const std::size_t n = size * count;
        if (!s->started) {
            long status = 0;
            curl_easy_getinfo(s->easy, CURLINFO_RESPONSE_CODE, &status);
            if (status < 200 || status > 299) {
                s->refused_status = status;
                return 0; // the body of an error page is not wanted
            }
            s->start();
            if (s->too_large)
                return 0;
        }
        if (s->body.size() + n > s->limits->max_bytes) {
            s->too_large = true;
            return 0;
        }
        s->body.append(data, n);
        s->unreported += n;
        if (s->unreported >= kProgressStep)
            s->flush_progress();
        return n;
    }
};

std::string host_of(const std::string& url)
{
    net::CurlUrl u(curl_url());
    char* host = nullptr;
    if (u && curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        std::string out(host);
        curl_free(host);
        return out;
    }
    return url;
}

std::string mib(std::size_t bytes)
{
    return std::to_string(bytes >> 20) + " MiB";
}

} // namespace

Result<std::string> download(const std::string& url, const DownloadLimits& limits, const DownloadProgress& events,
                             const std::string& what)
{
    if (!url.starts_with("https://"))
        return fail("Quaybright downloads " + what + " only over https, not from \u201c" + url + "\u201d.");
    const std::string host = host_of(url);
    net::CurlEasy curl = net::make_easy();
    if (!curl)
        return fail("The download of " + what + " could not be prepared.");
    CURL* c = curl.get();
    Sink sink{.easy = c, .limits = &limits, .events = &events};
    char errbuf[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, limits.max_redirects);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, limits.connect_timeout_secs);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes_per_s);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, limits.low_speed_secs);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Sink::on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Quaybright-updater");
    if (!limits.ca_file.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, limits.ca_file.c_str());

    const CURLcode rc = curl_easy_perform(c);
    if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED)
        return fail("The download of " + what + " from " + host + " is larger than " + mib(limits.max_bytes) +
                    ", more than any release of Quaybright.");
    if (sink.refused_status != 0)
        return fail("The download of " + what + " from " + host + " failed: the server answered " +
                    std::to_string(sink.refused_status) + ".");
    if (rc == CURLE_UNSUPPORTED_PROTOCOL)
        return fail("The download of " + what + " from " + host + " was sent on to an address that is not https.");
    if (rc == CURLE_TOO_MANY_REDIRECTS)
        return fail("The download of " + what + " from " + host + " was sent on too many times.");
    if (rc == CURLE_OPERATION_TIMEDOUT)
        return fail("The download of " + what + " from " + host + " stalled.");
    if (rc != CURLE_OK)
        return fail("The download of " + what + " from " + host + " failed: " +
                    std::string(errbuf[0] ? errbuf : curl_easy_strerror(rc)) + ".");
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299)
        return fail("The download of " + what + " from " + host + " failed: the server answered " +
                    std::to_string(status) + ".");
    if (!sink.started)
        sink.start(); // an empty body still starts and ends
    sink.flush_progress();
    return std::move(sink.body);
}

} // namespace qb::update
