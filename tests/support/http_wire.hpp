#pragma once
// Reading one HTTP message off a test socket, shared by the loopback peers and clients of
// the native tests: the head up to the blank line, then as many body bytes as its
// Content-Length names (none when it names none, or when the caller says the message
// answers a HEAD request). Reading stops early when the peer closes or the socket's
// receive time-out passes.
#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace qb::testing {

inline std::string read_http_message(int fd, bool head_only = false)
{
    std::string got;
    char buf[4096];
    std::size_t need = std::string::npos;
    while (got.size() < need) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        got.append(buf, static_cast<std::size_t>(n));
        auto end = got.find("\r\n\r\n");
        if (need == std::string::npos && end != std::string::npos) {
            std::size_t len = 0;
            auto cl = got.find("Content-Length: ");
            if (!head_only && cl != std::string::npos && cl < end)
                len = std::stoul(got.substr(cl + 16));
            need = end + 4 + len;
        }
    }
    return got;
}

} // namespace qb::testing
