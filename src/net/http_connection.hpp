#pragma once
// One caller's connection to the HTTP/1.1 server: the state machine that takes requests
// from its parser, runs the handler, queues the answers in order and keeps the limits of
// each phase (idle, head, body, write) with two timers. Everything it does runs on its own
// I/O thread, so it needs no lock; only close_from_outside() may be called from elsewhere.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include "net/connection_registry.hpp"
#include "net/http_limits.hpp"
#include "net/http_request.hpp"
#include "net/http_request_parser.hpp"
#include "net/http_response.hpp"
#include "net/http_server.hpp"

namespace qb::net {

// Sockets the server opens are not handed to programs the application starts.
void set_cloexec(int fd);

class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
public:
    using Clock = std::chrono::steady_clock;

    // The handler, the limits and the registry belong to the server and outlive it.
    HttpConnection(const HttpHandler& handler, const HttpLimits& limits, ConnectionRegistry& registry,
                   asio::ip::tcp::socket socket);

    // On the connection's own thread, once it is registered under `id`.
    void begin(std::uint64_t id);

    asio::any_io_executor executor() { return m_socket.get_executor(); }
    std::shared_ptr<IdleState> idle_state() const { return m_idle; }

    // Safe from any thread: the work runs on the connection's own.
    void close_from_outside();
    void close();

private:
    enum class Phase { Idle, Head, Body, Done, Linger };

    // Reading.
    void read_more();
    void on_read(std::error_code ec, std::size_t n);
    std::size_t pending_out() const { return m_out.size() + m_writing.size(); }
    bool reading_requests() const;
    void process();
    bool take_head();
    void start_request(ParsedHead parsed, const Framing& framing);
    HttpResponse run_handler();
    bool take_body();
    void body_complete();
    bool body_broken();
    void finish_request();
    void refuse(int status);

    // Deadlines.
    void enter_idle();
    void enter_head();
    void arm_read(std::chrono::milliseconds limit);
    void disarm_read() { m_deadline_set = false; }
    void arm_timer(Clock::time_point at);
    void on_timer();
    void on_read_deadline();

    // Writing.
    void flush();
    void arm_write_timer(Clock::time_point at);
    void on_written(std::error_code ec);
    void finish_connection();

    static constexpr std::size_t kReadChunk = 16 * 1024;

    const HttpHandler& m_handler;
    const HttpLimits& m_limits;
    ConnectionRegistry& m_registry;
    asio::ip::tcp::socket m_socket;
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

    HttpRequestParser m_parser;
    HttpRequest m_req;
    std::optional<HttpResponse> m_held; // the answer, made before the body was read
    bool m_head_request = false;
    bool m_close_after = false;
    BodyKind m_body_kind = BodyKind::None;

    std::string m_out;     // answers not yet handed to the socket
    std::string m_writing; // the write in flight
};

} // namespace qb::net
