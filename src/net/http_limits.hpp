#pragma once
// The limits every connection of an HTTP/1.1 server lives under (see http_server.hpp).
#include <chrono>
#include <cstddef>

namespace qb::net {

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

} // namespace qb::net
