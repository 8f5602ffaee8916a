// The web-hook receiver: its query reader, and whole connections to the real receiver on a
// loopback port (whatever a caller sends, the receiver answers or closes, and lives).
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <cstring>

#include "../targets.hpp"
#include "core/events.hpp"
#include "lan/webhook/receiver.hpp"

namespace qb::fuzz {

int webhook_query(const std::uint8_t* data, std::size_t size)
{
    auto in = text_of(data, size);
    lan::WebhookQuery q = lan::parse_webhook_query(in);
    (void)lan::fields_within_limits(q);
    (void)lan::is_flood_like(q.event);
    std::string lossy = lan::utf8_lossy(in);
    expect(lan::utf8_lossy(lossy) == lossy, "lossy UTF-8 is valid UTF-8");
    RecordingEventSink events;
    lan::emit_shelly_call(events, q, "127.0.0.1");
    lan::emit_flood_call(events, q, "127.0.0.1");
    return 0;
}

namespace {

class DroppingSink final : public EventSink {
public:
    void emit(std::string_view, json) override {}
};

} // namespace

int webhook_connection(const std::uint8_t* data, std::size_t size)
{
    static DroppingSink sink;
    static lan::WebhookReceiver receiver(sink);
    static std::uint16_t port = [] {
        auto p = receiver.start("127.0.0.1", 0);
        expect(p.has_value(), "the receiver starts on a loopback port");
        return *p;
    }();

    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    expect(fd >= 0, "a socket");
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    expect(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0, "the receiver takes the connection");
    std::size_t sent = 0;
    while (sent < size) {
        ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break; // the receiver closed early: allowed
        sent += std::size_t(n);
    }
    ::shutdown(fd, SHUT_WR);
    // The receiver answers and closes, or closes: whatever came, the connection ends. Its own
    // limits end a silent caller within seconds; this bound only names a connection it keeps.
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, 120'000);
        expect(ready > 0, "the receiver ends a connection whose caller has finished sending");
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
    }
    ::close(fd);
    return 0;
}

} // namespace qb::fuzz
