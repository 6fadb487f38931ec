// Korvane_Network_WS2: the network plug-in that the configuration names by default, over Windows
// Sockets. A connection is a non-blocking TCP socket; NetRecv and NetSend answer 0 when nothing can
// move yet. This stand-in listens on the loopback interface only.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>

#include "plugins/standins/standin_common.h"

using standin::Record;

namespace {

// Serves the plug-in's network slots with Winsock TCP sockets, each wrapped in a heap record that
// the host holds as an opaque handle. NetInit has to succeed before a connection or listener can
// be made, since both check the shared start-up flag. Connecting, listening and accepting create
// records, and NetClose frees them. The receive and send calls clear a record's alive flag when
// the link is gone, and from then on the record answers 0 or false until it is closed.
struct SConnection {
    SOCKET socket = INVALID_SOCKET;
    bool alive = true;
    bool listener = false;
};

bool s_up = false;
bool s_tcp = true;

void SetNonBlocking(SOCKET s) {
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
}

void SetNoDelay(SOCKET s) {
    BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof(on));
}

// Reads the thread's last Winsock error, so it has to run straight after the failing call, before
// another socket call can replace the code.
bool WouldBlock() {
    const int e = WSAGetLastError();
    return e == WSAEWOULDBLOCK || e == WSAEINPROGRESS || e == WSAEINTR;
}

s32 GetKind() { return kPluginKind_Network; }
const char* GetAuthor() { return standin::kAuthor; }
const char* GetDescription() { return "Windows Sockets network component (loopback stand-in)."; }

bool NetInit(bool p) {
    Record("NetInit %d", p ? 1 : 0);
    // A repeated call must not reach WSAStartup again: Winsock counts start-ups, and NetShutdown
    // gives back just one.
    if (s_up) return true;
    WSADATA data;
    s_up = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    return s_up;
}

void NetShutdown() {
    Record("NetShutdown");
    if (s_up) WSACleanup();
    s_up = false;
}

KorvSocket NetConnect(const char* host, u32 port) {
    // A port above 65535 is refused here because the cast to 16 bits in NetListen, or the service
    // text here, could not carry it.
    if (!s_up || host == nullptr || port == 0 || port > 65535) return nullptr;
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    char service[16];
    std::snprintf(service, sizeof(service), "%u", port);
    addrinfo* found = nullptr;
    if (getaddrinfo(host, service, &hints, &found) != 0 || found == nullptr) return nullptr;
    SOCKET s = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    // The socket is still blocking at this point, so the call waits until the connection stands or
    // fails. Switching to non-blocking earlier would make connect return at once with an error and
    // be taken for a failure.
    const bool ok = s != INVALID_SOCKET && connect(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) == 0;
    // Freed only after connect, which reads the address out of this list.
    freeaddrinfo(found);
    if (!ok) {
        if (s != INVALID_SOCKET) closesocket(s);
        return nullptr;
    }
    SetNonBlocking(s);
    SetNoDelay(s);
    SConnection* c = new SConnection();
    c->socket = s;
    Record("NetConnect %u", port);
    return c;
}

KorvSocket NetListen(u32 port) {
    if (!s_up || port == 0 || port > 65535) return nullptr;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return nullptr;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Up to 8 is asked for as the queue of connections waiting for NetAccept.
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(s, 8) != 0) {
        closesocket(s);
        return nullptr;
    }
    // Lets NetAccept return at once when nobody is waiting.
    SetNonBlocking(s);
    SConnection* c = new SConnection();
    c->socket = s;
    c->listener = true;
    Record("NetListen %u", port);
    return c;
}

bool NetIsAlive(KorvSocket s) {
    return s != nullptr && static_cast<SConnection*>(s)->alive;
}

// Asks how many bytes can be read without taking them. It leaves the alive flag alone, so a closed
// peer shows up through NetRecv or NetSend, not here.
bool NetHasData(KorvSocket s) {
    SConnection* c = static_cast<SConnection*>(s);
    if (c == nullptr || !c->alive) return false;
    u_long waiting = 0;
    if (ioctlsocket(c->socket, FIONREAD, &waiting) != 0) return false;
    return waiting > 0;
}

KorvSocket NetAccept(KorvSocket listener) {
    SConnection* l = static_cast<SConnection*>(listener);
    if (l == nullptr || !l->listener) return nullptr;
    SOCKET s = accept(l->socket, nullptr, nullptr);
    // Null covers both "nobody waiting" and a real failure; the listener stays usable for the next
    // poll.
    if (s == INVALID_SOCKET) return nullptr;
    SetNonBlocking(s);
    SetNoDelay(s);
    SConnection* c = new SConnection();
    c->socket = s;
    Record("NetAccept");
    return c;
}

// Frees the record, so the handle must not be used or closed again afterwards.
void NetClose(KorvSocket s) {
    SConnection* c = static_cast<SConnection*>(s);
    if (c == nullptr) return;
    if (c->socket != INVALID_SOCKET) closesocket(c->socket);
    delete c;
}

u32 NetRecv(KorvSocket s, void* buf, u32 bytes) {
    SConnection* c = static_cast<SConnection*>(s);
    if (c == nullptr || !c->alive || buf == nullptr || bytes == 0) return 0;
    // recv takes a signed int, so a request such as 0x80000000 is cut to 0x7FFFFFFF instead of
    // turning negative.
    const int got = recv(c->socket, static_cast<char*>(buf), static_cast<int>(bytes > 0x7FFFFFFF ? 0x7FFFFFFF : bytes), 0);
    if (got > 0) return static_cast<u32>(got);
    if (got == 0 || !WouldBlock()) c->alive = false;  // orderly close or a broken connection
    return 0;
}

// May take fewer bytes than offered: with 1000 offered and 600 returned, the caller has to send
// the other 400 again. After a 0, NetIsAlive tells a full buffer from a lost connection.
u32 NetSend(KorvSocket s, const void* buf, u32 bytes) {
    SConnection* c = static_cast<SConnection*>(s);
    if (c == nullptr || !c->alive || buf == nullptr || bytes == 0) return 0;
    const int sent = send(c->socket, static_cast<const char*>(buf), static_cast<int>(bytes > 0x7FFFFFFF ? 0x7FFFFFFF : bytes), 0);
    if (sent > 0) return static_cast<u32>(sent);
    if (!WouldBlock()) c->alive = false;
    return 0;
}

u32 NetGetPeerId(KorvSocket s, u8* out, u32 max) {
    SConnection* c = static_cast<SConnection*>(s);
    if (c == nullptr || out == nullptr) return 0;
    sockaddr_in peer = {};
    int length = sizeof(peer);
    if (getpeername(c->socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return 0;
    const u32 n = max < 4 ? max : 4;
    std::memcpy(out, &peer.sin_addr, n);  // the address identifies the peer; the port does not
    return n;
}

bool NetIsBehind(KorvSocket) { return false; }
bool NetGetLatency(f32*, KorvSocket) { return false; }
void NetSetTcpMode(bool tcp) {
    Record("NetSetTcpMode %d", tcp ? 1 : 0);
    s_tcp = tcp;
}

const void* GetExtension(const char* name, s32) {
    if (name && std::strcmp(name, KORV_EXT_STANDIN_CONTROL) == 0) return standin::Control();
    return nullptr;
}

}  // namespace

KORV_PLUGIN_EXPORT s32 KorvanePlugin_GetAPIVersion() {
    return kPluginApiVersion;
}

KORV_PLUGIN_EXPORT bool KorvanePlugin_Init(SPluginInterface* r, const SPluginHostServices* services) {
    standin::g_host = services;
    // Clearing comes before the assignments below, so that it cannot wipe a slot that was just
    // filled.
    Plugin_ZeroSlots(r, kPluginSlotOffset_Video, 560);
    Plugin_ZeroSlots(r, kPluginSlotOffset_Extension, 856);
    r->GetKind = GetKind;
    r->GetAuthor = GetAuthor;
    r->GetDescription = GetDescription;
    r->SetWindow = standin::SetWindow;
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
    r->GetExtension = GetExtension;
    return true;
}
