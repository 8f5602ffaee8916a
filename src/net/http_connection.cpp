#include "net/http_connection.hpp"

#include <fcntl.h>

#include <algorithm>

#include <asio/post.hpp>
#include <asio/write.hpp>

namespace qb::net {

namespace {

using asio::ip::tcp;

// Answers waiting for a caller that sends requests faster than it reads the answers: past
// this, no further request is read until the caller has taken some.
constexpr std::size_t kMaxPendingOut = 256 * 1024;
// After our last answer on a connection we close, what the caller still sends is read
// and dropped for a moment, so the kernel does not reset the connection (and lose the
// answer) over unread bytes. The moment is bounded by time only: a caller that floods us
// would otherwise reach a byte limit in microseconds and get its reset before it had read
// the answer. Dropped bytes cost no memory.
constexpr auto kLinger = std::chrono::milliseconds(1000);

} // namespace

void set_cloexec(int fd)
{
    int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0)
        ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

HttpConnection::HttpConnection(const HttpHandler& handler, const HttpLimits& limits, ConnectionRegistry& registry,
                               tcp::socket socket)
    : m_handler(handler)
    , m_limits(limits)
    , m_registry(registry)
    , m_socket(std::move(socket))
    , m_read_timer(m_socket.get_executor())
    , m_write_timer(m_socket.get_executor())
    , m_parser(limits.max_head_bytes)
{
}

void HttpConnection::begin(std::uint64_t id)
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

void HttpConnection::close_from_outside()
{
    asio::post(m_socket.get_executor(), [self = shared_from_this()] { self->close(); });
}

void HttpConnection::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_read_timer.cancel();
    m_write_timer.cancel();
    std::error_code ec;
    m_socket.shutdown(tcp::socket::shutdown_both, ec);
    m_socket.close(ec);
    m_registry.remove(m_id);
}

// --- reading ---------------------------------------------------------------------------

void HttpConnection::read_more()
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

void HttpConnection::on_read(std::error_code ec, std::size_t n)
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
        m_parser.feed(m_chunk.data(), n);
    }
    process();
}

bool HttpConnection::reading_requests() const
{
    return m_phase == Phase::Idle || m_phase == Phase::Head || m_phase == Phase::Body;
}

// Works through what has been read: every complete request is handled and answered in
// order, until the input runs out, the answers pile up, or the connection is to close.
void HttpConnection::process()
{
    while (!m_closed && reading_requests() && pending_out() < kMaxPendingOut) {
        bool more;
        if (m_phase == Phase::Body) {
            more = take_body();
        } else if (!m_parser.has_input()) {
            more = false;
        } else {
            if (m_phase == Phase::Idle)
                enter_head();
            more = take_head();
        }
        if (!more)
            break;
    }
    m_parser.compact();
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

// Handles the next request once its head is complete. Answers false when more input is
// needed.
bool HttpConnection::take_head()
{
    auto head = m_parser.take_head();
    if (!head) {
        refuse(head.error());
        return false;
    }
    if (!*head)
        return false;
    start_request(std::move((*head)->parsed), (*head)->framing);
    return true;
}

void HttpConnection::start_request(ParsedHead parsed, const Framing& framing)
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
    m_parser.begin_body(framing);
    m_held.reset();

    const bool keep = m_limits.keep_body_bytes > 0;
    if (keep && m_body_kind == BodyKind::Length && framing.length > m_limits.keep_body_bytes) {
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

HttpResponse HttpConnection::run_handler()
{
    try {
        return m_handler(m_req);
    } catch (...) {
        m_close_after = true;
        return plain_status(500);
    }
}

// Consumes body bytes; answers false when more input is needed.
bool HttpConnection::take_body()
{
    const bool keep = m_limits.keep_body_bytes > 0;
    switch (m_parser.take_body(keep ? &m_req.body : nullptr, m_limits.keep_body_bytes)) {
    case HttpRequestParser::BodyStep::NeedMore:
        return false;
    case HttpRequestParser::BodyStep::Complete:
        body_complete();
        return true;
    case HttpRequestParser::BodyStep::Broken:
        return body_broken();
    case HttpRequestParser::BodyStep::TooLarge:
        refuse(413);
        return false;
    }
    return false;
}

void HttpConnection::body_complete()
{
    if (!m_held)
        m_held = run_handler();
    finish_request();
}

// A body whose framing cannot be followed: the connection ends after the answer (made
// already when the handler ran on the head) or after a 400.
bool HttpConnection::body_broken()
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
void HttpConnection::finish_request()
{
    HttpResponse res = m_held ? std::move(*m_held) : plain_status(500);
    m_held.reset();
    append_response(m_out, res, m_head_request, m_close_after);
    m_req = HttpRequest{};
    if (m_close_after) {
        m_phase = Phase::Done;
        disarm_read();
        return;
    }
    enter_idle();
}

// Answers a request that cannot be served with a bare status and closes after it.
void HttpConnection::refuse(int status)
{
    m_close_after = true;
    m_held = plain_status(status);
    m_head_request = false;
    finish_request();
}

// --- deadlines -------------------------------------------------------------------------

void HttpConnection::enter_idle()
{
    m_phase = Phase::Idle;
    m_idle->set(true);
    arm_read(m_limits.idle);
}

void HttpConnection::enter_head()
{
    m_phase = Phase::Head;
    m_idle->set(false);
    arm_read(m_limits.head);
}

// The phase's deadline moves with every request, mostly later; the timer is only re-armed
// when the deadline comes earlier than it is set for, and otherwise looks again when it
// fires. That keeps timer work off the path of each request.
void HttpConnection::arm_read(std::chrono::milliseconds limit)
{
    m_deadline = Clock::now() + limit;
    m_deadline_set = true;
    if (!m_timer_armed || m_deadline < m_timer_expiry)
        arm_timer(m_deadline);
}

void HttpConnection::arm_timer(Clock::time_point at)
{
    m_timer_armed = true;
    m_timer_expiry = at;
    m_read_timer.expires_at(at);
    m_read_timer.async_wait([self = shared_from_this(), gen = ++m_read_gen](std::error_code ec) {
        if (!ec && gen == self->m_read_gen)
            self->on_timer();
    });
}

void HttpConnection::on_timer()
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

void HttpConnection::on_read_deadline()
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

// --- writing ---------------------------------------------------------------------------

void HttpConnection::flush()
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

void HttpConnection::arm_write_timer(Clock::time_point at)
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

void HttpConnection::on_written(std::error_code ec)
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
void HttpConnection::finish_connection()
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

} // namespace qb::net
