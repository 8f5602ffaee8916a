// Interoperation with gpsd's own tools: gpsfake replays the recorded log through a gpsd of
// its own, gps2udp forwards gpsd's NMEA as UDP datagrams, and a UDP listener of ours turns
// them into "nmea-data". Inside a private network namespace only (the ports are this run's
// alone).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/events.hpp"
#include "position/nmea_listeners.hpp"

extern char** environ;

namespace qb::position {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::uint16_t free_port(int type)
{
    int fd = ::socket(AF_INET, type, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    ::close(fd);
    return ntohs(sa.sin_port);
}

bool accepts_within(std::uint16_t port, std::chrono::seconds limit)
{
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
        ::close(fd);
        if (ok)
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// A program started in a process group of its own, ended with its whole group (gpsfake
// starts a gpsd below it and, with -1, may not end by itself): SIGTERM, then SIGKILL.
class Program {
public:
    explicit Program(std::vector<std::string> args)
    {
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&m_pid, argv[0], &actions, &attr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program()
    {
        if (m_pid <= 0)
            return;
        ::kill(-m_pid, SIGTERM);
        const auto until = Clock::now() + 3s;
        int status = 0;
        while (::waitpid(m_pid, &status, WNOHANG) == 0 && Clock::now() < until)
            std::this_thread::sleep_for(20ms);
        ::kill(-m_pid, SIGKILL); // the group: gpsd below gpsfake too
        ::waitpid(m_pid, &status, WNOHANG);
    }
    bool started() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

TEST(GpsdInterop, GpsfakeThroughGps2udpReachesAUdpListener)
{
    const auto udp_port = free_port(SOCK_DGRAM);
    const auto gpsd_port = free_port(SOCK_STREAM);
    RecordingEventSink events;
    NmeaListeners listeners;
    ASSERT_TRUE(listeners.start(events, "gpsd", NmeaSource{"", udp_port, Transport::Udp}));
    std::this_thread::sleep_for(200ms);

    // One sentence every 0.2 s: the log lasts long enough for gps2udp to join.
    Program gpsfake({"gpsfake", "-1", "-q", "-c", "0.2", "-P", std::to_string(gpsd_port),
                     QB_SOURCE_DIR "/tests/fakes/nmea/harbour.nmea"});
    ASSERT_TRUE(gpsfake.started()) << "gpsfake is missing (tools/install-deps.sh installs gpsd-clients)";
    // gps2udp tries again only every 10 s: it starts once gpsd takes connections.
    ASSERT_TRUE(accepts_within(gpsd_port, 30s)) << "gpsfake's gpsd did not listen on port " << gpsd_port;
    Program gps2udp({"gps2udp", "-u", "127.0.0.1:" + std::to_string(udp_port), "-n",
                     "127.0.0.1:" + std::to_string(gpsd_port)});
    ASSERT_TRUE(gps2udp.started());

    std::string text;
    const auto until = Clock::now() + 30s;
    while (Clock::now() < until && text.find("$GPRMC,0930") == std::string::npos) {
        for (auto& e : events.take()) {
            EXPECT_EQ(e.name, "nmea-data");
            EXPECT_EQ(e.payload.at("id"), "gpsd");
            text += e.payload.at("text").get<std::string>();
        }
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_NE(text.find("$GPRMC,0930"), std::string::npos) << text;
    EXPECT_NE(text.find(",5954."), std::string::npos) << text;
    listeners.stop();
}

} // namespace
} // namespace qb::position
