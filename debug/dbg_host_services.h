#pragma once
// The debug-server entries of the host services table for plug-ins: servers of their own, made and
// destroyed through the host, and breakpoint tests that stop without waiting (the plug-in polls itself).
// The other entries call the CKorvaneDebugServer operations of the same name directly.
#include "debug/dbg_server.h"

// Slot 71: a new server on the default port (the socket library is started before the first).
CKorvaneDebugServer* DbgHost_CreateServer();
// Slot 72: deletes a server (the socket library is cleaned up after the last).
void DbgHost_DestroyServer(CKorvaneDebugServer* server);
// Slots 92 to 94: on a hit the hit line is printed and the server paused; the test result is returned at
// once, without waiting for the client.
s32 DbgHost_TestExecBreakpoint(CKorvaneDebugServer* server, u64 address);
s32 DbgHost_TestReadBreakpoint(CKorvaneDebugServer* server, u64 address, u32 size);
s32 DbgHost_TestWriteBreakpoint(CKorvaneDebugServer* server, u64 address, u32 size);
// Slot 95: sets the active context and tells the client (message 10).
void DbgHost_SetActiveContext(CKorvaneDebugServer* server, u32 index);
// Slot 97: a printf-style line, formatted into 4096 bytes and sent as one text line (cut at 2047).
void DbgHost_Printf(CKorvaneDebugServer* server, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
// Live servers made through slot 71.
s32 DbgHost_ServerCount();

// Puts the debugger's own functions into the debug-server entries 73 to 97 of a host services table
// (71 and 72, which also start and clean up the socket library, stay the host's).
struct SPluginHostServices;
void DbgHost_FillServices(SPluginHostServices* table);
