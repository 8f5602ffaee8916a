// Throughput of the local web-hook receiver on loopback, and the load generator that the
// run script points at it and at the baseline server.
//
//   qb_bench_webhook serve            run the receiver on 127.0.0.1 (any free port) with a
//                                     counting event sink; prints "port N", then on SIGINT or
//                                     SIGTERM prints "events N" and exits
//   qb_bench_webhook load PORT N C    send N keep-alive GET requests to PORT over C
//                                     connections; prints "ok N rps R seconds S"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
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
    }
    long count() const { return m_count.load(); }

private:
    std::atomic<long> m_count{0};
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

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "serve")
        return serve();
    if (argc == 5 && std::string(argv[1]) == "load")
        return load(static_cast<std::uint16_t>(std::atoi(argv[2])), std::atol(argv[3]),
                    std::atoi(argv[4]));
    std::fprintf(stderr, "usage: qb_bench_webhook serve | load PORT REQUESTS CONNECTIONS\n");
    return 2;
}
