#pragma once

#include <QtGlobal>

#include <vector>

namespace corvanta {

// Turns off Nagle's algorithm on this process's TCP connections to the given peer port and
// answers how many it changed. Qt's HTTP layer writes a request's head and its body in
// separate pieces and offers no way to set the socket option; with Nagle on, the body's
// tail then waits for the peer's delayed acknowledgement of the head (about 40 ms per
// request). Does nothing where sockets cannot be listed.
int enableTcpNoDelayToPort(quint16 port);

// This process's TCP sockets connected to the given peer port (none where sockets cannot be
// listed).
std::vector<int> tcpSocketsToPort(quint16 port);

// Whether the socket behind a file descriptor has Nagle's algorithm turned off.
bool hasTcpNoDelay(int fd);

} // namespace corvanta
