/*
 * Fetches one https answer into a string and sorts failures by kind. download_https() sets the
 * options and runs the transfer, during which libcurl passes each piece to Sink::on_body; the
 * first piece goes through start(), which checks status and announced length. The sink records why
 * it aborted, and download_https() reads that back once libcurl returns. The caller's callbacks
 * run inside the transfer, except for an empty body, whose start may be reported afterwards.
 */
#include "net/download.hpp"

#include "net/curl.hpp"

namespace qb::net {

namespace {

struct Sink {
    CURL* easy = nullptr;
    const HttpsDownload* request = nullptr;
    std::string body;
    bool started = false;
    bool too_large = false;
    long refused_status = 0; // the status of an answer that is not 2xx

    std::optional<std::uint64_t> announced_length() const
    {
        curl_off_t length = -1;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        // libcurl answers -1 when no length was announced, so 0 remains a real length.
        if (length < 0)
            return std::nullopt;
        return static_cast<std::uint64_t>(length);
    }

    // The first piece of the body: only a 2xx answer's is wanted (an error page is not).
    bool start()
    {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || status > 299) {
            // Kept because the abort itself comes back from libcurl only as a write error.
            refused_status = status;
            return false;
        }
        started = true;
        const auto length = announced_length();
        if (request->refuse_announced_excess && length) {
            // Checked before reserve(), so an announcement can't claim more memory than max_bytes.
            if (*length > request->max_bytes) {
                too_large = true;
                return false;
            }
            body.reserve(static_cast<std::size_t>(*length));
        }
        if (request->started)
            request->started(length);
        return true;
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self)
    {
        auto* s = static_cast<Sink*>(self);
        const std::size_t n = size * count;
        if (!s->started && !s->start())
            return CURL_WRITEFUNC_ERROR;
        // With a cap of 100 and 90 bytes held, 10 more fit, while a piece of 11 ends the transfer
        // and none of it is kept.
        if (n > s->request->max_bytes - s->body.size()) {
            s->too_large = true;
            return CURL_WRITEFUNC_ERROR;
        }
        s->body.append(data, n);
        if (s->request->piece)
            s->request->piece(n);
        return n;
    }
};

DownloadFailure failure(DownloadFailure::Kind kind, const Sink& sink, std::string why = {})
{
    return DownloadFailure{.kind = kind, .status = sink.refused_status, .why = std::move(why), .got_body = sink.started};
}

} // namespace

std::expected<std::string, DownloadFailure> download_https(const HttpsDownload& r)
{
    CurlEasy curl = make_easy();
    if (!curl)
        return std::unexpected(DownloadFailure{.kind = DownloadFailure::NotPrepared});
    CURL* c = curl.get();
    // libcurl holds raw pointers to the sink and to errbuf below, so both must live until the
    // transfer is over.
    Sink sink{.easy = c, .request = &r};
    if (!r.refuse_announced_excess)
        sink.body.reserve(r.reserve);
    char errbuf[CURL_ERROR_SIZE] = {};
    // https only, also after a redirect: no redirect takes a download off HTTPS.
    bool set_up = curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf) == CURLE_OK &&
                  curl_easy_setopt(c, CURLOPT_URL, r.url.c_str()) == CURLE_OK &&
                  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
                  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
                  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
                  curl_easy_setopt(c, CURLOPT_MAXREDIRS, r.max_redirects) == CURLE_OK &&
                  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
                  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Sink::on_body) == CURLE_OK &&
                  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink) == CURLE_OK;
    // A 0 leaves libcurl's default untouched. After one option fails, the later ones are skipped
    // and set_up stays false.
    const auto optional_long = [&](CURLoption option, long value) {
        set_up = set_up && (value == 0 || curl_easy_setopt(c, option, value) == CURLE_OK);
    };
    optional_long(CURLOPT_CONNECTTIMEOUT, r.connect_timeout_secs);
    optional_long(CURLOPT_TIMEOUT, r.total_timeout_secs);
    optional_long(CURLOPT_LOW_SPEED_LIMIT, r.low_speed_bytes_per_s);
    optional_long(CURLOPT_LOW_SPEED_TIME, r.low_speed_secs);
    // Lets libcurl stop on the announced length by itself. It reads a cap of 0 as no limit;
    // start() and on_body then do the refusing.
    if (r.refuse_announced_excess)
        set_up = set_up && curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(r.max_bytes)) == CURLE_OK;
    if (!r.user_agent.empty())
        set_up = set_up && curl_easy_setopt(c, CURLOPT_USERAGENT, r.user_agent.c_str()) == CURLE_OK;
    if (!r.ca_file.empty())
        set_up = set_up && curl_easy_setopt(c, CURLOPT_CAINFO, r.ca_file.c_str()) == CURLE_OK;
    if (!set_up)
        return std::unexpected(failure(DownloadFailure::NotSetUp, sink, errbuf));

    const CURLcode rc = curl_easy_perform(c);
    // The sink's reasons are tested before rc: its aborts are write errors to libcurl and would
    // otherwise be reported as Broken.
    if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED)
        return std::unexpected(failure(DownloadFailure::TooLarge, sink));
    if (sink.refused_status != 0)
        return std::unexpected(failure(DownloadFailure::Refused, sink));
    if (rc != CURLE_OK) {
        std::string why = errbuf[0] ? errbuf : curl_easy_strerror(rc);
        // A first address that isn't https also ends as LeftHttps, and a transfer below the speed
        // floor as TimedOut.
        const auto kind = rc == CURLE_UNSUPPORTED_PROTOCOL   ? DownloadFailure::LeftHttps
                          : rc == CURLE_TOO_MANY_REDIRECTS   ? DownloadFailure::TooManyRedirects
                          : rc == CURLE_OPERATION_TIMEDOUT   ? DownloadFailure::TimedOut
                                                             : DownloadFailure::Broken;
        return std::unexpected(failure(kind, sink, std::move(why)));
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // A refusal without a body, such as a 404 of length 0, never gave on_body a piece to judge, so
    // it is caught here.
    if (status < 200 || status > 299) {
        sink.refused_status = status;
        return std::unexpected(failure(DownloadFailure::Refused, sink));
    }
    if (!sink.started && r.started)
        r.started(sink.announced_length()); // an empty body still starts and ends
    // A member isn't moved implicitly on return; without std::move the whole body would be copied.
    return std::move(sink.body);
}

std::string host_of(const std::string& url)
{
    CurlUrl u(curl_url());
    char* host = nullptr;
    // The host comes without port or path. Text with no scheme fails to parse, as no default
    // scheme is asked for, and is returned whole.
    if (u && curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        std::string out(host);
        curl_free(host);
        return out;
    }
    return url;
}

} // namespace qb::net
