#pragma once
// One answer as a handler makes it, and the bytes it becomes on the wire.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qb::net {

struct HttpResponse {
    int status = 200;
    std::string content_type; // no Content-Type header when empty
    std::string body;         // not sent for HEAD, 204 or 304; Content-Length still says its size
    std::vector<std::pair<std::string, std::string>> headers;
};

// An answer with a status and nothing else.
HttpResponse plain_status(int status);

// Appends the answer as sent to the caller: the status line, its headers, Content-Length
// (except for 1xx, 204 and 304), "Connection: close" when `closing`, and the body unless
// the request was a HEAD.
void append_response(std::string& out, const HttpResponse& res, bool head_request, bool closing);

// The reason phrase of a status code ("Not Found"), or "Unknown".
std::string_view reason_phrase(int status);

} // namespace qb::net
