// The debug server's buffers and socket layer: one listener or one client at a time.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/log.h"
#include "core/platform.h"
#include "debug/dbg_server.h"

// ---- SDbgBuffer ----

SDbgBuffer::SDbgBuffer(u32 initialCapacity) {
    data = new u8[initialCapacity];
    capacity = initialCapacity;
}

SDbgBuffer::~SDbgBuffer() { delete[] data; }

void SDbgBuffer::Append(const void* bytes, u32 n) {
    if (n == 0) return;
    const u64 need = static_cast<u64>(length) + n;
    if (need > capacity) {
        // The smallest power of two strictly greater than the need.
        u64 cap = 1;
        while (cap <= need) cap <<= 1;
        if (cap > 0xFFFFFFFFull) throw std::bad_alloc();
        u8* grown = new u8[cap];
        if (length) std::memcpy(grown, data, length);
        delete[] data;
        data = grown;
        capacity = static_cast<u32>(cap);
    }
    std::memcpy(data + length, bytes, n);
    length += n;
}

void SDbgBuffer::AppendU32(u32 v) {
    u8 b[4];
    Dbg_PutLe32(b, v);
    Append(b, 4);
}

void SDbgBuffer::AppendU64(u64 v) {
    u8 b[8];
    Dbg_PutLe64(b, v);
    Append(b, 8);
}

void SDbgBuffer::AppendText(const char* format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (n < 0) {
        AppendU32(0xFFFFFFFFu);
        return;
    }
    const u32 len = static_cast<u32>(n) < sizeof(text) ? static_cast<u32>(n) : sizeof(text) - 1;
    AppendU32(len);
    Append(text, len);
}

// ---- SDbgConnection ----

void SDbgConnection::Listen(u32 listenPort) {
    Close();
    socket = DbgSock_Listen(listenPort, anyInterface);
    if (socket == kDbgNoSocket) return;  // the reason is logged; the server stays deaf
    // Remember the port really bound (a request for port 0 gets one from the system).
    const u32 bound = DbgSock_LocalPort(socket);
    port = bound ? bound : listenPort;
    state = kListening;
}

void SDbgConnection::Close() {
    if (socket != kDbgNoSocket) DbgSock_Close(socket);
    socket = kDbgNoSocket;
    state = kClosed;
    out.length = headerReserve;
    headerHave = 0;
}

void SDbgConnection::DropClient() {
    if (socket != kDbgNoSocket && state == kConnected) DbgSock_Close(socket, true);
    socket = kDbgNoSocket;
    Close();
    Listen(port);
}

void SDbgConnection::Upkeep() {
    if (state == kListening) {
        const DbgSocket client = DbgSock_Accept(socket);
        if (client == kDbgNoSocket) return;
        // One client at a time: nobody else can connect while it stays.
        DbgSock_Close(socket);
        socket = client;
        state = kConnected;
        out.length = headerReserve;
        headerHave = 0;
        return;
    }
    if (state == kConnected) FillHeader();
}

void SDbgConnection::FillHeader() {
    // A whole header waits for Receive, which reads its payload (and sees a close behind it) at once.
    if (headerHave == kDbgHeaderSize) return;
    // Read until the header is whole or nothing more is there: a close right behind the bytes that
    // did arrive is then seen in this same call.
    while (headerHave < kDbgHeaderSize) {
        const s32 n = DbgSock_Recv(socket, header + headerHave, kDbgHeaderSize - headerHave);
        if (n == kDbgIo_WouldBlock) break;
        if (n <= 0) {
            DropClient();
            return;
        }
        if (headerHave == 0) headerSinceUs = Plat_GetMicroseconds();
        headerHave += static_cast<u32>(n);
    }
    if (headerHave > 0 && headerHave < kDbgHeaderSize &&
        Plat_GetMicroseconds() - headerSinceUs >= static_cast<u64>(stallTimeoutMs) * 1000) {
        Log_Print(kLogLevel_Warning, "Debug server: client stalled after %u bytes of a message header, dropped\n",
                  headerHave);
        DropClient();
    }
}

bool SDbgConnection::HasMessage() {
    if (state != kConnected) return false;
    if (headerHave < kDbgHeaderSize) FillHeader();
    return state == kConnected && headerHave == kDbgHeaderSize;
}

bool SDbgConnection::ReadExactly(u8* dst, u32 bytes) {
    u32 got = 0;
    while (got < bytes) {
        if (!DbgSock_WaitReadable(socket, stallTimeoutMs)) {
            Log_Print(kLogLevel_Warning, "Debug server: client stalled in the middle of a message, dropped\n");
            DropClient();
            return false;
        }
        const s32 n = DbgSock_Recv(socket, dst + got, bytes - got);
        if (n == kDbgIo_WouldBlock) continue;
        if (n <= 0) {
            DropClient();
            return false;
        }
        got += static_cast<u32>(n);
    }
    return true;
}

u8* SDbgConnection::Receive() {
    if (!HasMessage()) return nullptr;
    headerHave = 0;  // the next message's header starts afresh
    const u32 size = Dbg_GetLe32(header + 4);
    if (size > kDbgMaxPayload) {
        Log_Print(kLogLevel_Warning, "Debug server: client announced a payload of %u bytes (limit %u), dropped\n",
                  size, kDbgMaxPayload);
        DropClient();
        return nullptr;
    }
    u8* block = new u8[kDbgHeaderSize + static_cast<size_t>(size)];
    std::memcpy(block, header, kDbgHeaderSize);
    if (!ReadExactly(block + kDbgHeaderSize, size)) {
        delete[] block;
        return nullptr;
    }
    return block;
}

u64 SDbgConnection::Send(u32 type) {
    const u64 sequence = nextSequence++;
    const u32 payload = out.length - headerReserve;
    Dbg_PutLe32(out.data, type);
    Dbg_PutLe32(out.data + 4, payload);
    Dbg_PutLe64(out.data + 8, sequence);
    if (state == kConnected) {
        // Short sends are retried until the whole message is out; a client that stops reading is dropped.
        u32 sent = 0;
        while (sent < out.length) {
            if (!DbgSock_WaitWritable(socket, stallTimeoutMs)) {
                Log_Print(kLogLevel_Warning, "Debug server: client stopped reading, dropped\n");
                DropClient();
                break;
            }
            const s32 n = DbgSock_Send(socket, out.data + sent, out.length - sent);
            if (n == kDbgIo_WouldBlock) continue;
            if (n <= 0) {
                DropClient();
                break;
            }
            sent += static_cast<u32>(n);
        }
    }
    out.length = headerReserve;
    return sequence;
}

void SDbgConnection::WaitForActivity(u32 ms) {
    if (socket == kDbgNoSocket) {
        // No socket to wait on (the listener failed): still do not spin.
        Plat_SleepMs(ms);
        return;
    }
    DbgSock_WaitReadable(socket, ms);
}
