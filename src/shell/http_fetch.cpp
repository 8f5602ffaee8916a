#include "shell/http_fetch.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>

#include <curl/curl.h>
#include <iconv.h>

#include "core/http_text.hpp"
#include "shell/url_rules.hpp"

namespace qb::shell {

namespace {

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

std::string lower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// RFC 9110 token characters; anything else in a name (a colon, CR, LF) could forge headers.
bool is_token(std::string_view s)
{
    static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) {
        return std::isalnum(c) || extra.find(static_cast<char>(c)) != std::string_view::npos;
    });
}

bool is_header_value(std::string_view s)
{
    return std::none_of(s.begin(), s.end(), [](unsigned char c) { return c == '\r' || c == '\n' || c == 0; });
}

// Appends U+FFFD for each byte that does not begin a valid UTF-8 sequence.
std::string sanitize_utf8(std::string_view in)
{
    std::string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        unsigned char c = in[i];
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
        bool ok = len > 0 && i + len <= in.size();
        for (size_t k = 1; ok && k < len; ++k)
            ok = (static_cast<unsigned char>(in[i + k]) & 0xc0) == 0x80;
        if (ok && len > 1) {
            // Overlong forms, surrogates and values past U+10FFFF are not UTF-8 either.
            unsigned char d = in[i + 1];
            if ((len == 2 && c < 0xc2) || (len == 3 && c == 0xe0 && d < 0xa0) ||
                (len == 3 && c == 0xed && d >= 0xa0) || (len == 4 && c == 0xf0 && d < 0x90) ||
                (len == 4 && (c > 0xf4 || (c == 0xf4 && d >= 0x90))))
                ok = false;
        }
        if (ok) {
            out.append(in.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

struct Exchange {
    FetchResponse response;
    bool too_large = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user)
{
    auto* ex = static_cast<Exchange*>(user);
    size_t n = size * count;
    if (ex->response.body.size() + n > kMaxFetchBody) {
        ex->too_large = true;
        return 0; // aborts the transfer
    }
    ex->response.body.append(data, n);
    return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user)
{
    auto* ex = static_cast<Exchange*>(user);
    size_t n = size * count;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        // A new status line: an interim 1xx answer came before, keep only the final headers.
        ex->response.headers.clear();
        return n;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return n;
    std::string name = sanitize_utf8(lower(trim_ows(line.substr(0, colon))));
    std::string value = sanitize_utf8(trim_ows(line.substr(colon + 1)));
    auto [it, fresh] = ex->response.headers.try_emplace(name, value);
    if (!fresh)
        it->second += ", " + value;
    return n;
}

std::string host_of(std::string_view url)
{
    auto origin = url_origin(url);
    return origin ? origin->host : std::string(url);
}

std::string charset_of(std::string_view content_type)
{
    std::string ct = lower(content_type);
    auto at = ct.find("charset=");
    if (at == std::string::npos)
        return {};
    std::string_view v = std::string_view(ct).substr(at + 8);
    v = v.substr(0, v.find(';'));
    v = trim_ows(v);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

} // namespace

std::string decode_body(std::string_view bytes, std::string_view content_type)
{
    std::string charset = charset_of(content_type);
    if (charset.empty() || charset == "utf-8" || charset == "utf8" || charset == "us-ascii")
        return sanitize_utf8(bytes);
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return sanitize_utf8(bytes);
    std::string out;
    std::string in(bytes);
    char* src = in.data();
    size_t left = in.size();
    char buf[4096];
    while (left > 0) {
        char* dst = buf;
        size_t room = sizeof buf;
        size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buf, dst - buf);
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            out += "\xEF\xBF\xBD"; // an undecodable byte: skip it and go on
            ++src;
            --left;
        }
    }
    iconv_close(cd);
    return sanitize_utf8(out);
}

Result<FetchResponse> http_fetch(const FetchRequest& req, const FetchTrust& trust)
{
    QB_TRY(check_https_scope(req.url));
    std::string method = req.method.empty() ? "GET" : req.method;
    if (!is_token(method))
        return fail("\u201c" + method + "\u201d is not an HTTP method.");
    std::string upper = method;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if ((upper == "GET" || upper == "HEAD") && req.body)
        return fail("A " + upper + " request cannot carry a body.");

    // A text body without a stated type goes out as fetch sends one; curl would otherwise
    // call it a form. Its "Expect: 100-continue" round trip is turned off.
    std::map<std::string, std::string> outgoing = req.headers;
    bool has_type = std::any_of(outgoing.begin(), outgoing.end(),
                                [](const auto& h) { return lower(h.first) == "content-type"; });
    if (req.body && !has_type)
        outgoing.emplace("Content-Type", "text/plain;charset=UTF-8");
    outgoing.emplace("Expect", "");

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    for (const auto& [name, value] : outgoing) {
        if (!is_token(name) || !is_header_value(value))
            return fail("The request header \u201c" + name + "\u201d is not a valid HTTP header.");
        // "Name:" with nothing after it tells curl to drop the header; "Name;" sends it empty.
        std::string line = name + (value.empty() ? (name == "Expect" ? ":" : ";") : ": " + value);
        curl_slist* next = curl_slist_append(headers.get(), line.c_str());
        if (!next)
            return fail("The request to " + host_of(req.url) + " could not be prepared.");
        headers.release();
        headers.reset(next);
    }

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return fail("The request to " + host_of(req.url) + " could not be prepared.");
    Exchange ex;
    char errbuf[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
    // https only, and no redirects: a 3xx is the page's to read, never followed here.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);
    if (!trust.ca_file.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, trust.ca_file.c_str());
    if (upper == "HEAD")
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    else if (upper != "GET")
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (req.body) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body->data());
    }
    if (headers)
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    CURLcode rc = curl_easy_perform(c);
    std::string host = host_of(req.url);
    if (ex.too_large)
        return fail("The answer from " + host + " is larger than 32 MiB.");
    if (rc == CURLE_OPERATION_TIMEDOUT)
        return fail(host + " did not answer within " + std::to_string(req.timeout.count()) + " ms.");
    if (rc != CURLE_OK) {
        std::string detail = errbuf[0] ? errbuf : curl_easy_strerror(rc);
        return fail("The request to " + host + " failed: " + detail + ".");
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &ex.response.status);
    auto ct = ex.response.headers.find("content-type");
    ex.response.body =
        decode_body(ex.response.body, ct == ex.response.headers.end() ? "" : ct->second);
    return std::move(ex.response);
}

json to_json(const FetchResponse& r)
{
    json headers = json::object();
    for (const auto& [name, value] : r.headers)
        headers[name] = value;
    return json{{"status", r.status}, {"headers", std::move(headers)}, {"body", r.body}};
}

} // namespace qb::shell
