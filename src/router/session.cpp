#include "router/session.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <expected>
#include <fcntl.h>
#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/fd.hpp"
#include "lan/http/guard.hpp"
#include "text/utf8.hpp"

namespace qb::router {

namespace {

using Clock = std::chrono::steady_clock;

// What we offer, strongest first. libssh 0.10 has no mlkem768x25519-sha256 and no
// diffie-hellman-group15-sha512 or group17-sha512, so those are not offered; it adds the
// ext-info-c and kex-strict-c-v00@openssh.com markers to the key exchange list itself (and
// sends no server markers, which are not ours to send). Its group-exchange sizes are fixed
// inside the library (2048 to 8192 bits) and cannot be set to 3072/8192/8192, and so are its
// channel window and packet sizes. No CBC cipher, no SHA-1 MAC and no group1 exchange is
// ever on offer.
constexpr const char* kKeyExchange =
    "curve25519-sha256,curve25519-sha256@libssh.org,diffie-hellman-group-exchange-sha256,"
    "diffie-hellman-group18-sha512,diffie-hellman-group16-sha512,diffie-hellman-group14-sha256";
constexpr const char* kHostKeys = "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,"
                                  "ecdsa-sha2-nistp521,rsa-sha2-512,rsa-sha2-256,ssh-rsa";
constexpr const char* kCiphers = "chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,"
                                 "aes256-ctr,aes192-ctr,aes128-ctr";
constexpr const char* kMacs = "hmac-sha2-512-etm@openssh.com,hmac-sha2-256-etm@openssh.com,"
                              "hmac-sha2-512,hmac-sha2-256";
constexpr const char* kCompression = "none,zlib,zlib@openssh.com";
constexpr std::uint64_t kRekeyBytes = 1ull << 30;
constexpr std::uint32_t kRekeySeconds = 3600;
constexpr std::size_t kInputBlock = 8192;
constexpr int kSliceMs = 100;

std::string timed_out_sentence(std::string_view host)
{
    return "Timed out connecting to " + std::string(host) + " \u2014 is SSH enabled on the router?";
}

std::string open_failed_sentence(std::string_view host, std::string_view why)
{
    return "Could not open an SSH connection to " + std::string(host) + ": " + std::string(why);
}

// A non-blocking TCP connection that is up before the deadline; errno values otherwise.
std::expected<Fd, int> connect_tcp(const RouterAddress& at, Clock::time_point deadline)
{
    Fd owned(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const int fd = owned.get();
    if (fd < 0)
        return std::unexpected(errno);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(at.port);
    sa.sin_addr.s_addr = htonl(at.ipv4);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0)
        return owned;
    if (errno != EINPROGRESS)
        return std::unexpected(errno);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return std::unexpected(ETIMEDOUT);
        pollfd p{fd, POLLOUT, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(errno);
        if (n > 0)
            break;
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        return std::unexpected(errno);
    if (err != 0)
        return std::unexpected(err);
    return owned;
}

struct KeyDeleter {
    void operator()(ssh_key k) const { ssh_key_free(k); }
};

struct ChannelDeleter {
    void operator()(ssh_channel c) const { ssh_channel_free(c); }
};

} // namespace

void SshDeleter::operator()(ssh_session_struct* s) const
{
    ssh_disconnect(s);
    ssh_free(s);
}

struct RouterConnection::State {
    std::unique_ptr<ssh_session_struct, SshDeleter> session;
    ssh_event event = nullptr;
    Fd fd; // ours: libssh never closes a socket it was given
    std::chrono::milliseconds inactivity{};
    ssh_counter_struct socket_counter{};
    ssh_counter_struct packet_counter{};
    std::uint64_t seen = 0;
    Clock::time_point last_activity = Clock::now();
    // The connection is over for us: the router closed it, the SSH client failed on it, or it
    // was silent for longer than the limit. No run starts on it after that.
    bool over = false;
    // Set with `over` when silence was the reason; the run that saw it ends the session once
    // its channel is gone (ssh_disconnect frees every channel the session still holds).
    bool silent = false;

    ~State()
    {
        if (event) {
            ssh_event_remove_session(event, session.get());
            ssh_event_free(event);
        }
        session.reset();
        fd.reset();
    }

    // Any byte in either direction counts as activity.
    bool idle_too_long()
    {
        const auto total = socket_counter.in_bytes + socket_counter.out_bytes;
        const auto now = Clock::now();
        if (total != seen) {
            seen = total;
            last_activity = now;
        }
        return now - last_activity > inactivity;
    }

    bool closed() const
    {
        return (ssh_get_status(session.get()) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0;
    }

    // Waits up to one slice for the socket before a non-blocking libssh call is retried.
    void wait_socket()
    {
        pollfd p{fd.get(), POLLIN, 0};
        ::poll(&p, 1, kSliceMs);
    }

    // Lets libssh read and write for up to one slice (channel data reaches the callbacks
    // here). False when the connection has ended or has been silent too long.
    bool pump()
    {
        if (over)
            return false;
        if (ssh_event_dopoll(event, kSliceMs) == SSH_ERROR || closed()) {
            over = true;
            return false;
        }
        if (idle_too_long()) {
            over = silent = true;
            return false;
        }
        return true;
    }

    // After a silence stop: tells the router the session is over and stops reading from it,
    // so whatever the silent command prints later reaches nothing of ours.
    void end_after_silence()
    {
        if (silent && session)
            ssh_disconnect(session.get());
        silent = false;
    }

    std::string error() const { return ssh_get_error(session.get()); }
};

RouterConnection::RouterConnection(std::unique_ptr<State> state) : m_state(std::move(state)) {}
RouterConnection::~RouterConnection() = default;
RouterConnection::RouterConnection(RouterConnection&&) noexcept = default;
RouterConnection& RouterConnection::operator=(RouterConnection&&) noexcept = default;

std::string changed_identity_sentence(std::string_view host)
{
    return "The router at " + std::string(host) +
           " no longer has the SSH identity it had when this app last connected to it, so "
           "the app stopped before signing in \u2014 nothing was done on it. If the router was "
           "reset or replaced, forget its old identity in the router's settings and try again; "
           "if not, another machine may be answering in its place.";
}

Result<RouterConnection> connect_router(HostKeyStore& keys, std::string_view host,
                                        std::string_view password,
                                        std::optional<std::uint16_t> port,
                                        std::chrono::milliseconds inactivity)
{
    const auto at = QB_TRY(lan_target(host, port));
    const auto deadline = Clock::now() + kConnectLimit;

    auto fd = connect_tcp(at, deadline);
    if (!fd) {
        if (fd.error() == ETIMEDOUT)
            return fail(timed_out_sentence(host));
        return fail(open_failed_sentence(host, std::strerror(fd.error())));
    }
    auto st = std::make_unique<RouterConnection::State>();
    st->fd = std::move(*fd);
    st->inactivity = inactivity;
    st->session.reset(ssh_new());
    if (!st->session)
        return fail(open_failed_sentence(host, "the SSH client could not start"));
    ssh_session s = st->session.get();

    const std::string addr_text = lan::format_ipv4(at.ipv4);
    const bool no_config = false;
    const std::uint64_t rekey_bytes = kRekeyBytes;
    const std::uint32_t rekey_seconds = kRekeySeconds;
    const long timeout_s = static_cast<long>(
        std::chrono::duration_cast<std::chrono::seconds>(inactivity).count());
    const socket_t sock = st->fd.get();
    // No configuration file of the user or the system is read, and no known_hosts file:
    // the routers' keys live in our own store.
    const bool options_ok =
        ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no_config) == SSH_OK &&
        ssh_options_set(s, SSH_OPTIONS_HOST, addr_text.c_str()) == SSH_OK &&
        ssh_options_set(s, SSH_OPTIONS_USER, "root") == SSH_OK &&
        ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, "/dev/null") == SSH_OK &&
        ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null") == SSH_OK &&
        ssh_options_set(s, SSH_OPTIONS_KEY_EXCHANGE, kKeyExchange) == SSH_OK &&
        ssh_options_set(s, SSH_OPTIONS_HOSTKEYS, kHostKeys) == SSH_OK &&
        ssh_options_set(s, SSH_OPTIONS_CIPHERS_C_S, kCiphers) == SSH_OK &&
        ssh_options_set(s, SSH_OPTIONS_CIPHERS_S_C, kCiphers) == SSH_OK &&
        ssh_options_set(s, SSH_OPTIONS_HMAC_C_S, kMacs) == SSH_OK &&
        ssh_options_set(s, SSH_OPTIONS_HMAC_S_C, kMacs) == SSH_OK &&
        ssh_options_set(s, SSH_OPTIONS_COMPRESSION_C_S, kCompression) == SSH_OK &&
        ssh_options_set(s, SSH_OPTIONS_COMPRESSION_S_C, kCompression) == SSH_OK &&
        ssh_options_set(s, SSH_OPTIONS_REKEY_DATA, &rekey_bytes) == SSH_OK &&
        ssh_options_set(s, SSH_OPTIONS_REKEY_TIME, &rekey_seconds) == SSH_OK &&
        ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeout_s) == SSH_OK &&
        ssh_options_set(s, SSH_OPTIONS_FD, &sock) == SSH_OK;
    if (!options_ok)
        return fail(open_failed_sentence(host, st->error()));
    ssh_set_blocking(s, 0);
    ssh_set_counters(s, &st->socket_counter, &st->packet_counter);

    // The TCP connection and the router's identification line must come within the
    // connect limit; the key exchange after it is bounded by the inactivity limit.
    st->last_activity = Clock::now();
    for (;;) {
        const int rc = ssh_connect(s);
        if (rc == SSH_OK)
            break;
        if (rc == SSH_ERROR)
            return fail(open_failed_sentence(host, st->error()));
        if (!ssh_get_serverbanner(s)) {
            if (Clock::now() >= deadline)
                return fail(timed_out_sentence(host));
            st->idle_too_long(); // keeps the activity mark current
        } else if (st->idle_too_long()) {
            return fail(timed_out_sentence(host));
        }
        st->wait_socket();
    }

    ssh_key raw_key = nullptr;
    if (ssh_get_server_publickey(s, &raw_key) != SSH_OK || !raw_key)
        return fail(open_failed_sentence(host, st->error()));
    std::unique_ptr<ssh_key_struct, KeyDeleter> server_key(raw_key);
    char* b64 = nullptr;
    if (ssh_pki_export_pubkey_base64(server_key.get(), &b64) != SSH_OK || !b64)
        return fail(open_failed_sentence(host, "the router's host key could not be read"));
    HostKey presented{ssh_key_type_to_char(ssh_key_type(server_key.get())), b64};
    ssh_string_free_char(b64);
    const auto verdict = QB_TRY(keys.check(at, presented));
    if (verdict == HostKeyVerdict::Changed)
        return fail(changed_identity_sentence(host));

    st->event = ssh_event_new();
    if (!st->event || ssh_event_add_session(st->event, s) != SSH_OK)
        return fail(open_failed_sentence(host, "the SSH client could not start"));

    const std::string pw(password);
    for (;;) {
        const int rc = ssh_userauth_password(s, nullptr, pw.c_str());
        if (rc == SSH_AUTH_SUCCESS)
            break;
        if (rc == SSH_AUTH_DENIED)
            return fail("The router refused the admin password over SSH \u2014 check the "
                        "password, and that SSH access is enabled on the LAN.");
        if (rc == SSH_AUTH_PARTIAL)
            return fail("SSH sign-in failed: the router asks for more than the password");
        if (rc == SSH_AUTH_ERROR)
            return fail("SSH sign-in failed: " + st->error());
        if (!st->pump())
            return fail("SSH sign-in failed: " +
                        (st->closed() ? st->error() : std::string("the router stopped answering")));
    }
    // A first connection is trusted only if no other first connection to the same router
    // remembered a different key while this one signed in. Refused, it is dropped here and
    // nothing runs on it.
    if (verdict == HostKeyVerdict::New)
        if (QB_TRY(keys.remember(at, presented)) == HostKeyVerdict::Changed)
            return fail(changed_identity_sentence(host));
    return RouterConnection(std::move(st));
}

namespace {

int on_channel_data(ssh_session, ssh_channel, void* data, uint32_t len, int /*is_stderr*/,
                    void* userdata)
{
    static_cast<std::string*>(userdata)->append(static_cast<const char*>(data), len);
    return static_cast<int>(len);
}

// The output buffer and the callbacks that fill it, registered on one channel for as long as
// this object lives. Declared after the channel's owner, it is destroyed first: the callbacks
// are taken off the channel before the channel is freed, so libssh (which keeps a freed but
// still open channel until the router answers its close) can never call into storage that is
// gone.
class ChannelOutput {
public:
    explicit ChannelOutput(ssh_channel ch) : m_channel(ch)
    {
        ssh_callbacks_init(&m_callbacks);
        m_callbacks.userdata = &m_raw;
        m_callbacks.channel_data_function = on_channel_data;
        m_registered = ssh_set_channel_callbacks(m_channel, &m_callbacks) == SSH_OK;
    }
    ~ChannelOutput()
    {
        if (m_registered)
            ssh_remove_channel_callbacks(m_channel, &m_callbacks);
    }
    ChannelOutput(const ChannelOutput&) = delete;
    ChannelOutput& operator=(const ChannelOutput&) = delete;

    bool registered() const { return m_registered; }
    const std::string& raw() const { return m_raw; }

private:
    ssh_channel m_channel;
    std::string m_raw; // standard output and standard error, in the order the router sent them
    ssh_channel_callbacks_struct m_callbacks{};
    bool m_registered = false;
};

Result<std::string> run_on_channel(RouterConnection::State& st, std::string_view command,
                                   std::optional<std::string_view> input)
{
    ssh_session s = st.session.get();
    auto why = [&] { return st.closed() || ssh_get_error_code(s) != SSH_NO_ERROR
                                ? st.error()
                                : std::string("the router stopped answering"); };

    std::unique_ptr<ssh_channel_struct, ChannelDeleter> channel(ssh_channel_new(s));
    if (!channel)
        return fail("Could not open a session on the router: " + st.error());
    ssh_channel ch = channel.get();
    for (;;) {
        const int rc = ssh_channel_open_session(ch);
        if (rc == SSH_OK)
            break;
        if (rc == SSH_ERROR || !st.pump())
            return fail("Could not open a session on the router: " + why());
    }
    ChannelOutput output(ch);
    if (!output.registered())
        return fail("Could not open a session on the router: " + st.error());
    const std::string cmd(command);
    for (;;) {
        const int rc = ssh_channel_request_exec(ch, cmd.c_str());
        if (rc == SSH_OK)
            break;
        if (rc == SSH_ERROR || !st.pump())
            return fail("Could not run a command on the router: " + why());
    }
    if (input) {
        std::string_view rest = *input;
        while (!rest.empty()) {
            const auto block = rest.substr(0, kInputBlock);
            const int n = ssh_channel_write(ch, block.data(), static_cast<uint32_t>(block.size()));
            if (n == SSH_ERROR)
                return fail("Could not send the installer to the router: " + st.error());
            rest.remove_prefix(static_cast<std::size_t>(n));
            if (static_cast<std::size_t>(n) < block.size() && !st.pump())
                return fail("Could not send the installer to the router: " + why());
        }
        if (ssh_channel_send_eof(ch) == SSH_ERROR)
            return fail("Could not finish sending to the router: " + st.error());
    }
    while (!ssh_channel_is_closed(ch) && st.pump()) {
    }
    return text::utf8::sanitize(output.raw());
}

} // namespace

bool RouterConnection::over() const
{
    return m_state->over;
}

Result<std::string> run_remote(RouterConnection& conn, std::string_view command,
                               std::optional<std::string_view> input)
{
    auto& st = conn.state();
    if (st.over)
        return fail(std::string(kConnectionOverSentence));
    auto out = run_on_channel(st, command, input);
    // The channel is freed by now; only then may the session go.
    st.end_after_silence();
    return out;
}

} // namespace qb::router
