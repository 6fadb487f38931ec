// Debug-server entries of the host services table.
#include "debug/dbg_host_services.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "plugins/common/plugin_api.h"

namespace {
// Lets plug-ins drive debug servers through a table of plain functions, and carries server events
// back to the plug-in's own handlers. A setter stores the plug-in's function in the server object
// and installs a matching adapter; when the server calls that adapter, it finds the stored
// function again and converts arguments and result. Breakpoint checks go the other way: the
// plug-in reports an address, and a hit prints a line and pauses the server. The table functions
// tolerate a null server, while the DbgHost_ test, context and print functions behind them use the
// pointer unchecked. The counter here follows creation and destruction.
std::atomic<s32> g_serverCount{0};

// A server a plug-in made: besides its context (the server's owner) it keeps the handlers the plug-in
// gave it in the plug-in interface's own signatures; the server calls them through the adapters below.
class CKorvanePluginDebugServer final : public CKorvaneDebugServer {
public:
    // The slots start null and are written only through Store. Each adapter tests its slot before
    // calling, so a server with no handlers set is a valid state.
    FnDbgBreakpointsHandler breakpoints = nullptr;
    FnDbgRunStateHandler runState = nullptr;
    FnDbgConditionHandler condition = nullptr;
    FnDbgReadMemoryHandler readMemory = nullptr;
    FnDbgWriteMemoryHandler writeMemory = nullptr;
    FnDbgReadRegistersHandler readRegister = nullptr;
    FnDbgWriteRegisterHandler writeRegister = nullptr;
    FnDbgDisassembleHandler disassemble = nullptr;
    // Filled by SetDisassembleAltHandler and reached through the server's query-PC callback, not
    // its disassemble callback.
    FnDbgDisassembleAltHandler queryPc = nullptr;
};

// Gives null both for a null server and for one that is not a CKorvanePluginDebugServer, so a
// single test in the callers covers both cases.
CKorvanePluginDebugServer* PluginSide(CKorvaneDebugServer* s) { return dynamic_cast<CKorvanePluginDebugServer*>(s); }

void OnBreakpoints(CKorvaneDebugServer* s, u32 list, std::vector<SDbgBreakpoint>* bps) {
    if (auto* p = PluginSide(s); p && p->breakpoints) p->breakpoints(s, list, bps);
}
// The plug-in signature takes the state as a signed number, hence the cast.
void OnRunState(CKorvaneDebugServer* s, u32 state) {
    if (auto* p = PluginSide(s); p && p->runState) p->runState(s, static_cast<s32>(state));
}
// Without a plug-in handler the condition counts as met, so the answer is true. With one, any
// non-zero result is true: 2 and -1 both count as met.
bool OnCondition(CKorvaneDebugServer* s, const SDbgBreakpoint* bp) {
    auto* p = PluginSide(s);
    return !p || !p->condition || p->condition(s, bp) != 0;
}
// The handler's result is passed on as the count; 0 is reported when there is no handler, and dst
// is then left untouched.
u32 OnReadMemory(CKorvaneDebugServer* s, void* dst, u64 address, u32 length) {
    auto* p = PluginSide(s);
    return (p && p->readMemory) ? static_cast<u32>(p->readMemory(s, static_cast<u8*>(dst), address, length)) : 0;
}
// The result only tells whether a handler was called: a 16-byte write gives 1, not 16, and a
// missing handler gives 0.
u32 OnWriteMemory(CKorvaneDebugServer* s, const void* src, u64 address, u32 length) {
    auto* p = PluginSide(s);
    if (!p || !p->writeMemory) return 0;
    p->writeMemory(s, static_cast<const u8*>(src), address, length);
    return 1;
}
// True means that a handler ran, not that it filled dst; nothing the handler returns is looked at.
// With false, dst has not been touched.
bool OnReadRegister(CKorvaneDebugServer* s, void* dst, u32 index) {
    auto* p = PluginSide(s);
    if (!p || !p->readRegister) return false;
    p->readRegister(s, static_cast<u8*>(dst), index);
    return true;
}
bool OnWriteRegister(CKorvaneDebugServer* s, const void* src, u32 index, u32 payloadSize) {
    auto* p = PluginSide(s);
    if (!p || !p->writeRegister) return false;
    p->writeRegister(s, static_cast<const u8*>(src), index, payloadSize);
    return true;
}
// With no handler stored, nothing is added to the buffer here.
void OnDisassemble(CKorvaneDebugServer* s, SDbgBuffer* out, u64 address, u64 arg2, u32 count) {
    if (auto* p = PluginSide(s); p && p->disassemble) p->disassemble(s, out, address, arg2, count);
}
void OnQueryPc(CKorvaneDebugServer* s, SDbgBuffer* out, u64 address) {
    if (auto* p = PluginSide(s); p && p->queryPc) p->queryPc(s, out, address);
}

// The result is 0 whether or not there was a server to poll.
s32 Poll(CKorvaneDebugServer* s) {
    if (s) s->Poll();
    return 0;
}
void SetUserData(CKorvaneDebugServer* s, void* user) {
    if (s) s->SetOwner(user);
}
void* GetUserData(CKorvaneDebugServer* s) { return s ? s->Owner() : nullptr; }
void SetContexts(CKorvaneDebugServer* s, const char (*names)[64], u32 count) {
    // A 64-byte entry is a context record: the name, then the attributes the client reads.
    if (s) s->SetContexts(names ? reinterpret_cast<const SDbgContextRecord*>(names) : nullptr, names ? count : 0);
}
s32 GetRunState(CKorvaneDebugServer* s) { return s ? static_cast<s32>(s->RunState()) : 0; }
s32 GetActiveContext(CKorvaneDebugServer* s) { return s ? static_cast<s32>(s->ActiveContext()) : 0; }
void AddTextCommand(CKorvaneDebugServer* s, const char* name, const SDbgTextCommand* command) {
    if (s && name && command) s->AddTextCommand(name, *command);
}

// Handler setters: the memory and register ones put a do-nothing handler in place of null, the two
// disassembly ones the defaults; the other three keep null.
template <typename Fn, Fn CKorvanePluginDebugServer::*Slot>
bool Store(CKorvaneDebugServer* s, Fn fn) {
    auto* p = PluginSide(s);
    if (!p) return false;
    p->*Slot = fn;
    return fn != nullptr;
}
// The slot is filled before the adapter is installed, so the adapter finds its function from the
// first call. When clearing, the slot empties first and the adapter's own null test covers the
// gap. The other setters keep this order.
void SetBreakpointsHandler(CKorvaneDebugServer* s, FnDbgBreakpointsHandler fn) {
    Store<FnDbgBreakpointsHandler, &CKorvanePluginDebugServer::breakpoints>(s, fn);
    if (s) s->SetBreakpointsChanged(fn ? OnBreakpoints : nullptr);
}
void SetRunStateHandler(CKorvaneDebugServer* s, FnDbgRunStateHandler fn) {
    Store<FnDbgRunStateHandler, &CKorvanePluginDebugServer::runState>(s, fn);
    if (s) s->SetRunStateChanged(fn ? OnRunState : nullptr);
}
// Passing null removes the adapter from the server as well as emptying the slot.
void SetConditionHandler(CKorvaneDebugServer* s, FnDbgConditionHandler fn) {
    Store<FnDbgConditionHandler, &CKorvanePluginDebugServer::condition>(s, fn);
    if (s) s->SetEvalCondition(fn ? OnCondition : nullptr);
}
void SetReadMemoryHandler(CKorvaneDebugServer* s, FnDbgReadMemoryHandler fn) {
    Store<FnDbgReadMemoryHandler, &CKorvanePluginDebugServer::readMemory>(s, fn);
    if (s) s->SetReadMemory(fn ? OnReadMemory : nullptr);
}
void SetWriteMemoryHandler(CKorvaneDebugServer* s, FnDbgWriteMemoryHandler fn) {
    Store<FnDbgWriteMemoryHandler, &CKorvanePluginDebugServer::writeMemory>(s, fn);
    if (s) s->SetWriteMemory(fn ? OnWriteMemory : nullptr);
}
void SetReadRegistersHandler(CKorvaneDebugServer* s, FnDbgReadRegistersHandler fn) {
    Store<FnDbgReadRegistersHandler, &CKorvanePluginDebugServer::readRegister>(s, fn);
    if (s) s->SetReadRegister(fn ? OnReadRegister : nullptr);
}
void SetWriteRegisterHandler(CKorvaneDebugServer* s, FnDbgWriteRegisterHandler fn) {
    Store<FnDbgWriteRegisterHandler, &CKorvanePluginDebugServer::writeRegister>(s, fn);
    if (s) s->SetWriteRegister(fn ? OnWriteRegister : nullptr);
}
void SetDisassembleHandler(CKorvaneDebugServer* s, FnDbgDisassembleHandler fn) {
    Store<FnDbgDisassembleHandler, &CKorvanePluginDebugServer::disassemble>(s, fn);
    if (s) s->SetDisassemble(fn ? OnDisassemble : nullptr);
}
// Despite its name this sets the query-PC callback, so it does not replace the function given to
// SetDisassembleHandler.
void SetDisassembleAltHandler(CKorvaneDebugServer* s, FnDbgDisassembleAltHandler fn) {
    Store<FnDbgDisassembleAltHandler, &CKorvanePluginDebugServer::queryPc>(s, fn);
    if (s) s->SetQueryPc(fn ? OnQueryPc : nullptr);
}
// -1 marks a missing server or name; otherwise the server's own result is returned as a signed
// number.
s32 AddNamedValue(CKorvaneDebugServer* s, const char* name, u64 value) {
    return (s && name) ? static_cast<s32>(s->AddNamedValue(name, value)) : -1;
}
s32 AddRegister(CKorvaneDebugServer* s, const char* name, u32 size, u32 group, u32 flags) {
    return (s && name) ? static_cast<s32>(s->AddRegister(name, size, group, flags)) : -1;
}
// Each pointer is paired with its size: null entries give count 0 and null names give 0 bytes,
// whatever the caller passed.
void SetSymbols(CKorvaneDebugServer* s, const void* entries, u32 count, const char* names, u32 namesBytes) {
    if (s)
        s->SetSymbols(static_cast<const SJaguarSymbol*>(entries), entries ? count : 0,
                      reinterpret_cast<const u8*>(names), names ? namesBytes : 0);
}
// The null test has to be here, because the DbgHost_ function uses the server at once.
s32 CheckExec(CKorvaneDebugServer* s, u64 address) { return s ? DbgHost_TestExecBreakpoint(s, address) : 0; }
s32 CheckRead(CKorvaneDebugServer* s, u64 address, u32 size) {
    return s ? DbgHost_TestReadBreakpoint(s, address, size) : 0;
}
s32 CheckWrite(CKorvaneDebugServer* s, u64 address, u32 size) {
    return s ? DbgHost_TestWriteBreakpoint(s, address, size) : 0;
}
void SetActiveContext(CKorvaneDebugServer* s, s32 index) {
    // Negative indexes are dropped before the cast; -1 would otherwise become 4294967295.
    if (s && index >= 0) DbgHost_SetActiveContext(s, static_cast<u32>(index));
}
void EnterBreak(CKorvaneDebugServer* s) {
    if (s) s->EnterPause();
}
void Printf(CKorvaneDebugServer* s, const char* format, ...) {
    if (!s || !format) return;
    char text[4096];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // A negative result is a formatting error and nothing is sent. A result of 4096 or more means
    // the text was cut to 4095 characters, and that cut text is still sent.
    if (n < 0) return;
    // The finished text goes through "%s" so that percent signs in it are not read as format codes
    // again: "50%%" has become "50%" by now.
    s->Printf("%s", text);
}

}  // namespace

// Writes only the entries listed here and leaves the rest of the table as it was. The table
// pointer must not be null.
void DbgHost_FillServices(SPluginHostServices* t) {
    t->Plugin_DbgPoll = Poll;
    t->Plugin_DbgSetUserData = SetUserData;
    t->Plugin_DbgGetUserData = GetUserData;
    t->Plugin_DbgSetContexts = SetContexts;
    t->Plugin_DbgGetRunState = GetRunState;
    t->Plugin_DbgGetActiveContext = GetActiveContext;
    t->Plugin_DbgAddTextCommand = AddTextCommand;
    t->Plugin_DbgSetBreakpointsHandler = SetBreakpointsHandler;
    t->Plugin_DbgSetRunStateHandler = SetRunStateHandler;
    t->Plugin_DbgSetConditionHandler = SetConditionHandler;
    t->Plugin_DbgSetReadMemoryHandler = SetReadMemoryHandler;
    t->Plugin_DbgSetWriteMemoryHandler = SetWriteMemoryHandler;
    t->Plugin_DbgSetReadRegistersHandler = SetReadRegistersHandler;
    t->Plugin_DbgSetWriteRegisterHandler = SetWriteRegisterHandler;
    t->Plugin_DbgSetDisassembleHandler = SetDisassembleHandler;
    t->Plugin_DbgSetDisassembleAltHandler = SetDisassembleAltHandler;
    t->Plugin_DbgAddNamedValue = AddNamedValue;
    t->Plugin_DbgAddRegister = AddRegister;
    t->Plugin_DbgSetSymbols = SetSymbols;
    t->Plugin_DbgCheckExecBreakpoint = CheckExec;
    t->Plugin_DbgCheckReadBreakpoint = CheckRead;
    t->Plugin_DbgCheckWriteBreakpoint = CheckWrite;
    t->Plugin_DbgSetActiveContext = SetActiveContext;
    t->Plugin_DbgEnterBreak = EnterBreak;
    t->Plugin_DbgPrintf = Printf;
}

CKorvaneDebugServer* DbgHost_CreateServer() {
    // Each server starts and cleans up the socket library itself (counted by the library), so the count
    // here only tells how many plug-in servers live.
    CKorvaneDebugServer* server = new CKorvanePluginDebugServer();
    // Counted after construction, so a constructor that throws leaves the count unchanged.
    g_serverCount++;
    return server;
}

// Null is ignored and not counted. Any other pointer lowers the count, so pass only servers from
// DbgHost_CreateServer, and each one once.
void DbgHost_DestroyServer(CKorvaneDebugServer* server) {
    if (!server) return;
    delete server;
    g_serverCount--;
}

s32 DbgHost_ServerCount() { return g_serverCount.load(); }

s32 DbgHost_TestExecBreakpoint(CKorvaneDebugServer* server, u64 address) {
    // Execution is tested with size 0, as only the address matters; the read and write tests pass
    // the access size.
    const s32 hit = server->TestBreakpoint(kDbgBpList_Execute, address, 0);
    // Only a result of exactly 1 prints and pauses. Any other value goes back to the caller
    // unchanged, with no effect on the server.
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
        // The line is printed before the pause, and the function then returns without waiting, so
        // the plug-in must keep polling while paused.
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

// Unlike the table's Printf, this does not check server or format, so both must be valid.
void DbgHost_Printf(CKorvaneDebugServer* server, const char* format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (n < 0) return;
    server->Printf("%s", text);
}
