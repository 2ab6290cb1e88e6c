/*
 * Finds this process's TCP sockets by walking its open descriptors and matching the peer port,
 * then sets the no-delay option where it is off. Nothing is remembered between calls, so
 * connections opened later need another call. Outside Unix the same functions answer with empty
 * results.
 */
#include "data/network/tcp_no_delay.h"

#if defined(Q_OS_UNIX)
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace corvanta {

#if defined(Q_OS_UNIX)

namespace {

bool isTcpStream(int fd)
{
    int type = 0;
    socklen_t length = sizeof(type);
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
        return false;
    sockaddr_storage local{};
    socklen_t localLength = sizeof(local);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0)
        return false;
    // Unix domain sockets can be SOCK_STREAM too, so the address family has to be checked as well.
    return local.ss_family == AF_INET || local.ss_family == AF_INET6;
}

int peerPort(int fd)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof(peer);
    // This fails for a listening or unconnected socket; the -1 can equal no quint16 port.
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return -1;
    // Ports are stored in network byte order; unconverted, 443 would read as 47873 on a
    // little-endian machine.
    if (peer.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&peer)->sin_port);
    if (peer.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_port);
    return -1;
}

} // namespace

bool hasTcpNoDelay(int fd)
{
    int on = 0;
    socklen_t length = sizeof(on);
    return getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &length) == 0 && on != 0;
}

std::vector<int> tcpSocketsToPort(quint16 port)
{
    std::vector<int> sockets;
    DIR* dir = opendir("/dev/fd");
    if (!dir)
        return sockets;
    // The listing includes the descriptor that opendir itself opened, which must not be reported.
    const int own = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Names that are not whole numbers, such as "." and "..", are skipped.
        if (end == entry->d_name || *end != '\0' || fd == own)
            continue;
        if (isTcpStream(int(fd)) && peerPort(int(fd)) == port)
            sockets.push_back(int(fd));
    }
    closedir(dir);
    return sockets;
}

int enableTcpNoDelayToPort(quint16 port)
{
    int changed = 0;
    for (const int socket : tcpSocketsToPort(port)) {
        // Skipped sockets are not counted, so a repeat call without new connections returns 0.
        if (hasTcpNoDelay(socket))
            continue;
        // Setting the option also sends at once what Nagle is holding back.
        const int on = 1;
        if (setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) == 0)
            ++changed;
    }
    return changed;
}

#else

std::vector<int> tcpSocketsToPort(quint16)
{
    return {};
}

bool hasTcpNoDelay(int)
{
    return false;
}

int enableTcpNoDelayToPort(quint16)
{
    return 0;
}

#endif

} // namespace corvanta
