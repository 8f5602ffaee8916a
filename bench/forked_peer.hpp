// A bench's peer in a process of its own, listening on a loopback port the kernel picks, so
// the measuring side stays small and the peer's work is not counted as its own.
#pragma once

#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace qb::bench {

struct ForkedPeer {
    pid_t pid;      // in the bench: the peer's pid; in the peer: 0
    int listen_fd;  // in the peer: its listening socket; in the bench: -1
    int port;
};

// Listens, then forks. The bench gets the peer's pid and port; the peer gets its socket and
// ends with the bench.
inline ForkedPeer fork_loopback_peer(int backlog, bool reuse_address = false)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (reuse_address) {
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, backlog) != 0) {
        std::perror("bind");
        std::exit(1);
    }
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    const int port = ntohs(sa.sin_port);
    const pid_t pid = fork();
    if (pid != 0) {
        ::close(fd);
        return {pid, -1, port};
    }
    prctl(PR_SET_PDEATHSIG, SIGTERM); // never outlives the bench
    return {0, fd, port};
}

} // namespace qb::bench
