#pragma once
// The debug server: one outside debugger front end attaches over TCP, is shown contexts, registers,
// named values and symbols, sets breakpoints, steps and inspects. The server knows nothing about what
// it debugs: memory, registers, disassembly and the program counter go through callbacks its owner
// installs. It has no lock: every call for one server comes from one thread at a time.
#include <map>
#include <string>
#include <vector>

#include "core/types.h"
#include "debug/dbg_protocol.h"
#include "debug/dbg_socket.h"
#include "machine/debug_iface.h"

// A growable byte buffer whose capacity only grows, in powers of two.
struct SDbgBuffer {
    u8* data = nullptr;
    u32 capacity = 0;
    u32 length = 0;

    SDbgBuffer() = default;
    explicit SDbgBuffer(u32 initialCapacity);
    ~SDbgBuffer();
    SDbgBuffer(const SDbgBuffer&) = delete;
    SDbgBuffer& operator=(const SDbgBuffer&) = delete;

    void Append(const void* bytes, u32 n);
    void AppendU32(u32 v);
    void AppendU64(u64 v);
    // Formats into 4096 bytes (cut), then appends the u32 length (-1 when formatting failed) and the text.
    void AppendText(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
};

// Limits on what a client can make the server hold or wait for.
constexpr u32 kDbgMaxPayload = 4u << 20;      // larger announced payloads drop the client
constexpr u32 kDbgStallTimeoutMs = 5000;      // a message or a send that stalls this long drops the client
constexpr u32 kDbgParkWaitMs = 10;            // a paused server waits this long for the client per poll

// The socket layer: a listener or one client.
struct SDbgConnection {
    enum : u32 { kClosed = 0, kListening = 2, kConnected = 3 };

    u32 transport = 0;  // 0 = TCP stream
    SDbgBuffer out{4096};
    u32 headerReserve = kDbgHeaderSize;
    DbgSocket socket = kDbgNoSocket;
    u32 port = 0;
    u32 state = kClosed;
    u64 nextSequence = 0;
    bool anyInterface = false;
    u32 stallTimeoutMs = kDbgStallTimeoutMs;
    // The next message's header as far as it has arrived. Its bytes are taken off the socket rather than
    // peeked at, so that a client closing behind a partial header is seen, and a header that stays partial
    // for the stall time-out drops the client.
    u8 header[kDbgHeaderSize] = {};
    u32 headerHave = 0;
    u64 headerSinceUs = 0;

    SDbgConnection() { out.length = headerReserve; }
    ~SDbgConnection() { Close(); }

    void Listen(u32 listenPort);
    void Upkeep();
    void Close();
    // True when a whole header has arrived (its payload is read by Receive).
    bool HasMessage();
    // One whole message (header then payload) in a new block the caller frees with delete[]; null when
    // none is complete. A client that announces too much or stalls mid-message is dropped.
    u8* Receive();
    // Sends the outgoing buffer's payload as one message of the type; answers its sequence number.
    u64 Send(u32 type);
    // Waits until the client sends something or the time passes (listening: until one connects).
    void WaitForActivity(u32 ms);

    // Closes the client (if any) and listens again on the remembered port.
    void DropClient();

private:
    bool ReadExactly(u8* dst, u32 bytes);
    // Takes what has arrived of the next header; drops a client that closed, failed or stalled.
    void FillHeader();
};

struct SDbgBreakpoint {
    u64 address = 0;
    u32 length = 0;
    u32 list = 0;
    u32 flags = 0;
    u32 conditionLength = 0;
    char* condition = nullptr;  // owned, NUL-terminated, or null
    void* compiled = nullptr;   // the owner's compiled condition
};

class CKorvaneDebugServer;
typedef bool (*FnDbgTextCommand)(CKorvaneDebugServer* server, const std::vector<std::string>& args);

struct SDbgTextCommand {
    FnDbgTextCommand handler = nullptr;
    std::string help;
    std::string hint;
};

typedef u32 (*FnDbgReadMemory)(CKorvaneDebugServer* s, void* dst, u64 address, u32 length);
typedef u32 (*FnDbgWriteMemory)(CKorvaneDebugServer* s, const void* src, u64 address, u32 length);
typedef bool (*FnDbgReadRegister)(CKorvaneDebugServer* s, void* dst, u32 index);
typedef bool (*FnDbgWriteRegister)(CKorvaneDebugServer* s, const void* src, u32 index, u32 payloadSize);
typedef void (*FnDbgDisassemble)(CKorvaneDebugServer* s, SDbgBuffer* out, u64 address, u64 arg2, u32 count);
typedef void (*FnDbgQueryPc)(CKorvaneDebugServer* s, SDbgBuffer* out, u64 address);
typedef void (*FnDbgBreakpointsChanged)(CKorvaneDebugServer* s, u32 list, std::vector<SDbgBreakpoint>* bps);
typedef void (*FnDbgRunStateChanged)(CKorvaneDebugServer* s, u32 state);
typedef bool (*FnDbgEvalCondition)(CKorvaneDebugServer* s, const SDbgBreakpoint* bp);

struct SDbgServerOptions {
    u32 port = kDbgDefaultPort;
    bool anyInterface = false;  // listen on every interface instead of 127.0.0.1 only
    u32 stallTimeoutMs = kDbgStallTimeoutMs;
};

class CKorvaneDebugServer : public IJaguarDebugServer {
public:
    explicit CKorvaneDebugServer(const SDbgServerOptions& options = SDbgServerOptions());
    ~CKorvaneDebugServer() override;
    CKorvaneDebugServer(const CKorvaneDebugServer&) = delete;
    CKorvaneDebugServer& operator=(const CKorvaneDebugServer&) = delete;

    // ---- Descriptions shown to the client ----
    u32 AddRegister(const char* name, u32 size, u32 group, u32 flags) override;
    u32 AddNamedValue(const char* name, u64 value) override;
    void SetContexts(const SDbgContextRecord* contexts, u32 count) override;
    void AddTextCommand(const char* name, const SDbgTextCommand& command);
    void SetSymbols(const SJaguarSymbol* symbols, u32 count, const u8* strings, u32 bytes) override;

    // ---- Run state and output ----
    void Printf(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    void Print(const char* text) override { Printf("%s", text); }
    void EnterPause() override;
    s32 TestBreakpoint(u32 list, u64 address, u32 size) override;
    void RecacheBreakpoints();
    void SendFileWritten(const wchar_t* path);
    void Poll() override;
    u32 RunState() const override { return m_runState; }
    u32 ActiveContext() const { return m_activeContext; }
    // Sets the active context and tells the client (message 10).
    void SetActiveContext(u32 index);

    // ---- Callbacks (null memory/register callbacks install the stub, null disassemble/queryPc the default) ----
    void SetReadMemory(FnDbgReadMemory fn);
    void SetWriteMemory(FnDbgWriteMemory fn);
    void SetReadRegister(FnDbgReadRegister fn);
    void SetWriteRegister(FnDbgWriteRegister fn);
    void SetDisassemble(FnDbgDisassemble fn);
    void SetQueryPc(FnDbgQueryPc fn);
    void SetBreakpointsChanged(FnDbgBreakpointsChanged fn) { m_breakpointsChanged = fn; }
    void SetRunStateChanged(FnDbgRunStateChanged fn) { m_runStateChanged = fn; }
    void SetEvalCondition(FnDbgEvalCondition fn) { m_evalCondition = fn; }
    void SetOwner(void* owner) { m_owner = owner; }
    void* Owner() const { return m_owner; }

    // ---- Read access for owners and tests ----
    const std::vector<SDbgRegisterDef>& Registers() const { return m_registers; }
    const std::vector<SDbgContextRecord>& Contexts() const { return m_contexts; }
    std::vector<SDbgBreakpoint>& Breakpoints(u32 list) { return m_breakpoints[list]; }
    const std::vector<std::string>& CommandOrder() const { return m_commandOrder; }
    const SDbgTextCommand* FindCommand(const std::string& name) const {
        const auto it = m_commands.find(name);
        return it == m_commands.end() ? nullptr : &it->second;
    }
    u32 ConnectionState() const { return m_connection.state; }
    u32 Port() const { return m_connection.port; }

    // Runs one whole client message (header included) as if it had arrived; for the fuzz target and tests.
    void Dispatch(const u8* message, u32 bytes);
    // Splits a text command into arguments (quotes group, spaces and tabs separate).
    static std::vector<std::string> SplitArguments(const char* text, u32 length);

private:
    void SetRunState(u32 state);
    void SendRunState();
    void SendHello();
    void SendSymbols();
    void UploadBreakpoints(const u8* payload, u32 size);
    void FreeConditions();
    void RunTextCommand(const u8* payload, u32 size);

    std::vector<SDbgRegisterDef> m_registers;
    u32 m_registerBytes = 0;
    std::vector<SDbgRegisterDef> m_registers2;  // a second definition list that nothing fills
    std::vector<SDbgNamedValue> m_namedValues;
    std::vector<SDbgContextRecord> m_contexts;
    u32 m_activeContext = 0;
    SDbgConnection m_connection;
    u32 m_runState = kDbgRun_Running;
    std::vector<SDbgBreakpoint> m_breakpoints[kDbgBpList_Count];
    FnDbgReadMemory m_readMemory;
    FnDbgWriteMemory m_writeMemory;
    FnDbgReadRegister m_readRegister;
    FnDbgWriteRegister m_writeRegister;
    FnDbgDisassemble m_disassemble;
    FnDbgQueryPc m_queryPc;
    FnDbgBreakpointsChanged m_breakpointsChanged = nullptr;
    FnDbgRunStateChanged m_runStateChanged = nullptr;
    FnDbgEvalCondition m_evalCondition = nullptr;
    SDbgBuffer m_scratch{4096};
    std::map<std::string, SDbgTextCommand> m_commands;
    std::vector<std::string> m_commandOrder;
    const SJaguarSymbol* m_symbols = nullptr;
    u32 m_symbolCount = 0;
    const u8* m_symbolStrings = nullptr;
    u32 m_symbolStringBytes = 0;
    void* m_owner = nullptr;
    bool m_socketsStarted = false;
};

// The built-in "help" command.
bool Dbg_HelpCommand(CKorvaneDebugServer* server, const std::vector<std::string>& args);
