// The object list walker on hand-built lists in a real 16 MB image.
#include <gtest/gtest.h>

#include "op_test_util.h"

using namespace optest;

namespace {

constexpr u32 kList = 0x1000, kData = 0x2000;

// A 16-bpp bitmap of one phrase (4 pixels) per line at kList, data rows of 8 bytes, then a stop.
std::unique_ptr<CJaguarSystem> OneBitmap(u32 ypos, u32 height) {
    auto m = MakeMachine();
    m->olp = kList;
    m->Put64(kList, Phrase0(0, ypos, height, kList + 0x20, kData));
    m->Put64(kList + 8, Phrase1(0, 4, 1, 1, 1));
    m->Put64(kList + 0x20, Stop(false));
    for (u32 r = 0; r < 8; ++r)
        for (u32 i = 0; i < 4; ++i) m->Put16(kData + 8 * r + 2 * i, (u16)(0x100 * (r + 1) + i));
    return m;
}

// The data row drawn at position 0, or -1 when nothing was drawn.
int DrawnRow(CJaguarSystem* m) {
    const u16 v = Unit(m, 0);
    return v ? (int)(v >> 8) - 1 : -1;
}

}  // namespace

TEST(OpWalker, BitmapDrawsHeightLinesThenStays) {
    auto m = OneBitmap(20, 3);
    const u64 before = m->Get64(kList);
    ClearLine(m.get());
    Line(m.get(), 19);
    EXPECT_EQ(DrawnRow(m.get()), -1);
    EXPECT_EQ(m->Get64(kList), before);  // a line above YPOS leaves the header alone
    for (u32 line = 20; line < 25; ++line) {
        ClearLine(m.get());
        Line(m.get(), line);
        EXPECT_EQ(DrawnRow(m.get()), line < 23 ? (int)(line - 20) : -1) << line;
        if (line < 23) {
            EXPECT_EQ(Unit(m.get(), 3), 0x100 * (line - 20 + 1) + 3);
        }
    }
    const u64 after = m->Get64(kList);
    EXPECT_EQ((after >> 14) & 0x3FF, 0u);
    EXPECT_EQ((u32)(after >> 43) << 3, kData + 3 * 8);
    EXPECT_EQ(m->op.resumeAddress, 0u);
}

TEST(OpWalker, BranchConditions) {
    struct Case {
        u32 cond, ypos, line;
        u16 obf, hc;
        bool taken;
    } cases[] = {
        {0, 30, 30, 0, 0, true},     {0, 30, 31, 0, 0, false},   {0, 0x7FF, 5, 0, 0, true},
        {1, 40, 30, 0, 0, true},     {1, 30, 30, 0, 0, false},   {2, 20, 30, 0, 0, true},
        {2, 30, 30, 0, 0, false},    {3, 0, 0, 1, 0, true},      {3, 0, 0, 0, 0, false},
        {4, 0, 0, 0, 0x400, true},   {4, 0, 0, 0, 0x3FF, false}, {5, 0x7FF, 0x7FF, 1, 0x400, false},
        {6, 0, 0, 1, 0x400, false},  {7, 30, 30, 1, 0x400, false},
    };
    for (const Case& c : cases) {
        auto m = MakeMachine();
        m->olp = kList;
        m->obf = c.obf;
        m->hc = c.hc;
        m->Put64(kList, Branch(c.cond, c.ypos, kList + 0x100));
        m->Put64(kList + 8, Stop(false));
        m->Put64(kList + 0x100, Stop(true));
        Line(m.get(), c.line);
        EXPECT_EQ(m->opInterrupts, c.taken ? 1u : 0u) << c.cond << " " << c.ypos << " " << c.line;
    }
}

TEST(OpWalker, ScaledBitmapVerticalSteps) {
    struct Case {
        u32 vscale, remainder;
        std::vector<int> rows;  // data row drawn on successive lines
    } cases[] = {
        {64, 32, {0, 1, 1, 2, 2, 3}},
        {16, 32, {0, 1, 3, 5, -1, -1}},
        {0, 32, {0, -1, -1}},
        {32, 32, {0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        auto m = OneBitmap(10, 7);
        m->Put64(kList, Phrase0(1, 10, 7, kList + 0x20, kData));
        m->Put64(kList + 16, Phrase2(32, c.vscale, c.remainder));
        for (size_t i = 0; i < c.rows.size(); ++i) {
            ClearLine(m.get());
            Line(m.get(), 10 + (u32)i);
            EXPECT_EQ(DrawnRow(m.get()), c.rows[i]) << "vscale " << c.vscale << " line " << i;
        }
        if (c.vscale == 0) {
            EXPECT_EQ((m->Get64(kList) >> 14) & 0x3FF, 0u);
            EXPECT_EQ((u32)(m->Get64(kList) >> 43) << 3, kData + 7 * 8);
        }
    }
    // HSCALE 0 neither draws nor advances.
    auto m = OneBitmap(10, 5);
    m->Put64(kList, Phrase0(1, 10, 5, kList + 0x20, kData));
    m->Put64(kList + 16, Phrase2(0, 32, 32));
    const u64 p0 = m->Get64(kList), p2 = m->Get64(kList + 16);
    ClearLine(m.get());
    Line(m.get(), 10);
    EXPECT_EQ(DrawnRow(m.get()), -1);
    EXPECT_EQ(m->Get64(kList), p0);
    EXPECT_EQ(m->Get64(kList + 16), p2);
}

TEST(OpWalker, GpuObjectSuspendsTheListUntilAcknowledged) {
    auto m = OneBitmap(0, 4);
    // GPU object first, then the bitmap.
    m->Put64(kList + 0x40, 0x1122334455667702ull);
    m->Put64(kList + 0x48, Phrase0(0, 0, 4, kList + 0x20, kData));
    m->Put64(kList + 0x50, Phrase1(0, 4, 1, 1, 1));
    m->olp = kList + 0x40;
    ClearLine(m.get());
    Line(m.get(), 0);
    EXPECT_EQ(m->op.flags & kOpFlag_WaitingGpu, kOpFlag_WaitingGpu);
    EXPECT_EQ(m->op.resumeAddress, kList + 0x48);
    ASSERT_EQ(m->gpuInterrupts.size(), 1u);
    EXPECT_EQ(m->gpuInterrupts[0], 3);
    EXPECT_EQ(m->Get64(0xF00010), 0x7702556633441122ull);  // words in reverse order
    EXPECT_EQ(DrawnRow(m.get()), -1);
    // The GPU writes OBF; the next line continues after the GPU object.
    m->op.flags &= ~kOpFlag_WaitingGpu;
    Line(m.get(), 1);
    EXPECT_EQ(DrawnRow(m.get()), 0);
    EXPECT_EQ(m->op.resumeAddress, 0u);

    // Synchronous GPU objects run the GPU at once; an acknowledging GPU lets the walk go on.
    auto s = OneBitmap(0, 4);
    s->Put64(kList + 0x40, 0x02);
    s->Put64(kList + 0x48, Phrase0(0, 0, 4, kList + 0x20, kData));
    s->Put64(kList + 0x50, Phrase1(0, 4, 1, 1, 1));
    s->olp = kList + 0x40;
    s->machineFlags = kBlitHostFlag_SyncGpuObjects;
    CJaguarSystem* sp = s.get();
    s->gpuRun = [sp](u32 cycles) {
        sp->op.flags &= ~kOpFlag_WaitingGpu;
        return cycles;
    };
    ClearLine(s.get());
    Line(s.get(), 0);
    EXPECT_EQ(s->gpuRunCalls, 1u);
    EXPECT_EQ(DrawnRow(s.get()), 0);

    // Before a stop object the GPU gets up to 1,024 cycles in runs of 32; still waiting: suspended.
    auto w = MakeMachine();
    w->Put64(kList, 0x02);
    w->Put64(kList + 8, Stop(true));
    w->olp = kList;
    w->machineFlags = kBlitHostFlag_SyncGpuObjects;
    Line(w.get(), 0);
    EXPECT_EQ(w->gpuRunCalls, 32u);
    EXPECT_EQ(w->op.resumeAddress, kList + 8);
    EXPECT_EQ(w->opInterrupts, 0u);
}

TEST(OpWalker, StopInterruptsAndTheNextLineRestarts) {
    auto m = OneBitmap(0, 10);
    m->Put64(kList + 0x20, Stop(true));
    Line(m.get(), 0);
    EXPECT_EQ(m->opInterrupts, 1u);
    EXPECT_EQ(m->op.resumeAddress, 0u);
    ClearLine(m.get());
    Line(m.get(), 1);
    EXPECT_EQ(DrawnRow(m.get()), 1);
    // Types 5-7 end the line without touching memory.
    auto e = MakeMachine();
    e->olp = kList;
    e->Put64(kList, 0x1234567800000005ull);
    const u64 before = e->Get64(kList);
    Line(e.get(), 0);
    EXPECT_EQ(e->Get64(kList), before);
    EXPECT_EQ(e->op.resumeAddress, 0u);
}

TEST(OpWalker, EndlessListIsCutByTheBudgetAndResumes) {
    auto m = MakeMachine();
    m->olp = kList;
    m->Put64(kList, Branch(0, 0x7FF, kList));
    Line(m.get(), 0, 2);
    EXPECT_EQ(m->op.resumeAddress, kList);
    // A budget of 0 walks nothing and keeps the start.
    m->op.resumeAddress = 0;
    m->olp = 0x3000;
    Line(m.get(), 0, 0);
    EXPECT_EQ(m->op.resumeAddress, 0x3000u);
}

TEST(OpWalker, AddressMappingAndZeroAddresses) {
    EXPECT_EQ(Op_MapAddress(0x00A01000), 0x00A01000u);
    EXPECT_EQ(Op_MapAddress(0x00601000), 0x00001000u);
    EXPECT_EQ(Op_MapAddress(0x00F0B010), 0x00F03010u);
    EXPECT_EQ(Op_MapAddress(0x00F23000), 0x00F2B000u);
    // The object list in GPU RAM reached through the F0B000 alias.
    auto g = MakeMachine();
    g->olp = 0xF0B000;
    g->Put64(0xF03000, Stop(true));
    Line(g.get(), 0);
    EXPECT_EQ(g->opInterrupts, 1u);

    // An object address of 0 ends the walk unless the machine flag allows it.
    for (bool allow : {false, true}) {
        auto m = MakeMachine();
        m->olp = 0;
        m->Put64(0, Stop(true));
        m->machineFlags = allow ? (u32)kBlitHostFlag_OpAddressZero : 0u;
        Line(m.get(), 0);
        EXPECT_EQ(m->opInterrupts, allow ? 1u : 0u);
    }
    // Links keep the list pointer's bits above 22.
    auto l = MakeMachine();
    l->olp = 0x00801000;
    l->Put64(0x801000, Branch(0, 0x7FF, 0x2000));
    l->Put64(0x802000, Stop(true));
    Line(l.get(), 0);
    EXPECT_EQ(l->opInterrupts, 1u);
}

TEST(OpWalker, ObjectsAtTheTopOfMemoryStayInBounds) {
    // A scaled object in the last phrase: its second and third phrases would lie past the image.
    auto m = MakeMachine();
    m->olp = 0xFFFFF8;
    m->Put64(0xFFFFF8, Phrase0(1, 0, 5, 0xFFFFF8, 0xFFFFF8));
    Line(m.get(), 0, 4);
    // A bitmap whose data starts in the last phrase of the image with a wide line.
    auto d = MakeMachine();
    d->olp = kList;
    d->Put64(kList, Phrase0(0, 0, 5, kList + 0x20, 0xFFFFF8));
    d->Put64(kList + 8, Phrase1(0, 4, 1, 1, 100));
    d->Put64(kList + 0x20, Stop(false));
    d->Put64(0xFFFFF8, 0x1111222233334444ull);
    ClearLine(d.get(), 0xEEEE);
    Line(d.get(), 0, 400);
    EXPECT_EQ(Unit(d.get(), 0), 0x1111);
    EXPECT_EQ(Unit(d.get(), 3), 0x4444);
    EXPECT_EQ(Unit(d.get(), 4), 0x0000);
    EXPECT_EQ(Unit(d.get(), 399), 0x0000);
    EXPECT_EQ(Unit(d.get(), 400), 0xEEEE);
}
