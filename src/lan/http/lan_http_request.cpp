#include "lan/http/lan_http_request.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>

#include "core/http_text.hpp"
#include "lan/http/charset.hpp"
#include "lan/http/guard.hpp"
#include "lan/http/url.hpp"

namespace qb::lan {

namespace {

struct CurlEasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct CurlSlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;

void init_curl_once()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool append_slist(CurlSlist& list, const std::string& line)
{
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (!next)
        return false;
    list.release();
    list.reset(next);
    return true;
}

bool is_tchar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool visible_ascii_or_tab(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u == '\t' || (u >= 0x20 && u <= 0x7E);
    });
}

std::string ascii_lower(std::string_view s)
{
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

// What the transfer collects. libcurl hands over every header block it reads, interim
// 1xx answers included; only the final block counts.
struct Exchange {
    bool head_done = false;
    int block_status = 0;
    std::map<std::string, std::string> headers;
    std::optional<std::string> content_type; // the first Content-Type of the final block, raw
    bool content_type_seen = false;
    std::string body;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* ex = static_cast<Exchange*>(user);
    const std::size_t n = size * count;
    std::string_view line(data, n);
    if (line.ends_with("\r\n"))
        line.remove_suffix(2);
    else if (line.ends_with("\n"))
        line.remove_suffix(1);

    if (line.starts_with("HTTP/")) {
        // A new header block: an interim answer's headers are not the answer's.
        ex->headers.clear();
        ex->content_type.reset();
        ex->content_type_seen = false;
        ex->head_done = false;
        ex->block_status = 0;
        const auto sp = line.find(' ');
        if (sp != std::string_view::npos)
            for (std::size_t i = sp + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
                ex->block_status = ex->block_status * 10 + (line[i] - '0');
        return n;
    }
    if (line.empty()) {
        if (ex->block_status >= 200)
            ex->head_done = true;
        return n;
    }
    if (line.front() == ' ' || line.front() == '\t')
        return n; // an obsolete folded continuation: not kept
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return n;
    const auto name = line.substr(0, colon);
    if (!std::all_of(name.begin(), name.end(), is_tchar))
        return n;
    const auto value = trim_ows(line.substr(colon + 1));
    const std::string lower = ascii_lower(name);
    const bool visible = visible_ascii_or_tab(value);
    if (lower == "content-type" && !ex->content_type_seen) {
        ex->content_type_seen = true;
        if (visible)
            ex->content_type = std::string(value);
    }
    if (visible)
        ex->headers[lower] = std::string(value);
    return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* ex = static_cast<Exchange*>(user);
    ex->body.append(data, size * count);
    return size * count;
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

bool is_valid_header_value(std::string_view value) { return visible_ascii_or_tab(value); }

Result<LanHttpResponse> lan_http_request(const LanHttpRequest& request, Resolver& resolver)
{
    auto parsed = parse_url(request.url);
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
    init_curl_once();
    CurlEasy curl(curl_easy_init());
    if (!curl)
        return fail("HTTP client build failed: could not create a transfer handle");
    CURL* h = curl.get();
    // Every connection of this transfer goes to the address that was checked, whatever the
    // URL's host would resolve to now; libcurl makes no lookup of its own.
    CurlSlist pin;
    if (!append_slist(pin, "::" + format_ipv4(target) + ":" + std::to_string(port)))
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
    bool has_content_type = false, has_expect = false;
    CurlSlist header_list;
    for (const auto& [name, value] : request.headers) {
        if (!is_valid_header_name(name) || !is_valid_header_value(value))
            return fail("Request failed: builder error");
        const std::string lower = ascii_lower(name);
        has_content_type |= lower == "content-type";
        has_expect |= lower == "expect";
        // "Name;" is libcurl's way of sending a header with an empty value; "Name:" would
        // remove it.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        if (!append_slist(header_list, line))
            return fail("HTTP client build failed: out of memory");
    }
    // libcurl would add a form content type to a body and an Expect header to a large one;
    // the body goes exactly as given.
    if (request.body && !has_content_type && !append_slist(header_list, "Content-Type:"))
        return fail("HTTP client build failed: out of memory");
    if (!has_expect && !append_slist(header_list, "Expect:"))
        return fail("HTTP client build failed: out of memory");

    const std::string href = url.href();
    const std::string sending_failed =
        "Request failed: error sending request for url (" + url.href_without_credentials() + ")";
    if (timeout_ms == 0)
        return fail(sending_failed);

    Exchange ex;
    curl_easy_setopt(h, CURLOPT_URL, href.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
    if (request.body) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (method != "GET") {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    const CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK) {
        if (ex.head_done)
            return fail("Reading body failed: error decoding response body");
        return fail(sending_failed);
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);

    LanHttpResponse out;
    out.status = static_cast<std::uint16_t>(status);
    out.headers = std::move(ex.headers);
    out.body = decode_body(ex.body, ex.content_type);
    return out;
}

json to_json(const LanHttpResponse& r)
{
    json headers = json::object();
    for (const auto& [k, v] : r.headers)
        headers[k] = v;
    json out = json::object();
    out["status"] = r.status;
    out["body"] = r.body;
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
