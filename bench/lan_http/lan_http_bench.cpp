// Round trip of one lan_http_request to a device on loopback, against the curl command-line
// tool making the same request. Both dial a fresh connection per request (the command never
// reuses one). Prints microseconds per request and the ratios ours / curl.
//
//   qb_bench_lan_http [REQUESTS]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "lan/http/lan_http_request.hpp"

extern char** environ;

namespace {

// A device answering every request with the same small JSON, one connection at a time.
class Device {
public:
    Device()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(m_fd, 128) != 0) {
            std::perror("bind");
            std::exit(1);
        }
        socklen_t len = sizeof sa;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len);
        m_port = ntohs(sa.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~Device()
    {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    int port() const { return m_port; }

private:
    void run()
    {
        const std::string body = "{\"ison\":true,\"source\":\"http\",\"apower\":12.5,\"voltage\":230.1}";
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        char buf[8192];
        while (!m_stop) {
            const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            std::string req;
            while (req.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                req.append(buf, static_cast<std::size_t>(n));
            }
            ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::shutdown(c, SHUT_WR);
            while (::recv(c, buf, sizeof buf, 0) > 0) {
            }
            ::close(c);
        }
    }
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

int run_process(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) {
        std::perror("spawn curl");
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

double us_per(std::chrono::steady_clock::duration d, int n)
{
    return std::chrono::duration<double, std::micro>(d).count() / n;
}

} // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::atoi(argv[1]) : 500;
    Device device;
    const std::string url = "http://127.0.0.1:" + std::to_string(device.port()) + "/rpc/Switch.GetStatus?id=0";
    qb::lan::SystemResolver resolver;
    qb::lan::LanHttpRequest req;
    req.url = url;

    const auto ours = [&] {
        auto r = qb::lan::lan_http_request(req, resolver);
        if (!r || r->status != 200) {
            std::fprintf(stderr, "lan_http_request failed: %s\n", r ? "status" : r.error().c_str());
            std::exit(1);
        }
    };
    for (int i = 0; i < n / 10 + 1; ++i)
        ours();
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        ours();
    const auto ours_time = std::chrono::steady_clock::now() - t0;

    // curl, one process per request: what a caller of the tool pays for each request.
    const std::vector<std::string> one = {"curl", "-sS", "--noproxy", "*", "--max-time", "8", url};
    const int n_proc = std::max(1, n / 5);
    run_process(one);
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n_proc; ++i)
        if (run_process(one) != 0) {
            std::fprintf(stderr, "curl failed\n");
            return 1;
        }
    const auto proc_time = std::chrono::steady_clock::now() - t0;

    // curl, one process for all requests, a fresh connection each (the device closes it):
    // the transfer alone, without process start-up.
    const std::vector<std::string> many = {"curl", "-sS", "--noproxy", "*", "--max-time", "60",
                                           url + "&n=[1-" + std::to_string(n) + "]"};
    t0 = std::chrono::steady_clock::now();
    if (run_process(many) != 0) {
        std::fprintf(stderr, "curl failed\n");
        return 1;
    }
    const auto many_time = std::chrono::steady_clock::now() - t0;

    const double o = us_per(ours_time, n), p = us_per(proc_time, n_proc), m = us_per(many_time, n);
    std::printf("lan_http_request round trip to loopback, %d requests, fresh connection each\n", n);
    std::printf("  lan_http_request (in process)          %8.1f us/request\n", o);
    std::printf("  curl tool, one process per request     %8.1f us/request  (%d runs)\n", p, n_proc);
    std::printf("  curl tool, one process for all         %8.1f us/request\n", m);
    std::printf("ratio lan_http_request / curl per process: %.3f\n", o / p);
    std::printf("ratio lan_http_request / curl transfers:   %.3f\n", o / m);
    return 0;
}
