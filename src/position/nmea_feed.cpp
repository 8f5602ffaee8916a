#include "position/nmea_feed.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <expected>
#include <memory>
#include <thread>
#include <utility>

#include "core/fd.hpp"
#include "text/utf8.hpp"

namespace qb::position {

namespace {

using Clock = std::chrono::steady_clock;

std::string sys_text(int err)
{
    return std::strerror(err);
}

bool waited_out(int err)
{
    return err == EAGAIN || err == EWOULDBLOCK;
}

// 0 on success, else the errno of the refusal.
int set_read_limit(int fd, std::chrono::milliseconds ms)
{
    timeval t{};
    t.tv_sec = static_cast<time_t>(ms.count() / 1000);
    t.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
    return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t) == 0 ? 0 : errno;
}

// The first IPv4 address `host` and `port` resolve to. The error says which of the two
// sentences applies: the resolver's own failure, or an answer without an address.
struct ResolveFailure {
    bool empty = false;
    std::string text;
};

std::expected<sockaddr_in, ResolveFailure> resolve_first(const std::string& host, std::uint16_t port)
{
    addrinfo hints{};
    hints.ai_family = AF_INET; // the native side dials IPv4 only
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* raw = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &raw);
    if (rc != 0) {
        const int err = errno;
        return std::unexpected(ResolveFailure{false, rc == EAI_SYSTEM ? sys_text(err) : gai_strerror(rc)});
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(raw, ::freeaddrinfo);
    for (const addrinfo* a = raw; a; a = a->ai_next)
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in sa{};
            std::memcpy(&sa, a->ai_addr, sizeof sa);
            return sa;
        }
    return std::unexpected(ResolveFailure{true, {}});
}

// Every IPv4 address `host` names, in network byte order, for the UDP sender check: none for
// an empty host or 0.0.0.0 (anyone may send). A name that does not resolve fails as the TCP
// lookup does.
std::expected<std::vector<std::uint32_t>, ResolveFailure> udp_senders_of(const std::string& host)
{
    if (host.empty() || host == "0.0.0.0")
        return std::vector<std::uint32_t>{};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* raw = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &raw);
    if (rc != 0) {
        const int err = errno;
        return std::unexpected(ResolveFailure{false, rc == EAI_SYSTEM ? sys_text(err) : gai_strerror(rc)});
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(raw, ::freeaddrinfo);
    std::vector<std::uint32_t> out;
    for (const addrinfo* a = raw; a; a = a->ai_next)
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in sa{};
            std::memcpy(&sa, a->ai_addr, sizeof sa);
            if (std::find(out.begin(), out.end(), sa.sin_addr.s_addr) == out.end())
                out.push_back(sa.sin_addr.s_addr);
        }
    if (out.empty())
        return std::unexpected(ResolveFailure{true, {}});
    return out;
}

// One datagram of up to a read buffer and its sender's IPv4 address; the byte count, or -1
// with errno set.
ssize_t receive_from(int fd, char* buf, std::uint32_t& sender)
{
    for (;;) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(fd, buf, kReadBufferBytes, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0 && errno == EINTR)
            continue;
        sender = from.sin_addr.s_addr;
        return n;
    }
}

// A non-blocking connect and a poll for writability within `limit`, then the socket goes
// back to blocking mode for the timed reads. Errors are errno values.
std::expected<Fd, int> connect_within(const sockaddr_in& sa, std::chrono::milliseconds limit)
{
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0)
        return std::unexpected(errno);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        if (errno != EINPROGRESS)
            return std::unexpected(errno);
        const auto deadline = Clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return std::unexpected(ETIMEDOUT);
            pollfd p{fd.get(), POLLOUT, 0};
            const int n = ::poll(&p, 1, static_cast<int>(left.count()));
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
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) < 0)
        return std::unexpected(errno);
    return fd;
}

// A UDP socket bound to 0.0.0.0 and `port`, without SO_REUSEADDR: two listeners on one
// port do not both get it.
std::expected<Fd, int> bind_udp(std::uint16_t port)
{
    Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        return std::unexpected(errno);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0)
        return std::unexpected(errno);
    return fd;
}

// One receive of up to a read buffer; the byte count, or -1 with errno set.
ssize_t receive(int fd, char* buf)
{
    for (;;) {
        const ssize_t n = ::recv(fd, buf, kReadBufferBytes, 0);
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

// The text a read that waited out its limit stands for.
std::string read_error_text(int err, std::chrono::milliseconds limit)
{
    if (waited_out(err))
        return "nothing arrived within " + std::to_string(limit.count() / 1000) + "." +
               std::to_string(limit.count() % 1000 / 100) + " s";
    return sys_text(err);
}

// What a capture holds: the decoded text, and the bytes received (the size bound counts
// those, before decoding).
struct Capture {
    std::string text;
    std::size_t bytes = 0;

    void add(const char* data, std::size_t n)
    {
        bytes += n;
        text::utf8::append_sanitized(text, std::string_view(data, n));
    }
};

Result<std::string> capture_udp(const NmeaSource& source, Clock::time_point deadline)
{
    const std::string port = std::to_string(source.port);
    auto senders = udp_senders_of(source.host);
    if (!senders) {
        if (senders.error().empty)
            return fail("Could not resolve " + source.host);
        return fail("Bad address " + source.host + ":" + port + ": " + senders.error().text);
    }
    auto fd = bind_udp(source.port);
    if (!fd)
        return fail("Could not listen on UDP port " + port + ": " + sys_text(fd.error()));
    if (int err = set_read_limit(fd->get(), kCaptureReadLimit))
        return fail("Could not listen on UDP port " + port + ": " + sys_text(err));
    Capture got;
    char buf[kReadBufferBytes];
    for (;;) {
        if (Clock::now() >= deadline || got.bytes > kCaptureMaxBytes)
            break;
        std::uint32_t sender = 0;
        const ssize_t n = receive_from(fd->get(), buf, sender);
        if (n < 0) {
            if (got.bytes > 0)
                break;
            continue; // before any text a silence is no failure: the window decides
        }
        if (!udp_sender_accepted(sender, *senders))
            continue;
        // With no sender named, the first one heard is the source from then on.
        if (senders->empty() && n > 0)
            senders->push_back(sender);
        got.add(buf, static_cast<std::size_t>(n));
    }
    if (got.bytes == 0)
        return fail("No NMEA datagrams arrived on UDP port " + port);
    return std::move(got.text);
}

Result<std::string> capture_tcp(const NmeaSource& source, Clock::time_point deadline)
{
    const std::string where = source.host + ":" + std::to_string(source.port);
    auto addr = resolve_first(source.host, source.port);
    if (!addr) {
        if (addr.error().empty)
            return fail("Could not resolve " + source.host);
        return fail("Bad address " + where + ": " + addr.error().text);
    }
    auto fd = connect_within(*addr, kConnectLimit);
    if (!fd)
        return fail("Could not connect to " + where + ": " + sys_text(fd.error()));
    if (int err = set_read_limit(fd->get(), kCaptureReadLimit))
        return fail("Read failed: " + sys_text(err));
    Capture got;
    char buf[kReadBufferBytes];
    // A source may talk less often than once per read limit (a plotter sending a fix every
    // few seconds): before the first sentence the whole window is waited out, each read
    // limited to what is left of it; after the first, a silence of one read limit ends it.
    const auto waiting_from = Clock::now();
    bool ended = false;
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline || got.bytes > kCaptureMaxBytes)
            break;
        if (got.bytes == 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
            if (int err = set_read_limit(fd->get(), std::min(left, kCaptureReadLimit)))
                return fail("Read failed: " + sys_text(err));
        }
        const ssize_t n = receive(fd->get(), buf);
        if (n == 0) {
            ended = true;
            break;
        }
        if (n < 0) {
            const int err = errno;
            if (got.bytes > 0)
                break;
            if (waited_out(err))
                continue;
            return fail("Read failed: " + sys_text(err));
        }
        got.add(buf, static_cast<std::size_t>(n));
        if (got.bytes == static_cast<std::size_t>(n))
            if (int err = set_read_limit(fd->get(), kCaptureReadLimit))
                return fail("Read failed: " + sys_text(err));
    }
    if (got.bytes == 0 && !ended)
        return fail("Read failed: " +
                    read_error_text(EAGAIN, std::chrono::round<std::chrono::milliseconds>(deadline - waiting_from)));
    return std::move(got.text);
}

// An IPv4 address (network byte order) as dotted text.
std::string ipv4_text(std::uint32_t addr)
{
    char out[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = addr;
    ::inet_ntop(AF_INET, &a, out, sizeof out);
    return out;
}

std::string decoded(const char* data, std::size_t n)
{
    std::string out;
    text::utf8::append_sanitized(out, std::string_view(data, n));
    return out;
}

// One UDP attempt: false when the port could not be had (the caller pauses and tries
// again); true once the stop flag ended it.
bool listen_udp(const NmeaSource& source, const std::atomic<bool>& stop, const NmeaEmit& emit)
{
    auto senders = udp_senders_of(source.host);
    if (!senders)
        return false;
    auto fd = bind_udp(source.port);
    if (!fd || set_read_limit(fd->get(), kCoalesceEvery) != 0)
        return false;
    ChunkCoalescer held;
    char buf[kReadBufferBytes];
    std::uint32_t from = 0;
    while (!stop.load()) {
        std::uint32_t sender = 0;
        const ssize_t n = receive_from(fd->get(), buf, sender);
        std::optional<std::string> out;
        if (n > 0 && udp_sender_accepted(sender, *senders)) {
            from = sender;
            // With no sender named, the first one heard is the source from then on: a
            // stranger on the network cannot mix positions in.
            if (senders->empty())
                senders->push_back(sender);
            out = held.add(decoded(buf, static_cast<std::size_t>(n)), Clock::now());
        } else {
            out = held.due(Clock::now());
        }
        if (out)
            emit(std::move(*out), ipv4_text(from));
        // Empty datagrams, strangers' datagrams and receive errors (a silence included)
        // are ignored.
    }
    return true;
}

// One TCP attempt, until the source goes away (the caller pauses and tries again) or the
// stop flag is set.
void listen_tcp(const NmeaSource& source, const std::atomic<bool>& stop,
                const NmeaEmit& emit)
{
    auto addr = resolve_first(source.host, source.port);
    if (!addr)
        return;
    auto fd = connect_within(*addr, kConnectLimit);
    if (!fd || set_read_limit(fd->get(), kCoalesceEvery) != 0)
        return;
    ChunkCoalescer held;
    char buf[kReadBufferBytes];
    while (!stop.load()) {
        const ssize_t n = receive(fd->get(), buf);
        if (n > 0) {
            if (auto out = held.add(decoded(buf, static_cast<std::size_t>(n)), Clock::now()))
                emit(std::move(*out), {});
            continue;
        }
        if (n < 0 && waited_out(errno)) {
            // The read limit: hand on what is held, look at the flag again.
            if (auto out = held.due(Clock::now()))
                emit(std::move(*out), {});
            continue;
        }
        if (auto out = held.due(Clock::time_point::max()))
            emit(std::move(*out), {}); // what came before the end still reaches the page
        return; // end of stream or a read error
    }
}

} // namespace

std::optional<std::string> ChunkCoalescer::add(std::string text, Clock::time_point now)
{
    if (m_held.size() + text.size() > m_max)
        m_dropped += text.size();
    else
        m_held += text;
    return due(now);
}

std::optional<std::string> ChunkCoalescer::due(Clock::time_point now)
{
    if (m_held.empty() || (m_last && now - *m_last < m_every))
        return std::nullopt;
    m_last = now;
    return std::exchange(m_held, {});
}

bool udp_sender_accepted(std::uint32_t sender, const std::vector<std::uint32_t>& accepted)
{
    return accepted.empty() || std::find(accepted.begin(), accepted.end(), sender) != accepted.end();
}

Transport transport_of(std::string_view protocol)
{
    return protocol == "udp" ? Transport::Udp : Transport::Tcp;
}

std::chrono::milliseconds capture_window(std::optional<std::uint64_t> timeout_ms)
{
    if (!timeout_ms)
        return std::chrono::milliseconds(5000);
    return std::chrono::milliseconds(std::clamp<std::uint64_t>(*timeout_ms, 500, 15000));
}

Result<std::string> read_nmea(const NmeaSource& source, std::chrono::milliseconds window)
{
    const auto deadline = Clock::now() + window;
    return source.transport == Transport::Udp ? capture_udp(source, deadline) : capture_tcp(source, deadline);
}

void run_nmea_listener(const NmeaSource& source, const std::atomic<bool>& stop, const NmeaEmit& emit)
{
    while (!stop.load()) {
        if (source.transport == Transport::Udp) {
            if (listen_udp(source, stop, emit))
                return;
        } else {
            listen_tcp(source, stop, emit);
        }
        for (int i = 0; i < kBackoffPauses; ++i) {
            if (stop.load())
                return;
            std::this_thread::sleep_for(kBackoffPause);
        }
    }
}

} // namespace qb::position
