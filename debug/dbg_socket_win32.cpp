// Windows Sockets for the debug server.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>

#include "core/log.h"
#include "debug/dbg_socket.h"

namespace {

// Successful WSAStartup calls not yet matched by a WSACleanup; failed start-ups are not counted.
std::atomic<s32> g_startups{0};

bool Prepare(SOCKET s) {
    u_long nonBlocking = 1;
    if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0) return false;
    BOOL one = TRUE;
    return setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof(one)) == 0;
}

// Must directly follow the transfer, because another Winsock call can replace the last error.
// Would-block means try again later; 0 passes through as the peer's orderly close.
s32 Result(int n) {
    if (n >= 0) return n;
    const int e = WSAGetLastError();
    return (e == WSAEWOULDBLOCK || e == WSAEINTR) ? kDbgIo_WouldBlock : kDbgIo_Error;
}

// Watches the error set beside the read or write set, so a socket in error ends the wait too. Only
// a time-out (0) is false; SOCKET_ERROR (-1) counts as true.
bool Wait(DbgSocket s, bool write, u32 ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(static_cast<SOCKET>(s), &set);
    fd_set errors;
    FD_ZERO(&errors);
    FD_SET(static_cast<SOCKET>(s), &errors);
    // Splits milliseconds into seconds and microseconds: 2500 ms gives 2 and 500000.
    timeval tv = {static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
    const int n = select(0, write ? nullptr : &set, write ? &set : nullptr, &errors, &tv);
    return n != 0;
}

}  // namespace

bool DbgSock_Startup() {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        Log_Print(kLogLevel_Error, "Debug server: Windows Sockets start-up failed (%d)\n", WSAGetLastError());
        return false;
    }
    g_startups++;
    return true;
}

void DbgSock_Cleanup() {
    // An unmatched call does nothing, so it cannot take away a start-up that other code in the
    // process holds.
    if (g_startups.load() <= 0) return;
    g_startups--;
    WSACleanup();
}

DbgSocket DbgSock_Listen(u32 port, bool anyInterface) {
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        Log_Print(kLogLevel_Error, "Debug server: cannot create a socket (%d)\n", WSAGetLastError());
        return kDbgNoSocket;
    }
    BOOL exclusive = TRUE;
    // Set before bind so that no other socket can bind the same port, which SO_REUSEADDR would
    // allow on Windows.
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof(exclusive));
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    // Keeps the low 16 bits; port 0 lets the system pick a free one, which DbgSock_LocalPort then
    // tells.
    addr.sin_port = htons(static_cast<u16>(port));
    addr.sin_addr.s_addr = htonl(anyInterface ? INADDR_ANY : INADDR_LOOPBACK);
    if (!Prepare(s) || bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        listen(s, SOMAXCONN) != 0) {
        Log_Print(kLogLevel_Error, "Debug server: cannot listen on port %u (%d)\n", port, WSAGetLastError());
        closesocket(s);
        return kDbgNoSocket;
    }
    return static_cast<DbgSocket>(s);
}

u32 DbgSock_LocalPort(DbgSocket s) {
    sockaddr_in addr = {};
    int len = sizeof(addr);
    if (getsockname(static_cast<SOCKET>(s), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}

DbgSocket DbgSock_Accept(DbgSocket listener) {
    const SOCKET s = accept(static_cast<SOCKET>(listener), nullptr, nullptr);
    if (s == INVALID_SOCKET) return kDbgNoSocket;
    if (!Prepare(s)) {
        closesocket(s);
        return kDbgNoSocket;
    }
    return static_cast<DbgSocket>(s);
}

s32 DbgSock_Recv(DbgSocket s, void* buffer, u32 bytes) {
    return Result(recv(static_cast<SOCKET>(s), static_cast<char*>(buffer), static_cast<int>(bytes), 0));
}
s32 DbgSock_Send(DbgSocket s, const void* data, u32 bytes) {
    return Result(send(static_cast<SOCKET>(s), static_cast<const char*>(data), static_cast<int>(bytes), 0));
}
bool DbgSock_WaitReadable(DbgSocket s, u32 ms) { return Wait(s, false, ms); }
bool DbgSock_WaitWritable(DbgSocket s, u32 ms) { return Wait(s, true, ms); }

void DbgSock_Close(DbgSocket s, bool abortive) {
    if (s == kDbgNoSocket) return;
    const SOCKET sock = static_cast<SOCKET>(s);
    if (abortive) {
        // Linger on with a time of 0 turns closesocket into a reset that discards unsent data.
        linger l = {1, 0};
        setsockopt(sock, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof(l));
        closesocket(sock);
        return;
    }
    // The peer sees the end of the stream after the queued data; the loop below then discards
    // input until 0 or an error, would-block included.
    shutdown(sock, SD_SEND);
    char sink[512];
    while (recv(sock, sink, sizeof(sink), 0) > 0) {
    }
    closesocket(sock);
}
