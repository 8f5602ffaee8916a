#include "lan/gateway/gateway.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <expected>
#include <optional>
#include <utility>

#include "core/fd.hpp"
#include "lan/http/guard.hpp"
#include "text/utf8.hpp"

namespace qb::lan {

namespace {

constexpr std::string_view kParserDescription = "invalid socket address syntax";
constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

std::string sys_text(int err)
{
    return std::strerror(err);
}

// Connects with a deadline: a non-blocking connect, a poll for writability, then the
// socket goes back to blocking mode for the timed reads and writes. Errors are errno values.
std::expected<Fd, int> connect_ipv4(std::uint32_t addr, std::uint16_t port,
                                    std::chrono::milliseconds limit)
{
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0)
        return std::unexpected(errno);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(addr);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        if (errno != EINPROGRESS)
            return std::unexpected(errno);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::unexpected(ETIMEDOUT);
            pollfd p{fd.get(), POLLOUT, 0};
            int n = ::poll(&p, 1, static_cast<int>(left.count()));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return std::unexpected(errno);
            if (n == 0)
                return std::unexpected(ETIMEDOUT);
            break;
        }
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0)
            return std::unexpected(errno);
        if (err != 0)
            return std::unexpected(err);
    }
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) < 0)
        return std::unexpected(errno);
    return fd;
}

using Clock = std::chrono::steady_clock;

// What is left of the exchange's time, at least 1 ms (a zero time limit on a socket would
// mean none at all); nullopt once it has run out.
std::optional<std::chrono::milliseconds> time_left(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0)
        return std::nullopt;
    return left;
}

timeval to_timeval(std::chrono::milliseconds ms)
{
    timeval t{};
    t.tv_sec = static_cast<time_t>(ms.count() / 1000);
    t.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
    return t;
}

// 0 on success, else the errno of the refusal.
int set_limit(int fd, int option, std::chrono::milliseconds ms)
{
    const timeval t = to_timeval(ms);
    return ::setsockopt(fd, SOL_SOCKET, option, &t, sizeof t) == 0 ? 0 : errno;
}

int set_io_limits(int fd, const GatewayLimits& limits)
{
    if (int err = set_limit(fd, SO_RCVTIMEO, limits.read))
        return err;
    return set_limit(fd, SO_SNDTIMEO, limits.write);
}

// How a timed transfer ended: 0, an errno (EAGAIN for a silence past the per-step limit),
// or one of these.
constexpr int kOutOfTime = -1;
constexpr int kTooLarge = -2;

// Each step waits no longer than its own limit nor past the exchange's deadline; the socket's
// limit is narrowed to what is left before every step.
int narrow(int fd, int option, std::chrono::milliseconds step, Clock::time_point deadline,
           bool& deadline_governs)
{
    const auto left = time_left(deadline);
    if (!left)
        return kOutOfTime;
    deadline_governs = *left < step;
    return set_limit(fd, option, std::min(step, *left));
}

int write_all(int fd, std::string_view data, const GatewayLimits& limits, Clock::time_point deadline)
{
    while (!data.empty()) {
        bool deadline_governs = false;
        if (int err = narrow(fd, SO_SNDTIMEO, limits.write, deadline, deadline_governs))
            return err;
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && deadline_governs)
                return kOutOfTime;
            return errno;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Reads until the peer closes; `out` keeps what was read however it ended.
int read_to_end(int fd, std::string& out, const GatewayLimits& limits, Clock::time_point deadline)
{
    char buf[4096];
    for (;;) {
        bool deadline_governs = false;
        if (int err = narrow(fd, SO_RCVTIMEO, limits.read, deadline, deadline_governs))
            return err;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n == 0)
            return 0;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && deadline_governs)
                return kOutOfTime;
            return errno;
        }
        if (out.size() + static_cast<std::size_t>(n) > kMaxReplyBytes)
            return kTooLarge;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

std::string transfer_text(int err, std::chrono::milliseconds exchange)
{
    if (err == kOutOfTime)
        return "the gateway did not finish within " + std::to_string(exchange.count() / 1000) + " s";
    if (err == kTooLarge)
        return "the gateway's reply is larger than " + std::to_string(kMaxReplyBytes / (1024 * 1024)) + " MiB";
    return sys_text(err);
}

// Decodes the code point that starts at `i` of valid UTF-8, advancing `i`.
char32_t next_code_point(std::string_view s, std::size_t& i)
{
    const auto b = static_cast<unsigned char>(s[i]);
    int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < len; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += static_cast<std::size_t>(len);
    return cp;
}

// The Unicode White_Space property, the set the page-facing trim has always used.
bool is_unicode_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_space(std::string_view s)
{
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t i = start;
        if (!is_unicode_space(next_code_point(s, i)))
            break;
        start = i;
    }
    s.remove_prefix(start);
    // Walk forward remembering where the last non-space code point ends.
    std::size_t end = 0;
    for (std::size_t i = 0; i < s.size();) {
        if (!is_unicode_space(next_code_point(s, i)))
            end = i;
    }
    return s.substr(0, end);
}

} // namespace

bool is_valid_utf8(std::string_view s)
{
    return text::utf8::is_valid(s);
}

Result<std::optional<std::uint32_t>> parse_gateway_address(std::string_view ip)
{
    if (auto v4 = parse_dotted_quad(ip))
        return std::optional<std::uint32_t>(*v4);
    // "[v6]" with port 80 appended forms an IPv6 socket address; it parses but is refused.
    if (ip.size() > 2 && ip.front() == '[' && ip.back() == ']') {
        std::string inner(ip.substr(1, ip.size() - 2));
        if (auto pct = inner.find('%'); pct != std::string::npos) {
            const std::string scope = inner.substr(pct + 1);
            if (scope.empty() || scope.find_first_not_of("0123456789") != std::string::npos)
                return fail("Invalid IP: " + std::string(kParserDescription));
            inner.resize(pct);
        }
        in6_addr a6{};
        if (::inet_pton(AF_INET6, inner.c_str(), &a6) == 1)
            return std::optional<std::uint32_t>();
    }
    return fail("Invalid IP: " + std::string(kParserDescription));
}

std::string linktap_request(std::string_view host, std::string_view payload)
{
    std::string r;
    r.reserve(128 + host.size() + payload.size());
    r += "POST /api.shtml HTTP/1.1\r\n";
    r += "Host: ";
    r += host;
    r += "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: ";
    r += std::to_string(payload.size());
    r += "\r\n\r\n";
    r += payload;
    return r;
}

std::string cut_reply_body(std::string_view reply)
{
    // The gateway sometimes answers with bare LF line ends, and sometimes with no header
    // block at all; only the first empty line separates headers from the body.
    if (auto p = reply.find("\r\n\r\n"); p != std::string_view::npos)
        return std::string(trim_unicode_space(reply.substr(p + 4)));
    if (auto p = reply.find("\n\n"); p != std::string_view::npos)
        return std::string(trim_unicode_space(reply.substr(p + 2)));
    return std::string(reply);
}

bool probe_reply_matches(std::string_view reply)
{
    for (std::string_view word : {"\"ret\"", "\"result\"", "taplinkerId", "gw_id"})
        if (reply.find(word) != std::string_view::npos)
            return true;
    return false;
}

Result<std::string> raw_linktap_post(std::string_view ip, std::string_view payload,
                                     const GatewayLimits& limits)
{
    const auto addr = QB_TRY(parse_gateway_address(ip));
    if (!addr || !lan_ipv4_allowed(*addr))
        return fail(std::string(ip) + " is not a LAN address \u2014 refusing to dial");

    const auto deadline = Clock::now() + limits.exchange;
    auto fd = connect_ipv4(*addr, kGatewayPort, std::min(limits.connect, limits.exchange));
    if (!fd)
        return fail("Failed to connect: " + sys_text(fd.error()));
    if (int err = set_io_limits(fd->get(), limits))
        return fail(sys_text(err));
    if (int err = write_all(fd->get(), linktap_request(ip, payload), limits, deadline))
        return fail("Failed to write: " + transfer_text(err, limits.exchange));
    std::string reply;
    if (int err = read_to_end(fd->get(), reply, limits, deadline))
        return fail("Failed to read: " + transfer_text(err, limits.exchange));
    if (!is_valid_utf8(reply))
        return fail("Failed to read: " + std::string(kNotUtf8));
    return cut_reply_body(reply);
}

bool probe_linktap_api_blocking(std::string_view ip, const GatewayLimits& limits)
{
    auto addr = parse_gateway_address(ip);
    if (!addr || !*addr || !lan_ipv4_allowed(**addr))
        return false;
    const auto deadline = Clock::now() + limits.exchange;
    auto fd = connect_ipv4(**addr, kGatewayPort, std::min(limits.connect, limits.exchange));
    if (!fd)
        return false;
    (void)set_io_limits(fd->get(), limits); // a refusal only loses the limits
    if (write_all(fd->get(), linktap_request(ip, kProbePayload), limits, deadline) != 0)
        return false;
    // A gateway that keeps the connection open, trickles, or sends without end is judged on
    // what it sent before a limit ran out.
    std::string reply;
    (void)read_to_end(fd->get(), reply, limits, deadline);
    if (!is_valid_utf8(reply))
        return false;
    return probe_reply_matches(reply);
}

std::future<bool> probe_linktap_api(BlockingPool& pool, std::string ip)
{
    auto no = [] {
        std::promise<bool> p;
        p.set_value(false);
        return p.get_future();
    };
    auto addr = parse_gateway_address(ip);
    if (!addr || !*addr || !lan_ipv4_allowed(**addr))
        return no();
    try {
        return pool.run([ip = std::move(ip)]() noexcept {
            try {
                return probe_linktap_api_blocking(ip);
            } catch (...) {
                return false;
            }
        });
    } catch (...) {
        return no(); // the pool could not take the task (no thread could be made)
    }
}

Result<json> raw_linktap_post_command(const Args& args, CommandContext&)
{
    return json(QB_TRY(raw_linktap_post(args.text("ip"), args.text("payload"))));
}

} // namespace qb::lan
