// Blitter register map, blit start, status and end-time tests.
#include <gtest/gtest.h>

#include <cmath>

#include "blit_test_util.h"

using namespace blittest;

namespace {

// A command that no fast path takes; the blit hook swallows it so the engine does not run.
constexpr u32 kPlainCmd = 0x00AB00CD;

struct Recorder {
    std::vector<u32> cmds;
};

void HookRecording(CJaguarSystem* m, Recorder* rec) {
    m->blitHook = [rec](SJaguarBlitter* r) {
        rec->cmds.push_back(r->B_CMD);
        return true;
    };
}

}  // namespace

TEST(BlitRegs, ByteAndHalfWritesMergeIntoBigEndianLanes) {
    auto m = MakeMachine();
    Blit_WriteReg8(&m->blitter, 0xF02205, 0x12);
    EXPECT_EQ(m->blitter.A1_FLAGS, 0x00120000u);
    Blit_WriteReg8(&m->blitter, 0xF02207, 0x34);
    EXPECT_EQ(m->blitter.A1_FLAGS, 0x00120034u);
    Blit_WriteReg16(&m->blitter, 0xF02204, 0xABCD);
    EXPECT_EQ(m->blitter.A1_FLAGS, 0xABCD0034u);
    BlitWrite32(m.get(), 0xF0223C, 0x00030040);
    EXPECT_EQ(m->blitter.B_COUNT, 0x00030040u);
    BlitWrite32(m.get(), 0xF02270, 0x01020304);
    BlitWrite32(m.get(), 0xF02274, 0x05060708);
    BlitWrite32(m.get(), 0xF02278, 0x090A0B0C);
    EXPECT_EQ(m->blitter.B_IINC, 0x01020304u);
    EXPECT_EQ(m->blitter.B_ZINC, 0x05060708u);
    EXPECT_EQ(m->blitter.B_STOP, 0x090A0B0Cu);
    // Nothing is stored in the image by a register write.
    EXPECT_EQ(m->image[0xF02204], 0);
    EXPECT_EQ(m->image[0xF0223C], 0);
}

TEST(BlitRegs, BaseTopByte0x80IsClearedHowEverWritten) {
    for (int how = 0; how < 3; ++how) {
        auto m = MakeMachine();
        for (u32 reg : {0xF02200u, 0xF02224u}) {
            if (how == 0) {
                BlitWrite32(m.get(), reg, 0x80123456);
            } else if (how == 1) {
                Blit_WriteReg16(&m->blitter, reg, 0x8012);
                Blit_WriteReg16(&m->blitter, reg + 2, 0x3456);
            } else {
                const u8 bytes[4] = {0x80, 0x12, 0x34, 0x56};
                for (u32 i = 0; i < 4; ++i) Blit_WriteReg8(&m->blitter, reg + i, bytes[i]);
            }
        }
        EXPECT_EQ(m->blitter.A1_BASE, 0x00123456u) << how;
        EXPECT_EQ(m->blitter.A2_BASE, 0x00123456u) << how;
        BlitWrite32(m.get(), 0xF02200, 0x81123456);
        EXPECT_EQ(m->blitter.A1_BASE, 0x81123456u);
    }
}

// A 16-bit write of any half of the sixteen 32-bit registers stores what its two bytes written one after
// the other store, over values and earlier contents that meet the base registers' 0x80 rule (a top byte of
// 0x80 already there, as a loaded state may hold, is cleared by a write of either half).
TEST(BlitRegs, HalfWritesOfTheLongRegistersStoreAsTheirTwoBytes) {
    u32 SJaguarBlitter::*const regs[16] = {
        &SJaguarBlitter::A1_BASE,  &SJaguarBlitter::A1_FLAGS, &SJaguarBlitter::A1_CLIP, &SJaguarBlitter::A1_PIXEL,
        &SJaguarBlitter::A1_STEP,  &SJaguarBlitter::A1_FSTEP, &SJaguarBlitter::A1_FPIXEL, &SJaguarBlitter::A1_INC,
        &SJaguarBlitter::A1_FINC,  &SJaguarBlitter::A2_BASE,  &SJaguarBlitter::A2_FLAGS, &SJaguarBlitter::A2_MASK,
        &SJaguarBlitter::A2_PIXEL, &SJaguarBlitter::A2_STEP,  &SJaguarBlitter::B_CMD,    &SJaguarBlitter::B_COUNT};
    const u16 values[] = {0x0000, 0x8012, 0x1280, 0x8080, 0x7FFF, 0xFFFF};
    const u32 before[] = {0x00000000, 0x80123456, 0x12345678, 0xFF0080FF};
    for (u32 i = 0; i < 16; ++i) {
        for (u32 half = 0; half < 4; half += 2) {
            const u32 address = 0xF02200 + 4 * i + half;
            if (address == 0xF0223A) continue;  // starts a blit: see OnlyTheCommandRegistersLane2Starts
            for (u16 v : values) {
                for (u32 old : before) {
                    auto a = MakeMachine(), b = MakeMachine();
                    a->blitter.*regs[i] = b->blitter.*regs[i] = old;
                    Blit_WriteReg16(&a->blitter, address, v);
                    Blit_WriteReg8(&b->blitter, address, static_cast<u8>(v >> 8));
                    Blit_WriteReg8(&b->blitter, address + 1, static_cast<u8>(v));
                    EXPECT_EQ(a->blitter.*regs[i], b->blitter.*regs[i]) << std::hex << address << " " << v << " over " << old;
                }
            }
        }
    }
}

TEST(BlitRegs, PhraseRegistersTakeFirstWordAsLowHalf) {
    auto m = MakeMachine();
    const u32 regs[6] = {0xF02240, 0xF02248, 0xF02250, 0xF02258, 0xF02260, 0xF02268};
    u64 SJaguarBlitter::*fields[6] = {&SJaguarBlitter::B_SRCD,  &SJaguarBlitter::B_DSTD,  &SJaguarBlitter::B_DSTZ,
                                      &SJaguarBlitter::B_SRCZ1, &SJaguarBlitter::B_SRCZ2, &SJaguarBlitter::B_PATD};
    for (int i = 0; i < 6; ++i) {
        BlitWrite32(m.get(), regs[i], 0x11223344 + i);
        BlitWrite32(m.get(), regs[i] + 4, 0x55667788);
        EXPECT_EQ(m->blitter.*fields[i], 0x5566778811223344ull + i) << i;
    }
    Blit_WriteReg8(&m->blitter, 0xF02240, 0xAA);  // byte 0 -> lane 4 -> bits 24-31
    EXPECT_EQ(m->blitter.B_SRCD, 0x55667788AA223344ull);
    u64 reg = 0;
    Blit_SetPhraseByte(&reg, 0x12, 0);
    Blit_SetPhraseByte(&reg, 0x34, 7);
    EXPECT_EQ(reg, 0x1200000000000034ull);
}

TEST(BlitRegs, IntensityAndZRegistersSplitIntoDataRegisters) {
    auto m = MakeMachine();
    BlitWrite32(m.get(), 0xF0227C, 0xFFABCDEF);  // B_I3: top byte dropped
    BlitWrite32(m.get(), 0xF02288, 0x00123456);  // B_I0 at bits 48-63
    EXPECT_EQ(m->blitter.B_PATD, 0x00120000000000ABull);
    EXPECT_EQ(m->blitter.B_SRCD, 0x345600000000CDEFull);
    BlitWrite32(m.get(), 0xF0228C, 0x1234ABCD);  // B_Z3
    BlitWrite32(m.get(), 0xF02290, 0x5678EF01);  // B_Z2 at bits 16-31
    EXPECT_EQ(m->blitter.B_SRCZ1, 0x0000000056781234ull);
    EXPECT_EQ(m->blitter.B_SRCZ2, 0x00000000EF01ABCDull);
}

TEST(BlitRegs, ReadsMapPointersStatusAndImage) {
    auto m = MakeMachine();
    m->blitter.A1_PIXEL = 0x11223344;
    m->blitter.A1_FPIXEL = 0x55667788;
    m->blitter.A2_PIXEL = 0x99AABBCC;
    m->image[0xF02208] = 0x5A;
    m->image[0xF022A0] = 0x6B;
    EXPECT_EQ(Blit_ReadReg16(&m->blitter, 0xF02204), 0x1122);
    EXPECT_EQ(Blit_ReadReg16(&m->blitter, 0xF02206), 0x3344);
    EXPECT_EQ(Blit_ReadReg8(&m->blitter, 0xF0220F), 0x44);
    EXPECT_EQ(Blit_ReadReg16(&m->blitter, 0xF0221A), 0x7788);
    EXPECT_EQ(Blit_ReadReg16(&m->blitter, 0xF0222C), 0x99AA);
    EXPECT_EQ(Blit_ReadReg8(&m->blitter, 0xF02233), 0xCC);
    EXPECT_EQ(Blit_ReadReg8(&m->blitter, 0xF02208), 0x5A);
    EXPECT_EQ(Blit_ReadReg8(&m->blitter, 0xF022A0), 0x6B);
    Blit_WriteReg8(&m->blitter, 0xF022A0, 0x01);  // not a register: ignored
    EXPECT_EQ(m->image[0xF022A0], 0x6B);
    EXPECT_EQ(Blit_ReadReg16(&m->blitter, 0xF02238), 0x0000);
    EXPECT_EQ(Blit_ReadReg16(&m->blitter, 0xF0223A), 0x0805);
    m->blitter.stopped = 1;
    EXPECT_EQ(Blit_ReadReg8(&m->blitter, 0xF0223B), 0x07);
}

TEST(BlitStart, OnlyTheCommandRegistersLane2Starts) {
    auto m = MakeMachine();
    Recorder rec;
    HookRecording(m.get(), &rec);

    // A 32-bit write (two halves, high first) starts one blit, after the low half is stored.
    BlitWrite32(m.get(), kB_CMD, kPlainCmd);
    ASSERT_EQ(rec.cmds.size(), 1u);
    EXPECT_EQ(rec.cmds[0], kPlainCmd);

    // A byte write of F0223A starts with the old low byte.
    Blit_WriteReg8(&m->blitter, 0xF0223A, 0x12);
    ASSERT_EQ(rec.cmds.size(), 2u);
    EXPECT_EQ(rec.cmds[1], 0x00AB12CDu);

    // Lanes 0, 1 and 3 only store.
    Blit_WriteReg8(&m->blitter, 0xF0223B, 0x34);
    Blit_WriteReg8(&m->blitter, 0xF02238, 0x01);
    Blit_WriteReg16(&m->blitter, 0xF02238, 0x0102);
    EXPECT_EQ(rec.cmds.size(), 2u);
    EXPECT_EQ(m->blitter.B_CMD, 0x01021234u);
}

TEST(BlitStatus, BusyUntilTheEndTimeThenIdle) {
    auto m = MakeMachine();
    Recorder rec;
    HookRecording(m.get(), &rec);
    m->now = 100.0;
    m->blitter.A1_FLAGS = Flags(4, 1);
    m->blitter.A2_FLAGS = Flags(4, 1);
    m->blitter.B_COUNT = Count(2, 10);
    BlitWrite32(m.get(), kB_CMD, kBlitCmd_SRCEN | kBlitCmd_DSTEN);
    // 20 pixels: 40 reads and 40 writes at 5 cycles each.
    const f64 duration = 400.0 / m->riscClock;
    EXPECT_NEAR(m->blitter.endTime, 100.0 + duration, 1e-9);
    EXPECT_EQ(Blit_ReadReg16(&m->blitter, 0xF0223A), 0x0000);
    m->now = 100.0 + duration;
    EXPECT_EQ(Blit_ReadReg16(&m->blitter, 0xF0223A), 0x0805);
}

TEST(BlitStatus, EndTimeModesCombineBackToBackBlits) {
    struct Case {
        s32 mode;
        f64 expectInDurations;  // end time after two blits, in durations from now
    } cases[] = {{0, 1.0}, {1, 1.0}, {2, 2.0}, {7, 0.0}};
    for (const Case& c : cases) {
        auto m = MakeMachine();
        Recorder rec;
        HookRecording(m.get(), &rec);
        m->blitter.endTimeMode = c.mode;
        m->now = 50.0;
        m->blitter.A1_FLAGS = Flags(4, 1);
        m->blitter.A2_FLAGS = Flags(4, 1);
        m->blitter.B_COUNT = Count(2, 10);
        BlitWrite32(m.get(), kB_CMD, kBlitCmd_SRCEN | kBlitCmd_DSTEN);
        BlitWrite32(m.get(), kB_CMD, kBlitCmd_SRCEN | kBlitCmd_DSTEN);
        const f64 d = 400.0 / m->riscClock;
        const f64 expect = c.mode == 7 ? 0.0 : 50.0 + c.expectInDurations * d;
        EXPECT_NEAR(m->blitter.endTime, expect, 1e-9) << "mode " << c.mode;
    }
}

TEST(BlitStatus, DurationCountsPhraseModeAndDoesNotWrapForHugeBlits) {
    auto m = MakeMachine();
    Recorder rec;
    HookRecording(m.get(), &rec);
    // 65535 x 65535 pixels reading and writing data and Z: 35 cycles per pixel, far past 32 bits.
    m->blitter.A1_FLAGS = Flags(4, 1);
    m->blitter.A2_FLAGS = Flags(4, 1);
    m->blitter.B_COUNT = 0xFFFFFFFF;
    BlitWrite32(m.get(), kB_CMD,
                kBlitCmd_SRCEN | kBlitCmd_DSTEN | kBlitCmd_SRCENZ | kBlitCmd_DSTENZ | kBlitCmd_DSTWRZ);
    const f64 n = 65535.0 * 65535.0;
    EXPECT_NEAR(m->blitter.endTime, 35.0 * n / m->riscClock, 1.0);

    // A phrase-mode 16-bpp source reads four pixels at a time; a phrase-mode destination writes four.
    auto p = MakeMachine();
    HookRecording(p.get(), &rec);
    p->blitter.A1_FLAGS = Flags(4, 0);
    p->blitter.A2_FLAGS = Flags(4, 0);
    p->blitter.B_COUNT = Count(2, 8);
    BlitWrite32(p.get(), kB_CMD, kBlitCmd_SRCEN);
    // 16 reads / 4 = 4; 32 writes / 4 = 8; (4 + 8) x 5 cycles.
    EXPECT_NEAR(p->blitter.endTime, 60.0 / p->riscClock, 1e-9);
}

TEST(BlitStatus, ObjectProcessorBusTimeStretchesLongBlits) {
    for (bool bushi : {false, true}) {
        auto m = MakeMachine();
        Recorder rec;
        HookRecording(m.get(), &rec);
        m->blitter.opBusFactor = 2;
        m->linePixels = 320;
        m->blitter.A1_FLAGS = Flags(4, 1);
        m->blitter.A2_FLAGS = Flags(4, 1);
        m->blitter.B_COUNT = Count(100, 100);
        BlitWrite32(m.get(), kB_CMD, kBlitCmd_SRCEN | (bushi ? (u32)kBlitCmd_BUSHI : 0u));
        // cost 10000 reads + 20000 writes = 150000 cycles; each NTSC half-line (845 cycles) loses
        // 640 to the object processor, so 732 half-lines pass (ceil(150000 / 205)).
        const f64 cost = 150000.0;
        const f64 extra = bushi ? 0.0 : 732.0 * 640.0;
        EXPECT_NEAR(m->blitter.endTime, (cost + extra) / m->riscClock, 1e-6) << bushi;
    }
}

TEST(BlitStatus, NoBlitTimingLeavesTheEndTime) {
    auto m = MakeMachine();
    Recorder rec;
    HookRecording(m.get(), &rec);
    m->machineFlags = kBlitHostFlag_NoBlitTiming;
    m->blitter.endTime = 3.0;
    m->blitter.B_COUNT = Count(10, 10);
    BlitWrite32(m.get(), kB_CMD, kPlainCmd);
    EXPECT_EQ(m->blitter.endTime, 3.0);
    EXPECT_EQ(rec.cmds.size(), 1u);
}

TEST(BlitStatus, RecognisedGpuPollSkipsToTheEndOrToItsSliceEnd) {
    auto m = MakeMachine();
    m->now = 20.0;
    m->blitter.endTime = 30.0;
    m->gpuInRun = true;
    m->gpuPc = 0xF03100;
    m->gpuCycle = 1000;
    m->gpuTarget = 5000;
    // Not recognised: busy, nothing moves.
    EXPECT_EQ(Blit_ReadReg16(&m->blitter, 0xF0223A), 0x0000);
    EXPECT_EQ(m->gpuCycle, 1000u);
    ASSERT_FALSE(m->gpuPollAddresses.empty());
    EXPECT_EQ(m->gpuPollAddresses.back(), 0xF030FEu);

    m->gpuPollMatches = true;
    const u32 needed = (u32)(10.0 * m->riscClock + 0.5);
    EXPECT_EQ(Blit_ReadReg16(&m->blitter, 0xF0223A), 0x0805);
    EXPECT_EQ(m->gpuCycle, 1000u + needed);
    EXPECT_EQ(m->blitter.endTime, 0.0);

    // Fewer cycles left in the slice than needed: the slice is used up and the blitter stays busy,
    // also on the first read of the next slice.
    m->blitter.endTime = 30.0;
    m->gpuCycle = 1000;
    m->gpuTarget = 1100;
    EXPECT_EQ(Blit_ReadReg16(&m->blitter, 0xF0223A), 0x0000);
    EXPECT_EQ(m->gpuCycle, 1100u);
    EXPECT_EQ(m->blitter.endTime, 30.0);
    m->now = 25.0;
    m->gpuTarget = 1150;
    EXPECT_EQ(Blit_ReadReg16(&m->blitter, 0xF0223A), 0x0000);
    EXPECT_EQ(m->gpuCycle, 1150u);
}

TEST(BlitStatus, M68KPollDetectorMovesTheSliceForward) {
    auto m = MakeMachine();
    m->now = 0.0;
    m->blitter.endTime = 10.0;
    m->m68kRunning = true;
    m->m68kRemaining = 1000;
    // No detector set: busy and untouched.
    EXPECT_EQ(Blit_ReadReg8(&m->blitter, 0xF0223B), 0x00);
    EXPECT_EQ(m->m68kRemaining, 1000);
    m->m68kPollSet = m->m68kPollMatches = true;
    const s32 needed = (s32)(10.0 * m->m68kClock + 0.5);
    EXPECT_EQ(Blit_ReadReg8(&m->blitter, 0xF0223B), 0x05);
    EXPECT_EQ(m->m68kRemaining, 1000 - needed);
    EXPECT_EQ(m->blitter.endTime, 0.0);
    m->blitter.endTime = 10.0;
    m->m68kRemaining = 50;
    EXPECT_EQ(Blit_ReadReg8(&m->blitter, 0xF0223B), 0x00);
    EXPECT_EQ(m->m68kRemaining, 0);
    // Any other reader (the DSP) sees busy.
    m->m68kRunning = false;
    m->m68kRemaining = 50;
    EXPECT_EQ(Blit_ReadReg8(&m->blitter, 0xF0223B), 0x00);
    EXPECT_EQ(m->m68kRemaining, 50);
}

namespace {
int g_begins, g_endsFinal, g_endsNormal;
void CapBegin(CJaguarSystem*) { ++g_begins; }
void CapEnd(CJaguarSystem*, u8 final) { ++(final ? g_endsFinal : g_endsNormal); }
}  // namespace

TEST(BlitStart, CaptureCallbacksAndDeadline) {
    auto m = MakeMachine();
    Recorder rec;
    HookRecording(m.get(), &rec);
    g_begins = g_endsFinal = g_endsNormal = 0;
    m->capture = {&CapBegin, &CapEnd, 1000.0};
    m->fields = 0;
    m->now = 10.0;
    BlitWrite32(m.get(), kB_CMD, kPlainCmd);
    EXPECT_EQ(g_begins, 1);
    EXPECT_EQ(g_endsNormal, 1);
    // The deadline is absolute: one NTSC field later it has passed.
    m->fields = 1;
    EXPECT_NEAR(Blit_GetSystemTime(&m->blitter), 525 * 31.7777777777 + 10.0, 1e-6);
    BlitWrite32(m.get(), kB_CMD, kPlainCmd);
    EXPECT_EQ(g_endsFinal, 1);
    EXPECT_EQ(g_begins, 1);
    EXPECT_EQ(g_endsNormal, 1);
    EXPECT_EQ(m->capture.begin, nullptr);
    EXPECT_EQ(m->capture.end, nullptr);
    EXPECT_EQ(rec.cmds.size(), 2u);
    m->machineFlags = kBlitHostFlag_Pal;
    EXPECT_NEAR(Blit_GetSystemTime(&m->blitter), 625 * 32.0 + 10.0, 1e-9);
}

TEST(BlitStart, ResetRestoresCostsAndClearsRegisters) {
    auto m = MakeMachine();
    m->blitter.A1_BASE = 5;
    m->blitter.B_PATD = 7;
    m->blitter.endTime = 9.0;
    m->blitter.readCost = 1;
    m->blitter.endTimeMode = 2;
    m->blitter.stopped = 1;
    Blit_Reset(&m->blitter);
    EXPECT_EQ(m->blitter.A1_BASE, 0u);
    EXPECT_EQ(m->blitter.B_PATD, 0u);
    EXPECT_EQ(m->blitter.endTime, 0.0);
    EXPECT_EQ(m->blitter.stopped, 0u);
    EXPECT_EQ(m->blitter.readCost, 5);
    EXPECT_EQ(m->blitter.writeCost, 5);
    EXPECT_EQ(m->blitter.endTimeMode, 0);
    EXPECT_EQ(m->blitter.host, &m->host);
}
