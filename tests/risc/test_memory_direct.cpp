// The GPU's direct load and store paths against the general paths they stand in front of: every 32-bit
// form over the targets a GPU program reaches (its own RAM, DRAM and its mirrors, the register page,
// other pages, cartridge space, the straddle and the fold above 24 bits), with breakpoints, hooked pages
// and a 68000 left behind, at every alignment, in both dispatch modes. Each case runs once through the
// handler the run loop dispatches to and once through the general path alone, on two machines set up
// alike; the saved records, the side-effect counts, the memory and every call to the host must agree.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/state_stream.h"
#include "risc/risc_ops_mem.h"
#include "tests/risc/memory_targets.h"
#include "tests/risc/risc_test_util.h"

using namespace risctest;

namespace {

constexpr u32 kGpuRam = kRiscGpuRamBase;

struct SDirectForm {
    const char* text;
    FnRiscOp handler[2];  // plain, timed: what the run loop dispatches to
    FnRiscOp general[2];  //   and the general path alone
};

#define FORM(text, op, general) \
    SDirectForm { text, {op<kRisc_Gpu, false>, op<kRisc_Gpu, true>}, {general<kRisc_Gpu, false>, general<kRisc_Gpu, true>} }
const SDirectForm kForms[] = {
    FORM("load (r1),r2", Op_Load, LoadGeneral),
    FORM("load (r14+8),r2", Op_LoadIndexedImm, LoadIndexedImmGeneral),
    FORM("load (r14+r1),r2", Op_LoadIndexedReg, LoadIndexedRegGeneral),
    FORM("store r2,(r1)", Op_Store, StoreGeneral),
    FORM("store r2,(r14+8)", Op_StoreIndexedImm, StoreIndexedImmGeneral),
    FORM("store r2,(r14+r1)", Op_StoreIndexedReg, StoreIndexedRegGeneral),
};
#undef FORM

// Longword addresses (the case adds 0-3 to them).
const u32 kAddresses[] = {
    kGpuRam + 0x100,   // the GPU's own RAM
    kGpuRam + 0xFFC,   // its last longword
    0x1000,            // DRAM
    0x1FFFFC,          // the end of DRAM
    0x601000,          // DRAM's mirror
    0x7FFFFC,          // the top of the mirror
    0x808000,          // cartridge space
    0xDFFEFC,          // the longword below the page area (unaligned: a straddle)
    0xF02100,          // the GPU's flags
    0xF02000,          // the register window
    0xF10000,          // another page
    kRiscDspRamBase,   // the DSP's RAM, an outside target for the GPU
    0xFFFFFC,          // the top of the address space
    0x1200010,         // above 24 bits: folded into DRAM
};

// The machine set up for one case: the instruction word at the PC and a move into r2 after it (which a
// timed outside load drops), the longword's bytes, the target's watch, the registers and the scoreboard
// with waits pending. The same two machines serve every case.
u16 Prepare(CJaguarSystem* m, SHookedPage& hooked, const SDirectForm& f, u32 address, ETarget target, bool timed,
            u32 zeroLow) {
    PutBackPage(m, hooked, 1);  // the GPU's view
    m->memBreaks.clear();
    m->m68kCatchUps.clear();
    m->debugLines.clear();
    m->logLines.clear();
    m->m68kLag = SRiscM68KLag{};
    const u16 word = RiscAsm_Assemble(f.text, true, kCodeBase).words.at(0);
    m->PokeWords(kCodeBase, RiscAsm_Assemble(std::string(f.text) + "; move r3,r2", true, kCodeBase).words);
    const u32 image = address & 0xFFFFFF;
    const u32 at = (image < 0x800000 ? image & 0x1FFFFF : image) & ~3u;
    std::memset(m->shadow + std::min(image & ~3u, 0xFFFFF8u), 0, 8);
    if (at + 8 <= 0x1000000) {
        m->Poke32(at, zeroLow ? 0xBEEF0000 : 0x11223344);
        m->Poke32(at + 4, 0x55667788);
    }
    WatchLongword(m, hooked, 1, image & ~3u, target);
    m->gpu.Reset();
    CJaguarRisc& r = Start(m, kRisc_Gpu, kCodeBase, !timed);
    r.FetchLinks();
    PresetRegisters(r, f.text, address);
    r.pc = kCodeBase + 2;  // past the instruction, as the run loop leaves it for the handler
    r.cycle += 1;
    return word;
}

// The record, the side effects counted since `before`, the bytes around the target's place in the image
// (its DRAM offset for the DRAM mirrors and the fold above 24 bits) and the host's records.
SOutcome Outcome(CJaguarSystem* m, u32 before, u32 address) {
    SOutcome o = RecordOutcome(m, m->gpu, before);
    const u32 image = address & 0xFFFFFF;
    for (u32 at : {image, image & 0x1FFFFF}) {
        const u32 from = std::min((at & ~3u) - std::min(at & ~3u, 8u), 0x1000000u - 24);
        o.memory.insert(o.memory.end(), m->image + from, m->image + from + 24);
    }
    return o;
}

}  // namespace

TEST(RiscMemoryDirect, DirectPathsDoWhatTheGeneralPathsDo) {
    auto direct = MakeFakeMachine();
    auto general = MakeFakeMachine();
    SHookedPage directHook, generalHook;
    u32 cases = 0;
    for (const SDirectForm& f : kForms) {
        for (u32 base : kAddresses) {
            for (u32 offset = 0; offset < 4; offset++) {
                for (ETarget target : {kPlain, kReadMark, kWriteMark, kHookedPage, kBehind}) {
                    for (bool timed : {false, true}) {
                        for (u32 zeroLow : {0u, 1u}) {
                            const u32 address = base + offset;
                            SCOPED_TRACE(testing::Message() << f.text << " at " << std::hex << address << " target "
                                                            << target << (timed ? " timed" : " plain")
                                                            << (zeroLow ? " zero low half" : ""));
                            const u16 word = Prepare(direct.get(), directHook, f, address, target, timed, zeroLow);
                            ASSERT_EQ(Prepare(general.get(), generalHook, f, address, target, timed, zeroLow), word);
                            const u32 directBefore = direct->gpu.sideEffects, generalBefore = general->gpu.sideEffects;
                            f.handler[timed](&direct->gpu, word);
                            f.general[timed](&general->gpu, word);
                            const SOutcome a = Outcome(direct.get(), directBefore, address);
                            const SOutcome b = Outcome(general.get(), generalBefore, address);
                            ASSERT_EQ(a.record, b.record);
                            ASSERT_EQ(a.sideEffects, b.sideEffects);
                            ASSERT_EQ(a.memory, b.memory);
                            ASSERT_TRUE(SameHostRecords(a, b));
                            // (the zero-load message's rate limit is the handler's own: not compared)
                            ASSERT_EQ(a.debugLines, b.debugLines);
                            cases++;
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(cases, 6u * 14 * 4 * 5 * 2 * 2);
    // the pages put back for the machines' next users
    PutBackPage(direct.get(), directHook, 1);
    PutBackPage(general.get(), generalHook, 1);
}

// The direct paths are taken where they apply: a load from the GPU's RAM and a store to DRAM give the
// value, the ready time, the port or bus slot and the last-load address by the timing rules themselves.
TEST(RiscMemoryDirect, TimingOfTheDirectTargets) {
    struct SCase {
        const char* text;
        u32 address;
        u32 cycle, ready2, lastLoad, localPort, slot0, slot1;  // after the instruction
    };
    // cycle 1001 after the fetch; r1 ready at 1002, the local port at 1003, the bus slots at 1006 and 1005
    const SCase kCases[] = {
        {"load (r1),r2", kGpuRam + 0x100, 1003, 1005, kGpuRam + 0x100, 1005, 1006, 1005},
        {"load (r1),r2", 0x1000, 1006, 1012, 0x1000, 1003, 1006, 1012},  // the move after it is dropped
        {"load (r14+8),r2", kGpuRam + 0x100, 1003, 1007, kGpuRam + 0x100, 1007, 1006, 1005},
        {"store r2,(r1)", 0x1000, 1005, 1004, 0x12345678, 1003, 1006, 1012},
        {"store r2,(r1)", kGpuRam + 0x102, 1004, 1004, 0x12345678, 1006, 1006, 1005},
        {"store r2,(r14+8)", kGpuRam + 0x100, 1004, 1004, 0x12345678, 1005, 1006, 1005},
    };
    for (const SCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.text << " at " << std::hex << c.address);
        const SDirectForm* form = nullptr;
        for (const SDirectForm& f : kForms)
            if (std::string(f.text) == c.text) form = &f;
        ASSERT_NE(form, nullptr);
        auto m = MakeFakeMachine();
        SHookedPage hooked;
        const u16 word = Prepare(m.get(), hooked, *form, c.address, kPlain, true, 0);
        form->handler[1](&m->gpu, word);
        const CJaguarRisc& r = m->gpu;
        EXPECT_EQ(r.cycle, c.cycle);
        EXPECT_EQ(r.currentReady[2], c.ready2);
        EXPECT_EQ(r.lastLoadAddress, c.lastLoad);
        EXPECT_EQ(r.localPortReady, c.localPort);
        EXPECT_EQ(r.busSlotReady[0], c.slot0);
        EXPECT_EQ(r.busSlotReady[1], c.slot1);
        if (c.text[0] == 's') {
            EXPECT_EQ(m->Peek32(c.address & ~3u), 0xCAFEBABEu);
        }
    }
}
