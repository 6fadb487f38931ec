/*
 * Speaks the debug protocol to a server on the same machine over one blocking TCP socket. Connect
 * comes first; Send then writes raw bytes, and ReadMessage reads a fixed header followed by the
 * payload length it announces. All of them report failure as false, and a receive timeout keeps a
 * silent server from hanging the caller.
 */
#include "tests/debug/loopback_client.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#include "debug/dbg_protocol.h"

namespace korvtest {

namespace {
constexpr int kReceiveTimeoutMs = 5000;

void CloseSocket(intptr_t s) {
#ifdef _WIN32
    closesocket(static_cast<SOCKET>(s));
#else
    close(static_cast<int>(s));
#endif
}
}  // namespace

CLoopbackClient::CLoopbackClient() {
#ifdef _WIN32
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
#endif
}

CLoopbackClient::~CLoopbackClient() {
    if (m_socket != -1) CloseSocket(m_socket);
#ifdef _WIN32
    WSACleanup();
#endif
}

bool CLoopbackClient::Connect(u32 port) {
#ifdef _WIN32
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return false;
    const DWORD timeout = kReceiveTimeoutMs;
#else
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return false;
    timeval timeout = {kReceiveTimeoutMs / 1000, 0};
#endif
    // Stored before connecting, so a failed connect still leaves the socket for Close or the
    // destructor to release.
    m_socket = static_cast<intptr_t>(s);
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<u16>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
}

bool CLoopbackClient::Send(const void* data, size_t bytes) {
    const char* p = static_cast<const char*>(data);
    while (bytes > 0) {
        // send may accept only part of the data, so the loop continues from where it stopped.
        const int n = send(m_socket, p, static_cast<int>(bytes), 0);
        if (n <= 0) return false;
        p += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

bool CLoopbackClient::ReadExactly(u8* dst, size_t bytes) {
    while (bytes > 0) {
        const int n = recv(m_socket, reinterpret_cast<char*>(dst), static_cast<int>(bytes), 0);
        // Zero means the peer closed the connection; a negative result is an error or the timeout.
        if (n <= 0) return false;
        dst += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

bool CLoopbackClient::ReadMessage(u32* type, std::vector<u8>* payload) {
    u8 header[kDbgHeaderSize];
    if (!ReadExactly(header, sizeof(header))) return false;
    *type = Dbg_GetLe32(header);
    payload->resize(Dbg_GetLe32(header + 4));
    return payload->empty() || ReadExactly(payload->data(), payload->size());
}

void CLoopbackClient::Close() {
    if (m_socket == -1) return;
#ifdef _WIN32
    // Ending the sending side first lets the server read the end of the stream.
    shutdown(static_cast<SOCKET>(m_socket), SD_SEND);
#else
    shutdown(static_cast<int>(m_socket), SHUT_WR);
#endif
    CloseSocket(m_socket);
    // Makes a second Close, or the destructor, skip the closed socket.
    m_socket = -1;
}

}  // namespace korvtest
