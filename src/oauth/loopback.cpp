#include "oauth/loopback.hpp"

#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <httplib.h>

#include "oauth/loopback_page.hpp"

namespace qb::oauth {

namespace {

constexpr std::size_t kMaxResponseChars = 4096;

const char* kBadSettings = "The sign-in listener\u2019s settings could not be read.";

std::string only_port_sentence(std::uint16_t port)
{
    return "The sign-in listener only listens on port " + std::to_string(port) + ".";
}

} // namespace

std::string port_taken_sentence(std::uint16_t port)
{
    return "Port " + std::to_string(port) +
           " on this computer is already in use, so the sign-in cannot receive its answer. "
           "Close the program that uses it and try again.";
}

Result<StartConfig> parse_start_args(const json& args, std::uint16_t allowed_port)
{
    StartConfig out;
    out.port = allowed_port;
    if (args.is_null())
        return out;
    if (!args.is_object())
        return fail(kBadSettings);
    auto it = args.find("config");
    if (it == args.end() || it->is_null())
        return out;
    const json& config = *it;
    if (!config.is_object())
        return fail(kBadSettings);

    if (auto p = config.find("ports"); p != config.end() && !p->is_null()) {
        if (!p->is_array() || p->empty())
            return fail(kBadSettings);
        for (const auto& port : *p) {
            if (!port.is_number_integer())
                return fail(kBadSettings);
            // Every port named must be the one the providers redirect to: trying others
            // in turn would listen where no redirect ever arrives.
            if (port.get<std::int64_t>() != allowed_port)
                return fail(only_port_sentence(allowed_port));
        }
    }
    if (auto r = config.find("response"); r != config.end() && !r->is_null()) {
        if (!r->is_string() || r->get_ref<const std::string&>().size() > kMaxResponseChars)
            return fail(kBadSettings);
        out.response = r->get<std::string>();
    }
    return out;
}

struct LoopbackCatcher::Session {
    httplib::Server server;
    std::thread thread;
    std::atomic<bool> serving_ended{false};
    std::atomic<bool> reported{false};
    std::uint16_t port = 0;
    std::string token;
    std::string nonce;
    std::string page;
    std::string csp;
};

LoopbackCatcher::LoopbackCatcher(EventSink& events, std::uint16_t allowed_port)
    : m_events(events)
    , m_allowed_port(allowed_port)
{
}

LoopbackCatcher::~LoopbackCatcher()
{
    (void)cancel(m_allowed_port);
}

bool LoopbackCatcher::listening() const
{
    std::lock_guard lock(m_mutex);
    return m_session != nullptr;
}

Result<json> LoopbackCatcher::start(const json& args)
{
    auto config = QB_TRY(parse_start_args(args, m_allowed_port));
    auto port = QB_TRY(start(config));
    return json(port);
}

Result<std::uint16_t> LoopbackCatcher::start(const StartConfig& config)
{
    if (config.port != m_allowed_port)
        return fail(only_port_sentence(m_allowed_port));

    std::lock_guard lock(m_mutex);
    // A listener of our own still running holds the port just as another program would;
    // the page cancels it first, so reaching here means a second sign-in is under way.
    if (m_session)
        return fail(port_taken_sentence(config.port));

    auto s = std::make_unique<Session>();
    s->port = config.port;
    s->token = random_hex(32);
    s->nonce = random_hex(16);
    s->page = answer_page(config.response, s->token, s->nonce);
    s->csp = answer_page_csp(s->nonce);

    Session* session = s.get();
    EventSink& events = m_events;
    auto& svr = s->server;

    svr.Get(".*", [session](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_header("Referrer-Policy", "no-referrer");
        if (!host_is_loopback(req.get_header_value("Host"), session->port)) {
            res.status = 400;
            res.set_content("Bad host.", "text/plain; charset=utf-8");
            return;
        }
        if (req.path == "/favicon.ico") {
            res.status = 404;
            return;
        }
        res.set_header("Content-Security-Policy", session->csp);
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_content(session->page, "text/html; charset=utf-8");
    });

    svr.Post(std::string(kReportPath), [session, &events](const httplib::Request& req,
                                                          httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        if (!host_is_loopback(req.get_header_value("Host"), session->port) ||
            !same_secret(req.get_header_value(std::string(kTokenHeader).c_str()), session->token)) {
            res.status = 403;
            return;
        }
        if (!is_listener_address(req.body, session->port)) {
            res.status = 400;
            return;
        }
        // One start, one answer: the page acts on the first address and releases the port.
        if (!session->reported.exchange(true))
            events.emit(kUrlEvent, json(req.body));
        res.status = 204;
    });

    svr.set_address_family(AF_INET);
    svr.set_payload_max_length(kMaxReportBytes);
    // One request per connection and short waits, so cancel returns quickly even when a
    // browser has opened a speculative connection it never uses.
    svr.set_keep_alive_max_count(1);
    svr.set_read_timeout(2, 0);
    svr.set_write_timeout(2, 0);
    svr.new_task_queue = [] { return new httplib::ThreadPool(4); };
    // Not the library's default: SO_REUSEPORT would let a second program bind the same port
    // and take the browser's answer. SO_REUSEADDR alone only lets a new start rebind past
    // TIME_WAIT connections of the last one.
    svr.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });

    if (!svr.bind_to_port(std::string(kLoopbackHost), config.port))
        return fail(port_taken_sentence(config.port));

    s->thread = std::thread([session] {
        session->server.listen_after_bind();
        session->serving_ended = true;
    });
    // stop() only reaches a server that is already running, so wait for the loop to start.
    while (!svr.is_running() && !s->serving_ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    m_session = std::move(s);
    return config.port;
}

Result<json> LoopbackCatcher::cancel(std::uint16_t port)
{
    // Held until the server thread has ended, so a start right after a cancel finds the
    // port free rather than still bound by the listener being stopped.
    std::lock_guard lock(m_mutex);
    if (!m_session || m_session->port != port)
        return json(nullptr); // nothing of ours listens there: the port is already free
    m_session->server.stop();
    if (m_session->thread.joinable())
        m_session->thread.join();
    m_session.reset();
    return json(nullptr);
}

} // namespace qb::oauth
