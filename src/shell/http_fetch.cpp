#include "shell/http_fetch.hpp"

#include <algorithm>
#include <cctype>

#include "core/http_text.hpp"
#include "net/curl.hpp"
#include "shell/url_rules.hpp"
#include "text/charset.hpp"
#include "text/utf8.hpp"

namespace qb::shell {

namespace {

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
    return !s.empty() && std::all_of(s.begin(), s.end(), is_tchar);
}

bool is_header_value(std::string_view s)
{
    return std::none_of(s.begin(), s.end(), [](unsigned char c) { return c == '\r' || c == '\n' || c == 0; });
}

// The answer's headers by lower-case name, as fetch's Headers shows them: a name sent more
// than once is joined with ", ", and text that is not UTF-8 becomes U+FFFD.
std::map<std::string, std::string> answer_headers(const net::HeaderBlockReader& reader)
{
    std::map<std::string, std::string> out;
    for (const auto& line : reader.lines()) {
        auto field = net::split_field(line);
        if (!field)
            continue;
        std::string name = text::utf8::sanitize(lower(trim_ows(field->name)));
        std::string value = text::utf8::sanitize(field->value);
        auto [it, fresh] = out.try_emplace(name, value);
        if (!fresh)
            it->second += ", " + value;
    }
    return out;
}

std::string host_of(std::string_view url)
{
    auto origin = url_origin(url);
    return origin ? origin->host : std::string(url);
}

} // namespace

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

    net::CurlSlist headers;
    for (const auto& [name, value] : outgoing) {
        if (!is_token(name) || !is_header_value(value))
            return fail("The request header \u201c" + name + "\u201d is not a valid HTTP header.");
        // "Name:" with nothing after it tells curl to drop the header; "Name;" sends it empty.
        std::string line = name + (value.empty() ? (name == "Expect" ? ":" : ";") : ": " + value);
        if (!net::append(headers, line))
            return fail("The request to " + host_of(req.url) + " could not be prepared.");
    }

    net::CurlEasy curl = net::make_easy();
    if (!curl)
        return fail("The request to " + host_of(req.url) + " could not be prepared.");
    net::HeaderBlockReader head;
    net::BodyCollector body{.limit = net::kMaxFetchBody};
    char errbuf[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    body.easy = c;
    curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
    // https only, and no redirects: a 3xx is the page's to read, never followed here.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, net::BodyCollector::on_curl_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, net::HeaderBlockReader::on_curl_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &head);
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
    if (body.too_large)
        return fail("The answer from " + host + " is larger than 32 MiB.");
    if (rc == CURLE_OPERATION_TIMEDOUT)
        return fail(host + " did not answer within " + std::to_string(req.timeout.count()) + " ms.");
    if (rc != CURLE_OK) {
        std::string detail = errbuf[0] ? errbuf : curl_easy_strerror(rc);
        return fail("The request to " + host + " failed: " + detail + ".");
    }
    FetchResponse response;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    response.headers = answer_headers(head);
    // The same rules as every LAN answer: byte-order mark, the Content-Type's charset, UTF-8.
    text::decode_body_in_place(body.body, head.content_type());
    response.body = std::move(body.body);
    return response;
}

json to_json(const FetchResponse& r)
{
    json headers = json::object();
    for (const auto& [name, value] : r.headers)
        headers[name] = value;
    return json{{"status", r.status}, {"headers", std::move(headers)}, {"body", r.body}};
}

json to_json(FetchResponse&& r)
{
    json headers = json::object();
    for (auto& [name, value] : r.headers)
        headers[name] = std::move(value);
    json out = json::object();
    out["status"] = r.status;
    out["headers"] = std::move(headers);
    out["body"] = std::move(r.body);
    return out;
}

} // namespace qb::shell
