// POSIX sockets for the debug server (the native build).
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/log.h"
#include "debug/dbg_socket.h"

namespace {

// Reads the flags first so that adding O_NONBLOCK keeps the others. On false the descriptor stays
// open for the caller to close.
bool Prepare(int fd) {
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
    int one = 1;
    return setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one)) == 0;
}

// Must directly follow the call, before errno can change. An interrupted call counts as
// would-block, not as a broken connection.
s32 Result(ssize_t n) {
    if (n >= 0) return static_cast<s32>(n);
    return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? kDbgIo_WouldBlock : kDbgIo_Error;
}

// Only 0, the time-out, is false: a failed poll (-1) also ends the wait as true.
bool Wait(DbgSocket s, short events, u32 ms) {
    pollfd p = {static_cast<int>(s), events, 0};
    const int n = poll(&p, 1, static_cast<int>(ms));
    return n != 0;
}

}  // namespace

bool DbgSock_Startup() { return true; }
void DbgSock_Cleanup() {}

DbgSocket DbgSock_Listen(u32 port, bool anyInterface) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        Log_Print(kLogLevel_Error, "Debug server: cannot create a socket (%s)\n", std::strerror(errno));
        return kDbgNoSocket;
    }
    int one = 1;
    // Lets bind succeed while old connections on this port are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<u16>(port));
    addr.sin_addr.s_addr = htonl(anyInterface ? INADDR_ANY : INADDR_LOOPBACK);
    if (!Prepare(fd) || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        listen(fd, SOMAXCONN) != 0) {
        // Logged before close, which could overwrite the errno of the step that failed.
        Log_Print(kLogLevel_Error, "Debug server: cannot listen on port %u (%s)\n", port, std::strerror(errno));
        close(fd);
        return kDbgNoSocket;
    }
    return fd;
}

u32 DbgSock_LocalPort(DbgSocket s) {
    sockaddr_in addr = {};
    socklen_t len = sizeof(addr);
    if (getsockname(static_cast<int>(s), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}

DbgSocket DbgSock_Accept(DbgSocket listener) {
    const int fd = accept(static_cast<int>(listener), nullptr, nullptr);
    if (fd < 0) return kDbgNoSocket;
    if (!Prepare(fd)) {
        close(fd);
        return kDbgNoSocket;
    }
    return fd;
}

s32 DbgSock_Recv(DbgSocket s, void* buffer, u32 bytes) { return Result(recv(static_cast<int>(s), buffer, bytes, 0)); }
s32 DbgSock_Send(DbgSocket s, const void* data, u32 bytes) {
    // Sending to a client that has gone would otherwise raise SIGPIPE, which ends the process by
    // default; with the flag it gives kDbgIo_Error.
    return Result(send(static_cast<int>(s), data, bytes, MSG_NOSIGNAL));
}
bool DbgSock_WaitReadable(DbgSocket s, u32 ms) { return Wait(s, POLLIN, ms); }
bool DbgSock_WaitWritable(DbgSocket s, u32 ms) { return Wait(s, POLLOUT, ms); }

void DbgSock_Close(DbgSocket s, bool abortive) {
    if (s == kDbgNoSocket) return;
    const int fd = static_cast<int>(s);
    if (abortive) {
        // Linger on with a time of 0 makes close discard unsent data and reset the connection,
        // leaving no TIME_WAIT.
        linger l = {1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
        close(fd);
        return;
    }
    shutdown(fd, SHUT_WR);
    char sink[512];
    // Stops at 0 (peer closed) or -1, which a non-blocking socket returns once nothing is pending,
    // so a silent client cannot hold it up.
    while (recv(fd, sink, sizeof(sink), 0) > 0) {
    }
    close(fd);
}
