#pragma once
// The loopback redirect catcher behind the shell's OAuth plug-in. A desktop sign-in opens
// the identity provider in the system browser with a redirect address on this computer;
// the browser comes back to it, and the catcher hands the page the whole address it came
// back with, as the event "oauth://url".
//
//   "plugin:oauth|start"  {config: {ports?: [14205], response?: text}} -> the port
//   "plugin:oauth|cancel" {port}                                      -> null
//
// It listens on 127.0.0.1 only and on port 14205 only: the providers are registered with
// exactly that redirect address, so a listener on any other port would wait for a browser
// that never comes. A port that is taken fails the start with a sentence.
//
// A browser never sends the fragment of an address to a server, and an implicit-flow ID
// token arrives in the fragment. So the catcher does not report the request it receives;
// it answers every page request with a small page showing the answer text it was started
// with, and that page posts its own full address (fragment included) back. Only that post,
// carrying the secret written into the page, becomes the event: a web site in the same
// browser cannot read the page (no CORS), so it cannot forge the post, and the Host check
// stops a rebound DNS name from reading it.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/events.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace qb::oauth {

inline constexpr std::uint16_t kLoopbackPort = 14205;
inline constexpr std::string_view kLoopbackHost = "127.0.0.1";
inline constexpr std::string_view kUrlEvent = "oauth://url";
// Where the answer page posts its address back.
inline constexpr std::string_view kReportPath = "/__qb_oauth/redirect";
inline constexpr std::string_view kTokenHeader = "X-QB-Loopback-Token";

inline constexpr std::string_view kDefaultResponse = "You can close this tab and return to the app.";

struct StartConfig {
    std::uint16_t port = kLoopbackPort;
    std::string response{kDefaultResponse};
};

// Reads the arguments of "start" ({config: {ports?, response?}}; config may be absent or
// null). `ports`, when given, must name the one allowed port.
Result<StartConfig> parse_start_args(const json& args, std::uint16_t allowed_port = kLoopbackPort);

// The port-taken sentence, shown to the user unchanged.
std::string port_taken_sentence(std::uint16_t port);

class LoopbackCatcher {
public:
    // `allowed_port` exists for tests that cannot have port 14205; the shell passes none.
    explicit LoopbackCatcher(EventSink& events, std::uint16_t allowed_port = kLoopbackPort);
    ~LoopbackCatcher(); // cancels a listener still running
    LoopbackCatcher(const LoopbackCatcher&) = delete;
    LoopbackCatcher& operator=(const LoopbackCatcher&) = delete;

    // The plug-in commands, with the arguments as the page sent them.
    Result<json> start(const json& args);
    Result<json> cancel(std::uint16_t port);

    Result<std::uint16_t> start(const StartConfig& config);
    bool listening() const;

    struct Session;

private:
    EventSink& m_events;
    const std::uint16_t m_allowed_port;
    mutable std::mutex m_mutex; // guards m_session; held across start and stop
    std::unique_ptr<Session> m_session;
};

} // namespace qb::oauth
