// A full /24 gateway sweep with one silent host against a single probe of that silent
// host: the sweep probes all 254 hosts at once, so it should take about as long as its
// slowest probe. Runs inside a private network namespace whose loopback carries
// 192.168.4.20/24 (bench/discovery/run.sh sets that up): every other host of the /24
// refuses at once, and 192.168.4.33 accepts and never answers (the probe's 2 s read limit).
//
//   qb_bench_discovery [RUNS]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime.hpp"
#include "lan/discovery/sweep.hpp"
#include "lan/gateway/gateway.hpp"

namespace {

constexpr const char* kLocal = "192.168.4.20";
constexpr const char* kSilent = "192.168.4.33";

// Accepts every connection on port 80 and holds it without reading or answering.
class SilentHost {
public:
    SilentHost()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(80);
        ::inet_pton(AF_INET, kSilent, &sa.sin_addr);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(m_fd, 64) != 0) {
            std::perror("bind 192.168.4.33:80 (run this through bench/discovery/run.sh)");
            std::exit(1);
        }
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd p{m_fd, POLLIN, 0};
                if (::poll(&p, 1, 100) == 1) {
                    int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                    if (c >= 0)
                        m_held.push_back(c);
                }
            }
        });
    }
    ~SilentHost()
    {
        m_stop = true;
        m_thread.join();
        for (int c : m_held)
            ::close(c);
        ::close(m_fd);
    }

private:
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::vector<int> m_held; // touched by the accept thread only, until it is joined
    std::thread m_thread;
};

double seconds(auto&& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    SilentHost silent;
    qb::BlockingPool pool;
    std::vector<double> single, sweep;
    for (int i = 0; i < runs; ++i) {
        single.push_back(seconds([&] {
            if (qb::lan::probe_linktap_api(pool, kSilent).get()) {
                std::fprintf(stderr, "the silent host answered as a gateway\n");
                std::exit(1);
            }
        }));
        sweep.push_back(seconds([&] {
            auto found = qb::lan::discover_via_subnet_scan(pool, std::string(kLocal));
            if (!found || !found->empty()) {
                std::fprintf(stderr, "the sweep found a gateway where there is none\n");
                std::exit(1);
            }
        }));
    }
    const double s = median(single), w = median(sweep), ratio = w / s;
    std::printf("single probe of the silent host: %.3f s (median of %d)\n", s, runs);
    std::printf("sweep of the /24 (254 probes):   %.3f s (median of %d)\n", w, runs);
    std::printf("ratio sweep / single probe: %.3f (goal at most 1.5)\n", ratio);
    return ratio <= 1.5 ? 0 : 1;
}
