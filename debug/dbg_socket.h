#pragma once
// The few socket operations the debug server needs, over Windows Sockets (dbg_socket_win32.cpp) or
// POSIX sockets (dbg_socket_posix.cpp). Every socket is non-blocking; waits take a time-out.
#include <cstdint>

#include "core/types.h"

typedef intptr_t DbgSocket;
constexpr DbgSocket kDbgNoSocket = -1;

// Results of the transfer calls besides a byte count (0 is an orderly close by the peer).
enum : s32 {
    kDbgIo_Error = -1,
    kDbgIo_WouldBlock = -2,
};

// Socket library start-up and clean-up (counted; Windows Sockets 2.2). Safe to nest.
bool DbgSock_Startup();
void DbgSock_Cleanup();
// A non-blocking IPv4 listener with TCP_NODELAY on the port: on 127.0.0.1 unless anyInterface.
// kDbgNoSocket (and a logged reason) on failure.
DbgSocket DbgSock_Listen(u32 port, bool anyInterface);
// The port a listener is bound to (0 when it cannot be told).
u32 DbgSock_LocalPort(DbgSocket s);
// A waiting client, made non-blocking with TCP_NODELAY; kDbgNoSocket when none waits.
DbgSocket DbgSock_Accept(DbgSocket listener);
s32 DbgSock_Recv(DbgSocket s, void* buffer, u32 bytes);
s32 DbgSock_Send(DbgSocket s, const void* data, u32 bytes);
// True when the socket became readable (or writable) within the time, or reported an error.
bool DbgSock_WaitReadable(DbgSocket s, u32 ms);
bool DbgSock_WaitWritable(DbgSocket s, u32 ms);
// Shuts the sending side, reads and discards what is pending, closes. An abortive close resets the
// connection instead, so the port is free at once for a new listener (the server dropping a client).
void DbgSock_Close(DbgSocket s, bool abortive = false);
