#pragma once
// The HTTP plug-in's fetch: one https request with libcurl, redirects not followed, one
// time limit for the whole exchange.
//
// Page call "plugin:http|fetch" with
//   {url: text, method?: text ("GET"), headers?: {name: value}, body?: text,
//    timeoutMs?: integer (30000)}
// answers
//   {status: integer, headers: {lower-case name: value}, body: text}
// A header the server sent more than once is joined with ", " as fetch's Headers does; a
// redirect is answered as it came (3xx with its `location` header). The body is decoded
// by the rules every LAN answer follows too (text/charset.hpp): a byte-order mark, else the
// charset its Content-Type names, else UTF-8; bytes that do not decode become U+FFFD. The
// body is kept up to net::kMaxFetchBody. A URL that is not https:// is refused by the
// plug-in's scope.
#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"

namespace qb::shell {

struct FetchRequest {
    std::string url;
    std::string method = "GET";
    std::map<std::string, std::string> headers;
    std::optional<std::string> body;
    std::chrono::milliseconds timeout{30000};
};

struct FetchResponse {
    long status = 0;
    std::map<std::string, std::string> headers; // lower-case names
    std::string body;                           // UTF-8
};

// Tests point the client at their own certificate authority; the page cannot.
struct FetchTrust {
    std::string ca_file;
};

Result<FetchResponse> http_fetch(const FetchRequest& request, const FetchTrust& trust = {});

json to_json(const FetchResponse& response);
// The body moves into the answer, never copied.
json to_json(FetchResponse&& response);

} // namespace qb::shell
