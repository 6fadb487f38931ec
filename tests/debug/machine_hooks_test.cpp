// The machine's side of the debug server on a real machine: the debugger's view of memory, registers,
// breakpoint flags and conditions, script state records, and the dumps' formats and walks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "blitter/blitter.h"
#include "core/log.h"
#include "cpu68k/m68k.h"
#include "debug/dbg_console.h"
#include "debug/dbg_dumps.h"
#include "debug/dbg_machine.h"
#include "core/state_stream.h"
#include "machine/system.h"
#include "risc/risc.h"

namespace {

std::vector<std::string> g_lines;
void CaptureSink(s32, const char*, const char* text) {
    std::string t = text;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    g_lines.push_back(t);
}

char* Owned(const char* text) {
    char* copy = new char[std::strlen(text) + 1];
    std::strcpy(copy, text);
    return copy;
}

class MachineHooksTest : public ::testing::Test {
protected:
    void SetUp() override {
        SDbgServerOptions o;
        o.port = 0;
        server = new CKorvaneMachineDebugServer(o);
        sys = new CJaguarSystem(server);
        g_lines.clear();
        Log_SetSink(CaptureSink);
    }
    void TearDown() override {
        Log_SetSink(nullptr);
        delete sys;
    }
    std::vector<u8> Read(u64 address, u32 length) {
        std::vector<u8> out(length);
        EXPECT_EQ(Dbg_ReadMemory(server, out.data(), address, length), 1u);
        return out;
    }
    // Replaces one list the way an upload does (the server owns condition texts).
    void Upload(const std::vector<SDbgBreakpoint>& entries, u32 list) {
        for (SDbgBreakpoint& bp : server->Breakpoints(list)) delete[] bp.condition;
        server->Breakpoints(list) = entries;
        Dbg_UploadBreakpoints(server, kDbgBpList_All, nullptr);
        server->RecacheBreakpoints();
    }
    CKorvaneMachineDebugServer* server = nullptr;
    CJaguarSystem* sys = nullptr;
};

TEST_F(MachineHooksTest, MemoryViewFollowsTheConsoleMap) {
    const u8 number[4] = {0x44, 0x33, 0x22, 0x11};  // 0x11223344 on the wire
    Dbg_WriteMemory(server, number, 0x1000, 4);
    EXPECT_EQ(sys->image[0x1000], 0x11);
    EXPECT_EQ(sys->image[0x1003], 0x44);
    EXPECT_EQ(Read(0x1000, 4), (std::vector<u8>{0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(Read(0x1000, 3), (std::vector<u8>{0x11, 0x22, 0x33}));  // other lengths: memory order
    // 2-byte read at 0x200000: the bytes at 0 (DRAM seen again), swapped into little-endian order.
    sys->image[0] = 0xAB;
    sys->image[1] = 0xCD;
    EXPECT_EQ(Read(0x200000, 2), (std::vector<u8>{0xCD, 0xAB}));
    // A read past 16 MB is moved down to end at the top: the 4 bytes at 0xFFFFFC.
    EXPECT_EQ(Read(0x1000000, 4), Read(0xFFFFFC, 4));
    EXPECT_EQ(Read(0x1001000, 1), Read(0xFFFFFF, 1));
    sys->image[0x1001] = 0x42;
    const u8 byte = 0x24;
    Dbg_WriteMemory(server, &byte, 0x1001002, 1);  // a write keeps its address, taken into 24 bits
    EXPECT_EQ(sys->image[0x1002], 0x24);
    // The cartridge and direct area are read-only to the debugger.
    sys->image[0x900000] = 0x5A;
    const u8 zero = 0;
    Dbg_WriteMemory(server, &zero, 0x900000, 1);
    EXPECT_EQ(sys->image[0x900000], 0x5A);
    // A read crossing into the handler area yields 0 and a straddle line; one byte below it is the image.
    sys->image[0xDFFEFF] = 0x77;
    EXPECT_EQ(Read(0xDFFEFE, 4), (std::vector<u8>{0, 0, 0, 0}));
    EXPECT_EQ(Read(0xDFFEFF, 1), (std::vector<u8>{0x77}));
}

TEST_F(MachineHooksTest, RegistersOfTheActiveContext) {
    u8 v[4];
    const u8 value[4] = {0x78, 0x56, 0x34, 0x12};
    // GPU context: R05 is the current bank, register 80 (a 68000 register) is the scratch word.
    Dbg_WriteRegister(server, value, 12 + 5, 4);
    EXPECT_EQ(sys->gpu->currentBank[5], 0x12345678u);
    Dbg_WriteRegister(server, value, 80, 4);
    Dbg_ReadRegister(server, v, 80);
    EXPECT_EQ(Dbg_GetLe32(v), 0x12345678u);
    // MAcc and MAccHi are the two halves of the accumulator.
    const u8 hi[4] = {1, 0, 0, 0};
    Dbg_WriteRegister(server, hi, 9, 4);
    EXPECT_EQ(static_cast<u64>(sys->gpu->accumulator), 0x100000000ull);
    // 68000 context: D3 and the status register go through the core.
    server->SetActiveContext(kDbgCtx_M68K);
    Dbg_WriteRegister(server, value, 78 + 3, 4);
    EXPECT_EQ(M68K_GetReg(kM68KReg_D3), 0x12345678u);
    const u16 sr = M68K_GetSR();
    u8 srBytes[4];
    Dbg_PutLe32(srBytes, (sr & ~0x1Fu) | 0x15);
    Dbg_WriteRegister(server, srBytes, kDbgReg_M68KSr, 4);
    EXPECT_EQ(M68K_GetSR() & 0x1F, 0x15);
    Dbg_ReadRegister(server, v, kDbgReg_M68KSr);
    EXPECT_EQ(Dbg_GetLe32(v), M68K_GetSR());
    Dbg_ReadRegister(server, v, 5);  // a RISC register while the 68000 is active: scratch
    EXPECT_EQ(Dbg_GetLe32(v), 0x12345678u);
}

TEST_F(MachineHooksTest, BreakpointFlagsAndConditions) {
    SDbgBreakpoint exec;
    exec.address = 0x4000;
    exec.length = 2;
    exec.list = kDbgBpList_Execute;
    Upload({exec}, kDbgBpList_Execute);
    EXPECT_EQ(sys->breakpointFlags[0x4000], 1);
    EXPECT_EQ(sys->breakpointFlags[0x4001], 1);
    EXPECT_EQ(sys->breakpointFlags[0x4002], 0);
    // A new upload clears every flag first; a write breakpoint near the top wraps into the 24-bit space.
    SDbgBreakpoint write;
    write.address = 0xFFFFFF;
    write.length = 2;
    write.list = kDbgBpList_Write;
    server->Breakpoints(kDbgBpList_Execute).clear();
    Upload({write}, kDbgBpList_Write);
    EXPECT_EQ(sys->breakpointFlags[0x4000], 0);
    EXPECT_EQ(sys->breakpointFlags[0xFFFFFF], 4);
    EXPECT_EQ(sys->breakpointFlags[0], 4);
    // Without a script host a condition cannot be compiled: the breakpoint stops unconditionally.
    Dbg_PrepareLoadedMachine(sys);
    SDbgBreakpoint cond = exec;
    cond.condition = Owned("int bp_check(void) { return 0; }");
    server->Breakpoints(kDbgBpList_Write).clear();
    Upload({cond}, kDbgBpList_Execute);
    EXPECT_EQ(server->Breakpoints(kDbgBpList_Execute)[0].compiled, nullptr);
    EXPECT_EQ(server->TestBreakpoint(kDbgBpList_Execute, 0x4000, 0), 1);
}

// Each flag byte is marked once however many breakpoints cover it, with the same result as marking
// every covered address one by one.
TEST_F(MachineHooksTest, BreakpointFlagsAreMarkedOncePerByte) {
    constexpr u32 kSpace = 0x1000000;
    auto bp = [](u64 address, u32 length, u32 flags = 0) {
        SDbgBreakpoint b;
        b.address = address;
        b.length = length;
        b.flags = flags;
        return b;
    };
    struct SCase {
        const char* what;
        std::vector<SDbgBreakpoint> list;
    } cases[] = {
        {"overlapping and nested", {bp(0x1000, 0x100), bp(0x1080, 0x100), bp(0x1010, 4), bp(0x1180, 1)}},
        {"wrapping past the top", {bp(0xFFFFF0, 0x20), bp(0x1FFFFF8, 4)}},
        {"disabled and empty", {bp(0x2000, 8, kDbgBpFlag_Disabled), bp(0x3000, 0), bp(0x3000, 1)}},
        {"whole space from the middle", {bp(0x800001, 0xFFFFFFFF), bp(5, 3)}},
    };
    std::vector<u8> model(kSpace);
    std::vector<u8> flags(kSpace);
    for (const SCase& c : cases) {
        std::fill(model.begin(), model.end(), 0);
        std::fill(flags.begin(), flags.end(), 0);
        u64 covered = 0;
        for (const SDbgBreakpoint& b : c.list) {
            if (b.flags & kDbgBpFlag_Disabled) continue;
            for (u64 i = 0; i < std::min<u64>(b.length, kSpace); i++) model[(b.address + i) & 0xFFFFFF] = 2;
        }
        for (u8 m : model) covered += m != 0;
        EXPECT_EQ(Dbg_MarkBreakpointFlags(flags.data(), 2, c.list), covered) << c.what;
        EXPECT_TRUE(flags == model) << c.what;
    }

    // A list as long as a full upload can carry, every entry over the whole space: 16 MB of work, not
    // 100,000 x 16 MB.
    const std::vector<SDbgBreakpoint> full(100000, bp(0x123456, 0xFFFFFFFF));
    EXPECT_EQ(Dbg_MarkBreakpointFlags(flags.data(), 4, full), kSpace);
}

// The same list arriving over the wire, through the server's upload into the machine's flags.
TEST_F(MachineHooksTest, AFullUploadOfWholeSpaceBreakpointsMarksEveryByte) {
    constexpr u32 kCount = 100000;
    std::vector<u8> m(kDbgHeaderSize + 8 + kCount * 40, 0);
    Dbg_PutLe32(m.data(), kSCT_Breakpoints);
    Dbg_PutLe32(m.data() + 4, static_cast<u32>(m.size() - kDbgHeaderSize));
    Dbg_PutLe32(m.data() + kDbgHeaderSize, kCount);
    for (u32 i = 0; i < kCount; i++) {
        u8* e = m.data() + kDbgHeaderSize + 8 + i * 40;
        Dbg_PutLe64(e, 0x800000 + i);
        Dbg_PutLe32(e + 8, 0xFFFFFFFF);
        Dbg_PutLe32(e + 12, kDbgBpList_Read);
    }
    ASSERT_LE(m.size() - kDbgHeaderSize, kDbgMaxPayload);
    server->Dispatch(m.data(), static_cast<u32>(m.size()));
    EXPECT_EQ(server->Breakpoints(kDbgBpList_Read).size(), kCount);
    size_t marked = 0;
    for (u32 a = 0; a < 0x1000000; a++) marked += sys->breakpointFlags[a] == 2;
    EXPECT_EQ(marked, 0x1000000u);
}

// A compiler that compiles everything; its modules answer what the test says.
class CFakeCompiler final : public IDbgConditionCompiler {
public:
    u32 answer = 0;
    std::vector<std::string> sources;
    u32 unloaded = 0;
    void* Compile(const char* source) override {
        sources.push_back(source);
        return this;
    }
    u32 Evaluate(void*, CJaguarSystem*) override { return answer; }
    void Unload(void*) override { unloaded++; }
};

TEST_F(MachineHooksTest, CompiledConditionsDecide) {
    CFakeCompiler compiler;
    Dbg_SetConditionCompiler(&compiler);
    Dbg_PrepareLoadedMachine(sys);
    const char* text = "int bp_check(void) { return 0; }";
    SDbgBreakpoint bp;
    bp.address = 0x5000;
    bp.length = 2;
    bp.condition = Owned(text);
    Upload({bp}, kDbgBpList_Execute);
    ASSERT_EQ(compiler.sources.size(), 1u);
    EXPECT_EQ(compiler.sources[0], std::string("#include \"korvcrt.h\"\n") + text +
                                       "\nvoid korv_init() {}\nvoid korv_shutdown() {}\n");
    EXPECT_EQ(server->TestBreakpoint(kDbgBpList_Execute, 0x5000, 0), 0);
    compiler.answer = 3;
    EXPECT_EQ(server->TestBreakpoint(kDbgBpList_Execute, 0x5000, 0), 1);
    Upload({}, kDbgBpList_Execute);  // the old modules are unloaded
    EXPECT_EQ(compiler.unloaded, 1u);
    Dbg_SetConditionCompiler(nullptr);
}

// A script machine whose state-save handlers report a byte count the test chooses.
class CFakeScripts final : public IDbgScriptStates {
public:
    std::vector<u8> block = std::vector<u8>(kDbgScriptBlockSize);
    u32 reported = 0;
    std::vector<std::pair<u64, std::vector<u8>>> loads;
    bool Alloc(u32 size, u32* guest) override {
        *guest = 0x1000;
        return size <= block.size();
    }
    u8* Block(u32 guest, u32 size) override { return guest == 0x1000 && size <= block.size() ? block.data() : nullptr; }
    void Free(u32) override {}
    u32 RaiseStateSave(CJaguarSystem*, u32, u64) override {
        std::memset(block.data(), 0x5A, 16);
        return reported;
    }
    void RaiseStateLoad(CJaguarSystem*, u32, u64 key) override {
        loads.push_back({key, std::vector<u8>(block.begin(), block.begin() + 4)});
    }
    u64 SoftwareHash() override { return 0x1122334455667788ull; }
};

TEST_F(MachineHooksTest, ScriptStateRecords) {
    std::vector<u8> buf(kDbgScriptBlockSize + 64);
    SJaguarStateStream s{buf.data(), static_cast<u32>(buf.size()), 0, kStateVersion};
    // Without a script machine: only the end mark.
    Script_SaveStateRecords(sys, &s);
    EXPECT_EQ(s.cursor, 4u);
    CFakeScripts vm;
    Dbg_SetScriptStates(&vm);
    vm.reported = 16;
    s.cursor = 0;
    Script_SaveStateRecords(sys, &s);
    EXPECT_EQ(s.cursor, 4u + 8u + 16u + 4u);
    EXPECT_EQ(buf[12], 0x5A);
    // Handlers that claim more than the block are clamped to it.
    vm.reported = 0xFFFFFFF0u;
    s.cursor = 0;
    Script_SaveStateRecords(sys, &s);
    EXPECT_EQ(s.cursor, 4u + 8u + kDbgScriptBlockSize + 4u);
    // Loading: a record larger than the block, or running past the stream, is skipped.
    std::vector<u8> in;
    auto put32 = [&in](u32 v) { in.insert(in.end(), reinterpret_cast<u8*>(&v), reinterpret_cast<u8*>(&v) + 4); };
    auto put64 = [&in](u64 v) { in.insert(in.end(), reinterpret_cast<u8*>(&v), reinterpret_cast<u8*>(&v) + 8); };
    put32(4);
    put64(7);
    in.insert(in.end(), {1, 2, 3, 4});
    put32(kDbgScriptBlockSize + 1);  // oversized and not in the stream
    put64(8);
    put32(0);
    SJaguarStateStream r{in.data(), static_cast<u32>(in.size()), 0, kStateVersion};
    Script_LoadStateRecords(sys, &r);
    ASSERT_EQ(vm.loads.size(), 1u);
    EXPECT_EQ(vm.loads[0].first, 7u);
    EXPECT_EQ(vm.loads[0].second, (std::vector<u8>{1, 2, 3, 4}));
    Dbg_SetScriptStates(nullptr);
}

TEST(DumpFormats, TgaIsBottomUpBgr) {
    const u32 px[4] = {0xFF0000FFu, 0x8000FF00u, 0x00FF0000u, 0x11223344u};  // RGBA with red in bits 0-7
    const std::vector<u8> tga = Dump_EncodeTga(px, 2, 2, true);
    ASSERT_EQ(tga.size(), 18u + 16u);
    EXPECT_EQ(tga[2], 2);
    EXPECT_EQ(tga[12] | tga[13] << 8, 2);
    EXPECT_EQ(tga[16], 32);
    // The file's first row is the picture's bottom row: pixels 2 and 3.
    EXPECT_EQ(std::vector<u8>(tga.begin() + 18, tga.begin() + 26),
              (std::vector<u8>{0xFF, 0x00, 0x00, 0x00, 0x22, 0x33, 0x44, 0x11}));
    const std::vector<u8> rgb = Dump_EncodeTga(px, 2, 2, false);
    EXPECT_EQ(rgb.size(), 18u + 12u);
    EXPECT_EQ(rgb[16], 24);
}

TEST(DumpFormats, BlitterFlagsAndCommandNames) {
    EXPECT_EQ(Dump_FormatBlitterCommand(0), "None");
    EXPECT_EQ(Dump_FormatBlitterCommand(0x41), "SRCEN | CLIP_A1");
    EXPECT_EQ(Dump_FormatBlitterCommand(0x80), "None");  // bit 7 has no name
    EXPECT_EQ(Dump_FormatBlitterCommand(0x40000000), "SRCSHADE");
    char text[160];
    Dump_FormatBlitterFlags(text, sizeof(text), 3 | 4 << 3 | 5 << 6 | 33 << 9 | 1 << 15 | 2 << 16 | 1 << 20);
    EXPECT_STREQ(text, "PITCH:3, PSIZE:4, ZOFS:5, WIDTH:33, MASK:1, XADD:2, YADD:0, XS:0, YS:1");
}

TEST_F(MachineHooksTest, ObjectListWalk) {
    auto put = [this](u32 a, u64 v) {
        for (int i = 0; i < 8; i++) sys->image[a + i] = static_cast<u8>(v >> (56 - 8 * i));
    };
    // A stop object alone prints one line.
    put(0x1000, 4 | 1 << 3);
    Dump_WalkOpList(sys->image, 0x1000, 0);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0], "STOPOBJ: 00001000 (int:true - 000000000000000C)");
    // A bitmap linking to a branch whose target links back to the bitmap: each object is shown once.
    g_lines.clear();
    put(0x2000, 0 | (0x2010ull / 8) << 24);                 // bitmap, link 0x2010
    put(0x2008, 0);
    put(0x2010, 3 | (0x2000ull / 8) << 24 | 2ull << 14);   // branch BRLT to 0x2000, then 0x2018
    put(0x2018, 2);                                        // GPU object
    put(0x2020, 4);                                        // stop
    Dump_WalkOpList(sys->image, 0x2000, 0);
    ASSERT_EQ(g_lines.size(), 4u);
    EXPECT_EQ(g_lines[0].rfind("BITOBJ: 00002000 (y:0 height:0 link:00002010", 0), 0u);
    EXPECT_EQ(g_lines[1].rfind("BRANCHOBJ: 00002010 (y:0 cc:BRLT link:00002000", 0), 0u);
    EXPECT_EQ(g_lines[2].rfind("GPUOBJ: 00002018", 0), 0u);
    EXPECT_EQ(g_lines[3].rfind("STOPOBJ: 00002020", 0), 0u);
}

TEST(DumpPaths, OnlyBareFileNames) {
    for (const char* bad : {"../x.wav", "..", "a/b.txt", "a\\b.txt", "C:x.txt", "c:\\x", "", "x..y"})
        EXPECT_FALSE(Dbg_IsBareFileName(bad)) << bad;
    for (const char* good : {"out.wav", "gpu listing.txt", "trace_1"}) EXPECT_TRUE(Dbg_IsBareFileName(good)) << good;
}

}  // namespace
