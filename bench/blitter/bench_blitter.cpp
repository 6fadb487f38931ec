// Blitter pixels per second by mode class, fast paths against the general engine, and the object
// processor's time for one field of a typical list.
#include <benchmark/benchmark.h>

#include <vector>

#include "fake_host.h"

namespace {

constexpr u32 kDst = 0x100000, kSrc = 0x40000;

u32 Flags(u32 psize, u32 xadd, u32 widthLog2 = 9) { return psize << 3 | xadd << 16 | widthLog2 << 11; }

std::unique_ptr<CJaguarSystem> Machine() {
    auto m = MakeMachine();
    m->machineFlags = kBlitHostFlag_NoBlitTiming;
    for (u32 i = 0; i < 0x40000; ++i) m->image[kSrc + i] = (u8)(i * 37 + 11);
    return m;
}

// Runs the blit in regs either through the start sequence (fast paths allowed) or the engine only.
void RunBlit(benchmark::State& state, const SJaguarBlitter& regs, bool general, u64 pixels) {
    auto m = Machine();
    for (auto _ : state) {
        m->blitter = regs;
        m->blitter.host = &m->host;
        if (general) Blit_RunPixelEngine(&m->blitter);
        else Blit_Start(&m->blitter);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed((s64)(state.iterations() * pixels));
}

void BM_Fill16Phrase(benchmark::State& state) {
    SJaguarBlitter r{};
    r.A1_BASE = kDst;
    r.A1_FLAGS = Flags(4, 0);
    r.A2_FLAGS = Flags(4, 1);
    r.A1_STEP = 0x0001FEC0;  // next line, X - 320
    r.B_PATD = 0x4242424242424242ull;
    r.B_COUNT = 200u << 16 | 320;
    r.B_CMD = 0x00010200;
    RunBlit(state, r, state.range(0) != 0, 320 * 200);
}
BENCHMARK(BM_Fill16Phrase)->ArgName("general")->Arg(0)->Arg(1);

// A fill whose pattern is not one repeated byte, with a pitch of three phrases: the line engine's
// pattern lines against the general engine.
void BM_PatternFill16Pitch3(benchmark::State& state) {
    SJaguarBlitter r{};
    r.A1_BASE = kDst;
    r.A1_FLAGS = Flags(4, 0) | 3;
    r.A2_FLAGS = Flags(4, 1);
    r.A1_STEP = 0x0001FEC0;
    r.B_PATD = 0x1234567890ABCDEFull;
    r.B_COUNT = 200u << 16 | 320;
    r.B_CMD = 0x00010200;
    RunBlit(state, r, state.range(0) != 0, 320 * 200);
}
BENCHMARK(BM_PatternFill16Pitch3)->ArgName("general")->Arg(0)->Arg(1);

// A 16-bit phrase-mode copy into window 2 with the source shaded by B_IINC.
void BM_ShadedCopy16(benchmark::State& state) {
    SJaguarBlitter r{};
    r.A1_BASE = kSrc;
    r.A2_BASE = kDst;
    r.A1_FLAGS = Flags(4, 0);
    r.A2_FLAGS = Flags(4, 0);
    r.A1_STEP = 0x0001FEC0;
    r.A2_STEP = 0x0001FEC0;
    r.B_IINC = 0x00F30000;
    r.B_COUNT = 200u << 16 | 320;
    r.B_CMD = 0x41800E01;  // SRCEN, UPDA1, UPDA2, DSTA2, LFU_AN | LFU_A, SRCSHADE
    RunBlit(state, r, state.range(0) != 0, 320 * 200);
}
BENCHMARK(BM_ShadedCopy16)->ArgName("general")->Arg(0)->Arg(1);

void BM_CopyLine(benchmark::State& state) {
    const u32 psize = (u32)state.range(0);
    SJaguarBlitter r{};
    r.A1_BASE = kDst;
    r.A2_BASE = kSrc;
    r.A1_FLAGS = Flags(psize, 1, 11);
    r.A2_FLAGS = Flags(psize, 1, 11);
    r.B_COUNT = 1u << 16 | 2048;
    r.B_CMD = 0x01800001;
    RunBlit(state, r, state.range(1) != 0, 2048);
}
BENCHMARK(BM_CopyLine)->ArgNames({"psize", "general"})->ArgsProduct({{3, 4, 5}, {0, 1}});

void BM_GouraudZ16(benchmark::State& state) {
    SJaguarBlitter r{};
    r.A1_BASE = kDst;
    r.A1_FLAGS = Flags(4, 0) | 1 | 1 << 6;  // pitch 16, Z after each data phrase
    r.A2_FLAGS = Flags(4, 1);
    r.A1_STEP = 0x0001FEC0;
    r.B_PATD = 0x1080108010801080ull;
    r.B_IINC = 0x00000800;
    r.B_SRCZ1 = 0x4000400040004000ull;
    r.B_ZINC = 0x00000100;
    r.B_DSTZ = 0xFFFFFFFFFFFFFFFFull;
    r.B_COUNT = 200u << 16 | 320;
    r.B_CMD = kBlitCmd_PATDSEL | kBlitCmd_GOURD | kBlitCmd_ZBUFF | kBlitCmd_DSTWRZ | kBlitCmd_ZMODELT | kBlitCmd_UPDA1;
    RunBlit(state, r, true, 320 * 200);
}
BENCHMARK(BM_GouraudZ16);

void BM_BitExpand1To16(benchmark::State& state) {
    SJaguarBlitter r{};
    r.A1_BASE = kDst;
    r.A2_BASE = kSrc;
    r.A1_FLAGS = Flags(4, 1);
    r.A2_FLAGS = Flags(0, 1);
    r.A1_STEP = 0x0001FEC0;
    r.A2_STEP = 0x0001FEC0;
    r.B_PATD = 0x7777;
    r.B_COUNT = 200u << 16 | 320;
    r.B_CMD = kBlitCmd_SRCEN | kBlitCmd_BCOMPEN | kBlitCmd_PATDSEL | kBlitCmd_UPDA1 | kBlitCmd_UPDA2;
    RunBlit(state, r, true, 320 * 200);
}
BENCHMARK(BM_BitExpand1To16);

// A field of 240 lines: a 320-pixel 16-bpp background, 24 16-bpp sprites of 32 pixels (some with
// TRANS, some scaled) and an 8-bpp status bar, ended by a stop object.
void BM_ObjectProcessorField(benchmark::State& state) {
    auto m = MakeMachine();
    for (u32 i = 0; i < 0x100000; ++i) m->image[0x200000 - 0x100000 + i] = (u8)(i * 13);
    const u32 list = 0x1000;
    u32 at = list;
    auto bitmap = [&](u32 type, u32 y, u32 h, u32 data, s32 x, u32 depth, u32 iw, u32 flags, u32 hscale) {
        const u32 next = at + 0x20;
        const u64 p0 = (u64)type | (u64)y << 3 | (u64)h << 14 | (u64)(next >> 3) << 24 | (u64)(data >> 3) << 43;
        const u64 p1 = (u64)((u32)x & 0xFFF) | (u64)depth << 12 | 1ull << 15 | (u64)iw << 18 | (u64)iw << 28 |
                       (u64)flags << 45;
        m->Put64(at, p0);
        m->Put64(at + 8, p1);
        m->Put64(at + 16, (u64)hscale | 32ull << 8 | 32ull << 16);
        at = next;
    };
    bitmap(0, 20, 240, 0x100000, 0, 4, 80, 0, 0);
    for (u32 s = 0; s < 24; ++s)
        bitmap(s % 3 == 2 ? 1 : 0, 30 + 8 * s, 32, 0x140000 + 0x800 * s, (s32)(13 * s), 4, 8, s % 2 ? 4 : 0, 40);
    bitmap(0, 230, 16, 0x180000, 0, 3, 40, 0, 0);
    m->Put64(at, 4);
    m->olp = list;
    std::vector<u8> saved(m->image.begin() + list, m->image.begin() + at + 8);
    for (auto _ : state) {
        std::copy(saved.begin(), saved.end(), m->image.begin() + list);  // the program rewrites headers
        Op_BeginField(&m->op);
        for (u32 line = 20; line < 260; ++line)
            Op_ProcessLine(&m->op, reinterpret_cast<u16*>(m->image.data() + 0xF00800), 2, 40, line, 0, 360, 0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ObjectProcessorField)->Unit(benchmark::kMillisecond);

}  // namespace
