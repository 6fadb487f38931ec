// The debug server object: descriptions, breakpoint lists, text commands, run state and the dispatch
// of client messages.
#include "debug/dbg_server.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/log.h"

namespace {

// Requests whose size the client chooses are bounded by what a console address space can hold.
constexpr u32 kMaxReadLength = 0x1000000;
// Larger fill and disassembly counts are cut down to their limits, whereas a read that is too long
// gets no reply at all.
constexpr u32 kMaxFillCount = 0x1000000;
constexpr u32 kMaxDisassembleCount = 0x10000;

// Stand in for callbacks that are not set, so the dispatcher can call through the pointers without
// testing them. The 0 from the memory read suppresses the reply to the client.
u32 StubReadMemory(CKorvaneDebugServer*, void*, u64, u32) { return 0; }
u32 StubWriteMemory(CKorvaneDebugServer*, const void*, u64, u32) { return 0; }
bool StubReadRegister(CKorvaneDebugServer*, void*, u32) { return false; }
bool StubWriteRegister(CKorvaneDebugServer*, const void*, u32, u32) { return false; }

// Uses the same record layout as a real disassembler: the 64-bit zero covers the byte count and
// the padding, so each record claims no instruction bytes. Addresses advance by one.
void DefaultDisassemble(CKorvaneDebugServer*, SDbgBuffer* out, u64 address, u64, u32 count) {
    for (u32 i = 0; i < count; i++) {
        out->AppendU64(address + i);
        out->AppendU64(0);
        out->AppendText("???");
    }
}

void DefaultQueryPc(CKorvaneDebugServer*, SDbgBuffer* out, u64) {
    out->AppendU64(0);
    out->AppendU64(0);
}

// Clearing the whole field first keeps leftover stack bytes off the wire, since these records are
// sent as raw memory. Longer names are cut to capacity - 1 characters plus the terminator; a
// 16-byte field holds 15.
void CopyName(char* dst, size_t capacity, const char* name) {
    std::memset(dst, 0, capacity);
    if (name) std::snprintf(dst, capacity, "%s", name);
}

}  // namespace

// The stubs go in before anything else so that no callback pointer is ever null. The socket layer
// must be started before Listen. Until SetContexts is called again, the client is shown one
// default context.
CKorvaneDebugServer::CKorvaneDebugServer(const SDbgServerOptions& options) {
    m_readMemory = StubReadMemory;
    m_writeMemory = StubWriteMemory;
    m_readRegister = StubReadRegister;
    m_writeRegister = StubWriteRegister;
    m_disassemble = DefaultDisassemble;
    m_queryPc = DefaultQueryPc;
    m_socketsStarted = DbgSock_Startup();
    m_connection.anyInterface = options.anyInterface;
    m_connection.stallTimeoutMs = options.stallTimeoutMs;
    m_connection.Listen(options.port);
    SetContexts(nullptr, 0);
    SDbgTextCommand help;
    help.handler = Dbg_HelpCommand;
    help.help = "Lists available text commands.";
    AddTextCommand("help", help);
}

// The connection has to close before the socket layer is shut down, and that happens only if its
// start succeeded.
CKorvaneDebugServer::~CKorvaneDebugServer() {
    FreeConditions();
    m_connection.Close();
    if (m_socketsStarted) DbgSock_Cleanup();
}

// ---- Descriptions ----

u32 CKorvaneDebugServer::AddRegister(const char* name, u32 size, u32 group, u32 flags) {
    SDbgRegisterDef def;
    CopyName(def.name, sizeof(def.name), name);
    // The index is the position in the list. The dispatcher relies on this when it uses a client's
    // index to look up m_registers directly.
    def.index = static_cast<u32>(m_registers.size());
    def.size = size;
    def.flags = flags;
    def.group = group;
    m_registers.push_back(def);
    // Running total of all register sizes, which is the length of the block that kSCT_ReadRegs
    // fills.
    m_registerBytes += size;
    return def.index;
}

// Names longer than 31 characters are cut. The result is the value's position in the list.
u32 CKorvaneDebugServer::AddNamedValue(const char* name, u64 value) {
    SDbgNamedValue v;
    v.value = value;
    CopyName(v.name, sizeof(v.name), name);
    m_namedValues.push_back(v);
    return static_cast<u32>(m_namedValues.size() - 1);
}

// A null pointer selects the default record and ignores count. A valid pointer with count 0 leaves
// no contexts, and then no index a client sends is accepted.
void CKorvaneDebugServer::SetContexts(const SDbgContextRecord* contexts, u32 count) {
    m_contexts.clear();
    if (!contexts) {
        SDbgContextRecord def = {};
        CopyName(def.name, sizeof(def.name), "__DefaultArchitecture");
        def.attr1 = -1;
        m_contexts.push_back(def);
        return;
    }
    m_contexts.resize(count);
    if (count) std::memcpy(m_contexts.data(), contexts, sizeof(SDbgContextRecord) * count);
}

// The map serves lookup by name, and the separate list keeps the order of registration for the
// help output.
void CKorvaneDebugServer::AddTextCommand(const char* name, const SDbgTextCommand& command) {
    m_commands[name] = command;
    m_commandOrder.push_back(name);
}

// Keeps only the pointers, so the caller must hold both tables in memory while the server may send
// them, which happens again for each client that says hello. A client already connected gets the
// new table at once.
void CKorvaneDebugServer::SetSymbols(const SJaguarSymbol* symbols, u32 count, const u8* strings, u32 bytes) {
    m_symbols = symbols;
    m_symbolCount = symbols ? count : 0;
    m_symbolStrings = strings;
    m_symbolStringBytes = strings ? bytes : 0;
    if (m_connection.state == SDbgConnection::kConnected) SendSymbols();
}

void CKorvaneDebugServer::SetReadMemory(FnDbgReadMemory fn) { m_readMemory = fn ? fn : StubReadMemory; }
void CKorvaneDebugServer::SetWriteMemory(FnDbgWriteMemory fn) { m_writeMemory = fn ? fn : StubWriteMemory; }
void CKorvaneDebugServer::SetReadRegister(FnDbgReadRegister fn) { m_readRegister = fn ? fn : StubReadRegister; }
void CKorvaneDebugServer::SetWriteRegister(FnDbgWriteRegister fn) {
    m_writeRegister = fn ? fn : StubWriteRegister;
}
void CKorvaneDebugServer::SetDisassemble(FnDbgDisassemble fn) { m_disassemble = fn ? fn : DefaultDisassemble; }
void CKorvaneDebugServer::SetQueryPc(FnDbgQueryPc fn) { m_queryPc = fn ? fn : DefaultQueryPc; }

// ---- Output and run state ----

void CKorvaneDebugServer::Printf(const char* format, ...) {
    // The text is built in m_connection.out like every other message, so Printf must not run while
    // another payload is half built there. Callbacks may print, which is why the dispatcher
    // gathers their results elsewhere before it appends anything.
    char text[kDbgTextMax + 1];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (n < 0) return;
    // vsnprintf returns the length the full text would have had, not what it stored. A
    // 3000-character line returns 3000 with 2047 characters in the buffer, so the length is cut to
    // match. The terminator is not sent.
    const u32 len = static_cast<u32>(n) > kDbgTextMax ? kDbgTextMax : static_cast<u32>(n);
    m_connection.out.Append(text, len);
    m_connection.Send(kSST_Text);
}

void CKorvaneDebugServer::SendRunState() {
    m_connection.out.AppendU32(m_runState);
    m_connection.out.AppendU32(0);
    m_connection.Send(kSST_RunState);
}

// Calls the callback only on a real change, and sends nothing. Callers follow it with
// SendRunState, so the client gets an answer even when the state was already the requested one.
void CKorvaneDebugServer::SetRunState(u32 state) {
    if (m_runState == state) return;
    m_runState = state;
    if (m_runStateChanged) m_runStateChanged(this, state);
}

void CKorvaneDebugServer::EnterPause() {
    SetRunState(kDbgRun_Paused);
    SendRunState();
}

// Used when the server side picks the context, so the client is told. A context chosen by the
// client itself is stored by the dispatcher without this message.
void CKorvaneDebugServer::SetActiveContext(u32 index) {
    m_activeContext = index;
    m_connection.out.AppendU32(index);
    m_connection.out.AppendU32(0);
    m_connection.Send(kSST_ActiveContext);
}

void CKorvaneDebugServer::SendFileWritten(const wchar_t* path) {
    if (m_connection.state != SDbgConnection::kConnected || !path) return;
    // UTF-16LE with its terminator, whatever the width of wchar_t is here.
    std::vector<u8> units;
    auto put = [&units](u32 unit) {
        units.push_back(static_cast<u8>(unit));
        units.push_back(static_cast<u8>(unit >> 8));
    };
    for (const wchar_t* p = path; *p; p++) {
        const u32 c = static_cast<u32>(*p);
        // Only a wchar_t wider than 16 bits gets here; with 16-bit units a surrogate pair is
        // already split and passes through below. U+1F600 minus 0x10000 is 0xF600, whose upper
        // bits give 0xD83D and whose low ten bits give 0xDE00.
        if (c > 0xFFFF && c <= 0x10FFFF) {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            // Values beyond the Unicode range become the replacement character.
            put(c > 0xFFFF ? 0xFFFD : c);
        }
    }
    put(0);
    // The size counts bytes and includes the terminator: a two-letter path gives 6.
    m_connection.out.AppendU32(static_cast<u32>(units.size()));
    m_connection.out.AppendU32(0);
    m_connection.out.Append(units.data(), static_cast<u32>(units.size()));
    m_connection.Send(kSST_FileWritten);
}

// Sent even when there are no symbols. The two zero counts then tell the client that the table is
// empty.
void CKorvaneDebugServer::SendSymbols() {
    SDbgBuffer& out = m_connection.out;
    out.AppendU32(m_symbolCount);
    out.AppendU32(m_symbolStringBytes);
    out.AppendU64(0);
    if (m_symbolCount) out.Append(m_symbols, m_symbolCount * static_cast<u32>(sizeof(SJaguarSymbol)));
    if (m_symbolStringBytes) out.Append(m_symbolStrings, m_symbolStringBytes);
    m_connection.Send(kSST_Symbols);
}

// Gives a new client everything it needs to set itself up: contexts, register definitions with
// named values, run state and symbols. Each Send closes the payload gathered so far, so the same
// buffer can serve the next message.
void CKorvaneDebugServer::SendHello() {
    Printf("Debug server protocol version: %i", static_cast<int>(kDbgProtocolVersion));
    SDbgBuffer& out = m_connection.out;
    out.AppendU32(0);
    out.AppendU32(static_cast<u32>(m_contexts.size()));
    if (!m_contexts.empty()) out.Append(m_contexts.data(), static_cast<u32>(m_contexts.size() * sizeof(SDbgContextRecord)));
    m_connection.Send(kSST_Contexts);

    out.AppendU32(static_cast<u32>(m_registers.size()));
    out.AppendU32(0);
    out.AppendU32(static_cast<u32>(m_namedValues.size()));
    out.AppendU32(0);
    if (!m_registers.empty())
        out.Append(m_registers.data(), static_cast<u32>(m_registers.size() * sizeof(SDbgRegisterDef)));
    if (!m_namedValues.empty())
        out.Append(m_namedValues.data(), static_cast<u32>(m_namedValues.size() * sizeof(SDbgNamedValue)));
    m_connection.Send(kSST_RegisterDefs);

    SendRunState();
    SendSymbols();
}

// ---- Breakpoints ----

s32 CKorvaneDebugServer::TestBreakpoint(u32 list, u64 address, u32 size) {
    if (list >= kDbgBpList_Count) return 0;
    // The sum is 64-bit, so the end of an access near the top of a 32-bit address does not wrap.
    const u64 end = address + size;
    for (const SDbgBreakpoint& bp : m_breakpoints[list]) {
        // Closed intervals: an access that ends where a breakpoint begins still matches it.
        if (address > bp.address + bp.length || bp.address > end) continue;
        // The cheap tests come first, and a condition runs only for an enabled breakpoint that
        // matches the address. One that evaluates to false does not end the search, since a later
        // breakpoint may cover the same address.
        if (bp.flags & kDbgBpFlag_Disabled) continue;
        if (!bp.condition) return 1;
        if (!m_evalCondition || m_evalCondition(this, &bp)) return 1;
    }
    return 0;
}

// The server owns the condition texts that UploadBreakpoints allocates. Setting the pointers to
// null makes a second call harmless, as when the destructor follows an upload.
void CKorvaneDebugServer::FreeConditions() {
    for (std::vector<SDbgBreakpoint>& list : m_breakpoints)
        for (SDbgBreakpoint& bp : list) {
            delete[] bp.condition;
            bp.condition = nullptr;
        }
}

// Hands each list to the callback so it can rebuild what it derives from them. The lists are
// passed by pointer because the callback stores the compiled module in each entry.
void CKorvaneDebugServer::RecacheBreakpoints() {
    if (!m_breakpointsChanged) return;
    for (u32 list = 0; list < kDbgBpList_Count; list++) m_breakpointsChanged(this, list, &m_breakpoints[list]);
}

// The payload is a count, 4 unused bytes, the 40-byte entries and then the condition texts. The
// dispatcher has made sure that the first 8 bytes exist. The client sends the complete set each
// time, so an upload replaces all three lists.
void CKorvaneDebugServer::UploadBreakpoints(const u8* payload, u32 size) {
    const u32 count = Dbg_GetLe32(payload);
    // Computed in 64 bits because the client's count times 40 can exceed 32 bits. Two entries end
    // at offset 88. This test comes before anything is freed, so a payload that is too short
    // leaves the current breakpoints in place.
    const u64 entriesEnd = static_cast<u64>(count) * sizeof(SDbgBreakpointWire) + 8;
    if (entriesEnd > size) return;
    FreeConditions();
    for (std::vector<SDbgBreakpoint>& list : m_breakpoints) list.clear();

    struct SPending {
        u32 list;
        size_t position;
    };
    // Remembers list and position instead of a pointer, since adding further breakpoints can move
    // the vector's storage.
    std::vector<SPending> pending;
    for (u32 i = 0; i < count; i++) {
        SDbgBreakpointWire w;
        std::memcpy(&w, payload + 8 + static_cast<size_t>(i) * sizeof(w), sizeof(w));
        if (w.list >= kDbgBpList_Count) continue;
        SDbgBreakpoint bp;
        bp.address = w.address;
        bp.length = w.length;
        bp.list = w.list;
        bp.flags = w.flags;
        // The length counts only if the entry also says that a text is present. Otherwise the
        // breakpoint has no condition.
        bp.conditionLength = (w.conditionLength && w.conditionPresent) ? w.conditionLength : 0;
        if (bp.conditionLength) pending.push_back({w.list, m_breakpoints[w.list].size()});
        m_breakpoints[w.list].push_back(bp);
    }
    // The condition texts follow the entries back to back, in entry order.
    u64 used = entriesEnd;
    for (const SPending& p : pending) {
        SDbgBreakpoint& bp = m_breakpoints[p.list][p.position];
        // A text that would run past the payload is not read. Its breakpoint stays but has no
        // condition, so it stops on every match.
        if (used + bp.conditionLength > size) {
            bp.conditionLength = 0;
            continue;
        }
        bp.condition = new char[bp.conditionLength + 1];
        std::memcpy(bp.condition, payload + used, bp.conditionLength);
        // The text is stored with a terminator of its own, because the callback hands it on as a C
        // string.
        bp.condition[bp.conditionLength] = 0;
        used += bp.conditionLength;
    }
    // Old flags and modules must go before the lists are cached again. In the other order this
    // call would wipe the new ones.
    if (m_breakpointsChanged) m_breakpointsChanged(this, kDbgBpList_All, nullptr);
    RecacheBreakpoints();
}

// ---- Text commands ----

std::vector<std::string> CKorvaneDebugServer::SplitArguments(const char* text, u32 length) {
    // Splits at spaces and tabs. Quotes group only when they open an argument: load "my file" 3
    // gives load, my file and 3, while a quote inside a word is an ordinary character. A pair of
    // empty quotes gives an empty argument, and an unclosed quote runs to the end of the text.
    std::vector<std::string> args;
    u32 i = 0;
    while (i < length) {
        while (i < length && (text[i] == ' ' || text[i] == '\t')) i++;
        if (i >= length) break;
        std::string arg;
        if (text[i] == '"') {
            i++;
            while (i < length && text[i] != '"') arg.push_back(text[i++]);
            if (i < length) i++;  // the closing quote
        } else {
            while (i < length && text[i] != ' ' && text[i] != '\t') arg.push_back(text[i++]);
        }
        args.push_back(arg);
    }
    return args;
}

void CKorvaneDebugServer::RunTextCommand(const u8* payload, u32 size) {
    const u32 length = Dbg_GetLe32(payload);
    // The length includes the terminator, so help arrives as 5 and four characters are split. The
    // sum is 64-bit so that a huge length cannot wrap past the comparison.
    if (length < 1 || length > kDbgTextCommandMax || static_cast<u64>(length) + 8 > size) return;
    const std::vector<std::string> args = SplitArguments(reinterpret_cast<const char*>(payload + 8), length - 1);
    if (args.empty()) return;
    const auto it = m_commands.find(args[0]);
    if (it == m_commands.end()) {
        Printf("Error: Unknown text command: %s", args[0].c_str());
        Printf("Enter \"help\" for a list of available commands.");
        return;
    }
    // Handlers print their own output. A false result, or a command without a handler, adds this
    // general message.
    if (!it->second.handler || !it->second.handler(this, args))
        Printf("Error: Command handler returned an error: %s", args[0].c_str());
}

// Commands without help text stay usable but are not listed.
bool Dbg_HelpCommand(CKorvaneDebugServer* server, const std::vector<std::string>&) {
    server->Printf("Listing all available text commands.");
    // A copy: a command may in principle register further commands while this runs.
    const std::vector<std::string> order = server->CommandOrder();
    for (const std::string& name : order) {
        const SDbgTextCommand* cmd = server->FindCommand(name);
        if (!cmd || cmd->help.empty()) continue;
        server->Printf("<LINEBOLD>%s%s%s", name.c_str(), cmd->hint.empty() ? "" : " ", cmd->hint.c_str());
        server->Printf("\t- %s", cmd->help.c_str());
    }
    return true;
}

// ---- Polling and dispatch ----

void CKorvaneDebugServer::Poll() {
    // States 1 to 4 are the step requests. A step lasts from the poll that received it to the next
    // one, which turns it into a pause here and reports that to the client.
    if (m_runState >= 1 && m_runState <= 4) {
        SetRunState(kDbgRun_Paused);
        SendRunState();
    }
    m_connection.Upkeep();
    // A stopped machine waits on the socket here instead of spinning through its park loop.
    if (m_runState == kDbgRun_Paused && !m_connection.HasMessage()) {
        m_connection.WaitForActivity(kDbgParkWaitMs);
        // Run again after the wait so that the loop below sees what has just arrived.
        m_connection.Upkeep();
    }
    // Handles every message received so far. Receive passes ownership of the buffer, so it is
    // deleted here once dispatched.
    while (u8* message = m_connection.Receive()) {
        Dispatch(message, kDbgHeaderSize + Dbg_GetLe32(message + 4));
        delete[] message;
    }
}

// Handles one whole message, header included. Each case checks the payload size before it reads
// any field, and replies to read requests repeat the request's sequence number so the client can
// pair them.
void CKorvaneDebugServer::Dispatch(const u8* message, u32 bytes) {
    if (bytes < kDbgHeaderSize) return;
    const u32 type = Dbg_GetLe32(message);
    const u32 announced = Dbg_GetLe32(message + 4);
    const u64 sequence = Dbg_GetLe64(message + 8);
    // Uses the smaller of the announced size and what the buffer really holds, so the size checks
    // below can rely on it.
    const u32 size = announced < bytes - kDbgHeaderSize ? announced : bytes - kDbgHeaderSize;
    const u8* p = message + kDbgHeaderSize;
    SDbgBuffer& out = m_connection.out;

    switch (type) {
        case kSCT_Hello:
            // The second word is the client's protocol version. A client with another version, or
            // a hello that is too short, is disconnected, since the layouts would not match.
            if (size >= 8 && Dbg_GetLe32(p + 4) == kDbgProtocolVersion)
                SendHello();
            else
                m_connection.DropClient();
            break;
        case kSCT_Break:
            EnterPause();
            break;
        case kSCT_Resume:
            SetRunState(kDbgRun_Running);
            SendRunState();
            break;
        case kSCT_Step1:
        case kSCT_Step2:
        case kSCT_Step3:
        case kSCT_Step4:
            // Message types 4 to 7 become run states 1 to 4, which Poll later turns into a pause.
            SetRunState(type - 3);
            SendRunState();
            break;
        case kSCT_SetActiveContext:
            if (size < 8) {
                Printf("Error: Invalid kSCT_SetActiveContext command.");
                break;
            }
            // An index outside the context list is ignored and the old context stays.
            if (Dbg_GetLe32(p) < m_contexts.size()) m_activeContext = Dbg_GetLe32(p);
            break;
        case kSCT_ReadRegs: {
            if (m_registerBytes == 0) {
                Printf("Warning: No registers have been defined.");
                break;
            }
            // Starts out zeroed, so a register that the callback does not fill reads as 0.
            std::vector<u8> block(m_registerBytes);
            u32 offset = 0;
            // Values are packed without gaps in definition order: three 4-byte registers sit at
            // offsets 0, 4 and 8. The callback is not told the size, so a register must be defined
            // at least as large as what the callback writes for it.
            for (const SDbgRegisterDef& def : m_registers) {
                m_readRegister(this, block.data() + offset, def.index);
                offset += def.size;
            }
            out.AppendU64(sequence);
            out.AppendU32(m_registerBytes);
            out.AppendU32(static_cast<u32>(m_registers.size()));
            out.Append(block.data(), m_registerBytes);
            m_connection.Send(kSST_AllRegisters);
            break;
        }
        case kSCT_ReadReg: {
            if (size < 8) {
                Printf("Error: Invalid kSCT_ReadReg command.");
                break;
            }
            const u32 index = Dbg_GetLe32(p);
            if (index >= m_registers.size()) break;
            const SDbgRegisterDef& def = m_registers[index];
            std::vector<u8> value(def.size);
            m_readRegister(this, value.data(), def.index);
            out.AppendU64(sequence);
            out.AppendU32(def.size);
            out.AppendU32(def.index);
            out.Append(value.data(), def.size);
            m_connection.Send(kSST_Register);
            break;
        }
        case kSCT_WriteReg: {
            if (size < 8) {
                Printf("Error: Invalid kSCT_WriteReg command.");
                break;
            }
            const u32 index = Dbg_GetLe32(p);
            // The value follows an 8-byte head and must be complete. A write with a missing part
            // is dropped without a message.
            if (index >= m_registers.size() || size - 8 < m_registers[index].size) break;
            // The last argument is the size of the whole payload, head included, not that of the
            // value.
            m_writeRegister(this, p + 8, m_registers[index].index, size);
            break;
        }
        case kSCT_ReadData: {
            if (size < 16) {
                Printf("Error: Invalid kSCT_ReadData command.");
                break;
            }
            const u64 address = Dbg_GetLe64(p);
            const u32 length = Dbg_GetLe32(p + 8);
            if (length == 0 || length > kMaxReadLength) break;
            std::vector<u8> data(length);
            // The read goes to a separate buffer because the callback may print a message of its
            // own through out. Any result other than 1 means that the client gets no reply.
            if (m_readMemory(this, data.data(), address, length) != 1) break;
            out.AppendU64(sequence);
            out.AppendU64(address);
            out.AppendU32(length);
            out.AppendU32(0);
            out.Append(data.data(), length);
            m_connection.Send(kSST_Data);
            break;
        }
        case kSCT_WriteData: {
            if (size < 16) {
                Printf("Error: Invalid kSCT_WriteData command.");
                break;
            }
            const u32 length = Dbg_GetLe32(p + 8);
            // The length is passed on in one call. With the machine's callback, a write of 2 or 4
            // bytes therefore counts as one little-endian number rather than as a run of bytes.
            if (length == 0 || length > size - 16) break;
            m_writeMemory(this, p + 16, Dbg_GetLe64(p), length);
            break;
        }
        case kSCT_FillData: {
            if (size < 24) {
                Printf("Error: Invalid kSCT_FillData command.");
                break;
            }
            const u64 address = Dbg_GetLe64(p);
            const u32 patternLength = Dbg_GetLe32(p + 8);
            u32 count = Dbg_GetLe32(p + 16);
            if (patternLength == 0 || patternLength > size - 24) break;
            if (count > kMaxFillCount) count = kMaxFillCount;
            // The count is in bytes, not in repeats: pattern AA BB with count 5 writes AA BB AA BB
            // AA. Writing single bytes keeps the pattern in memory order, without the number
            // swapping that 2-byte and 4-byte writes get.
            for (u32 i = 0; i < count; i++) m_writeMemory(this, p + 24 + i % patternLength, address + i, 1);
            break;
        }
        case kSCT_Disassemble: {
            if (size < 24) {
                Printf("Error: Invalid kSCT_Disassemble command.");
                break;
            }
            u32 count = Dbg_GetLe32(p + 16);
            if (count > kMaxDisassembleCount) count = kMaxDisassembleCount;
            // The records are collected in m_scratch for two reasons: their total length goes
            // ahead of them in the reply, and the callback may print through out while it works.
            // An empty result sends nothing.
            m_scratch.length = 0;
            m_disassemble(this, &m_scratch, Dbg_GetLe64(p), Dbg_GetLe64(p + 8), count);
            if (m_scratch.length) {
                out.AppendU64(sequence);
                out.AppendU32(m_scratch.length);
                out.AppendU32(0);
                out.Append(m_scratch.data, m_scratch.length);
                m_connection.Send(kSST_Disassembly);
            }
            m_scratch.length = 0;
            break;
        }
        case kSCT_QueryPc:
            if (size < 8) {
                Printf("Error: Invalid kSCT_Disassemble command.");
                break;
            }
            m_scratch.length = 0;
            // Works like the disassembly request: the callback fills m_scratch, and the reply puts
            // the sequence and the length in front.
            m_queryPc(this, &m_scratch, Dbg_GetLe64(p));
            if (m_scratch.length) {
                out.AppendU64(sequence);
                out.AppendU32(m_scratch.length);
                out.AppendU32(0);
                out.Append(m_scratch.data, m_scratch.length);
                m_connection.Send(kSST_Pc);
            }
            m_scratch.length = 0;
            break;
        case kSCT_Breakpoints:
            if (size < 8) {
                Printf("Error: Invalid kSCT_Breakpoints command.");
                break;
            }
            UploadBreakpoints(p, size);
            break;
        case kSCT_TextCommand:
            if (size < 8) {
                Printf("Error: Invalid kSCT_TextCommand command.");
                break;
            }
            RunTextCommand(p, size);
            break;
        default:
            // An unknown type is reported but does not end the connection. The payload size in the
            // header lets the next message be found all the same.
            Printf("Error: Unknown command type: %i", static_cast<int>(type));
            break;
    }
}
