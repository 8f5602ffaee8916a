// Throughput of the local web-hook receiver on loopback, and the load generator that the
// run script points at it and at the baseline server.
//
//   qb_bench_webhook serve            run the receiver on 127.0.0.1 (any free port) with a
//                                     counting event sink; prints "port N", then on SIGINT or
//                                     SIGTERM prints "events N" and exits
//   qb_bench_webhook load PORT N C    send N keep-alive GET requests to PORT over C
//                                     connections; prints "ok N rps R seconds S"
//   qb_bench_webhook report PORT N S  with S slow connections open (each trickling a request
//                                     head a byte a second, reopened when closed), send N flood
//                                     reports one after another, each on a fresh connection
//                                     as a device does; prints "ok N median_us M p99_us P"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/events.hpp"
#include "lan/webhook/receiver.hpp"

namespace {

class CountingSink final : public qb::EventSink {
public:
    void emit(std::string_view event, qb::json) override
    {
        if (event == "shelly-local-event")
            m_count.fetch_add(1, std::memory_order_relaxed);
        else if (event == "flood-alarm")
            m_floods.fetch_add(1, std::memory_order_relaxed);
    }
    long count() const { return m_count.load(); }
    long floods() const { return m_floods.load(); }

private:
    std::atomic<long> m_count{0};
    std::atomic<long> m_floods{0};
};

int serve()
{
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr); // inherited by the server's threads
    CountingSink sink;
    qb::lan::WebhookReceiver rx(sink);
    auto port = rx.start("127.0.0.1", 0);
    if (!port) {
        std::fprintf(stderr, "%s\n", port.error().c_str());
        return 1;
    }
    std::printf("port %u\n", static_cast<unsigned>(*port));
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stop, &sig);
    rx.stop();
    std::printf("floods %ld\n", sink.floods());
    std::printf("events %ld\n", sink.count());
    return 0;
}

int connect_to(std::uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One keep-alive connection sending requests one after another; reconnects whenever the
// server ends the connection (after its keep-alive count, for instance). Answers how many
// requests got a 200.
long run_connection(std::uint16_t port, long requests)
{
    static const std::string req =
        "GET /api/shelly?vid=veh_1&device=shellyht-1&event=temperature.change&k=s3cret "
        "HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    long ok = 0;
    int fd = -1;
    std::string buf;
    char chunk[4096];
    for (long i = 0; i < requests;) {
        if (fd < 0 && (fd = connect_to(port)) < 0)
            return ok;
        if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) {
            ::close(fd);
            fd = -1;
            continue; // the server closed before this request: send it again
        }
        buf.clear();
        std::size_t need = std::string::npos;
        bool closed = false;
        while (buf.size() < need) {
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                closed = true;
                break;
            }
            buf.append(chunk, static_cast<std::size_t>(n));
            auto end = buf.find("\r\n\r\n");
            if (need == std::string::npos && end != std::string::npos) {
                std::size_t len = 0;
                auto cl = buf.find("Content-Length: ");
                if (cl == std::string::npos)
                    cl = buf.find("content-length: ");
                if (cl != std::string::npos && cl < end)
                    len = std::stoul(buf.substr(cl + 16));
                need = end + 4 + len;
            }
        }
        if (closed && need == std::string::npos) {
            ::close(fd);
            fd = -1;
            continue; // closed without answering (a keep-alive race): send it again
        }
        ++i;
        if (buf.compare(0, 12, "HTTP/1.1 200") == 0)
            ++ok;
        if (closed || buf.find("Connection: close") < buf.find("\r\n\r\n")) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd >= 0)
        ::close(fd);
    return ok;
}

int load(std::uint16_t port, long total, int conns)
{
    std::vector<std::thread> threads;
    std::vector<long> ok(static_cast<std::size_t>(conns), 0);
    const auto t0 = std::chrono::steady_clock::now();
    for (int c = 0; c < conns; ++c) {
        long share = total / conns + (c < total % conns ? 1 : 0);
        threads.emplace_back([&, c, share] { ok[static_cast<std::size_t>(c)] = run_connection(port, share); });
    }
    for (auto& t : threads)
        t.join();
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    long sum = 0;
    for (long v : ok)
        sum += v;
    std::printf("ok %ld rps %.0f seconds %.3f\n", sum, static_cast<double>(sum) / secs, secs);
    return sum == total ? 0 : 1;
}

// Slow callers: a request head that never ends, one byte a second per connection.
class SlowCallers {
public:
    SlowCallers(std::uint16_t port, int count) : m_port(port), m_fds(static_cast<std::size_t>(count), -1)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~SlowCallers()
    {
        m_stop = true;
        m_thread.join();
        for (int fd : m_fds)
            if (fd >= 0)
                ::close(fd);
    }
    long opened() const { return m_opened.load(); }

private:
    int open_one()
    {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(m_port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa); // completes in the background
        m_opened.fetch_add(1, std::memory_order_relaxed);
        return fd;
    }

    void run()
    {
        static const std::string head = "GET /api/shelly?event=flood&k=slow HTTP/1.1\r\nX-Slow: " + std::string(8000, 'a');
        std::vector<std::size_t> at(m_fds.size(), 0);
        for (auto& fd : m_fds)
            fd = open_one();
        while (!m_stop) {
            for (std::size_t i = 0; i < m_fds.size() && !m_stop; ++i) {
                char sink[512];
                // A connection the receiver closed reads as ended or failed: open a new one.
                ssize_t n = ::recv(m_fds[i], sink, sizeof sink, 0);
                bool gone = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN);
                if (!gone && ::send(m_fds[i], &head[at[i] % head.size()], 1, MSG_NOSIGNAL) == 1)
                    ++at[i];
                else if (!gone && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN)
                    gone = true;
                if (gone) {
                    ::close(m_fds[i]);
                    m_fds[i] = open_one();
                    at[i] = 0;
                }
            }
            for (int t = 0; t < 10 && !m_stop; ++t)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    std::uint16_t m_port;
    std::vector<int> m_fds; // the slow thread's own
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_opened{0};
    std::thread m_thread;
};

// One flood report on a fresh connection, as a Shelly device sends it; microseconds from
// connecting to the whole answer, or -1 without a 200.
long one_report(std::uint16_t port, long n)
{
    const std::string req = "GET /api/shelly?vid=veh_1&device=shellyflood-1&event=flood.alarm&k=r" +
                            std::to_string(n) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    const auto t0 = std::chrono::steady_clock::now();
    int fd = connect_to(port);
    if (fd < 0)
        return -1;
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    std::string got;
    char chunk[4096];
    for (;;) {
        ssize_t r = ::recv(fd, chunk, sizeof chunk, 0);
        if (r <= 0)
            break;
        got.append(chunk, static_cast<std::size_t>(r));
    }
    ::close(fd);
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
    return got.compare(0, 12, "HTTP/1.1 200") == 0 ? static_cast<long>(us) : -1;
}

int report(std::uint16_t port, long count, int slow)
{
    std::unique_ptr<SlowCallers> callers;
    if (slow > 0) {
        callers = std::make_unique<SlowCallers>(port, slow);
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    std::vector<long> times;
    long ok = 0;
    for (long i = 0; i < count; ++i) {
        long us = one_report(port, i);
        if (us >= 0) {
            ++ok;
            times.push_back(us);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    callers.reset();
    std::sort(times.begin(), times.end());
    auto at = [&](double q) { return times.empty() ? 0L : times[static_cast<std::size_t>(q * (times.size() - 1))]; };
    std::printf("ok %ld median_us %ld p99_us %ld\n", ok, at(0.5), at(0.99));
    return ok == count ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "serve")
        return serve();
    if (argc == 5 && std::string(argv[1]) == "load")
        return load(static_cast<std::uint16_t>(std::atoi(argv[2])), std::atol(argv[3]),
                    std::atoi(argv[4]));
    if (argc == 5 && std::string(argv[1]) == "report")
        return report(static_cast<std::uint16_t>(std::atoi(argv[2])), std::atol(argv[3]),
                      std::atoi(argv[4]));
    std::fprintf(stderr, "usage: qb_bench_webhook serve | load PORT REQUESTS CONNECTIONS | "
                         "report PORT REPORTS SLOW_CONNECTIONS\n");
    return 2;
}
