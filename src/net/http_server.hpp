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
// The request's parser (http_request_parser), each connection's state machine
// (http_connection) and the registry of open connections (connection_registry) live in
// their own files.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "net/http_limits.hpp"
#include "net/http_request.hpp"
#include "net/http_response.hpp"

namespace qb::net {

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

} // namespace qb::net
