#include "oauth/loopback.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "core/http_text.hpp"
#include "net/http_server.hpp"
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

namespace {

// One request per connection and short waits, so cancel returns quickly even when a browser
// has opened a speculative connection it never uses, and nothing a local program sends
// (an endless head, a trickle) can hold the catcher or grow it.
net::HttpLimits catcher_limits()
{
    net::HttpLimits l;
    l.idle = std::chrono::seconds(2);
    l.head = std::chrono::seconds(2);
    l.body = std::chrono::seconds(2);
    l.write = std::chrono::seconds(2);
    l.max_head_bytes = 16 * 1024;
    l.keep_body_bytes = kMaxReportBytes;
    l.max_connections = 32;
    l.threads = 1;
    l.keep_alive = false;
    return l;
}

// A request with two Host lines names two sites; which one it meant cannot be known, so
// it is a bad request (RFC 9112, section 3.2) rather than the first one's.
bool has_several_hosts(const net::HttpRequest& req)
{
    return std::count_if(req.headers.begin(), req.headers.end(), [](const auto& h) { return h.first == "host"; }) > 1;
}

net::HttpResponse status_only(int status)
{
    net::HttpResponse res;
    res.status = status;
    res.headers.emplace_back("Cache-Control", "no-store");
    return res;
}

} // namespace

struct LoopbackCatcher::Session {
    std::atomic<bool> reported{false};
    std::uint16_t port = 0;
    std::string token;
    std::string nonce;
    std::string page;
    std::string csp;
    std::unique_ptr<net::HttpServer> server; // last: stopped before what its handlers read goes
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

    auto page = [session](const net::HttpRequest& req) {
        const std::string* host = req.header("host");
        if (has_several_hosts(req) || !host_is_loopback(host ? *host : "", session->port)) {
            net::HttpResponse res = status_only(400);
            res.headers.emplace_back("Referrer-Policy", "no-referrer");
            res.content_type = "text/plain; charset=utf-8";
            res.body = "Bad host.";
            return res;
        }
        if (req.path() == "/favicon.ico")
            return status_only(404);
        net::HttpResponse res = status_only(200);
        res.headers.emplace_back("Referrer-Policy", "no-referrer");
        res.headers.emplace_back("Content-Security-Policy", session->csp);
        res.headers.emplace_back("X-Content-Type-Options", "nosniff");
        res.content_type = "text/html; charset=utf-8";
        res.body = session->page;
        return res;
    };

    auto report = [session, &events](const net::HttpRequest& req) {
        if (has_several_hosts(req))
            return status_only(400);
        const std::string* host = req.header("host");
        const std::string* token = req.header(ascii_lower(kTokenHeader));
        if (!host_is_loopback(host ? *host : "", session->port) ||
            !same_secret(token ? *token : "", session->token))
            return status_only(403);
        if (!is_listener_address(req.body, session->port))
            return status_only(400);
        // One start, one answer: the page acts on the first address and releases the port.
        if (!session->reported.exchange(true))
            events.emit(kUrlEvent, json(req.body));
        return status_only(204);
    };

    s->server = std::make_unique<net::HttpServer>(
        [page, report](const net::HttpRequest& req) {
            if (req.method == "GET" || req.method == "HEAD")
                return page(req);
            if (req.method == "POST" && req.path() == kReportPath)
                return report(req);
            return status_only(404);
        },
        catcher_limits());

    // The port is never shared (no SO_REUSEPORT): a second program cannot bind it and take
    // the browser's answer.
    if (!s->server->start(std::string(kLoopbackHost), config.port))
        return fail(port_taken_sentence(config.port));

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
    m_session->server->stop();
    m_session.reset();
    return json(nullptr);
}

} // namespace qb::oauth
