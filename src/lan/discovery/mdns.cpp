#include "lan/discovery/mdns.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <list>
#include <memory>
#include <mutex>

#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>
#include <avahi-core/core.h>
#include <avahi-core/log.h>
#include <avahi-core/lookup.h>

namespace qb::lan {

namespace {

constexpr std::chrono::milliseconds kEventWait{200};
constexpr std::uint64_t kMaxWindowSecs = 10;
constexpr const char* kDomain = "local";

// The stack logs to standard error unless told otherwise. Its notes on interfaces and
// start-up, and its warning that the system's own responder shares the port, are expected
// on every browse: only errors keep a line.
void avahi_log(AvahiLogLevel level, const char* text)
{
    if (level <= AVAHI_LOG_ERROR)
        std::fprintf(stderr, "quaybright: mDNS: %s\n", text);
}

std::string trim_trailing_dots(std::string s)
{
    while (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}

std::string address_text(int family, const void* raw)
{
    char buf[INET6_ADDRSTRLEN] = {};
    if (!::inet_ntop(family, raw, buf, sizeof buf))
        return {};
    return buf;
}

struct ThreadedPollDeleter {
    void operator()(AvahiThreadedPoll* p) const { avahi_threaded_poll_free(p); }
};
struct ServerDeleter {
    void operator()(AvahiServer* s) const { avahi_server_free(s); }
};
struct ServiceBrowserDeleter {
    void operator()(AvahiSServiceBrowser* b) const { avahi_s_service_browser_free(b); }
};
struct ServiceResolverDeleter {
    void operator()(AvahiSServiceResolver* r) const { avahi_s_service_resolver_free(r); }
};
struct RecordBrowserDeleter {
    void operator()(AvahiSRecordBrowser* b) const { avahi_s_record_browser_free(b); }
};

class Browse;

// One service seen by the browser on one interface and protocol: its resolver, then the
// record browsers for its host's A and AAAA records once the host is known.
struct Watch {
    Browse* owner = nullptr;
    AvahiIfIndex interface = AVAHI_IF_UNSPEC;
    std::string name; // full name
    std::string host; // as resolved, trailing dots removed
    std::unique_ptr<AvahiSServiceResolver, ServiceResolverDeleter> resolver;
    std::unique_ptr<AvahiSRecordBrowser, RecordBrowserDeleter> a, aaaa;
};

// The state one browse shares between its poll thread and the waiting caller. The stack's
// objects (server, browser, watches) are touched only by the poll thread while it runs,
// and by the caller before it starts and after it has stopped; the queue is the one thing
// both reach at once, under m_mutex.
class Browse {
public:
    void push(ServiceSighting s)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(s));
        }
        m_cv.notify_one();
    }

    // Waits until something is queued or `until` passes, and takes what is there.
    std::deque<ServiceSighting> take(std::chrono::steady_clock::time_point until)
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait_until(lock, until, [this] { return !m_queue.empty(); });
        return std::exchange(m_queue, {});
    }

    AvahiServer* server = nullptr;
    std::list<std::unique_ptr<Watch>> watches;

private:
    std::mutex m_mutex; // guards m_queue
    std::condition_variable m_cv;
    std::deque<ServiceSighting> m_queue;
};

void on_record(AvahiSRecordBrowser*, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent event,
               AvahiRecord* record, AvahiLookupResultFlags, void* userdata)
{
    auto* w = static_cast<Watch*>(userdata);
    if (event != AVAHI_BROWSER_NEW || !record || !record->key)
        return;
    std::string text;
    if (record->key->type == AVAHI_DNS_TYPE_A)
        text = address_text(AF_INET, &record->data.a.address.address);
    else if (record->key->type == AVAHI_DNS_TYPE_AAAA)
        text = address_text(AF_INET6, record->data.aaaa.address.address);
    if (!text.empty())
        w->owner->push({w->name, w->host, {std::move(text)}});
}

AvahiSRecordBrowser* follow_host(Watch* w, const char* host, std::uint16_t type)
{
    AvahiKey* key = avahi_key_new(host, AVAHI_DNS_CLASS_IN, type);
    if (!key)
        return nullptr;
    auto* b = avahi_s_record_browser_new(w->owner->server, w->interface, AVAHI_PROTO_UNSPEC, key,
                                         AVAHI_LOOKUP_USE_MULTICAST, on_record, w);
    avahi_key_unref(key);
    return b;
}

void on_resolved(AvahiSServiceResolver*, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                 const char*, const char*, const char*, const char* host_name,
                 const AvahiAddress* address, std::uint16_t, AvahiStringList*,
                 AvahiLookupResultFlags, void* userdata)
{
    auto* w = static_cast<Watch*>(userdata);
    if (event != AVAHI_RESOLVER_FOUND || !host_name)
        return;
    w->host = trim_trailing_dots(host_name);
    std::vector<std::string> addresses;
    if (address && address->proto == AVAHI_PROTO_INET)
        addresses.push_back(address_text(AF_INET, &address->data.ipv4.address));
    else if (address && address->proto == AVAHI_PROTO_INET6)
        addresses.push_back(address_text(AF_INET6, address->data.ipv6.address));
    std::erase(addresses, std::string());
    w->owner->push({w->name, w->host, std::move(addresses)});
    // The resolver reports one address; the host may announce more.
    if (!w->a) {
        w->a.reset(follow_host(w, host_name, AVAHI_DNS_TYPE_A));
        w->aaaa.reset(follow_host(w, host_name, AVAHI_DNS_TYPE_AAAA));
    }
}

void on_service(AvahiSServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                AvahiLookupResultFlags, void* userdata)
{
    auto* browse = static_cast<Browse*>(userdata);
    if (event != AVAHI_BROWSER_NEW || !name || !type || !domain)
        return;
    auto w = std::make_unique<Watch>();
    w->owner = browse;
    w->interface = interface;
    w->name = std::string(name) + "." + type + "." + domain + ".";
    w->resolver.reset(avahi_s_service_resolver_new(browse->server, interface, protocol, name, type,
                                                   domain, AVAHI_PROTO_UNSPEC,
                                                   AVAHI_LOOKUP_NO_TXT, on_resolved, w.get()));
    if (w->resolver)
        browse->watches.push_back(std::move(w));
}

void on_server_state(AvahiServer*, AvahiServerState, void*) {}

std::string lower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

} // namespace

std::chrono::seconds browse_window(std::uint64_t seconds)
{
    return std::chrono::seconds(std::min(seconds, kMaxWindowSecs));
}

Result<void> browse_mdns(std::string_view service_type, std::chrono::milliseconds window,
                         const SightingSink& sink)
{
    const auto deadline = std::chrono::steady_clock::now() + window;
    static std::once_flag log_once;
    std::call_once(log_once, [] { avahi_set_log_function(avahi_log); });

    std::unique_ptr<AvahiThreadedPoll, ThreadedPollDeleter> poll(avahi_threaded_poll_new());
    if (!poll)
        return fail("mDNS daemon error: " + std::string(avahi_strerror(AVAHI_ERR_NO_MEMORY)));

    // A browser only: no host records, no services of our own, nothing announced.
    AvahiServerConfig config;
    avahi_server_config_init(&config);
    config.use_ipv4 = 1;
    config.use_ipv6 = 1;
    config.publish_hinfo = 0;
    config.publish_addresses = 0;
    config.publish_workstation = 0;
    config.publish_domain = 0;
    config.disable_publishing = 1;
    config.enable_reflector = 0;
    config.enable_wide_area = 0;
    // Leave the port shareable with the system's responder and any other browse.
    config.disallow_other_stacks = 0;
    Browse browse;
    int error = 0;
    std::unique_ptr<AvahiServer, ServerDeleter> server(avahi_server_new(
        avahi_threaded_poll_get(poll.get()), &config, on_server_state, nullptr, &error));
    avahi_server_config_free(&config);
    if (!server)
        return fail("mDNS daemon error: " + std::string(avahi_strerror(error)));
    browse.server = server.get();

    const std::string type(service_type);
    std::unique_ptr<AvahiSServiceBrowser, ServiceBrowserDeleter> browser(avahi_s_service_browser_new(
        server.get(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.c_str(), kDomain,
        static_cast<AvahiLookupFlags>(0), on_service, &browse));
    if (!browser)
        return fail("mDNS browse error: " + std::string(avahi_strerror(avahi_server_errno(server.get()))));

    if (avahi_threaded_poll_start(poll.get()) < 0)
        return fail("mDNS daemon error: " + std::string(avahi_strerror(AVAHI_ERR_FAILURE)));
    // Once the poll thread has ended, the stack's objects go, children before their server.
    auto shut_down = [&] {
        avahi_threaded_poll_stop(poll.get());
        browse.watches.clear();
        browser.reset();
        server.reset();
    };
    try {
        for (auto now = std::chrono::steady_clock::now(); now < deadline;
             now = std::chrono::steady_clock::now()) {
            for (const auto& s : browse.take(std::min(deadline, now + kEventWait)))
                sink(s);
        }
    } catch (...) {
        shut_down();
        throw;
    }
    shut_down();
    return {};
}

bool is_linktap_service_name(std::string_view full_name)
{
    const auto name = lower(full_name);
    for (std::string_view marker : {"linktap", "gw-0", "gw-1", "gw-2"})
        if (name.find(marker) != std::string::npos)
            return true;
    return false;
}

void LinktapCandidates::add(const ServiceSighting& s)
{
    if (!is_linktap_service_name(s.name))
        return;
    for (const auto& a : s.addresses)
        if (m_list.size() < kMaxLinktapCandidates && std::find(m_list.begin(), m_list.end(), a) == m_list.end())
            m_list.push_back(a);
}

void ShellyServices::add(const ServiceSighting& s)
{
    auto it = std::find_if(m_list.begin(), m_list.end(),
                           [&](const ServiceSighting& e) { return e.host == s.host; });
    if (it == m_list.end()) {
        ServiceSighting entry{s.name, s.host, {}};
        m_list.push_back(std::move(entry));
        it = std::prev(m_list.end());
    }
    for (const auto& a : s.addresses)
        if (std::find(it->addresses.begin(), it->addresses.end(), a) == it->addresses.end())
            it->addresses.push_back(a);
}

json ShellyServices::to_json() const
{
    json out = json::array();
    for (const auto& e : m_list)
        out.push_back(json{{"name", e.name}, {"host", e.host}, {"ips", e.addresses}});
    return out;
}

} // namespace qb::lan
