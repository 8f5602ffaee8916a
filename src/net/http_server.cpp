#include "net/http_server.hpp"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <expected>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include "core/http_text.hpp"
#include "text/trim.hpp"

namespace qb::net {

namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadChunk = 16 * 1024;
// Answers waiting for a caller that sends requests faster than it reads the answers: past
// this, no further request is read until the caller has taken some.
constexpr std::size_t kMaxPendingOut = 256 * 1024;
// After our last answer on a connection we close, what the caller still sends is read
// and dropped for a moment, so the kernel does not reset the connection (and lose the
// answer) over unread bytes. The moment is bounded by time only: a caller that floods us
// would otherwise reach a byte limit in microseconds and get its reset before it had read
// the answer. Dropped bytes cost no memory.
constexpr auto kLinger = std::chrono::milliseconds(1000);
constexpr std::size_t kMaxChunkLine = 4096;
// Back-off when the process has no file descriptor left for a new connection.
constexpr auto kAcceptRetry = std::chrono::milliseconds(20);

bool iequals(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
           });
}

// Whether a comma-separated header value lists `token` (case ignored).
bool lists_token(std::string_view value, std::string_view token)
{
    while (!value.empty()) {
        auto comma = value.find(',');
        if (iequals(text::trim(value.substr(0, comma), text::kSpaceAndTab), token))
            return true;
        if (comma == std::string_view::npos)
            break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

// The last coding of a Transfer-Encoding value.
std::string_view last_coding(std::string_view value)
{
    auto comma = value.rfind(',');
    return text::trim(comma == std::string_view::npos ? value : value.substr(comma + 1), text::kSpaceAndTab);
}

void set_cloexec(int fd)
{
    int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0)
        ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

struct ParsedHead {
    HttpRequest request;
    bool http10 = false;
};

// Parses a complete head (request line and header lines, without the blank line that ends
// it). Answers the status of the refusal when it is malformed.
std::expected<ParsedHead, int> parse_head(std::string_view head)
{
    ParsedHead out;
    auto next_line = [&head]() -> std::optional<std::string_view> {
        if (head.empty())
            return std::nullopt;
        auto lf = head.find('\n');
        std::string_view line = head.substr(0, lf);
        head = lf == std::string_view::npos ? std::string_view{} : head.substr(lf + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        return line;
    };
    auto first = next_line();
    if (!first)
        return std::unexpected(400);
    std::string_view line = *first;
    const auto sp1 = line.find(' ');
    const auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp1 == std::string_view::npos || sp2 == std::string_view::npos || sp1 == 0)
        return std::unexpected(400);
    const std::string_view method = line.substr(0, sp1);
    const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string_view version = line.substr(sp2 + 1);
    if (!std::all_of(method.begin(), method.end(), is_tchar))
        return std::unexpected(400);
    // Bytes above 0x7E are let through (devices send raw UTF-8 in queries); controls and
    // spaces are not.
    if (target.empty() || std::any_of(target.begin(), target.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u <= 0x20 || u == 0x7F;
        }))
        return std::unexpected(400);
    if (version == "HTTP/1.0")
        out.http10 = true;
    else if (version != "HTTP/1.1")
        return std::unexpected(400);
    out.request.method = std::string(method);
    out.request.target = std::string(target);

    while (auto l = next_line()) {
        line = *l;
        if (line.empty())
            continue;
        // A folded continuation line is obsolete and a classic smuggling trick: refused.
        if (line.front() == ' ' || line.front() == '\t')
            return std::unexpected(400);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return std::unexpected(400);
        const std::string_view name = line.substr(0, colon);
        if (!std::all_of(name.begin(), name.end(), is_tchar))
            return std::unexpected(400);
        const std::string_view value = text::trim(line.substr(colon + 1), text::kSpaceAndTab);
        if (std::any_of(value.begin(), value.end(), [](char c) {
                const auto u = static_cast<unsigned char>(c);
                return (u < 0x20 && u != '\t') || u == 0x7F;
            }))
            return std::unexpected(400);
        out.request.headers.emplace_back(ascii_lower(name), std::string(value));
    }
    return out;
}

enum class BodyKind { None, Length, Chunked };

struct Framing {
    BodyKind kind = BodyKind::None;
    std::uint64_t length = 0;
    bool close_after = false; // both a length and a coding: answered, then closed
};

std::expected<Framing, int> framing_of(const HttpRequest& req)
{
    Framing f;
    std::optional<std::uint64_t> length;
    bool coded = false;
    for (const auto& [name, value] : req.headers) {
        if (name == "transfer-encoding") {
            coded = true;
            // Only a body whose last coding is chunked has an end we can find.
            if (!iequals(last_coding(value), "chunked"))
                return std::unexpected(400);
        } else if (name == "content-length") {
            std::uint64_t n = 0;
            const char* b = value.data();
            const char* e = value.data() + value.size();
            auto [p, ec] = std::from_chars(b, e, n);
            if (value.empty() || ec != std::errc() || p != e || value.front() == '+' || value.front() == '-')
                return std::unexpected(400);
            if (length && *length != n)
                return std::unexpected(400);
            length = n;
        }
    }
    if (coded) {
        f.kind = BodyKind::Chunked;
        f.close_after = length.has_value();
    } else if (length && *length > 0) {
        f.kind = BodyKind::Length;
        f.length = *length;
    }
    return f;
}

std::string serialise(const HttpResponse& res, bool head_request, bool closing)
{
    std::string out;
    out.reserve(128 + res.body.size());
    out += "HTTP/1.1 ";
    out += std::to_string(res.status);
    out += ' ';
    out += reason_phrase(res.status);
    out += "\r\n";
    if (!res.content_type.empty()) {
        out += "Content-Type: ";
        out += res.content_type;
        out += "\r\n";
    }
    for (const auto& [name, value] : res.headers) {
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    const bool no_body_status = res.status == 204 || res.status == 304 || (res.status >= 100 && res.status < 200);
    if (!no_body_status) {
        out += "Content-Length: ";
        out += std::to_string(res.body.size());
        out += "\r\n";
    }
    if (closing)
        out += "Connection: close\r\n";
    out += "\r\n";
    if (!head_request && !no_body_status)
        out += res.body;
    return out;
}

HttpResponse plain_status(int status)
{
    HttpResponse r;
    r.status = status;
    return r;
}

} // namespace

std::string_view reason_phrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    default: return "Unknown";
    }
}

std::string_view HttpRequest::path() const
{
    std::string_view t = target;
    return t.substr(0, t.find('?'));
}

std::string_view HttpRequest::query() const
{
    std::string_view t = target;
    auto q = t.find('?');
    return q == std::string_view::npos ? std::string_view{} : t.substr(q + 1);
}

const std::string* HttpRequest::header(std::string_view lower_name) const
{
    for (const auto& [name, value] : headers)
        if (name == lower_name)
            return &value;
    return nullptr;
}

class Connection;

// Written by the connection's own thread, read by whichever thread makes room at the cap.
struct IdleState {
    std::atomic<bool> idle{true};
    std::atomic<Clock::rep> since{Clock::now().time_since_epoch().count()};

    void set(bool now_idle)
    {
        if (now_idle)
            since.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        idle.store(now_idle, std::memory_order_relaxed);
    }
};

struct HttpServer::Impl {
    Impl(HttpHandler h, HttpLimits l) : handler(std::move(h)), limits(l) {}

    const HttpHandler handler;
    const HttpLimits limits;

    // One io_context per I/O thread; a connection lives on one of them for its whole life,
    // so its handlers never run at the same time and need no lock.
    std::vector<std::unique_ptr<asio::io_context>> contexts;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
    std::vector<std::thread> threads;
    std::unique_ptr<tcp::acceptor> acceptor;    // on contexts[0]
    std::unique_ptr<asio::steady_timer> retry; // on contexts[0]
    std::size_t next_context = 0;               // contexts[0] only
    std::mutex lifecycle;                       // guards start and stop
    bool running = false;

    // Every open connection, for the connection cap and for stop(). Whether a connection is
    // idle, and since when, it keeps itself without the registry's lock.
    struct Entry {
        std::weak_ptr<Connection> conn;
        std::shared_ptr<IdleState> idle;
        Clock::time_point opened;
    };
    std::mutex conns_mutex; // guards conns, next_id and stopping
    std::map<std::uint64_t, Entry> conns;
    std::uint64_t next_id = 1;
    bool stopping = false;

    void stop_locked(); // with `lifecycle` held
    void accept_next();
    void on_accept(std::error_code ec, tcp::socket socket);
    std::uint64_t add(const std::shared_ptr<Connection>& c, std::shared_ptr<IdleState> idle);
    void remove(std::uint64_t id);
    // Takes one connection out to make room: the longest idle, else the oldest.
    std::shared_ptr<Connection> take_victim_locked();
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(HttpServer::Impl& server, tcp::socket socket)
        : m_server(server)
        , m_limits(server.limits)
        , m_socket(std::move(socket))
        , m_read_timer(m_socket.get_executor())
        , m_write_timer(m_socket.get_executor())
    {
    }

    void begin(std::uint64_t id)
    {
        m_id = id;
        std::error_code ec;
        auto remote = m_socket.remote_endpoint(ec);
        if (ec) {
            close();
            return;
        }
        m_remote_ip = remote.address().to_string();
        m_socket.set_option(tcp::no_delay(true), ec);
        set_cloexec(m_socket.native_handle());
        enter_idle();
        read_more();
    }

    asio::any_io_executor executor() { return m_socket.get_executor(); }
    std::shared_ptr<IdleState> idle_state() const { return m_idle; }

    // Safe from any thread: the work runs on the connection's own.
    void close_from_outside()
    {
        asio::post(m_socket.get_executor(), [self = shared_from_this()] { self->close(); });
    }

    void close()
    {
        if (m_closed)
            return;
        m_closed = true;
        m_read_timer.cancel();
        m_write_timer.cancel();
        std::error_code ec;
        m_socket.shutdown(tcp::socket::shutdown_both, ec);
        m_socket.close(ec);
        m_server.remove(m_id);
    }

private:
    enum class Phase { Idle, Head, Body, Done, Linger };
    enum class ChunkState { SizeLine, Data, DataEnd, Trailer };

    // --- reading -----------------------------------------------------------------------

    void read_more()
    {
        if (m_closed || m_reading || m_peer_done)
            return;
        if (m_phase == Phase::Done)
            return; // nothing more will be read; the last answer is on its way
        if (pending_out() >= kMaxPendingOut)
            return; // resumes when the caller has taken its answers
        m_reading = true;
        m_socket.async_read_some(asio::buffer(m_chunk), [self = shared_from_this()](std::error_code ec, std::size_t n) {
            self->on_read(ec, n);
        });
    }

    void on_read(std::error_code ec, std::size_t n)
    {
        m_reading = false;
        if (m_closed)
            return;
        if (ec) {
            if (ec != asio::error::eof || m_phase == Phase::Linger) {
                close();
                return;
            }
            m_peer_done = true; // half-closed: what it sent is still answered
        } else if (m_phase == Phase::Linger) {
            read_more();
            return;
        } else {
            m_in.append(m_chunk.data(), n);
        }
        process();
    }

    std::size_t pending_out() const { return m_out.size() + m_writing.size(); }

    // Works through what has been read: every complete request is handled and answered in
    // order, until the input runs out, the answers pile up, or the connection is to close.
    bool reading_requests() const
    {
        return m_phase == Phase::Idle || m_phase == Phase::Head || m_phase == Phase::Body;
    }

    void process()
    {
        while (!m_closed && reading_requests() && pending_out() < kMaxPendingOut) {
            bool more;
            if (m_phase == Phase::Body) {
                more = take_body();
            } else if (m_pos == m_in.size()) {
                more = false;
            } else {
                if (m_phase == Phase::Idle)
                    enter_head();
                more = take_head();
            }
            if (!more)
                break;
        }
        compact();
        if (m_closed)
            return;
        if (m_peer_done && reading_requests()) {
            // The caller sends nothing more. A request cut short is dropped, except one whose
            // answer is already made (its body is what was cut short).
            if (m_phase == Phase::Body && m_held) {
                m_close_after = true;
                finish_request();
            }
            m_phase = Phase::Done;
            disarm_read();
        }
        flush();
        read_more();
    }

    void compact()
    {
        if (m_pos == 0)
            return;
        m_in.erase(0, m_pos);
        m_scan = m_scan > m_pos ? m_scan - m_pos : 0;
        m_pos = 0;
    }

    // Finds the end of the head (an empty line, CR LF or bare LF) and handles the request.
    // Answers false when more input is needed.
    bool take_head()
    {
        // Blank lines before a request line are allowed and skipped.
        while (m_pos < m_in.size() && (m_in[m_pos] == '\r' || m_in[m_pos] == '\n')) {
            ++m_pos;
        }
        m_scan = std::max(m_scan, m_pos);
        std::size_t end = std::string::npos;
        std::size_t i = m_scan;
        for (; i < m_in.size(); ++i) {
            if (m_in[i] != '\n')
                continue;
            if (i + 1 >= m_in.size())
                break; // cannot tell yet whether a blank line follows: look again from here
            if (m_in[i + 1] == '\n') {
                end = i + 2;
                break;
            }
            if (m_in[i + 1] == '\r') {
                if (i + 2 >= m_in.size())
                    break;
                if (m_in[i + 2] == '\n') {
                    end = i + 3;
                    break;
                }
            }
        }
        if (end == std::string::npos) {
            m_scan = i;
            if (m_in.size() - m_pos > m_limits.max_head_bytes)
                refuse(431);
            return false;
        }
        if (end - m_pos > m_limits.max_head_bytes) {
            refuse(431);
            return false;
        }
        std::string_view head(m_in.data() + m_pos, end - m_pos);
        m_pos = end;
        m_scan = end;
        auto parsed = parse_head(head);
        if (!parsed) {
            refuse(parsed.error());
            return false;
        }
        auto framing = framing_of(parsed->request);
        if (!framing) {
            refuse(framing.error());
            return false;
        }
        start_request(std::move(*parsed), *framing);
        return true;
    }

    void start_request(ParsedHead parsed, const Framing& framing)
    {
        m_req = std::move(parsed.request);
        m_req.remote_ip = m_remote_ip;
        m_head_request = m_req.method == "HEAD";
        m_close_after = !m_limits.keep_alive || framing.close_after;
        if (const std::string* c = m_req.header("connection")) {
            if (lists_token(*c, "close"))
                m_close_after = true;
            else if (parsed.http10 && !lists_token(*c, "keep-alive"))
                m_close_after = true;
        } else if (parsed.http10) {
            m_close_after = true;
        }
        m_body_kind = framing.kind;
        m_body_left = framing.length;
        m_chunk_state = ChunkState::SizeLine;
        m_chunk_line.clear();
        m_held.reset();

        const bool keep = m_limits.keep_body_bytes > 0;
        if (keep && m_body_kind == BodyKind::Length && m_body_left > m_limits.keep_body_bytes) {
            refuse(413);
            return;
        }
        const std::string* expect = m_req.header("expect");
        if (m_body_kind != BodyKind::None && expect && iequals(*expect, "100-continue"))
            m_out += "HTTP/1.1 100 Continue\r\n\r\n";
        if (!keep)
            m_held = run_handler();
        if (m_body_kind == BodyKind::None) {
            if (keep)
                m_held = run_handler();
            finish_request();
            return;
        }
        m_phase = Phase::Body;
        arm_read(m_limits.body);
    }

    HttpResponse run_handler()
    {
        try {
            return m_server.handler(m_req);
        } catch (...) {
            m_close_after = true;
            return plain_status(500);
        }
    }

    // Consumes body bytes; answers false when more input is needed.
    bool take_body()
    {
        const bool keep = m_limits.keep_body_bytes > 0;
        auto consume = [&](std::size_t n) {
            if (keep)
                m_req.body.append(m_in, m_pos, n);
            m_pos += n;
        };
        if (m_body_kind == BodyKind::Length) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(m_body_left, m_in.size() - m_pos));
            consume(n);
            m_body_left -= n;
            if (m_body_left > 0)
                return false;
            body_complete();
            return true;
        }
        // Chunked.
        while (m_pos < m_in.size()) {
            switch (m_chunk_state) {
            case ChunkState::SizeLine:
            case ChunkState::Trailer:
            case ChunkState::DataEnd: {
                auto lf = m_in.find('\n', m_pos);
                if (lf == std::string::npos) {
                    m_chunk_line.append(m_in, m_pos, std::string::npos);
                    m_pos = m_in.size();
                    if (m_chunk_line.size() > kMaxChunkLine)
                        return body_broken();
                    return false;
                }
                m_chunk_line.append(m_in, m_pos, lf - m_pos);
                m_pos = lf + 1;
                std::string line = std::move(m_chunk_line);
                m_chunk_line.clear();
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (line.size() > kMaxChunkLine)
                    return body_broken();
                if (m_chunk_state == ChunkState::DataEnd) {
                    if (!line.empty())
                        return body_broken();
                    m_chunk_state = ChunkState::SizeLine;
                    break;
                }
                if (m_chunk_state == ChunkState::Trailer) {
                    if (line.empty()) {
                        body_complete();
                        return true;
                    }
                    m_trailer_bytes += line.size();
                    if (m_trailer_bytes > m_limits.max_head_bytes)
                        return body_broken();
                    break;
                }
                std::string_view size_text = line;
                size_text = text::trim(size_text.substr(0, size_text.find(';')), text::kSpaceAndTab);
                std::uint64_t size = 0;
                auto [p, ec] = std::from_chars(size_text.data(), size_text.data() + size_text.size(), size, 16);
                if (size_text.empty() || ec != std::errc() || p != size_text.data() + size_text.size())
                    return body_broken();
                if (size == 0) {
                    m_chunk_state = ChunkState::Trailer;
                    m_trailer_bytes = 0;
                } else {
                    if (keep && m_req.body.size() + size > m_limits.keep_body_bytes) {
                        refuse(413);
                        return false;
                    }
                    m_body_left = size;
                    m_chunk_state = ChunkState::Data;
                }
                break;
            }
            case ChunkState::Data: {
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(m_body_left, m_in.size() - m_pos));
                consume(n);
                m_body_left -= n;
                if (m_body_left == 0)
                    m_chunk_state = ChunkState::DataEnd;
                break;
            }
            }
        }
        return false;
    }

    void body_complete()
    {
        if (!m_held)
            m_held = run_handler();
        finish_request();
    }

    // A body whose framing cannot be followed: the connection ends after the answer (made
    // already when the handler ran on the head) or after a 400.
    bool body_broken()
    {
        m_close_after = true;
        if (!m_held) {
            refuse(400);
            return false;
        }
        finish_request();
        return false;
    }

    // Queues the answer of the request in hand and gets ready for the next one.
    void finish_request()
    {
        HttpResponse res = m_held ? std::move(*m_held) : plain_status(500);
        m_held.reset();
        m_out += serialise(res, m_head_request, m_close_after);
        m_req = HttpRequest{};
        if (m_close_after) {
            m_phase = Phase::Done;
            disarm_read();
            return;
        }
        enter_idle();
    }

    // Answers a request that cannot be served with a bare status and closes after it.
    void refuse(int status)
    {
        m_close_after = true;
        m_held = plain_status(status);
        m_head_request = false;
        finish_request();
    }

    void enter_idle()
    {
        m_phase = Phase::Idle;
        m_idle->set(true);
        arm_read(m_limits.idle);
    }

    void enter_head()
    {
        m_phase = Phase::Head;
        m_idle->set(false);
        arm_read(m_limits.head);
    }

    // The phase's deadline moves with every request, mostly later; the timer is only
    // re-armed when the deadline comes earlier than it is set for, and otherwise looks
    // again when it fires. That keeps timer work off the path of each request.
    void arm_read(std::chrono::milliseconds limit)
    {
        m_deadline = Clock::now() + limit;
        m_deadline_set = true;
        if (!m_timer_armed || m_deadline < m_timer_expiry)
            arm_timer(m_deadline);
    }

    void disarm_read() { m_deadline_set = false; }

    void arm_timer(Clock::time_point at)
    {
        m_timer_armed = true;
        m_timer_expiry = at;
        m_read_timer.expires_at(at);
        m_read_timer.async_wait([self = shared_from_this(), gen = ++m_read_gen](std::error_code ec) {
            if (!ec && gen == self->m_read_gen)
                self->on_timer();
        });
    }

    void on_timer()
    {
        m_timer_armed = false;
        if (m_closed || !m_deadline_set)
            return;
        if (Clock::now() < m_deadline) {
            arm_timer(m_deadline);
            return;
        }
        m_deadline_set = false;
        on_read_deadline();
    }

    void on_read_deadline()
    {
        if (m_closed)
            return;
        switch (m_phase) {
        case Phase::Idle:
            if (m_writing.empty()) {
                close();
                return;
            }
            arm_read(m_limits.idle); // still handing over an answer: the write limit governs
            return;
        case Phase::Body:
            if (m_held) {
                // The work is done; only the body was slow. Answer, then close.
                m_close_after = true;
                finish_request();
                flush();
                return;
            }
            close();
            return;
        case Phase::Head:
        case Phase::Linger:
        case Phase::Done:
            close();
            return;
        }
    }

    // --- writing -----------------------------------------------------------------------

    void flush()
    {
        if (m_closed || !m_writing.empty())
            return;
        if (m_out.empty()) {
            if (m_phase == Phase::Done)
                finish_connection();
            return;
        }
        m_writing.swap(m_out);
        // As with reading, the timer is re-armed only when it is not running: a writer that
        // keeps up never touches it.
        m_write_deadline = Clock::now() + m_limits.write;
        if (!m_write_timer_armed)
            arm_write_timer(m_write_deadline);
        asio::async_write(m_socket, asio::buffer(m_writing), [self = shared_from_this()](std::error_code ec, std::size_t) {
            self->on_written(ec);
        });
    }

    void arm_write_timer(Clock::time_point at)
    {
        m_write_timer_armed = true;
        m_write_timer.expires_at(at);
        m_write_timer.async_wait([self = shared_from_this()](std::error_code ec) {
            self->m_write_timer_armed = false;
            if (ec || self->m_closed || self->m_writing.empty())
                return;
            if (Clock::now() < self->m_write_deadline) {
                self->arm_write_timer(self->m_write_deadline);
                return;
            }
            self->close(); // the caller does not take its answers
        });
    }

    void on_written(std::error_code ec)
    {
        m_writing.clear();
        if (m_closed)
            return;
        if (ec) {
            close();
            return;
        }
        process(); // answers that piled up may have held back requests
    }

    // Every answer is out and nothing more will be read as a request.
    void finish_connection()
    {
        if (m_peer_done) {
            close();
            return;
        }
        if (m_phase == Phase::Linger)
            return;
        m_phase = Phase::Linger;
        std::error_code ec;
        m_socket.shutdown(tcp::socket::shutdown_send, ec);
        if (ec) {
            close();
            return;
        }
        arm_read(kLinger);
        read_more();
    }

    HttpServer::Impl& m_server;
    const HttpLimits& m_limits;
    tcp::socket m_socket;
    asio::steady_timer m_read_timer;
    asio::steady_timer m_write_timer;
    std::shared_ptr<IdleState> m_idle = std::make_shared<IdleState>();
    Clock::time_point m_deadline{};
    Clock::time_point m_timer_expiry{};
    bool m_deadline_set = false;
    bool m_timer_armed = false;
    std::uint64_t m_id = 0;
    std::string m_remote_ip;
    std::array<char, kReadChunk> m_chunk{};

    Phase m_phase = Phase::Idle;
    bool m_closed = false;
    bool m_reading = false;
    bool m_peer_done = false; // the caller shut its side down
    unsigned m_read_gen = 0;
    Clock::time_point m_write_deadline{};
    bool m_write_timer_armed = false;

    std::string m_in;       // read, not yet consumed from m_pos
    std::size_t m_pos = 0;  // start of what is not yet consumed
    std::size_t m_scan = 0; // where the search for the end of the head resumes

    HttpRequest m_req;
    std::optional<HttpResponse> m_held; // the answer, made before the body was read
    bool m_head_request = false;
    bool m_close_after = false;
    BodyKind m_body_kind = BodyKind::None;
    std::uint64_t m_body_left = 0;
    ChunkState m_chunk_state = ChunkState::SizeLine;
    std::string m_chunk_line;
    std::size_t m_trailer_bytes = 0;

    std::string m_out;     // answers not yet handed to the socket
    std::string m_writing; // the write in flight
};

std::uint64_t HttpServer::Impl::add(const std::shared_ptr<Connection>& c, std::shared_ptr<IdleState> idle)
{
    std::shared_ptr<Connection> victim;
    std::uint64_t id = 0;
    {
        std::lock_guard lock(conns_mutex);
        if (stopping)
            return 0;
        if (conns.size() >= limits.max_connections)
            victim = take_victim_locked();
        id = next_id++;
        const auto now = Clock::now();
        conns.emplace(id, Entry{c, std::move(idle), now});
    }
    if (victim)
        victim->close_from_outside();
    return id;
}

std::shared_ptr<Connection> HttpServer::Impl::take_victim_locked()
{
    auto best = conns.end();
    bool best_idle = false;
    Clock::rep best_since = 0;
    for (auto it = conns.begin(); it != conns.end(); ++it) {
        const bool idle = it->second.idle->idle.load(std::memory_order_relaxed);
        const Clock::rep since = idle ? it->second.idle->since.load(std::memory_order_relaxed)
                                      : it->second.opened.time_since_epoch().count();
        if (best == conns.end() || (idle && !best_idle) || (idle == best_idle && since < best_since)) {
            best = it;
            best_idle = idle;
            best_since = since;
        }
    }
    if (best == conns.end())
        return nullptr;
    auto victim = best->second.conn.lock();
    conns.erase(best);
    return victim;
}

void HttpServer::Impl::remove(std::uint64_t id)
{
    std::lock_guard lock(conns_mutex);
    conns.erase(id);
}

void HttpServer::Impl::accept_next()
{
    if (!acceptor || !acceptor->is_open())
        return;
    asio::io_context& target = *contexts[next_context];
    next_context = (next_context + 1) % contexts.size();
    acceptor->async_accept(target, [this](std::error_code ec, tcp::socket socket) { on_accept(ec, std::move(socket)); });
}

void HttpServer::Impl::on_accept(std::error_code ec, tcp::socket socket)
{
    if (ec == asio::error::operation_aborted || !acceptor || !acceptor->is_open())
        return;
    if (ec) {
        if (ec == asio::error::no_descriptors || ec == std::errc::too_many_files_open_in_system ||
            ec == asio::error::no_buffer_space || ec == asio::error::no_memory) {
            // Out of descriptors: make room by closing the longest idle connection, and try
            // again shortly rather than spinning on the same error.
            std::shared_ptr<Connection> victim;
            {
                std::lock_guard lock(conns_mutex);
                victim = take_victim_locked();
            }
            if (victim)
                victim->close_from_outside();
            retry->expires_after(kAcceptRetry);
            retry->async_wait([this](std::error_code e) {
                if (!e)
                    accept_next();
            });
            return;
        }
        accept_next(); // the caller went away before we took it: next one
        return;
    }
    auto conn = std::make_shared<Connection>(*this, std::move(socket));
    if (std::uint64_t id = add(conn, conn->idle_state())) {
        // Started on its own thread, where all its work runs.
        asio::post(conn->executor(), [conn, id] { conn->begin(id); });
    }
    accept_next();
}

HttpServer::HttpServer(HttpHandler handler, HttpLimits limits)
    : m_impl(std::make_shared<Impl>(std::move(handler), limits))
{
}

HttpServer::~HttpServer()
{
    stop();
}

Result<std::uint16_t> HttpServer::start(const std::string& host, std::uint16_t port)
{
    Impl& s = *m_impl;
    std::lock_guard lock(s.lifecycle);
    if (s.running)
        return fail("already serving");
    std::error_code ec;
    const auto address = asio::ip::make_address_v4(host, ec);
    if (ec)
        return fail(ec.message());

    const std::size_t n = std::max<std::size_t>(1, s.limits.threads);
    s.contexts.clear();
    for (std::size_t i = 0; i < n; ++i)
        s.contexts.push_back(std::make_unique<asio::io_context>(1));
    s.next_context = 0;
    {
        std::lock_guard conns_lock(s.conns_mutex);
        s.stopping = false;
    }
    auto acceptor = std::make_unique<tcp::acceptor>(*s.contexts[0]);
    auto give_up = [&](std::error_code e) -> Result<std::uint16_t> {
        acceptor.reset();
        s.contexts.clear();
        return fail(e.message());
    };
    acceptor->open(tcp::v4(), ec);
    if (ec)
        return give_up(ec);
    set_cloexec(acceptor->native_handle());
    // SO_REUSEADDR lets a restart bind past connections in TIME_WAIT; SO_REUSEPORT is never
    // set, so no second program can bind the same port and take half the callers.
    acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        acceptor->bind(tcp::endpoint(address, port), ec);
    if (!ec)
        acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        return give_up(ec);
    const std::uint16_t bound = acceptor->local_endpoint(ec).port();
    if (ec)
        return give_up(ec);
    s.acceptor = std::move(acceptor);
    s.retry = std::make_unique<asio::steady_timer>(*s.contexts[0]);

    for (auto& c : s.contexts)
        s.guards.emplace_back(c->get_executor());
    asio::post(*s.contexts[0], [impl = &s] { impl->accept_next(); });
    try {
        for (auto& c : s.contexts)
            s.threads.emplace_back([ctx = c.get()] { ctx->run(); });
    } catch (const std::system_error& e) {
        s.stop_locked();
        return fail(e.what());
    }
    s.running = true;
    return bound;
}

void HttpServer::stop()
{
    std::lock_guard lock(m_impl->lifecycle);
    if (m_impl->running)
        m_impl->stop_locked();
}

void HttpServer::Impl::stop_locked()
{
    Impl& s = *this;
    s.running = false;
    // The acceptor belongs to the first I/O thread; it is closed there.
    if (s.threads.empty()) {
        std::error_code ec;
        s.acceptor->close(ec);
    } else {
        std::promise<void> closed;
        asio::post(*s.contexts[0], [&s, &closed] {
            std::error_code ec;
            s.acceptor->close(ec);
            s.retry->cancel();
            closed.set_value();
        });
        closed.get_future().wait();
    }
    std::vector<std::shared_ptr<Connection>> open;
    {
        std::lock_guard conns_lock(s.conns_mutex);
        s.stopping = true;
        for (auto& [id, entry] : s.conns)
            if (auto c = entry.conn.lock())
                open.push_back(std::move(c));
        s.conns.clear();
    }
    for (auto& c : open)
        c->close_from_outside();
    open.clear();
    // With the acceptor and every connection closed, each thread runs out of work and ends.
    s.guards.clear();
    for (auto& t : s.threads)
        t.join();
    s.threads.clear();
    s.retry.reset();
    s.acceptor.reset();
    s.contexts.clear();
}

} // namespace qb::net
