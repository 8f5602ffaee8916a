#pragma once
// A raw HTTP client for the receiver tests: sends exactly the bytes given (malformed ones
// too) from a chosen loopback source address and reads the answer until the server closes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "../support/http_wire.hpp"
#include "core/fd.hpp"

namespace qb::testing {

struct RawConnection {
    Fd fd; // none when the connection failed

    RawConnection(std::uint16_t port, const char* source_ip = "127.0.0.1")
    {
        fd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        timeval tv{5, 0};
        ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in src{};
        src.sin_family = AF_INET;
        ::inet_pton(AF_INET, source_ip, &src.sin_addr);
        ::bind(fd.get(), reinterpret_cast<sockaddr*>(&src), sizeof src);
        sockaddr_in dst{};
        dst.sin_family = AF_INET;
        dst.sin_port = htons(port);
        dst.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0)
            fd.reset();
    }

    bool send_all(const std::string& bytes)
    {
        std::size_t off = 0;
        while (off < bytes.size()) {
            ssize_t n = ::send(fd.get(), bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            off += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Reads one response whose body length is given by Content-Length (0 when absent, or
    // when `head` says the request was HEAD).
    std::string read_response(bool head = false) { return read_http_message(fd.get(), head); }

    std::string read_to_close()
    {
        std::string got;
        char buf[4096];
        for (;;) {
            ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
            if (n <= 0)
                return got;
            got.append(buf, static_cast<std::size_t>(n));
        }
    }
};

inline int status_of(const std::string& response)
{
    if (response.size() < 12 || response.compare(0, 5, "HTTP/") != 0)
        return 0;
    return std::stoi(response.substr(9, 3));
}

inline std::string body_of(const std::string& response)
{
    auto p = response.find("\r\n\r\n");
    return p == std::string::npos ? "" : response.substr(p + 4);
}

} // namespace qb::testing
