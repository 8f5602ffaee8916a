#pragma once
// The fake LinkTap gateway of tests/fakes/linktap, run through its main.ts, on port 80 of
// the first free 127.0.0.x (the product always dials port 80; tests running side by side in
// the namespace each get their own address). Every request gets the reply it was given,
// sent as is after the delay; then the connection is closed, kept open the way some gateway
// firmware does, or the reply is sent again and again without end. The fake's process ends
// with this object.
//
// Port 80 on 127.0.0.x: only inside a private network namespace (the netns tests).
#include <chrono>
#include <string>
#include <vector>

#include "../support/fake_process.hpp"

namespace qb::testing {

class FakeGateway {
public:
    // After the reply: close, keep the connection open, or keep sending without end (the
    // reply again and again, at once or one byte every `trickle`).
    enum class After { Close, KeepOpen, Endless };

    struct Options {
        std::string reply;
        After after = After::Close;
        std::chrono::milliseconds delay{0};   // before replying
        std::chrono::milliseconds trickle{0}; // Endless only: 0 sends as fast as it can
        // Where it may listen: the first address of the range with port 80 free.
        std::string hosts = "127.0.0.2-127.0.0.254";
    };

    explicit FakeGateway(const Options& o) : m_fake("tests/fakes/linktap/main.ts", {"--host-range", o.hosts, "--port", "80"})
    {
        static const char* digits = "0123456789abcdef";
        std::string hex;
        for (unsigned char c : o.reply) {
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        m_fake.call({{"fail",
                      {{"replyHex", hex},
                       {"keepOpen", o.after == After::KeepOpen},
                       {"endless", o.after == After::Endless},
                       {"trickleMs", o.trickle.count()},
                       {"delayMs", o.delay.count()},
                       {"times", "always"}}}});
        m_ip = m_fake.host();
    }

    const std::string& ip() const { return m_ip; }

    std::vector<std::string> requests()
    {
        return m_fake.call({{"requests", true}}).at("requests").get<std::vector<std::string>>();
    }

private:
    FakeProcess m_fake;
    std::string m_ip;
};

} // namespace qb::testing
