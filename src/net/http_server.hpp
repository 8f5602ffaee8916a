#pragma once
// A small HTTP/1.1 server for the application's own listeners: the local web-hook receiver
// and the loopback OAuth catcher. Both listen where strangers can reach them (the receiver
// on every interface of a marina network), so the server is event-driven on Asio: a few
// I/O threads serve every connection, and a slow, idle or endless caller costs a socket and
// a timer, never a thread. Every connection lives under limits:
//   - before the first byte of a request (a fresh or a kept-alive connection): `idle`;
//   - from the first byte to the end of the head: `head`; a head larger than
//     `max_head_bytes` is answered 431 and the connection closed;
//   - from the end of the head to the end of the body: `body`;
//   - each answer must be taken by the caller within `write`;
//   - at most `max_connections` open at once: a new caller closes the connection that has
//     been idle longest, or, with none idle, the oldest one.
// Requests sent one after another on a connection (pipelined) are answered in order, and a
// caller that half-closes its side after its request is still answered.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace qb::net {

struct HttpRequest {
    std::string method; // as sent: methods are case-sensitive
    std::string target; // as sent
    // Names lower-cased, values with surrounding blanks trimmed, in the order received.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;      // kept only by a server whose `keep_body_bytes` is not 0
    std::string remote_ip; // the caller's IPv4 address, dotted decimal

    std::string_view path() const;  // the target up to "?"
    std::string_view query() const; // after the first "?", "" when there is none
    // The first value of a header (name in lower case), or nullptr.
    const std::string* header(std::string_view lower_name) const;
};

struct HttpResponse {
    int status = 200;
    std::string content_type; // no Content-Type header when empty
    std::string body;         // not sent for HEAD, 204 or 304; Content-Length still says its size
    std::vector<std::pair<std::string, std::string>> headers;
};

struct HttpLimits {
    std::chrono::milliseconds idle{5000};
    std::chrono::milliseconds head{5000};
    std::chrono::milliseconds body{10000};
    std::chrono::milliseconds write{10000};
    std::size_t max_head_bytes = 16 * 1024;
    // 0: the handler runs as soon as the head is read and the body is read and dropped
    // afterwards, so a slow body never delays the answer's work. Otherwise the body is read
    // first (up to this size; a larger one is answered 413) and handed to the handler.
    std::size_t keep_body_bytes = 0;
    std::size_t max_connections = 256;
    std::size_t threads = 1;
    bool keep_alive = true; // false: every answer closes its connection
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

class HttpServer {
public:
    // The handler runs on an I/O thread, one request at a time per connection; it must not
    // block. Should it throw, the caller gets a 500 and the connection closes.
    HttpServer(HttpHandler handler, HttpLimits limits);
    ~HttpServer(); // stops
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds an IPv4 address (port 0 takes any free one) without sharing the port
    // (SO_REUSEADDR, never SO_REUSEPORT) and serves until stop(). Answers the bound port, or
    // the system's description of why the bind failed.
    Result<std::uint16_t> start(const std::string& host, std::uint16_t port);
    // Closes the listening socket and every connection and waits for the I/O threads.
    void stop();

    struct Impl; // the listener, its I/O threads and the connection registry

private:
    std::shared_ptr<Impl> m_impl;
};

// The reason phrase of a status code ("Not Found"), or "Unknown".
std::string_view reason_phrase(int status);

} // namespace qb::net
