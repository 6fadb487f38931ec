// The register pages at F02000 (GPU) and F1A000 (DSP), as the 68000 and the debugger reach them.
#include <cstdio>
#include <string>
#include <vector>

#include "core/state_stream.h"
#include "tests/risc/risc_test_util.h"

using namespace risctest;

TEST(RiscPages, GpuControlStartAndReadBack) {
    auto m = MakeFakeMachine();
    EXPECT_EQ(Risc_GpuPageRead16(&m->gpu, 0xF02116), 0x2000);
    // a long write from the 68000 arrives as two words, high half first
    Risc_GpuPageWrite16(&m->gpu, 0xF02114, 0x0000);
    EXPECT_FALSE(m->gpu.IsRunning());
    Risc_GpuPageWrite16(&m->gpu, 0xF02116, 0x0001);
    EXPECT_TRUE(m->gpu.IsRunning());
    EXPECT_EQ(Risc_GpuPageRead16(&m->gpu, 0xF02116), 0x2001);
    EXPECT_EQ(Risc_GpuPageRead16(&m->gpu, 0xF02114), 0x0000);
    // single step is stored but reads 0, and holds the processor
    Risc_GpuPageWrite8(&m->gpu, 0xF02117, 0x09);
    EXPECT_FALSE(m->gpu.IsRunning());
    EXPECT_EQ(Risc_GpuPageRead8(&m->gpu, 0xF02117), 0x01);
}

TEST(RiscPages, GpuRegisterMap) {
    auto m = MakeFakeMachine();
    CJaguarRisc& g = m->gpu;
    g.flags = kRiscFlag_RegPage;  // bank 1 current: the window still shows bank 0 first
    g.SelectBank();
    g.bank0[0] = 0x00000A0A;
    g.bank1[0] = 0x0000B1B1;
    EXPECT_EQ(Risc_GpuPageRead16(&m->gpu, 0xF02002), 0x0A0A);
    EXPECT_EQ(Risc_GpuPageRead16(&m->gpu, 0xF02082), 0xB1B1);
    Risc_GpuPageWrite16(&m->gpu, 0xF0207C, 0x1234);  // bank 0 r31, upper half only
    g.bank0[31] |= 0x5678;
    EXPECT_EQ(g.bank0[31], 0x12345678u);

    struct SReg {
        u32 address;
        u32* field;
        bool readable;
    };
    const SReg regs[] = {
        {0xF02104, &g.matrixControl, false}, {0xF02108, &g.matrixAddress, false}, {0xF0210C, &g.endian, false},
        {0xF02110, &g.pc, true},             {0xF02118, &g.highData, true},       {0xF0211C, &g.divideControl, false},
    };
    for (const SReg& r : regs) {
        SCOPED_TRACE(testing::Message() << std::hex << r.address);
        Risc_GpuPageWrite16(&m->gpu, r.address, 0xA1B2);
        Risc_GpuPageWrite16(&m->gpu, r.address + 2, 0xC3D4);
        EXPECT_EQ(*r.field, 0xA1B2C3D4u);
        Risc_GpuPageWrite8(&m->gpu, r.address + 1, 0xEE);  // one byte replaces its lane only
        EXPECT_EQ(*r.field, 0xA1EEC3D4u);
        EXPECT_EQ(Risc_GpuPageRead16(&m->gpu, r.address), r.readable ? 0xA1EE : 0);
    }
    g.divideRemainder = 0x0000F00D;
    EXPECT_EQ(Risc_GpuPageRead16(&m->gpu, 0xF0211E), 0xF00D);
    EXPECT_EQ(Risc_GpuPageRead16(&m->gpu, 0xF02120), 0);
    Risc_GpuPageWrite16(&m->gpu, 0xF02124, 0xFFFF);  // unassigned: ignored
    EXPECT_EQ(Risc_GpuPageRead16(&m->gpu, 0xF02124), 0);
}

TEST(RiscPages, FlagsBytesByProcessor) {
    auto m = MakeFakeMachine();
    // GPU: only the low 16 bits of the flags register exist on the bus
    Risc_GpuPageWrite8(&m->gpu, 0xF02101, 0x01);
    EXPECT_EQ(m->gpu.ReadFlags(), 0u);
    // DSP: bit 16 enables source 5, bit 17 clears its latch, other bits ignored
    Risc_DspPageWrite8(&m->dsp, 0xF1A101, 0xFD);
    EXPECT_EQ(m->dsp.ReadFlags(), 0x10000u);
    m->dsp.RaiseInterrupt(5);
    EXPECT_TRUE(m->dsp.control & kRiscCtrl_Latch5);
    Risc_DspPageWrite8(&m->dsp, 0xF1A101, 0x03);
    EXPECT_FALSE(m->dsp.control & kRiscCtrl_Latch5);
    EXPECT_EQ(m->dsp.ReadFlags(), 0x10000u);
    // a 32-bit flags write: upper half with the current lower half, then the whole value
    Risc_DspPageWrite32Split(&m->dsp, 0xF1A100, 0x00004012);
    EXPECT_EQ(m->dsp.ReadFlags(), 0x4012u);
    EXPECT_EQ(m->dsp.currentBank, m->dsp.bank1);
}

TEST(RiscPages, DspPageHandsTheRestToJerry) {
    auto m = MakeFakeMachine();
    m->jerryReadValue = 0x13579BDF;
    EXPECT_EQ(Risc_DspPageRead16(&m->dsp, 0xF1A104), 0x9BDF) << "write-only DSP registers read as Jerry";
    EXPECT_EQ(Risc_DspPageRead8(&m->dsp, 0xF1A118), 0xDF);
    EXPECT_EQ(Risc_DspPageRead32(&m->dsp, 0xF1A150), 0x13579BDFu);
    Risc_DspPageWrite16(&m->dsp, 0xF1A122, 0x7777);  // the accumulator's upper half is read-only
    Risc_DspPageWrite8(&m->dsp, 0xF1A300, 0x42);
    ASSERT_EQ(m->jerry.size(), 5u);
    EXPECT_EQ(m->jerry[2].width, 4u);
    EXPECT_EQ(m->jerry[2].address, 0xF1A150u);
    EXPECT_EQ(m->jerry[3].kind, 'w');
    EXPECT_EQ(m->jerry[3].address, 0xF1A122u);
    EXPECT_EQ(m->jerry[4].width, 1u);
    EXPECT_EQ(m->jerry[4].value, 0x42u);

    // the DSP's own registers
    Risc_DspPageWrite16(&m->dsp, 0xF1A118, 0x00FF);
    Risc_DspPageWrite16(&m->dsp, 0xF1A11A, 0xFF00);
    EXPECT_EQ(m->dsp.moduloMask, 0x00FFFF00u);
    m->dsp.pc = 0xF1B010;
    EXPECT_EQ(Risc_DspPageRead32(&m->dsp, 0xF1A110), 0xF1B010u);
    m->dsp.accumulator = -0x1234567890ll;  // negative 40-bit value
    EXPECT_EQ(Risc_DspPageRead32(&m->dsp, 0xF1A120), 0xFFFFFFEDu);
}

TEST(RiscPages, DacWritesBecomeWholeRegisterWrites) {
    auto m = MakeFakeMachine();
    Risc_DspPageWrite16Dac(&m->dsp, 0xF1A148, 0x8001);
    Risc_DspPageWrite16Dac(&m->dsp, 0xF1A14A, 0x1234);
    Risc_DspPageWrite16Dac(&m->dsp, 0xF1A14D, 0x5555);  // odd address of the right register
    ASSERT_EQ(m->jerry.size(), 3u);
    EXPECT_EQ(m->jerry[0].width, 4u);
    EXPECT_EQ(m->jerry[0].address, 0xF1A148u);
    EXPECT_EQ(m->jerry[0].value, 0x8001u);
    EXPECT_EQ(m->jerry[1].width, 2u);
    EXPECT_EQ(m->jerry[1].address, 0xF1A14Au);
    EXPECT_EQ(m->jerry[2].width, 4u);
    EXPECT_EQ(m->jerry[2].address, 0xF1A14Cu);
}

// A word access in lane 3 covers the last byte of one register and the first of the next.
TEST(RiscPages, WordInTheLastLaneTouchesTwoRegisters) {
    auto m = MakeFakeMachine();
    m->gpu.pc = 0x00F03000;
    Risc_GpuPageWrite16(&m->gpu, 0xF02113, 0x1001);  // PC lane 3, control lane 0 (no stored bits)
    EXPECT_EQ(m->gpu.pc, 0x00F03010u);
    EXPECT_EQ(m->gpu.ReadControl(), 0x2000u) << "the control register is not corrupted";
    Risc_GpuPageWrite16(&m->gpu, 0xF02117, 0x0109);  // control lane 3 (GO), high data lane 0
    EXPECT_TRUE(m->gpu.IsRunning());
    EXPECT_EQ(m->gpu.highData, 0x09000000u);
    EXPECT_EQ(Risc_GpuPageRead16(&m->gpu, 0xF02117), 0x0109);
    EXPECT_EQ(Risc_GpuPageRead16(&m->gpu, 0xF021FF), 0) << "the page's last byte";

    Risc_DspPageWrite16(&m->dsp, 0xF1A117, 0x01AB);  // control lane 3, modulo mask lane 0
    EXPECT_TRUE(m->dsp.IsRunning());
    EXPECT_EQ(m->dsp.moduloMask, 0xABFFFFFFu);
    m->dsp.divideRemainder = 0x000000CD;
    m->jerryReadValue = 0x77;
    m->dsp.accumulator = -1;
    EXPECT_EQ(Risc_DspPageRead16(&m->dsp, 0xF1A11F), 0xCDFF) << "second byte from the accumulator's upper word";
}

TEST(RiscPages, PcWriteRedirectsTheProcessor) {
    auto m = MakeFakeMachine();
    Load(m.get(), true, "moveq #1,r1", 0x5000);
    Load(m.get(), true, "moveq #2,r1");
    CJaguarRisc& r = Start(m.get(), kRisc_Gpu, kCodeBase, true);
    Risc_GpuPageWrite16(&m->gpu, 0xF02110, 0x0000);
    Risc_GpuPageWrite16(&m->gpu, 0xF02112, 0x5000);
    r.Run(1);
    EXPECT_EQ(r.bank0[1], 1u);
}

TEST(RiscPages, DspInstallerCoversTheBlockWithLongHandlersOnlyOnTheRegisterPage) {
    auto m = MakeFakeMachine();
    for (u32 view = 0; view < 6; view++) {
        for (u32 page = 0xF1A000; page <= 0xF1AF00; page += 0x100) {
            const SJaguarBusReadPage& rp = m->readViews[view * kBusPageCount + Bus_PageOf(page)];
            const SJaguarBusWritePage& wp = m->writeViews[view * kBusPageCount + Bus_PageOf(page)];
            const bool registers = page == 0xF1A100;
            EXPECT_EQ(rp.read8, FakePages::DspRead8);
            EXPECT_EQ(rp.read16, FakePages::DspRead16);
            EXPECT_EQ(rp.read32, registers ? FakePages::DspRead32 : nullptr);
            EXPECT_EQ(wp.write16, registers ? FakePages::DspWrite16Dac : FakePages::DspWrite16);
            EXPECT_EQ(wp.write32, registers ? FakePages::DspWrite32Split : nullptr);
        }
    }
}

namespace {

// Everything a register write can change or do: the processor's saved block, its bank selection, its
// side-effect count, what Jerry saw and what the 68000 was asked to do.
struct SPageOutcome {
    std::vector<u8> block;
    bool bank1Current;
    u32 sideEffects;
    std::vector<std::string> jerry;
    std::vector<s32> hostInterrupts;
    u32 m68kEndTimeslices;
};

SPageOutcome Outcome(CJaguarSystem* m) {
    SPageOutcome o;
    o.block.assign(kRiscStateSize, 0);
    SJaguarStateStream s;
    s.data = o.block.data();
    s.capacity = kRiscStateSize;
    m->dsp.SaveState(&s);
    o.bank1Current = m->dsp.currentBank == m->dsp.bank1;
    o.sideEffects = m->dsp.sideEffects;
    for (const SFakeJerryAccess& j : m->jerry) {
        char text[48];
        std::snprintf(text, sizeof(text), "%c%u %06X %08X", j.kind, j.width, j.address, j.value);
        o.jerry.push_back(text);
    }
    o.hostInterrupts = m->hostInterrupts;
    o.m68kEndTimeslices = m->m68kEndTimeslices;
    return o;
}

// A DSP state a register write may meet: inside its run or not, interrupts masked, bank 1 selected, sources
// enabled and latched. Code at the PC for a write that executes the next instruction early.
struct SDspSetup {
    const char* name;
    bool insideRun;
    u32 flags;    // internal layout
    u32 control;  // internal layout
    bool staleBank;  // flags set as the debugger sets them, without the bank selection
};

// One machine per setup; each case starts again from the setup's record, with empty recorders.
struct SDspCase {
    FakeMachinePtr m = MakeFakeMachine();
    std::vector<u8> start;
    bool staleBank = false;
    u32 sideEffectsAtStart = 0;

    explicit SDspCase(const SDspSetup& s) : staleBank(s.staleBank) {
        Load(m.get(), false, "moveq #7,r1\nmoveq #9,r2", 0xF1B100);
        CJaguarRisc& d = m->dsp;
        d.pc = 0xF1B100;
        d.cycle = 40;
        d.noInterruptBefore = 10;
        d.control = s.control;
        d.runTarget = s.insideRun ? 200 : 0;
        d.flags = s.flags;
        d.bank0[1] = d.bank1[1] = 0x11111111;
        d.bank0[31] = 0xF1C000;
        start = Outcome(m.get()).block;
    }
    CJaguarRisc& Begin() {
        CJaguarRisc& d = m->dsp;
        SJaguarStateStream s;
        s.data = start.data();
        s.capacity = kRiscStateSize;
        d.LoadState(&s);
        if (staleBank) {
            d.currentBank = d.bank0;
            d.otherBank = d.bank1;
            d.currentReady = d.ready0;
            d.otherReady = d.ready1;
        }
        d.interruptCheckDeferred = false;
        m->jerry.clear();
        m->hostInterrupts.clear();
        m->m68kEndTimeslices = 0;
        sideEffectsAtStart = d.sideEffects;
        return d;
    }
    SPageOutcome End() {
        SPageOutcome o = Outcome(m.get());
        o.sideEffects -= sideEffectsAtStart;
        return o;
    }
};

}  // namespace

// A 32-bit write to the F1A100 page goes straight to the register; it must do exactly what its two word
// writes, high half first, did: the same registers, interrupt state, early instruction, cycles and calls.
TEST(RiscPages, LongWriteOfTheRegisterPageDoesWhatItsTwoWordWritesDo) {
    const u32 kEnables = (0x1Fu << kRiscFlag_EnableShift) | kRiscFlag_Enable5;
    const SDspSetup setups[] = {
        {"stopped, reset flags", false, 0, kRiscCtrl_Version, false},
        {"running, masked, in its handler", true, kRiscFlag_IMask | (1u << 18) | kRiscFlag_Z, 0x2001 | (1u << 7), false},
        {"running, bank 1, all enabled, latches set", true, kRiscFlag_RegPage | kEnables | kRiscFlag_C,
         0x2001 | kRiscCtrl_LatchMask, false},
        {"running, masked, bank 1 asked", true, kRiscFlag_IMask | kRiscFlag_RegPage | kRiscFlag_Enable5,
         0x2001 | kRiscCtrl_Latch5, false},
        {"running, bank 1 set without selection", true, kRiscFlag_RegPage | kRiscFlag_N, 0x2001, true},
        {"running, flags outside the layout", true, 0x0000FEEE | kRiscFlag_IMask | kEnables, 0x2001, false},
    };
    const u32 addresses[] = {0xF1A100, 0xF1A104, 0xF1A108, 0xF1A10C, 0xF1A110, 0xF1A114, 0xF1A118,
                             0xF1A11C, 0xF1A120, 0xF1A148, 0xF1A14C, 0xF1A150, 0xF1A154, 0xF1A1FC,
                             0xF1A102, 0xF1A14A, 0xF1A1FE};
    const u32 values[] = {
        0x00000000, 0xFFFFFFFF,
        0x00000010 | (1u << 14),           // an enable and bank 1, IMASK written 0 (unmask)
        0x00020000 | 0x00003E00 | 0x0008,  // latch clears of every source, IMASK left
        0x00010000 | 0x0008,               // enable 5 only
        0x00000001 | 0x0004 | 0x0002,      // Z, N, C; unmask, bank 0, no enable
        0x00000006,                        // control: interrupt the 68000, force interrupt 0
        0x00000009,                        // control: GO and single step
        0x1234ABCD,
    };
    for (const SDspSetup& setup : setups) {
        SDspCase direct(setup), split(setup);
        for (u32 a : addresses) {
            for (u32 v : values) {
                SCOPED_TRACE(testing::Message() << setup.name << ", " << std::hex << a << " <- " << v);
                Risc_DspPageWrite32Split(&direct.Begin(), a, v);
                CJaguarRisc& s = split.Begin();
                Risc_DspPageWrite16Dac(&s, a, static_cast<u16>(v >> 16));
                Risc_DspPageWrite16Dac(&s, a + 2, static_cast<u16>(v));
                const SPageOutcome want = split.End(), got = direct.End();
                EXPECT_EQ(got.block, want.block);
                EXPECT_EQ(got.bank1Current, want.bank1Current);
                EXPECT_EQ(got.sideEffects, want.sideEffects);
                EXPECT_EQ(got.jerry, want.jerry);
                EXPECT_EQ(got.hostInterrupts, want.hostInterrupts);
                EXPECT_EQ(got.m68kEndTimeslices, want.m68kEndTimeslices);
            }
        }
    }
}

// A 32-bit read of one of the DSP's own registers reads it once; the value is that of its two halves.
// Jerry's registers still get one 32-bit read.
TEST(RiscPages, LongReadOfTheRegisterPageGivesItsTwoWordReads) {
    struct SRead {
        u32 address;
        bool jerry;
    };
    const SRead reads[] = {{0xF1A100, false}, {0xF1A110, false}, {0xF1A114, false}, {0xF1A11C, false},
                           {0xF1A120, false}, {0xF1A102, false}, {0xF1A11E, false}, {0xF1A104, true},
                           {0xF1A118, true},  {0xF1A148, true},  {0xF1A14C, true},  {0xF1A1FC, true}};
    const SDspSetup setup = {"running", true, kRiscFlag_IMask | kRiscFlag_Enable5 | kRiscFlag_C, 0x2001, false};
    SDspCase direct(setup), split(setup);
    for (SDspCase* c : {&direct, &split}) {
        c->m->dsp.divideRemainder = 0x0BADF00D;
        c->m->dsp.accumulator = -0x123456789All;
        c->m->jerryReadValue = 0x13579BDF;
        c->start = Outcome(c->m.get()).block;
    }
    for (const SRead& r : reads) {
        SCOPED_TRACE(testing::Message() << std::hex << r.address);
        const u32 got = Risc_DspPageRead32(&direct.Begin(), r.address);
        CJaguarRisc& s = split.Begin();
        if (r.jerry) {
            EXPECT_EQ(got, 0x13579BDFu);
            ASSERT_EQ(direct.m->jerry.size(), 1u);
            EXPECT_EQ(direct.m->jerry[0].width, 4u);
        } else {
            const u32 want = static_cast<u32>(Risc_DspPageRead16(&s, r.address)) << 16 |
                             Risc_DspPageRead16(&s, r.address + 2);
            EXPECT_EQ(got, want);
            const SPageOutcome gotAll = direct.End(), wantAll = split.End();
            EXPECT_EQ(gotAll.jerry, wantAll.jerry);
            EXPECT_EQ(gotAll.block, wantAll.block) << "a read changes nothing";
        }
    }
}
