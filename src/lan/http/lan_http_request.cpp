#include "lan/http/lan_http_request.hpp"

#include <algorithm>
#include <climits>

#include "core/http_text.hpp"
#include "lan/http/guard.hpp"
#include "net/curl.hpp"
#include "text/charset.hpp"
#include "text/url.hpp"

namespace qb::lan {

namespace {

using net::CurlSlist;
using text::HostKind;
using text::Url;

// The answer's headers by lower-case name, from the final block: obsolete folded lines and
// names that are not tokens are dropped, and only visible-ASCII values are kept (the last
// one of a repeated name).
std::map<std::string, std::string> answer_headers(const net::HeaderBlockReader& reader)
{
    std::map<std::string, std::string> out;
    for (const auto& line : reader.lines()) {
        if (net::is_continuation(line))
            continue;
        const auto field = net::split_field(line);
        if (!field || field->name.empty() || !std::all_of(field->name.begin(), field->name.end(), is_tchar))
            continue;
        if (net::is_visible_ascii_or_tab(field->value))
            out[ascii_lower(field->name)] = std::string(field->value);
    }
    return out;
}

// The address to dial: an allowed IPv4 literal as written, or the first address of a name
// whose every address is allowed.
Result<std::uint32_t> choose_target(const Url& url, std::uint16_t port, Resolver& resolver)
{
    switch (url.host_kind) {
    case HostKind::Ipv4:
        if (!lan_ipv4_allowed(url.ipv4))
            return fail(url.host + " is not a LAN address \u2014 refusing to dial");
        return url.ipv4;
    case HostKind::Ipv6:
        return fail("IPv6 targets are not supported for LAN device HTTP");
    case HostKind::Domain: {
        auto answer = resolver.resolve(url.host, port);
        if (!answer)
            return fail("Could not resolve " + url.host + ": " + answer.error());
        if (answer->empty())
            return fail(url.host + " resolved to no addresses");
        for (const auto& a : *answer)
            if (!a.is_ipv4 || !lan_ipv4_allowed(a.ipv4))
                return fail(url.host + " resolves to " + a.text +
                            " which is not a private LAN address \u2014 refusing to dial");
        return answer->front().ipv4;
    }
    default:
        return fail("URL has no host");
    }
}

} // namespace

bool is_valid_method_token(std::string_view method)
{
    return !method.empty() && std::all_of(method.begin(), method.end(), is_tchar);
}

bool is_valid_header_name(std::string_view name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), is_tchar);
}

bool is_valid_header_value(std::string_view value) { return net::is_visible_ascii_or_tab(value); }

Result<LanHttpResponse> lan_http_request(const LanHttpRequest& request, Resolver& resolver)
{
    auto parsed = text::parse_url(request.url);
    if (!parsed)
        return fail("Invalid URL: " + parsed.error());
    const Url& url = *parsed;
    if (url.scheme != "http")
        return fail("lan_http_request only speaks plain http to LAN devices (got " + url.scheme + "://)");
    if (url.host_kind == HostKind::None || url.host_kind == HostKind::Empty || url.host.empty())
        return fail("URL has no host");
    const std::uint16_t port = url.port.value_or(80);
    const std::uint32_t target = QB_TRY(choose_target(url, port, resolver));

    // A client for this call only.
    net::CurlEasy curl = net::make_easy();
    if (!curl)
        return fail("HTTP client build failed: could not create a transfer handle");
    CURL* h = curl.get();
    // Every connection of this transfer goes to the address that was checked, whatever the
    // URL's host would resolve to now; libcurl makes no lookup of its own.
    CurlSlist pin;
    if (!net::append(pin, "::" + format_ipv4(target) + ":" + std::to_string(port)))
        return fail("HTTP client build failed: out of memory");
    const std::uint64_t timeout_ms = request.timeout_ms.value_or(kDefaultLanTimeoutMs);
    // libcurl reads 0 as "no limit"; a time limit of 0 ms is handled before any dialling.
    const long curl_timeout = static_cast<long>(std::min<std::uint64_t>(std::max<std::uint64_t>(timeout_ms, 1),
                                                                        LONG_MAX / 4));
    const struct {
        CURLoption option;
        long value;
    } long_options[] = {
        {CURLOPT_NOSIGNAL, 1L},
        {CURLOPT_FOLLOWLOCATION, 0L},
        {CURLOPT_TIMEOUT_MS, curl_timeout},
        {CURLOPT_PATH_AS_IS, 1L},
        {CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1},
        {CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4},
        {CURLOPT_FORBID_REUSE, 1L},
        {CURLOPT_FRESH_CONNECT, 1L},
        {CURLOPT_HTTP09_ALLOWED, 0L},
    };
    for (const auto& o : long_options)
        if (auto rc = curl_easy_setopt(h, o.option, o.value); rc != CURLE_OK)
            return fail(std::string("HTTP client build failed: ") + curl_easy_strerror(rc));
    const struct {
        CURLoption option;
        const char* value;
    } text_options[] = {
        {CURLOPT_PROTOCOLS_STR, "http"},
        {CURLOPT_REDIR_PROTOCOLS_STR, "http"},
        // An empty proxy and a no-proxy list of "*" keep http_proxy and its kind out.
        {CURLOPT_PROXY, ""},
        {CURLOPT_NOPROXY, "*"},
    };
    for (const auto& o : text_options)
        if (auto rc = curl_easy_setopt(h, o.option, o.value); rc != CURLE_OK)
            return fail(std::string("HTTP client build failed: ") + curl_easy_strerror(rc));
    if (auto rc = curl_easy_setopt(h, CURLOPT_CONNECT_TO, pin.get()); rc != CURLE_OK)
        return fail(std::string("HTTP client build failed: ") + curl_easy_strerror(rc));

    std::string method = request.method.value_or("GET");
    for (auto& c : method)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    if (!is_valid_method_token(method))
        return fail("Invalid method: invalid HTTP method");

    // Headers are checked before anything is sent: libcurl would put a value holding CR
    // or LF on the wire as it is, which lets a caller add headers or a second request.
    if (request.headers.size() > net::kMaxRequestHeaders)
        return fail("Request failed: builder error (more than " + std::to_string(net::kMaxRequestHeaders) +
                    " request headers)");
    bool has_content_type = false, has_expect = false;
    net::SlistBuilder header_list;
    for (const auto& [name, value] : request.headers) {
        if (!is_valid_header_name(name) || !is_valid_header_value(value))
            return fail("Request failed: builder error");
        const std::string lower = ascii_lower(name);
        has_content_type |= lower == "content-type";
        has_expect |= lower == "expect";
        // "Name;" is libcurl's way of sending a header with an empty value; "Name:" would
        // remove it.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        if (!header_list.append(line))
            return fail("HTTP client build failed: out of memory");
    }
    // libcurl would add a form content type to a body and an Expect header to a large one;
    // the body goes exactly as given.
    if (request.body && !has_content_type && !header_list.append("Content-Type:"))
        return fail("HTTP client build failed: out of memory");
    if (!has_expect && !header_list.append("Expect:"))
        return fail("HTTP client build failed: out of memory");

    const std::string href = url.href();
    const std::string sending_failed =
        "Request failed: error sending request for url (" + url.href_without_credentials() + ")";
    if (timeout_ms == 0)
        return fail(sending_failed);

    net::HeaderBlockReader head;
    net::BodyCollector body;
    body.limit = net::kMaxLanBody;
    body.easy = h;
    curl_easy_setopt(h, CURLOPT_URL, href.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, net::HeaderBlockReader::on_curl_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &head);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, net::BodyCollector::on_curl_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    if (request.body) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (method != "GET") {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    // A length announced past the limit fails before the body is read.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(net::kMaxLanBody));
    const CURLcode rc = curl_easy_perform(h);
    if (body.too_large || rc == CURLE_FILESIZE_EXCEEDED)
        return fail("Reading body failed: the device sent more than " + std::to_string(net::kMaxLanBody >> 20) +
                    " MiB");
    if (rc != CURLE_OK) {
        if (head.head_done())
            return fail("Reading body failed: error decoding response body");
        return fail(sending_failed);
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);

    LanHttpResponse out;
    out.status = static_cast<std::uint16_t>(status);
    out.headers = answer_headers(head);
    // The text is made in the collected buffer: a UTF-8 answer is not copied.
    text::decode_body_in_place(body.body, head.content_type());
    out.body = std::move(body.body);
    return out;
}

json to_json(const LanHttpResponse& r) { return to_json(LanHttpResponse(r)); }

json to_json(LanHttpResponse&& r)
{
    json headers = json::object();
    for (auto& [k, v] : r.headers)
        headers[k] = std::move(v);
    json out = json::object();
    // An object's members live in a vector whose elements (with their const keys) are
    // copied, not moved, when it grows: room for all three first, or adding the headers
    // would copy the body.
    out.get_ref<json::object_t&>().reserve(3);
    out["status"] = r.status;
    out["body"] = std::move(r.body); // the body moves into the answer, never copied
    out["headers"] = std::move(headers);
    return out;
}

Result<json> lan_http_request_command(const Args& args, CommandContext&)
{
    LanHttpRequest request;
    request.url = args.text("url");
    request.method = args.opt<std::string>("method");
    if (auto h = args.opt<std::map<std::string, std::string>>("headers"))
        request.headers = std::move(*h);
    request.body = args.opt<std::string>("body");
    request.timeout_ms = args.opt<std::uint64_t>("timeoutMs");
    SystemResolver resolver;
    return to_json(QB_TRY(lan_http_request(request, resolver)));
}

} // namespace qb::lan
