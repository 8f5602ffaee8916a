#pragma once
// A stand-in LinkTap gateway: a raw TCP server on port 80 of a loopback address (the
// product always dials port 80, so each fake takes its own 127.0.0.x). It reads one request
// (headers plus Content-Length bytes), records it, sends the reply it was given and then
// closes, or keeps the connection open the way some gateway firmware does.
//
// Port 80 on 127.0.0.x: only inside a private network namespace (the netns tests).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../support/http_wire.hpp"

namespace qb::testing {

class FakeGateway {
public:
    // After the reply: close, keep the connection open, or keep sending without end (the
    // reply again and again, at once or one byte every `trickle`).
    enum class After { Close, KeepOpen, Endless };

    struct Options {
        std::string reply;
        After after = After::Close;
        std::chrono::milliseconds delay{0}; // before replying
        std::chrono::milliseconds trickle{0}; // Endless only: 0 sends as fast as it can
        int backlog = 16;
        bool accept = true; // false: listen only, never accept (a full backlog drops SYNs)
    };

    explicit FakeGateway(Options o) : m_opts(std::move(o))
    {
        // Parallel test processes share the namespace: take the first free 127.0.0.x.
        for (int host = 2; host < 255 && m_fd < 0; ++host) {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_port = htons(80);
            sa.sin_addr.s_addr = htonl((127u << 24) | static_cast<unsigned>(host));
            if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
                ::listen(fd, m_opts.backlog) == 0) {
                m_fd = fd;
                m_ip = "127.0.0." + std::to_string(host);
            } else {
                ::close(fd);
            }
        }
        if (m_fd < 0)
            throw std::runtime_error("no free 127.0.0.x:80 (is this inside a network namespace?)");
        if (m_opts.accept)
            m_thread = std::thread([this] { serve(); });
    }

    ~FakeGateway()
    {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_fd);
        for (int fd : m_held)
            ::close(fd);
    }

    const std::string& ip() const { return m_ip; }

    std::vector<std::string> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    void serve()
    {
        while (!m_stop) {
            int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                return;
            std::string req = read_http_message(c);
            {
                std::lock_guard lock(m_mutex);
                m_requests.push_back(req);
            }
            std::this_thread::sleep_for(m_opts.delay);
            if (m_opts.after == After::Endless) {
                send_forever(c);
                ::close(c);
                continue;
            }
            ::send(c, m_opts.reply.data(), m_opts.reply.size(), MSG_NOSIGNAL);
            if (m_opts.after == After::Close)
                ::close(c);
            else
                m_held.push_back(c);
        }
    }

    // Until the caller goes away (a send fails) or the fake is destroyed.
    void send_forever(int c)
    {
        for (std::size_t i = 0; !m_stop; ++i) {
            if (m_opts.trickle.count() == 0) {
                if (::send(c, m_opts.reply.data(), m_opts.reply.size(), MSG_NOSIGNAL) < 0)
                    return;
                continue;
            }
            const char byte = m_opts.reply[i % m_opts.reply.size()];
            if (::send(c, &byte, 1, MSG_NOSIGNAL) < 0)
                return;
            std::this_thread::sleep_for(m_opts.trickle);
        }
    }

    Options m_opts;
    int m_fd = -1;
    std::string m_ip;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_mutex; // guards m_requests
    std::vector<std::string> m_requests;
    std::vector<int> m_held; // serve thread only, then the destructor
};

} // namespace qb::testing
