// qb_bench_nmea LOG PAIRS SECONDS
// What the NMEA listener costs while a source floods it, beside socat reading the same.
// A source of our own, in a child process, accepts one connection at a time on 127.0.0.1
// and writes the recorded log LOG without pause, each pass followed by a sentence carrying
// the moment it was written ($PQBTS,<monotonic ns>), so a reader can tell how old the
// newest fix it holds is. In PAIRS alternating pairs, each on a fresh connection for
// SECONDS:
//   - ours: a real NMEA listener (its thread, its reads, UTF-8 decoding and the page's
//     hand-over of at most one held chunk per period) emitting "nmea-data" into a sink that
//     writes each payload out as the page's JSON text; CPU is this process's own;
//   - socat copying the stream to a pipe this program reads (`socat -u TCP:… STDOUT`); CPU
//     is socat's own.
// For each side: MB read (and, for ours, handed on and dropped), CPU seconds per MB read,
// and the age of the newest fix each time text reaches its reader (ours: each hand-over;
// socat: each read of the pipe), median and 99th percentile.
// Goals (exit 1 when missed): CPU per MB read at most 2 times socat's, and the newest fix
// handed to the page at most two hand-over periods old at the median.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../forked_peer.hpp"
#include "core/events.hpp"
#include "position/nmea_listeners.hpp"

extern char** environ;

namespace {

std::int64_t monotonic_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::string with_checksum(const std::string& body)
{
    unsigned sum = 0;
    for (char c : body)
        sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

constexpr std::string_view kStamp = "$PQBTS,";

// The stamp of the newest fix in `text`, or -1.
std::int64_t newest_stamp(std::string_view text)
{
    const auto at = text.rfind(kStamp);
    if (at == std::string_view::npos)
        return -1;
    std::int64_t ns = 0;
    const char* b = text.data() + at + kStamp.size();
    auto [p, ec] = std::from_chars(b, text.data() + text.size(), ns);
    return ec == std::errc() && p != b ? ns : -1;
}

// The flooding source: one connection at a time; after each, the bytes it sent go to
// `report_fd` as one line.
pid_t start_source(const std::string& log, int& port, int report_fd)
{
    const auto peer = qb::bench::fork_loopback_peer(8);
    port = peer.port;
    if (peer.pid != 0) return peer.pid;
    const int fd = peer.listen_fd;
    signal(SIGPIPE, SIG_IGN);
    // Passes of the log, each with its stamp, gathered in sends of about 64 KiB.
    const std::size_t passes = std::max<std::size_t>(1, 65536 / (log.size() + 40));
    for (;;) {
        const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            continue;
        std::uint64_t sent = 0;
        std::vector<std::string> stamps(passes);
        std::vector<iovec> iov(passes * 2);
        for (bool open = true; open;) {
            for (std::size_t i = 0; i < passes; ++i) {
                stamps[i] = with_checksum("PQBTS," + std::to_string(monotonic_ns()));
                iov[2 * i] = {const_cast<char*>(log.data()), log.size()};
                iov[2 * i + 1] = {stamps[i].data(), stamps[i].size()};
            }
            // The whole gather goes out before the stamps are renewed.
            std::size_t first = 0;
            while (first < iov.size()) {
                const ssize_t n = ::writev(c, iov.data() + first, static_cast<int>(iov.size() - first));
                if (n <= 0) {
                    open = false;
                    break;
                }
                sent += static_cast<std::uint64_t>(n);
                for (std::size_t left = static_cast<std::size_t>(n); left > 0;) {
                    if (left >= iov[first].iov_len) {
                        left -= iov[first].iov_len;
                        ++first;
                    } else {
                        iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + left;
                        iov[first].iov_len -= left;
                        left = 0;
                    }
                }
            }
        }
        ::close(c);
        const std::string line = std::to_string(sent) + "\n";
        if (::write(report_fd, line.data(), line.size()) < 0)
            std::exit(1);
    }
}

// Ages in milliseconds, gathered from one thread at a time.
struct Ages {
    std::mutex mutex;
    std::vector<double> ms;
    void add(std::int64_t stamp)
    {
        if (stamp < 0)
            return;
        const double age = static_cast<double>(monotonic_ns() - stamp) / 1e6;
        std::lock_guard lock(mutex);
        ms.push_back(age);
    }
};

double quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

// What the shell's event path does with each event, short of the web view: the payload is
// written as JSON text.
class AgeSink final : public qb::EventSink {
public:
    explicit AgeSink(Ages& ages) : m_ages(ages) {}
    void emit(std::string_view, qb::json payload) override
    {
        const std::string wire = payload.dump();
        const auto& text = payload["text"].get_ref<const std::string&>();
        m_ages.add(newest_stamp(text));
        m_handed += text.size();
        m_wire += wire.size();
    }
    std::atomic<std::size_t> m_handed{0}, m_wire{0};

private:
    Ages& m_ages;
};

double cpu_seconds(const rusage& ru)
{
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

std::uint64_t read_report(FILE* reports)
{
    char line[64];
    if (!std::fgets(line, sizeof line, reports)) {
        std::fprintf(stderr, "the source stopped reporting\n");
        std::exit(1);
    }
    return std::strtoull(line, nullptr, 10);
}

struct Side {
    double mb_read = 0, mb_handed = 0, cpu_per_mb = 0, age_p50 = 0, age_p99 = 0;
};

Side run_ours(int port, double seconds, FILE* reports)
{
    Ages ages;
    AgeSink sink(ages);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    {
        qb::position::NmeaListeners listeners;
        if (auto r = listeners.start(sink, "bench", {"127.0.0.1", static_cast<std::uint16_t>(port),
                                                      qb::position::Transport::Tcp});
            !r) {
            std::fprintf(stderr, "%s\n", r.error().c_str());
            std::exit(1);
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        listeners.stop();
    }
    getrusage(RUSAGE_SELF, &after);
    const std::uint64_t sent = read_report(reports);
    Side s;
    s.mb_read = static_cast<double>(sent) / 1e6;
    s.mb_handed = static_cast<double>(sink.m_handed.load()) / 1e6;
    s.cpu_per_mb = (cpu_seconds(after) - cpu_seconds(before)) / s.mb_read;
    s.age_p50 = quantile(ages.ms, 0.5);
    s.age_p99 = quantile(ages.ms, 0.99);
    return s;
}

Side run_socat(int port, double seconds, FILE* reports)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const std::string where = "TCP:127.0.0.1:" + std::to_string(port);
    const char* argv[] = {"socat", "-u", where.c_str(), "STDOUT", nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "socat", &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
        std::fprintf(stderr, "could not start socat\n");
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    Ages ages;
    std::thread reader([&] {
        std::vector<char> buf(1 << 16);
        // A stamp cut by a read's end is found whole in the next read's text.
        std::string tail;
        for (;;) {
            const ssize_t n = ::read(out[0], buf.data(), buf.size());
            if (n <= 0)
                break;
            tail.append(buf.data(), static_cast<std::size_t>(n));
            ages.add(newest_stamp(tail));
            if (tail.size() > 64)
                tail.erase(0, tail.size() - 64);
        }
    });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    kill(pid, SIGTERM);
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    reader.join();
    ::close(out[0]);
    const std::uint64_t sent = read_report(reports);
    Side s;
    s.mb_read = static_cast<double>(sent) / 1e6;
    s.mb_handed = s.mb_read;
    s.cpu_per_mb = cpu_seconds(ru) / s.mb_read;
    s.age_p50 = quantile(ages.ms, 0.5);
    s.age_p99 = quantile(ages.ms, 0.99);
    return s;
}

double median(std::vector<double> v) { return quantile(std::move(v), 0.5); }

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: qb_bench_nmea LOG PAIRS SECONDS\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream log;
    log << in.rdbuf();
    if (log.str().empty()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    const int pairs = std::max(1, std::atoi(argv[2]));
    const double seconds = std::atof(argv[3]);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return 1;
    int port = 0;
    const pid_t source = start_source(log.str(), port, report[1]);
    ::close(report[1]);
    FILE* reports = fdopen(report[0], "r");

    std::vector<double> cpu_ratio, our_age, their_age;
    for (int i = 1; i <= pairs; ++i) {
        const Side o = run_ours(port, seconds, reports);
        const Side t = run_socat(port, seconds, reports);
        cpu_ratio.push_back(o.cpu_per_mb / t.cpu_per_mb);
        our_age.push_back(o.age_p50);
        their_age.push_back(t.age_p50);
        std::printf("pair %d: listener read %.0f MB (%.0f MB/s), handed on %.2f MB, dropped %.0f MB, %.2f ms CPU/MB, "
                    "newest fix %.1f ms old (p99 %.1f); socat read %.0f MB (%.0f MB/s), %.2f ms CPU/MB, newest fix "
                    "%.2f ms old (p99 %.2f); CPU/MB ratio %.2f\n",
                    i, o.mb_read, o.mb_read / seconds, o.mb_handed, o.mb_read - o.mb_handed, o.cpu_per_mb * 1e3,
                    o.age_p50, o.age_p99, t.mb_read, t.mb_read / seconds, t.cpu_per_mb * 1e3, t.age_p50, t.age_p99,
                    cpu_ratio.back());
        std::fflush(stdout);
    }
    kill(source, SIGTERM);
    waitpid(source, nullptr, 0);

    const double ratio = median(cpu_ratio);
    const double age = median(our_age);
    const double limit_ms = 2.0 * static_cast<double>(qb::position::kCoalesceEvery.count());
    std::printf("listener/socat CPU per MB read: median %.2f (pairs %.2f to %.2f; goal at most 2)\n", ratio,
                *std::min_element(cpu_ratio.begin(), cpu_ratio.end()),
                *std::max_element(cpu_ratio.begin(), cpu_ratio.end()));
    std::printf("newest fix handed to the page: median %.1f ms old against %.2f ms for socat's reader (goal at "
                "most %.0f ms, two hand-over periods)\n",
                age, median(their_age), limit_ms);
    bool met = true;
    if (ratio > 2.0) {
        std::printf("GOAL MISSED: the listener spends more than twice socat's CPU per MB\n");
        met = false;
    }
    if (age > limit_ms) {
        std::printf("GOAL MISSED: the newest fix handed on is older than two hand-over periods\n");
        met = false;
    }
    return met ? 0 : 1;
}
