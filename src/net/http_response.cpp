/*
 * Turns an answer into HTTP/1.1 text appended to the caller's buffer, keeping what the string
 * already holds. Whether a length and a body go out depends on the status and on the request
 * having been a HEAD.
 */
#include "net/http_response.hpp"

namespace qb::net {

HttpResponse plain_status(int status)
{
    HttpResponse r;
    r.status = status;
    return r;
}

void append_response(std::string& out, const HttpResponse& res, bool head_request, bool closing)
{
    // The 128 bytes are an estimate for the head; a longer one only costs another allocation.
    out.reserve(out.size() + 128 + res.body.size());
    out += "HTTP/1.1 ";
    out += std::to_string(res.status);
    out += ' ';
    out += reason_phrase(res.status);
    out += "\r\n";
    if (!res.content_type.empty()) {
        out += "Content-Type: ";
        out += res.content_type;
        out += "\r\n";
    }
    for (const auto& [name, value] : res.headers) {
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    const bool no_body_status = res.status == 204 || res.status == 304 || (res.status >= 100 && res.status < 200);
    // Length and body are decided separately: a HEAD for a 5-byte body gets Content-Length 5 and
    // no body, while a 204 holding the same body gets neither.
    if (!no_body_status) {
        out += "Content-Length: ";
        out += std::to_string(res.body.size());
        out += "\r\n";
    }
    if (closing)
        out += "Connection: close\r\n";
    out += "\r\n";
    if (!head_request && !no_body_status)
        out += res.body;
}

std::string_view reason_phrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    default: return "Unknown";
    }
}

} // namespace qb::net
