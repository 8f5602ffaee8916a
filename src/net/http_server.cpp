#include "net/http_server.hpp"

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "net/connection_registry.hpp"
#include "net/http_connection.hpp"

namespace qb::net {

namespace {

using asio::ip::tcp;

// Back-off when the process has no file descriptor left for a new connection.
constexpr auto kAcceptRetry = std::chrono::milliseconds(20);

} // namespace

struct HttpServer::Impl {
    Impl(HttpHandler h, HttpLimits l) : handler(std::move(h)), limits(l), registry(limits.max_connections) {}

    const HttpHandler handler;
    const HttpLimits limits;
    ConnectionRegistry registry;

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

    void stop_locked(); // with `lifecycle` held
    void accept_next();
    void on_accept(std::error_code ec, tcp::socket socket);
};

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
            registry.make_room();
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
    auto conn = std::make_shared<HttpConnection>(handler, limits, registry, std::move(socket));
    if (std::uint64_t id = registry.add(conn, conn->idle_state())) {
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
    s.registry.open();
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
    s.registry.close_all();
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
