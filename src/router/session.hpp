#pragma once
// One SSH connection to a router for the length of one command: the address check, our own
// TCP connection, the SSH session with a fixed algorithm offer, the host-key check, the
// password sign-in as root, and running commands whose output is read back whole.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "router/host_keys.hpp"
#include "router/target.hpp"

struct ssh_session_struct;

namespace qb::router {

using namespace std::chrono_literals;

// Opening the TCP connection and receiving the router's SSH identification line.
inline constexpr std::chrono::milliseconds kConnectLimit = 15s;
// Silence in both directions that ends a connection (the key exchange, the sign-in and every
// run). The lockdown commands wait through an 11 s settle on the router, hence their longer
// limit.
inline constexpr std::chrono::milliseconds kRouterInactivity = 30s;
inline constexpr std::chrono::milliseconds kLockdownInactivity = 45s;

struct SshDeleter {
    void operator()(ssh_session_struct* s) const;
};

// A signed-in connection. Dropping it closes the connection.
class RouterConnection {
public:
    struct State; // the session and what the I/O loop keeps, in session.cpp
    explicit RouterConnection(std::unique_ptr<State> state);
    ~RouterConnection();
    RouterConnection(RouterConnection&&) noexcept;
    RouterConnection& operator=(RouterConnection&&) noexcept;

    State& state() { return *m_state; }
    // True once the connection has ended (closed by the router, or silent for longer than its
    // limit); every later run on it is refused.
    bool over() const;

private:
    std::unique_ptr<State> m_state;
};

// Checks the target, connects within 15 s, signs in as root with the password. Fails with
// the sentence the user sees.
Result<RouterConnection> connect_router(HostKeyStore& keys, std::string_view host,
                                        std::string_view password,
                                        std::optional<std::uint16_t> port,
                                        std::chrono::milliseconds inactivity = kRouterInactivity);

// Runs one command and answers everything it printed on standard output and standard error,
// in arrival order, decoded as UTF-8 once at the end (invalid bytes become U+FFFD). The
// optional standard input is sent in 8192-byte blocks, then end-of-file. The exit status is
// not read: when the connection ends while reading (the router closes it, or the inactivity
// limit strikes), what arrived until then is the answer. A silence stop ends the session
// itself, so nothing the silent command prints afterwards can reach a later run; every run
// on a connection that is over fails with kConnectionOverSentence.
Result<std::string> run_remote(RouterConnection& conn, std::string_view command,
                               std::optional<std::string_view> input = std::nullopt);

inline constexpr std::string_view kConnectionOverSentence =
    "The connection to the router had already ended (it stopped answering, or closed it) "
    "\u2014 nothing more was run on it.";

// The sentence for a router whose host key differs from the remembered one.
std::string changed_identity_sentence(std::string_view host);

} // namespace qb::router
