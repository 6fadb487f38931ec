// Korvane_Network_WS2: netplay's transport over TCP with Windows Sockets 2. Every connection is a
// non-blocking socket with Nagle's delay off (netplay sends many small messages that must leave at once).
// NetRecv never blocks. NetSend accepts the whole buffer: what the socket cannot take now waits in the
// connection's own outgoing queue, is pushed on at every later call, and makes the connection "behind"
// until it has left; a queue that grows past its limit means the peer no longer reads, and the
// connection fails instead of growing without end.
#include "plugins/network_ws2/ws2_windows.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "plugins/common/plugin_api.h"

namespace {

// Outgoing bytes one connection may hold back before it is given up (a whole state upload fits many times).
constexpr size_t kMaxQueuedBytes = 64u << 20;
// How long a connection attempt may take.
constexpr int kConnectTimeoutMs = 5000;
// How long a close waits for queued bytes (a notice before a kick) to leave.
constexpr int kCloseFlushMs = 500;

struct SConnection {
    SOCKET socket = INVALID_SOCKET;
    bool listener = false;
    bool alive = true;
    std::vector<u8> queue;  // bytes the socket has not taken yet
    size_t queueHead = 0;
};

const SPluginHostServices* g_host = nullptr;
bool g_up = false;
bool g_tcpMode = false;

bool WouldBlock(int error) { return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS || error == WSAEINTR; }

void Configure(SOCKET s) {
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
    BOOL noDelay = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof(noDelay));
}

// Pushes queued bytes into the socket as far as it takes them.
void Flush(SConnection* c) {
    while (c->alive && c->queueHead < c->queue.size()) {
        const size_t left = c->queue.size() - c->queueHead;
        const int n = send(c->socket, reinterpret_cast<const char*>(c->queue.data() + c->queueHead),
                           static_cast<int>(std::min<size_t>(left, 1u << 20)), 0);
        if (n > 0) {
            c->queueHead += static_cast<size_t>(n);
            continue;
        }
        if (n == SOCKET_ERROR && WouldBlock(WSAGetLastError())) break;
        c->alive = false;
    }
    if (c->queueHead == c->queue.size()) {
        c->queue.clear();
        c->queueHead = 0;
    } else if (c->queueHead > (1u << 20)) {
        c->queue.erase(c->queue.begin(), c->queue.begin() + static_cast<std::ptrdiff_t>(c->queueHead));
        c->queueHead = 0;
    }
}

// A readable socket with nothing to read has been closed by its peer.
void CheckClosed(SConnection* c) {
    if (!c->alive || c->listener) return;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(c->socket, &readable);
    timeval now = {0, 0};
    if (select(0, &readable, nullptr, nullptr, &now) != 1) return;
    char byte;
    const int n = recv(c->socket, &byte, 1, MSG_PEEK);
    if (n == 0 || (n == SOCKET_ERROR && !WouldBlock(WSAGetLastError()))) c->alive = false;
}

SConnection* Wrap(SOCKET s, bool listener) {
    SConnection* c = new SConnection();
    c->socket = s;
    c->listener = listener;
    return c;
}

s32 GetKind() { return kPluginKind_Network; }
const char* GetAuthor() { return "Korvane"; }
const char* GetDescription() { return "Windows Sockets 2 network transport (TCP)."; }
void SetWindow(HWND, uintptr_t, HINSTANCE) {}

bool NetInit(bool) {
    if (g_up) return true;
    WSADATA data;
    g_up = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    return g_up;
}

void NetShutdown() {
    if (g_up) WSACleanup();
    g_up = false;
}

void NetSetTcpMode(bool tcp) {
    // Connections are TCP in either mode; the request is kept for what asks about it.
    g_tcpMode = tcp;
}

KorvSocket NetConnect(const char* host, u32 port) {
    if (!g_up || host == nullptr || *host == 0 || port == 0 || port > 65535) return nullptr;
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    char service[16];
    std::snprintf(service, sizeof(service), "%u", port);
    addrinfo* found = nullptr;
    if (getaddrinfo(host, service, &hints, &found) != 0 || found == nullptr) return nullptr;
    SOCKET connected = INVALID_SOCKET;
    for (addrinfo* a = found; a && connected == INVALID_SOCKET; a = a->ai_next) {
        SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == INVALID_SOCKET) continue;
        Configure(s);
        bool ok = connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0;
        if (!ok && WouldBlock(WSAGetLastError())) {
            fd_set writable, failed;
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(s, &writable);
            FD_SET(s, &failed);
            timeval wait = {kConnectTimeoutMs / 1000, (kConnectTimeoutMs % 1000) * 1000};
            ok = select(0, nullptr, &writable, &failed, &wait) == 1 && FD_ISSET(s, &writable);
        }
        if (ok)
            connected = s;
        else
            closesocket(s);
    }
    freeaddrinfo(found);
    return connected == INVALID_SOCKET ? nullptr : Wrap(connected, false);
}

KorvSocket NetListen(u32 port) {
    if (!g_up || port == 0 || port > 65535) return nullptr;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return nullptr;
    // No other program may take over the port while the host listens on it.
    BOOL exclusive = TRUE;
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof(exclusive));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(s, SOMAXCONN) != 0) {
        closesocket(s);
        return nullptr;
    }
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
    return Wrap(s, true);
}

KorvSocket NetAccept(KorvSocket listener) {
    SConnection* l = static_cast<SConnection*>(listener);
    if (l == nullptr || !l->listener) return nullptr;
    SOCKET s = accept(l->socket, nullptr, nullptr);
    if (s == INVALID_SOCKET) return nullptr;
    Configure(s);
    return Wrap(s, false);
}

bool NetIsAlive(KorvSocket s) {
    SConnection* c = static_cast<SConnection*>(s);
    if (c == nullptr) return false;
    if (!c->listener) {
        Flush(c);
        CheckClosed(c);
    }
    return c->alive;
}

bool NetHasData(KorvSocket s) {
    SConnection* c = static_cast<SConnection*>(s);
    if (c == nullptr || c->listener || !c->alive) return false;
    Flush(c);
    u_long waiting = 0;
    if (ioctlsocket(c->socket, FIONREAD, &waiting) != 0) return false;
    return waiting > 0;
}

void NetClose(KorvSocket s) {
    SConnection* c = static_cast<SConnection*>(s);
    if (c == nullptr) return;
    if (!c->listener && c->alive && c->queueHead < c->queue.size()) {
        // Give what is queued (a last notice) a moment to leave.
        const DWORD until = GetTickCount() + kCloseFlushMs;
        while (c->alive && c->queueHead < c->queue.size() && GetTickCount() < until) {
            Flush(c);
            if (c->queueHead < c->queue.size()) Sleep(1);
        }
    }
    if (!c->listener) shutdown(c->socket, SD_SEND);
    closesocket(c->socket);
    delete c;
}

u32 NetRecv(KorvSocket s, void* buffer, u32 bytes) {
    SConnection* c = static_cast<SConnection*>(s);
    if (c == nullptr || c->listener || !c->alive || buffer == nullptr || bytes == 0) return 0;
    Flush(c);
    const int n = recv(c->socket, static_cast<char*>(buffer), static_cast<int>(std::min<u32>(bytes, 0x7FFFFFFF)), 0);
    if (n > 0) return static_cast<u32>(n);
    if (n == 0 || !WouldBlock(WSAGetLastError())) c->alive = false;  // orderly close or a broken connection
    return 0;
}

u32 NetSend(KorvSocket s, const void* buffer, u32 bytes) {
    SConnection* c = static_cast<SConnection*>(s);
    if (c == nullptr || c->listener || !c->alive || buffer == nullptr || bytes == 0) return 0;
    Flush(c);
    const u8* p = static_cast<const u8*>(buffer);
    size_t sent = 0;
    if (c->queueHead == c->queue.size()) {
        while (sent < bytes) {
            const int n = send(c->socket, reinterpret_cast<const char*>(p + sent), static_cast<int>(bytes - sent), 0);
            if (n > 0) {
                sent += static_cast<size_t>(n);
                continue;
            }
            if (n == SOCKET_ERROR && WouldBlock(WSAGetLastError())) break;
            c->alive = false;
            return 0;
        }
    }
    if (sent < bytes) {
        if (c->queue.size() - c->queueHead + (bytes - sent) > kMaxQueuedBytes) {
            c->alive = false;
            return 0;
        }
        c->queue.insert(c->queue.end(), p + sent, p + bytes);
    }
    return bytes;
}

u32 NetGetPeerId(KorvSocket s, u8* out, u32 max) {
    SConnection* c = static_cast<SConnection*>(s);
    if (c == nullptr || out == nullptr || c->listener) return 0;
    sockaddr_storage peer = {};
    int length = sizeof(peer);
    if (getpeername(c->socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return 0;
    // The address identifies the peer; its port changes with every connection.
    const u8* address = nullptr;
    u32 n = 0;
    if (peer.ss_family == AF_INET) {
        address = reinterpret_cast<const u8*>(&reinterpret_cast<sockaddr_in*>(&peer)->sin_addr);
        n = 4;
    } else if (peer.ss_family == AF_INET6) {
        address = reinterpret_cast<const u8*>(&reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr);
        n = 16;
    }
    if (n == 0 || n > max) return n;
    std::memcpy(out, address, n);
    return n;
}

bool NetIsBehind(KorvSocket s) {
    SConnection* c = static_cast<SConnection*>(s);
    if (c == nullptr || c->listener) return false;
    Flush(c);
    return c->queueHead < c->queue.size();
}

// TCP gives no round-trip time here without a message of our own on the wire, which the protocol has not.
bool NetGetLatency(f32*, KorvSocket) { return false; }

}  // namespace

KORV_PLUGIN_EXPORT s32 KorvanePlugin_GetAPIVersion() { return kPluginApiVersion; }

KORV_PLUGIN_EXPORT bool KorvanePlugin_Init(SPluginInterface* r, const SPluginHostServices* services) {
    g_host = services;
    Plugin_ZeroSlots(r, kPluginSlotOffset_Video, 560);
    Plugin_ZeroSlots(r, kPluginSlotOffset_Extension, 856);
    r->GetKind = GetKind;
    r->GetAuthor = GetAuthor;
    r->GetDescription = GetDescription;
    r->SetWindow = SetWindow;
    r->NetInit = NetInit;
    r->NetShutdown = NetShutdown;
    r->NetConnect = NetConnect;
    r->NetListen = NetListen;
    r->NetIsAlive = NetIsAlive;
    r->NetHasData = NetHasData;
    r->NetAccept = NetAccept;
    r->NetClose = NetClose;
    r->NetRecv = NetRecv;
    r->NetSend = NetSend;
    r->NetGetPeerId = NetGetPeerId;
    r->NetIsBehind = NetIsBehind;
    r->NetGetLatency = NetGetLatency;
    r->NetSetTcpMode = NetSetTcpMode;
    return true;
}
