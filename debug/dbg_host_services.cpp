// Debug-server entries of the host services table.
#include "debug/dbg_host_services.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {
std::atomic<s32> g_serverCount{0};
}  // namespace

CKorvaneDebugServer* DbgHost_CreateServer() {
    // Each server starts and cleans up the socket library itself (counted by the library), so the count
    // here only tells how many plug-in servers live.
    CKorvaneDebugServer* server = new CKorvaneDebugServer();
    g_serverCount++;
    return server;
}

void DbgHost_DestroyServer(CKorvaneDebugServer* server) {
    if (!server) return;
    delete server;
    g_serverCount--;
}

s32 DbgHost_ServerCount() { return g_serverCount.load(); }

s32 DbgHost_TestExecBreakpoint(CKorvaneDebugServer* server, u64 address) {
    const s32 hit = server->TestBreakpoint(kDbgBpList_Execute, address, 0);
    if (hit == 1) {
        server->Printf("Hit instruction breakpoint at 0x%llx", static_cast<unsigned long long>(address));
        server->EnterPause();
    }
    return hit;
}

s32 DbgHost_TestReadBreakpoint(CKorvaneDebugServer* server, u64 address, u32 size) {
    const s32 hit = server->TestBreakpoint(kDbgBpList_Read, address, size);
    if (hit == 1) {
        server->Printf("Hit read breakpoint at 0x%llx (size %i)", static_cast<unsigned long long>(address),
                       static_cast<int>(size));
        server->EnterPause();
    }
    return hit;
}

s32 DbgHost_TestWriteBreakpoint(CKorvaneDebugServer* server, u64 address, u32 size) {
    const s32 hit = server->TestBreakpoint(kDbgBpList_Write, address, size);
    if (hit == 1) {
        server->Printf("Hit write breakpoint at 0x%llx (size %i)", static_cast<unsigned long long>(address),
                       static_cast<int>(size));
        server->EnterPause();
    }
    return hit;
}

void DbgHost_SetActiveContext(CKorvaneDebugServer* server, u32 index) { server->SetActiveContext(index); }

void DbgHost_Printf(CKorvaneDebugServer* server, const char* format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (n < 0) return;
    server->Printf("%s", text);
}
