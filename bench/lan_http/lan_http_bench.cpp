// lan_http_request against the same request made by a bare libcurl loop and by the curl
// command-line tool, for a 59-byte, a 1 MB and a 10 MB answer from a device on loopback.
// Every side dials a fresh connection per request (the command never reuses one). The
// sides alternate, one batch each (A B A B ...), and each pair gives one ratio, so a busy
// machine slows both sides of a pair alike. Our side is what the page is handed: the
// request, the decoded text and the reply written out as JSON. Peak memory is each side's
// own process: ours and the libcurl loop in a child forked from a small parent, the tool
// in its own process.
//
//   qb_bench_lan_http [PAIRS]
//
// Exits 1 when a goal is missed: at most 1.5 times the libcurl loop for 1 MB, at most 1.2
// times the curl tool for 10 MB and 1.5 times it at every size, and a peak for our side of
// at most twice the body above its own peak for the small answer.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "../forked_peer.hpp"
#include "lan/http/lan_http_request.hpp"
#include "text/json_text.hpp"

extern char** environ;

namespace {

struct Size {
    const char* label;
    const char* path;
    std::size_t bytes;
    int batch;     // requests per batch in process
    int tool_runs; // curl processes per batch
};

constexpr Size kSizes[] = {
    {"59 B", "/small", 59, 20, 3},
    {"1 MB", "/1m", 1000000, 4, 2},
    {"10 MB", "/10m", 10000000, 1, 1},
};

// A device's answer of about `bytes` bytes: JSON text, mostly ASCII with some accented
// letters and symbols, as a device's status list reads.
std::string make_body(std::size_t bytes)
{
    if (bytes == 59)
        return "{\"ison\":true,\"source\":\"http\",\"apower\":12.5,\"voltage\":230.1}";
    std::string body = "[";
    for (int i = 0; body.size() + 80 < bytes; ++i)
        body += "{\"id\":" + std::to_string(i) + ",\"name\":\"Capteur salle d\\u2019eau\",\"temp\":\"21.5 \u00B0C\"},";
    body.append(bytes - 1 - body.size(), ' ');
    body += "]";
    return body;
}

// The device, in its own process so the measuring side stays small: one connection at a
// time, the answer picked by the path, the connection closed after each answer.
pid_t start_device(int& port)
{
    const auto peer = qb::bench::fork_loopback_peer(128, true);
    port = peer.port;
    if (peer.pid != 0) return peer.pid;
    const int fd = peer.listen_fd;
    std::vector<std::pair<std::string, std::string>> answers;
    for (const auto& s : kSizes) {
        const std::string body = make_body(s.bytes);
        answers.emplace_back(s.path, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    }
    char buf[8192];
    for (;;) {
        const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            continue;
        std::string req;
        while (req.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            req.append(buf, static_cast<std::size_t>(n));
        }
        const std::string* answer = &answers.front().second;
        for (const auto& [path, text] : answers)
            if (req.starts_with("GET " + path + " ") || req.starts_with("GET " + path + "?"))
                answer = &text;
        for (std::size_t sent = 0; sent < answer->size();) {
            const ssize_t n = ::send(c, answer->data() + sent, answer->size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(c, SHUT_WR);
        while (::recv(c, buf, sizeof buf, 0) > 0) {
        }
        ::close(c);
    }
}

pid_t g_device = 0, g_main = 0;

void die(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    if (g_device > 0 && getpid() == g_main) {
        kill(g_device, SIGTERM);
        waitpid(g_device, nullptr, 0);
    }
    std::exit(1);
}

// Ours: the request, then the reply text the page receives.
void ours(const std::string& url, std::size_t want)
{
    qb::lan::SystemResolver resolver;
    qb::lan::LanHttpRequest req;
    req.url = url;
    auto r = qb::lan::lan_http_request(req, resolver);
    if (!r)
        die(("lan_http_request failed: " + r.error()).c_str());
    if (r->status != 200 || r->body.size() < want)
        die("lan_http_request: wrong answer");
    qb::json envelope = qb::json::object();
    envelope["ok"] = qb::lan::to_json(std::move(*r));
    const std::string text = qb::text::write_json(std::move(envelope));
    if (text.size() < want)
        die("reply text too short");
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user)
{
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// The baseline in process: a fresh libcurl handle per request, the body collected in a
// string, nothing else.
void bare_libcurl(const std::string& url, std::size_t want)
{
    CURL* h = curl_easy_init();
    std::string body;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    const CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(h);
    if (rc != CURLE_OK || status != 200 || body.size() < want)
        die("libcurl loop failed");
}

// The curl tool, one process per request; its peak memory in `maxrss_kib` when given.
void curl_tool(const std::string& url, long* maxrss_kib = nullptr)
{
    const std::vector<std::string> argv = {"curl", "-sS", "--noproxy", "*", "--max-time", "60", "-o", "/dev/null", url};
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        die("could not start curl");
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die("curl failed");
    if (maxrss_kib)
        *maxrss_kib = ru.ru_maxrss;
}

// Peak resident memory (KiB) of a child that runs `work` twice.
long child_peak(const std::function<void()>& work)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (work) {
            work();
            work();
        }
        _exit(0);
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die("a measuring child failed");
    return ru.ru_maxrss;
}

double seconds_per(const std::function<void()>& f, int n)
{
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / n;
}

struct Pairs {
    std::vector<double> a, b, ratio;
};

// PAIRS pairs of batches, A then B each time.
Pairs alternate(int pairs, const std::function<void()>& a, int na, const std::function<void()>& b, int nb)
{
    Pairs p;
    for (int i = 0; i < pairs; ++i) {
        p.a.push_back(seconds_per(a, na));
        p.b.push_back(seconds_per(b, nb));
        p.ratio.push_back(p.a.back() / p.b.back());
    }
    return p;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string us(double s)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, s < 0.01 ? "%.0f us" : "%.1f ms", s < 0.01 ? s * 1e6 : s * 1e3);
    return buf;
}

void print_pairs(const char* baseline, const Pairs& p)
{
    std::printf("  vs %-13s ours %9s  baseline %9s  ratio median %.2f (pairs %.2f to %.2f)\n", baseline,
                us(median(p.a)).c_str(), us(median(p.b)).c_str(), median(p.ratio),
                *std::min_element(p.ratio.begin(), p.ratio.end()), *std::max_element(p.ratio.begin(), p.ratio.end()));
}

double mib(long kib) { return kib / 1024.0; }

} // namespace

int main(int argc, char** argv)
{
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    int port = 0;
    g_main = getpid();
    const pid_t device = start_device(port);
    g_device = device;
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    bool goals_met = true;

    std::printf("lan_http_request on loopback, fresh connection each, %d alternating pairs per figure\n", pairs);
    const long idle = child_peak(nullptr);
    long peak_small = 0;
    for (const auto& s : kSizes) {
        const std::string url = base + s.path;
        const std::size_t want = s.bytes;
        const auto a = [&] { ours(url, want); };
        const auto b = [&] { bare_libcurl(url, want); };
        const auto t = [&] { curl_tool(url); };
        // Memory first, from a parent that has not yet allocated anything large.
        const long peak_ours = child_peak(a), peak_libcurl = child_peak(b);
        long peak_tool = 0;
        curl_tool(url, &peak_tool);
        for (int i = 0; i < 2; ++i) { // warm-up
            a();
            b();
        }
        std::printf("%s body\n", s.label);
        const Pairs vs_libcurl = alternate(pairs, a, s.batch, b, s.batch);
        print_pairs("libcurl loop", vs_libcurl);
        const Pairs vs_tool = alternate(pairs, a, s.tool_runs, t, s.tool_runs);
        print_pairs("curl tool", vs_tool);
        if (!peak_small)
            peak_small = peak_ours;
        const double growth = (peak_ours - peak_small) * 1024.0 / static_cast<double>(s.bytes);
        std::printf("  peak memory   ours %.1f MiB  libcurl loop %.1f MiB  curl tool %.1f MiB  (idle child %.1f MiB)\n",
                    mib(peak_ours), mib(peak_libcurl), mib(peak_tool), mib(idle));
        std::printf("  ratio ours / curl tool %.2f, ours / libcurl loop %.2f", static_cast<double>(peak_ours) / peak_tool,
                    static_cast<double>(peak_ours) / peak_libcurl);
        if (s.bytes >= 1000000)
            std::printf(", ours above its own small-answer peak %.2f times the body", growth);
        std::printf("\n");
        const double tool_goal = s.bytes >= 10000000 ? 1.2 : 1.5;
        if (median(vs_tool.ratio) > tool_goal) {
            std::printf("  GOAL MISSED: more than %.1f times the curl tool\n", tool_goal);
            goals_met = false;
        }
        if (s.bytes == 1000000 && median(vs_libcurl.ratio) > 1.5) {
            std::printf("  GOAL MISSED: more than 1.5 times the libcurl loop\n");
            goals_met = false;
        }
        if (s.bytes >= 1000000 && growth > 2.0) {
            std::printf("  GOAL MISSED: peak above twice the body\n");
            goals_met = false;
        }
    }
    kill(device, SIGTERM);
    waitpid(device, nullptr, 0);
    return goals_met ? 0 : 1;
}
