// libFuzzer target: random client byte streams, cut into messages the way the server reads them, go
// through the machine's server dispatch (memory, registers, disassembly, breakpoints, text commands).
//   cmake --preset fuzz && cmake --build build/fuzz --target fuzz_debug_server
//   build/fuzz/bin/fuzz_debug_server -max_total_time=60
#include <cstring>

#include "debug/dbg_dumps.h"
#include "debug/dbg_machine.h"
#include "machine/system.h"

namespace {

// A client may start blits by writing the blitter's command register; such a blit runs as long as the chip
// would (up to 65535 x 65535 pixels), which is the machine's work, not the server's input handling. The
// fuzzer leaves that register alone so that it keeps exploring the server.
bool StartsBlit(const u8* message, size_t bytes) {
    if (bytes < kDbgHeaderSize + 16) return false;
    const u32 type = Dbg_GetLe32(message);
    if (type != kSCT_WriteData && type != kSCT_FillData) return false;
    const u64 address = Dbg_GetLe64(message + kDbgHeaderSize) & 0xFFFFFF;
    const u64 length = type == kSCT_WriteData ? Dbg_GetLe32(message + kDbgHeaderSize + 8)
                                              : (bytes >= kDbgHeaderSize + 24 ? Dbg_GetLe32(message + kDbgHeaderSize + 16) : 0);
    return address <= 0xF0223B && address + length >= 0xF02238 - 3;
}

struct SFuzzMachine {
    CKorvaneMachineDebugServer* server;
    CJaguarSystem* sys;
    SFuzzMachine() {
        SDbgServerOptions o;
        o.port = 0;
        server = new CKorvaneMachineDebugServer(o);
        sys = new CJaguarSystem(server);
        const std::pair<const char*, FnDbgTextCommand> commands[] = {
            {"blitstate", Cmd_BlitState}, {"blitcap", Cmd_BlitCap}, {"optree", Cmd_OpTree}};
        for (const auto& c : commands) {
            SDbgTextCommand cmd;
            cmd.handler = c.second;
            cmd.help = "fuzz";
            server->AddTextCommand(c.first, cmd);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static SFuzzMachine m;
    size_t pos = 0;
    while (size - pos >= kDbgHeaderSize) {
        const u32 announced = Dbg_GetLe32(data + pos + 4);
        if (announced > kDbgMaxPayload) break;  // the server drops such a client
        const size_t whole = kDbgHeaderSize + static_cast<size_t>(announced);
        const size_t take = whole < size - pos ? whole : size - pos;
        if (!StartsBlit(data + pos, take)) m.server->Dispatch(data + pos, static_cast<u32>(take));
        pos += take;
    }
    // The next input starts without breakpoints and with the machine running.
    u8 clear[kDbgHeaderSize + 8] = {};
    Dbg_PutLe32(clear, kSCT_Breakpoints);
    Dbg_PutLe32(clear + 4, 8);
    m.server->Dispatch(clear, sizeof(clear));
    u8 resume[kDbgHeaderSize] = {};
    Dbg_PutLe32(resume, kSCT_Resume);
    m.server->Dispatch(resume, sizeof(resume));
    return 0;
}
