/*
 * Plays an HTTP device on a real TCP socket: it answers with prepared bytes and keeps the raw text
 * of what it received. One thread accepts connections and gives each a worker thread, which reads
 * one request, records it, sends the current answer and closes. The mutex guards the answer, the
 * requests and the worker list, which the test's thread shares with these threads. A worker copies
 * the answer only after reading its request, so set the answer before sending the request it is
 * meant for. The stop flag ends the waits, which run in short slices to notice it.
 */
#include "fake_http_device.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace qb::test {

namespace {

// Waits in 50 ms slices so that a stop is noticed soon. True can also mean that the peer hung up;
// the following recv then returns 0.
bool wait_readable(int fd, const std::atomic<bool>& stop)
{
    while (!stop.load()) {
        pollfd p{fd, POLLIN, 0};
        const int rc = poll(&p, 1, 50);
        if (rc > 0)
            return true;
        if (rc < 0)
            return false;
    }
    return false;
}

bool send_all(int fd, const std::string& data)
{
    std::size_t off = 0;
    while (off < data.size()) {
        // send may take only part of the data, hence the offset. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE that would end the test process.
        const ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        off += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

FakeHttpDevice::FakeHttpDevice(const char* address) : m_address(address)
{
    m_listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen_fd < 0)
        throw std::runtime_error("socket");
    int one = 1;
    setsockopt(m_listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    // Port 0 lets the kernel pick a free port; getsockname below reads back which one, for base().
    sa.sin_port = 0;
    if (inet_pton(AF_INET, address, &sa.sin_addr) != 1)
        throw std::runtime_error("address");
    if (::bind(m_listen_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(m_listen_fd, 64) != 0)
        throw std::runtime_error(std::string("bind ") + address);
    socklen_t len = sizeof sa;
    getsockname(m_listen_fd, reinterpret_cast<sockaddr*>(&sa), &len);
    m_port = ntohs(sa.sin_port);
    m_answer.head_and_body = http_answer(200, "OK", {}, "ok");
    // Started last, because the thread uses the listening socket at once and its workers read the
    // default answer set above without a lock.
    m_acceptor = std::thread([this] { accept_loop(); });
}

FakeHttpDevice::~FakeHttpDevice()
{
    // The acceptor is joined first, so no worker can be added after the list is taken.
    m_stop = true;
    if (m_acceptor.joinable())
        m_acceptor.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(m_mutex);
        // The workers are moved out and joined without the lock: serve takes the same mutex, so
        // joining under it could deadlock.
        workers.swap(m_workers);
    }
    for (auto& t : workers)
        t.join();
    ::close(m_listen_fd);
}

std::string FakeHttpDevice::base() const { return "http://" + m_address + ":" + std::to_string(m_port); }

void FakeHttpDevice::answer(DeviceAnswer a)
{
    std::lock_guard lock(m_mutex);
    m_answer = std::move(a);
}

std::vector<std::string> FakeHttpDevice::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::string FakeHttpDevice::last_request() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.empty() ? std::string() : m_requests.back();
}

void FakeHttpDevice::accept_loop()
{
    while (wait_readable(m_listen_fd, m_stop)) {
        const int fd = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++m_connections;
        std::lock_guard lock(m_mutex);
        // Finished workers stay in the list until the destructor joins them.
        m_workers.emplace_back([this, fd] { serve(fd); });
    }
}

void FakeHttpDevice::serve(int fd)
{
    // Read the head, then as many body bytes as Content-Length says.
    std::string data;
    std::size_t head_end = std::string::npos;
    std::size_t want = 0;
    char buf[4096];
    while (!m_stop.load()) {
        // The 4 is the empty line's CR LF CR LF. With the head ending at offset 100 and
        // Content-Length 10, reading stops at 114 bytes.
        if (head_end != std::string::npos && data.size() >= head_end + 4 + want)
            break;
        if (!wait_readable(fd, m_stop))
            break;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        data.append(buf, static_cast<std::size_t>(n));
        // The search covers all data so far, so a separator split between two reads is still
        // found.
        if (head_end == std::string::npos && (head_end = data.find("\r\n\r\n")) != std::string::npos) {
            std::string lower = data.substr(0, head_end);
            for (auto& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // The leading CR LF ties the match to the start of a header line, and 17 is the length
            // of the searched text. Without this header `want` stays 0 and the request ends with
            // its head.
            if (auto at = lower.find("\r\ncontent-length:"); at != std::string::npos)
                want = std::strtoul(lower.c_str() + at + 17, nullptr, 10);
        }
    }
    DeviceAnswer a;
    {
        std::lock_guard lock(m_mutex);
        // Recorded before anything is sent, so a client that has its reply will find the request
        // in the list. A connection that closes early is recorded too, with whatever arrived, even
        // nothing.
        m_requests.push_back(data);
        a = m_answer;
    }
    if (a.silent) {
        while (!m_stop.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } else {
        send_all(fd, a.head_and_body);
        // Sends the pieces round and round without a pause until a stop or a failed send. The
        // check for an empty list keeps the modulo from dividing by zero.
        if (a.endless && !a.trickle.empty()) {
            for (std::size_t i = 0; !m_stop.load(); ++i)
                if (!send_all(fd, a.trickle[i % a.trickle.size()]))
                    break;
        }
        for (const auto& piece : a.endless ? std::vector<std::string>{} : a.trickle) {
            // The pause comes before each piece and is cut into 10 ms sleeps so a stop can break
            // in; an interval of 25 ms takes three of them.
            for (auto waited = std::chrono::milliseconds(0); waited < a.interval && !m_stop.load();
                 waited += std::chrono::milliseconds(10))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (m_stop.load())
                break;
            send_all(fd, piece);
        }
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

std::string http_answer(int status, const std::string& reason, const std::vector<std::string>& headers,
                        const std::string& body)
{
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    for (const auto& h : headers)
        out += h + "\r\n";
    // Length and Connection: close are added here, so `headers` should hold only other lines,
    // without their line ends. The body "ok" gives Content-Length 2.
    out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return out;
}

} // namespace qb::test
