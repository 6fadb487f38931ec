// The timed (scoreboard) dispatch: waits and latencies, the three hazards only it reproduces, and a
// differential run showing that programs without those hazards end identically in both modes.
#include <cstring>
#include <random>

#include "core/state_stream.h"
#include "risc/risc_ops_alu.h"
#include "tests/risc/risc_test_util.h"

using namespace risctest;

namespace {

struct STimingCase {
    const char* name;
    const char* text;
    u32 timedCycles;
    u32 plainCycles;
};

// r1 = DRAM 0x1000, r5 = DRAM 0x2000, r10/r11 = DRAM 0x3000/0x3004, r14 = DRAM 0x4800, r20 = local RAM.
const STimingCase kTimingCases[] = {
    {"dependent ALU pair waits one cycle", "add r1,r2; add r2,r3", 3, 2},
    {"independent ALU pair", "add r1,r2; add r4,r3", 2, 2},
    {"reader of an outside load waits 7 cycles", "load (r1),r2; add r2,r3", 8, 2},
    {"third outside load waits for the earlier-free slot", "load (r1),r2; load (r1),r3; load (r1),r4", 8, 3},
    {"local loads share one port", "load (r20),r2; load (r20),r3", 3, 2},
    {"indexed load is long", "load (r14+4),r2; add r2,r3", 10, 2},
    {"second div waits for the divide unit", "div r1,r2; div r3,r4", 18, 2},
    {"div result is late", "div r1,r2; add r2,r3", 18, 2},
    {"bset waits for the register named by its immediate", "add r6,r5; bset #5,r3", 3, 2},
    {"bset of an idle register", "add r6,r7; bset #5,r3", 2, 2},
    {"indexed store does not wait for the stored register", "load (r1),r4; store r4,(r14+4)", 3, 3},
    {"plain store waits for the stored register", "load (r1),r4; store r4,(r5)", 8, 2},
    {"taken jr: 1 + 3, the slot's fetch is free", "jr next; add r1,r2; next:", 4, 4},
    {"delay-slot waits count", "add r3,r1; jr next; add r1,r2; next:", 6, 5},
    {"mmult of width 0 only waits for S", "add r3,r1; mmult r1,r4", 3, 2},
    {"resmac result is late (hazard 3)", "resmac r2; add r2,r3", 3, 2},
    {"move has latency 1", "move r1,r2; add r2,r3", 2, 2},
    {"movei has latency 2", "movei #$12345678,r2; add r2,r3", 3, 2},
    {"moveta marks the other bank", "moveta r1,r2; movefa r2,r3; add r3,r4", 3, 3},
    {"addc waits for the flags", "cmp r1,r2; addc r4,r6", 3, 2},
    {"jr waits for the flags", "cmpq #0,r1; jr z,next; nop; next:", 4, 3},  // not taken: the nop runs
};

}  // namespace

TEST(RiscTimed, ScoreboardCycleCounts) {
    for (const STimingCase& c : kTimingCases) {
        for (s32 id : {kRisc_Gpu, kRisc_Dsp}) {
            for (bool plain : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.name << " " << ProcName(id) << (plain ? " plain" : " timed"));
                auto m = MakeFakeMachine();
                const u32 end = Load(m.get(), id == kRisc_Gpu, c.text);
                CJaguarRisc& r = Start(m.get(), id, kCodeBase, plain);
                r.bank0[1] = 0x1000;
                r.bank0[3] = 7;
                r.bank0[5] = 0x2000;
                r.bank0[14] = 0x4800;
                r.bank0[20] = id == kRisc_Gpu ? kRiscGpuRamBase : kRiscDspRamBase;
                RunTo(r, end);
                EXPECT_EQ(r.cycle, plain ? c.plainCycles : c.timedCycles);
            }
        }
    }
}

TEST(RiscTimed, LoadLatencyAndSlotsInDetail) {
    auto m = MakeFakeMachine();
    const u32 end = Load(m.get(), true, "load (r1),r2; load (r1),r3; load (r1),r4");
    CJaguarRisc& r = Start(m.get(), kRisc_Gpu);
    r.bank0[1] = 0x1000;
    RunTo(r, end);
    EXPECT_EQ(r.ready0[2], 1u + 7);
    EXPECT_EQ(r.ready0[3], 2u + 7);
    EXPECT_EQ(r.ready0[4], 8u + 7) << "the third load got bus slot 1 when it became free";
    EXPECT_EQ(r.busSlotReady[1], 15u);
    EXPECT_EQ(r.busSlotReady[0], 9u);
}

// Hazard 1: a div followed by 32-bit stores of D and then S stores the old D in timed mode.
TEST(RiscTimed, DivStoreLookAhead) {
    for (s32 id : {kRisc_Gpu, kRisc_Dsp}) {
        for (bool plain : {false, true}) {
            for (const char* secondStore : {"store r1,(r11)", "store r1,(r14+4)"}) {
                SCOPED_TRACE(testing::Message() << ProcName(id) << (plain ? " plain " : " timed ") << secondStore);
                auto m = MakeFakeMachine();
                const u32 end = Load(m.get(), id == kRisc_Gpu, std::string("div r1,r2; store r2,(r10); ") + secondStore);
                CJaguarRisc& r = Start(m.get(), id, kCodeBase, plain);
                r.bank0[1] = 2;
                r.bank0[2] = 10;
                r.bank0[10] = 0x3000;
                r.bank0[11] = 0x3004;
                r.bank0[14] = 0x3000;
                RunTo(r, end);
                EXPECT_EQ(m->Peek32(0x3000), plain ? 5u : 10u);
                EXPECT_EQ(m->Peek32(0x3004), 2u);
                EXPECT_EQ(r.bank0[2], 5u);
            }
        }
    }
    // no look-ahead when the second store does not store S
    auto m = MakeFakeMachine();
    const u32 end = Load(m.get(), true, "div r1,r2; store r2,(r10); store r3,(r11)");
    CJaguarRisc& r = Start(m.get(), kRisc_Gpu);
    r.bank0[1] = 2;
    r.bank0[2] = 10;
    r.bank0[10] = 0x3000;
    r.bank0[11] = 0x3004;
    RunTo(r, end);
    EXPECT_EQ(m->Peek32(0x3000), 5u);
}

// Hazard 2: an outside load (Rn) directly followed by a move into the same register keeps the loaded value.
TEST(RiscTimed, LoadMoveLookAhead) {
    struct SCase {
        const char* text;
        bool local;
        u32 timed, plain;
    };
    const SCase cases[] = {
        {"load (r5),r6; move r7,r6", false, 0x1111, 0x7777},
        {"load (r5),r6; moveq #3,r6", false, 0x1111, 3},
        {"load (r5),r6; move r7,r6", true, 0x7777, 0x7777},
        {"load (r5),r6; move r7,r8", false, 0x1111, 0x1111},
        {"loadw (r5),r6; move r7,r6", false, 0x7777, 0x7777},  // only load (Rn)
    };
    for (const SCase& c : cases) {
        for (bool plain : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.text << (c.local ? " local" : " outside") << (plain ? " plain" : " timed"));
            auto m = MakeFakeMachine();
            const u32 end = Load(m.get(), false, c.text);
            CJaguarRisc& r = Start(m.get(), kRisc_Dsp, kCodeBase, plain);
            r.bank0[5] = c.local ? kRiscDspRamBase + 0x100 : 0x2000;
            m->Poke32(r.bank0[5], 0x1111);
            r.bank0[7] = 0x7777;
            RunTo(r, end);
            EXPECT_EQ(r.bank0[6], plain ? c.plain : c.timed);
        }
    }
}

// ---- differential: random hazard-free programs end alike in both modes ----

namespace {

struct SProgram {
    std::string text;
};

// Data registers r0-r9; r10/r11 small index registers; r12/r13 DRAM / local data pointers; r14/r15
// bases; r30 the own control register. Memory stays inside 0x100000-0x1001FF and local RAM + 0x400-0x5FF.
// anySlot: a branch's delay slot may hold any kind of instruction (a load, a store, div, a nop, move pc, a
// jr), not only register-to-register work; such a program may look ahead over a slot into the target.
SProgram RandomProgram(std::mt19937& rng, bool gpu, u32 length, bool anySlot = false) {
    auto pick = [&rng](u32 n) { return static_cast<u32>(rng() % n); };
    auto reg = [&]() { return "r" + std::to_string(pick(10)); };
    const u32 local = gpu ? kRiscGpuRamBase : kRiscDspRamBase;
    char buf[64];
    std::string t;
    for (u32 i = 0; i < 10; i++) {
        std::snprintf(buf, sizeof(buf), "movei #$%08X,r%u\n", static_cast<unsigned>(rng()), static_cast<unsigned>(i));
        t += buf;
    }
    std::snprintf(buf, sizeof(buf), "movei #$%08X,r13\nmovei #$%08X,r15\n", local + 0x400, local + 0x500);
    t += buf;
    std::snprintf(buf, sizeof(buf), "movei #$%08X,r30\n", gpu ? 0xF02114 : 0xF1A114);
    t += buf;
    t += "movei #$00100000,r12\nmovei #$00100100,r14\nmoveq #4,r10\nmoveq #8,r11\n";

    const char* alu2[] = {"add", "addc", "sub", "subc", "and", "or", "xor", "mult", "imult", "sh", "sha", "ror",
                          "cmp", "move", "moveta", "movefa", "mtoi", "normi", "imultn", "imacn"};
    const char* aluq[] = {"addq", "addqt", "subq", "subqt", "shrq", "sharq", "rorq"};
    const char* alu1[] = {"neg", "not", "abs", "resmac"};
    const char* gpu1[] = {"sat8", "sat16", "sat24", "pack", "unpack"};
    const char* dsp1[] = {"sat16s", "sat32s", "mirror"};
    const char* cond[] = {"", "z,", "!z,", "c,", "!c,", "n,", "!n,"};

    auto aluOp = [&]() -> std::string {
        switch (pick(6)) {
            case 0: return std::string(alu2[pick(20)]) + " " + reg() + "," + reg();
            case 1: return std::string(aluq[pick(7)]) + " #" + std::to_string(1 + pick(32)) + "," + reg();
            case 2: return std::string(gpu ? gpu1[pick(5)] : dsp1[pick(3)]) + " " + reg();
            case 3: return std::string(alu1[pick(4)]) + " " + reg();
            case 4: return "cmpq #" + std::to_string(static_cast<int>(pick(32)) - 16) + "," + reg();
            default: {
                const char* bits[] = {"btst", "bset", "bclr", "moveq", "shlq"};
                const u32 b = pick(5);
                return std::string(bits[b]) + " #" + std::to_string(b == 4 ? 1 + pick(32) : pick(32)) + "," + reg();
            }
        }
    };
    auto memOp = [&]() -> std::string {
        const std::string base = pick(2) ? "r12" : "r13";
        switch (pick(10)) {
            case 0: return "loadb (" + base + ")," + reg();
            case 1: return "loadw (" + base + ")," + reg();
            case 2: return "load (" + base + ")," + reg();
            case 3: return "load (r" + std::to_string(14 + pick(2)) + "+" + std::to_string(4 * (1 + pick(8))) + ")," + reg();
            case 4: return "load (r" + std::to_string(14 + pick(2)) + "+r" + std::to_string(10 + pick(2)) + ")," + reg();
            case 5: return "storeb " + reg() + ",(" + base + ")";
            case 6: return "storew " + reg() + ",(" + base + ")";
            case 7: return "store " + reg() + ",(r" + std::to_string(14 + pick(2)) + "+" + std::to_string(4 * (1 + pick(8))) + ")";
            case 8: return "store " + reg() + ",(r" + std::to_string(14 + pick(2)) + "+r" + std::to_string(10 + pick(2)) + ")";
            default: return gpu ? (pick(2) ? "loadp (r12)," + reg() : "storep " + reg() + ",(r12)") : "store " + reg() + ",(" + base + ")";
        }
    };

    std::vector<std::string> body;
    std::string previous;
    u32 landsUpTo = 0;  // the last body index a branch before may land on
    for (u32 i = 0; i < length; i++) {
        std::string op;
        const u32 kind = pick(10);
        if (kind < 5) {
            op = aluOp();
        } else if (kind < 8) {
            op = memOp();
        } else if (kind == 8) {
            op = "div " + reg() + "," + reg();
        } else {
            // a forward jr, or a jump to an address made from the PC, over 0-3 instructions; the delay slot
            // is an ALU instruction; no branch lands inside the three instructions that make a jump's target
            const u32 skip = pick(4);
            const bool jump = pick(2) != 0;
            if (i + 2 + skip >= length || (jump && i <= landsUpTo)) {
                op = aluOp();
            } else {
                const std::string c = cond[pick(7)];
                if (jump) {
                    body.push_back("move pc,r16");
                    body.push_back("addqt #" + std::to_string(8 + 2 * skip) + ",r16");  // the jump waits for r16 alone
                    body.push_back("jump " + c + "(r16)");
                } else {
                    body.push_back("jr " + c + std::to_string(2 + 2 * skip));
                }
                if (anySlot) {
                    switch (pick(8)) {
                        case 0: body.push_back(memOp()); break;
                        case 1: body.push_back("div " + reg() + "," + reg()); break;
                        case 2: body.push_back("nop"); break;
                        case 3: body.push_back("move pc," + reg()); break;
                        case 4: body.push_back("jr " + std::string(cond[pick(7)]) + "2"); break;  // the outer target wins
                        default: body.push_back(aluOp()); break;
                    }
                } else {
                    body.push_back(aluOp());
                }
                i++;
                landsUpTo = i + skip + 1;
                previous = body.back();
                continue;
            }
        }
        // keep the two look-ahead hazards out: nothing but ALU work right after a div or a load
        if (previous.rfind("div ", 0) == 0 || previous.rfind("load (r1", 0) == 0) {
            while (op.rfind("move ", 0) == 0 || op.rfind("moveq ", 0) == 0 || op.find("store") != std::string::npos ||
                   op.rfind("jr", 0) == 0)
                op = aluOp();
        }
        body.push_back(op);
        previous = op;
    }
    for (const std::string& s : body) t += s + "\n";
    t += "moveq #0,r29\nstore r29,(r30)\nnop\n";  // stop: clear the own GO bit
    return {t};
}

struct SOutcome {
    u32 bank0[32], bank1[32];
    u32 flags, divideRemainder, highData, matrixAddress;
    s64 accumulator;
    std::vector<u8> dram, local;
    std::vector<u8> block;  // the processor's saved state, cycles and scoreboard included
};

u32 g_traceLines = 0;
void CountTraceLine(const char*, void*) { g_traceLines++; }

// slice: the cycles of each run (0: one run to the end).
SOutcome RunRandom(const SProgram& p, bool gpu, bool plain, bool traced = false, u32 slice = 0) {
    auto m = MakeFakeMachine();
    const s32 id = gpu ? kRisc_Gpu : kRisc_Dsp;
    const u32 local = gpu ? kRiscGpuRamBase : kRiscDspRamBase;
    Load(m.get(), gpu, p.text);
    for (u32 i = 0; i < 0x200; i++) {
        m->image[0x100000 + i] = static_cast<u8>(i * 7 + 3);
        m->image[local + 0x400 + i] = static_cast<u8>(i * 13 + 1);
    }
    CJaguarRisc& r = Start(m.get(), id, kCodeBase, plain);
    r.matrixControl = 3;
    r.matrixAddress = 0x400;
    if (traced) r.traceCallback = CountTraceLine;
    if (slice == 0) {
        r.Run(200000);
    } else {
        for (u32 runs = 0; runs < 200000 && r.IsRunning(); runs++) r.Run(slice);
    }
    EXPECT_FALSE(r.IsRunning()) << "the program reached its end";
    SOutcome o;
    std::memcpy(o.bank0, r.bank0, sizeof(o.bank0));
    std::memcpy(o.bank1, r.bank1, sizeof(o.bank1));
    o.flags = r.flags;
    o.divideRemainder = r.divideRemainder;
    o.highData = r.highData;
    o.matrixAddress = r.matrixAddress;
    o.accumulator = r.accumulator;
    o.dram.assign(m->image + 0x100000, m->image + 0x100200);
    o.local.assign(m->image + local + 0x400, m->image + local + 0x600);
    o.block.resize(kRiscStateSize);
    SJaguarStateStream out{o.block.data(), kRiscStateSize, 0, 20};
    r.SaveState(&out);
    return o;
}

}  // namespace

TEST(RiscTimed, RandomHazardFreeProgramsEndAlikeInBothModes) {
    std::mt19937 rng(0x5EED);
    for (u32 n = 0; n < 60; n++) {
        const bool gpu = (n & 1) == 0;
        const SProgram p = RandomProgram(rng, gpu, 40);
        const SOutcome plain = RunRandom(p, gpu, true);
        const SOutcome timed = RunRandom(p, gpu, false);
        SCOPED_TRACE(p.text);
        for (u32 i = 0; i < 32; i++) {
            EXPECT_EQ(plain.bank0[i], timed.bank0[i]) << "r" << i;
            EXPECT_EQ(plain.bank1[i], timed.bank1[i]) << "bank 1 r" << i;
        }
        EXPECT_EQ(plain.flags, timed.flags);
        EXPECT_EQ(plain.divideRemainder, timed.divideRemainder);
        EXPECT_EQ(plain.highData, timed.highData);
        EXPECT_EQ(plain.accumulator, timed.accumulator);
        EXPECT_EQ(plain.dram, timed.dram);
        EXPECT_EQ(plain.local, timed.local);
        if (HasFailure()) break;
    }
}

// A run with a trace callback steps through the dispatch tables, one without it through the run loop's
// own dispatch (which keeps the PC, the cycle and the flags apart from the record between handlers): both
// leave the same processor and memory behind, to the cycle, in both modes, in one run and in many short
// runs that each end after any instruction (a run whose end falls on a taken branch ends after its slot).
// Half the programs put any kind of instruction in their delay slots (a branch among them, which the run
// loop leaves to the branch's handler): the run loop runs the others in their own places and lands the
// branch itself.
TEST(RiscTimed, RandomProgramsEndAlikeTracedAndUntraced) {
    std::mt19937 rng(0x7ACE);
    for (u32 n = 0; n < 96; n++) {
        const bool gpu = (n & 1) == 0;
        const bool plain = (n & 2) != 0;
        const u32 slice = (n & 4) ? 1 + n % 7 : 0;
        const SProgram p = RandomProgram(rng, gpu, 40, n >= 48);
        g_traceLines = 0;
        const SOutcome traced = RunRandom(p, gpu, plain, true, slice);
        const SOutcome quiet = RunRandom(p, gpu, plain, false, slice);
        SCOPED_TRACE(p.text);
        SCOPED_TRACE(plain ? "plain" : "timed");
        SCOPED_TRACE("cycles per run: " + std::to_string(slice));
        EXPECT_GT(g_traceLines, 40u);
        EXPECT_EQ(traced.block, quiet.block);
        EXPECT_EQ(traced.dram, quiet.dram);
        EXPECT_EQ(traced.local, quiet.local);
        if (HasFailure()) break;
    }
}

// The run loop builds in the instructions of its own table of register-to-register handlers wherever the
// constant test says one is there: the two agree for every opcode, processor and mode.
TEST(RiscTimed, RunLoopsRegisterTableAgreesWithItsTest) {
    for (u32 n = 0; n < 64; n++) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Risc_OnAluRegs<kRisc_Gpu>(n), (kRiscAluTable<kRisc_Gpu, false>[n] != nullptr));
        EXPECT_EQ(Risc_OnAluRegs<kRisc_Gpu>(n), (kRiscAluTable<kRisc_Gpu, true>[n] != nullptr));
        EXPECT_EQ(Risc_OnAluRegs<kRisc_Dsp>(n), (kRiscAluTable<kRisc_Dsp, false>[n] != nullptr));
        EXPECT_EQ(Risc_OnAluRegs<kRisc_Dsp>(n), (kRiscAluTable<kRisc_Dsp, true>[n] != nullptr));
    }
}
