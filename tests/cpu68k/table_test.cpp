// The opcode table: where rows land, what is illegal, and sample cycle entries.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "core/util.h"
#include "cpu68k/m68k_internal.h"

namespace {

class TableTest : public ::testing::Test {
protected:
    void SetUp() override { M68K_Init(); }
    // Counts the slots from `from` up to but not including `to` that hold h. The counter is u32
    // because a 16-bit one would wrap to 0 before reaching 0x10000 and never stop.
    static u32 CountHandler(FnM68KInstr h, u32 from = 0, u32 to = 0x10000) {
        u32 n = 0;
        for (u32 op = from; op < to; ++op) n += M68K_GetHandler((u16)op) == h;
        return n;
    }
    // Counts rows, not opcodes: a row whose mask leaves bits open covers many opcodes but adds 1.
    // Callers use operator[], so a name that no row carries reads as 0 and fails its comparison.
    static std::map<std::string, u32> RowsByName() {
        u32 n;
        const SM68KRow* rows = M68K_GetRows(&n);
        std::map<std::string, u32> m;
        for (u32 i = 0; i < n; ++i) m[rows[i].name]++;
        return m;
    }
};

TEST_F(TableTest, IllegalSlotsAndSpecialEntries) {
    // 9,924 unmatched opcodes (0x004A taken by the host call) plus ILLEGAL and the later forms.
    EXPECT_EQ(CountHandler(M68K_OpIllegal), 11528u);
    EXPECT_EQ(CountHandler(M68K_OpLineA, 0xA000, 0xB000), 4096u);
    // That leaves 4,088 slots. The last two checks of this test pin 0xF620 and 0xF627, the ends of
    // the eight slots left out.
    EXPECT_EQ(CountHandler(M68K_OpLineF, 0xF000, 0x10000), 4096u - 8u);  // MOVE16 takes 8
    EXPECT_EQ(M68K_GetHandler(0x004A), &M68K_OpHostCall);
    EXPECT_EQ(g_m68k.cycleTable[0x004A], 0);
    EXPECT_EQ(M68K_GetHandler(0x4E71), &Util_DoNothing);
    EXPECT_EQ(g_m68k.cycleTable[0x4E71], 4);
    EXPECT_EQ(M68K_GetHandler(0x4AFC), &M68K_OpIllegal);
    EXPECT_EQ(g_m68k.cycleTable[0x4AFC], 4);
    // These share their handler with ILLEGAL at 0x4AFC, but their cycle entry is 0 where ILLEGAL
    // has 4, so the handler alone does not tell the two groups apart.
    for (u16 op : {0x4E7A, 0x4E7B, 0x4E74, 0x06C0, 0x49C0, 0x4848, 0x42C0, 0x4A48, 0x4A3A, 0x4A3C, 0x0C3A, 0x1008,
                   0x1040, 0x303D, 0x13C8, 0x4C00, 0xE8C0, 0x8140, 0x50FA}) {
        EXPECT_EQ(M68K_GetHandler(op), &M68K_OpIllegal) << std::hex << op;
        EXPECT_EQ(g_m68k.cycleTable[op], 0) << std::hex << op;
    }
    EXPECT_NE(M68K_GetHandler(0xF620), &M68K_OpLineF);
    EXPECT_NE(M68K_GetHandler(0xF627), &M68K_OpLineF);
}

TEST_F(TableTest, RowsOfEachFamily) {
    auto m = RowsByName();
    // Handler counts the instruction families give (rows: one per handler form and size).
    EXPECT_EQ(m["MOVE"], 130u + 96u + 96u);
    EXPECT_EQ(m["MOVEA"], 24u);
    EXPECT_EQ(m["AND"], 58u);
    EXPECT_EQ(m["OR"], 58u);
    EXPECT_EQ(m["ANDI"], 26u);
    EXPECT_EQ(m["EOR"], 26u);
    EXPECT_EQ(m["NOT"], 26u);
    EXPECT_EQ(m["BTST"], 25u);
    EXPECT_EQ(m["BCHG"], 20u);
    EXPECT_EQ(m["ABCD"], 5u);
    EXPECT_EQ(m["NBCD"], 10u);
    EXPECT_EQ(m["TAS"], 10u);
    EXPECT_EQ(m["MOVEM"], 28u);  // six to-memory and eight to-register forms per size
    EXPECT_EQ(m["MOVEP"], 4u);
    EXPECT_EQ(m["Scc"], 160u);
    EXPECT_EQ(m["JMP"], 7u);
    EXPECT_EQ(m["MULU"], 11u);
    EXPECT_EQ(m["ASL"], 13u);
    EXPECT_EQ(m["CMPM"], 6u);
    EXPECT_EQ(m["LEA"], 7u);
    EXPECT_EQ(m["EXG"], 3u);
}

TEST_F(TableTest, RowsOfOneMaskNeverOverlapAndMasksAreKnownKinds) {
    u32 n;
    const SM68KRow* rows = M68K_GetRows(&n);
    const u16 kinds[] = {0xF000, 0xF100, 0xFF00, 0xF1F8, 0xFFF0, 0xF1FF, 0xFFF8, 0xFFFF};
    std::map<u16, std::map<u16, u32>> seen;
    for (u32 i = 0; i < n; ++i) {
        EXPECT_NE(std::find(std::begin(kinds), std::end(kinds), rows[i].mask), std::end(kinds)) << rows[i].name;
        // A match bit outside the mask could never equal a masked opcode, so the row would cover
        // nothing. Mask 0xFFF8 with match 0x4E71 would fail here on bit 0.
        EXPECT_EQ(rows[i].match & ~rows[i].mask, 0) << rows[i].name;
    }
    // Within a kind no two rows match one opcode.
    for (u32 i = 0; i < n; ++i) {
        for (u32 j = i + 1; j < n; ++j) {
            // An opcode has one masked value per mask, so rows of one mask overlap only if their
            // match values are equal. Rows of different masks are not compared, and overlap
            // between them passes.
            if (rows[i].mask != rows[j].mask) continue;
            EXPECT_NE(rows[i].match, rows[j].match) << rows[i].name << " / " << rows[j].name;
        }
    }
}

// An entry is not always the full cost: LSL.L D1,D0 lists only its base, as the shift count sits
// in a register, and RESET lists 0 because its handler charges the time.
TEST_F(TableTest, SampleCycleEntries) {
    struct SCase {
        u16 op;
        u8 cycles;
        const char* what;
    };
    const SCase cases[] = {
        {0xE140, 22, "ASL.W #8,D0"},         {0xE340, 8, "ASL.W #1,D0"},
        {0xE108, 22, "LSL.B #8,D0"},         {0xE3A8, 8, "LSL.L D1,D0 (base)"},
        {0xE0D0, 12, "ASR.W (A0)"},          {0xE1F9, 20, "ASL.W (xxx).L"},
        {0x2521, 22, "MOVE.L -(A1),-(A2)"},  {0x33E8, 24, "MOVE.W (d16,A0),(xxx).L"},
        {0x1F3C, 12, "MOVE.B #,-(A7)"},      {0x7000, 4, "MOVEQ"},
        {0x00B9, 36, "ORI.L #,(xxx).L"},     {0xC0FC, 58, "MULU.W #,D0"},
        {0x80FC, 144, "DIVU.W #,D0"},        {0x81FC, 162, "DIVS.W #,D0"},
        {0xD0BC, 16, "ADD.L #,D0"},          {0xD03C, 10, "ADD.B #,D0"},
        {0xD081, 6, "ADD.L D1,D0"},          {0x5248, 4, "ADDQ.W #1,A0"},
        {0x5288, 8, "ADDQ.L #1,A0"},         {0x5348, 8, "SUBQ.W #1,A0"},
        {0xC081, 6, "AND.L D1,D0"},          {0xB180, 8, "EOR.L D0,D0"},
        {0x0280, 14, "ANDI.L #,D0"},         {0x0080, 16, "ORI.L #,D0"},
        {0x4280, 6, "CLR.L D0"},             {0x0800 | 0x3A, 16, "BTST #,(d16,PC)"},
        {0x033C, 8, "BTST D1,#"},            {0x0381, 10, "BCLR D1,D1"},
        {0x03C1, 8, "BSET D1,D1"},           {0xCF0F, 18, "ABCD -(A7),-(A7)"},
        {0x4AD0, 18, "TAS (A0)"},            {0x48E7, 8, "MOVEM.L list,-(A7)"},
        {0x4CDF, 12, "MOVEM.L (A7)+,list"},  {0x6700, 10, "BEQ.W"},
        {0x67FF, 10, "BEQ.B -1"},            {0x6100, 18, "BSR.W"},
        {0x51C8, 12, "DBF"},                 {0x50C0, 6, "ST D0"},
        {0x51C0, 4, "SF D0"},                {0x4EB9, 20, "JSR (xxx).L"},
        {0x4E75, 16, "RTS"},                 {0x4E73, 20, "RTE"},
        {0x4E70, 0, "RESET (charged by the handler)"}, {0x4E72, 4, "STOP"},
        {0x4E43, 34, "TRAP #3"},             {0x4E76, 4, "TRAPV"},
        {0x46FC, 16, "MOVE #,SR"},           {0x40C0, 6, "MOVE SR,D0"},
        {0x4181, 10, "CHK D1,D0"},           {0x41FA, 8, "LEA (d16,PC)"},
        {0x487B, 20, "PEA (d8,PC,Xn)"},      {0x4E57, 16, "LINK A7"},
        {0xF620, 0, "MOVE16"},               {0x0108, 16, "MOVEP.W (d16,A0),D0"},
        {0xB308, 12, "CMPM.B"},              {0xB0FC, 10, "CMPA.W #,A0"},
        {0x0C80, 14, "CMPI.L #,D0"},         {0xD1FC, 16, "ADDA.L #,A0"},
    };
    for (const SCase& c : cases) EXPECT_EQ(g_m68k.cycleTable[c.op], c.cycles) << c.what;
}

TEST_F(TableTest, ImmediateShiftCyclesCoverEveryCount) {
    // Field 1..7 then 0 (count 8): base 6 (byte/word) or 8 (long) plus 2 per position.
    for (u32 field = 0; field < 8; ++field) {
        // The 3-bit field cannot hold 8, so 0 stands for it: a byte rotate with field 0 expects 6
        // + 2 * 8 = 22 cycles.
        const u32 count = field ? field : 8;
        // Size 3 is left out because that pattern encodes the memory shifts, such as 0xE0D0, ASR.W
        // (A0), in the sample cases.
        for (u32 size = 0; size < 3; ++size) {
            // Field 1 with size 2 gives 0xE000 | 0x200 | 0x100 | 0x80 | 0x18 = 0xE398, a long
            // rotate of D0 by one, expected at 8 + 2 = 10 cycles.
            const u16 op = (u16)(0xE000 | field << 9 | 1 << 8 | size << 6 | 3 << 3);  // ROL
            EXPECT_EQ(g_m68k.cycleTable[op], (size == 2 ? 8 : 6) + 2 * count) << std::hex << op;
        }
    }
}

// Without the fixture this test has to call M68K_Init itself. The index is the vector number: TRAP
// #3 uses vector 32 + 3 = 35, whose 34 cycles agree with the entry for 0x4E43 in
// SampleCycleEntries.
TEST(ExceptionCycles, TableOfThe68000) {
    M68K_Init();
    const u8* e = g_m68k.exceptionCycles;
    EXPECT_EQ(e[0], 40);
    EXPECT_EQ(e[3], 50);
    EXPECT_EQ(e[5], 38);
    EXPECT_EQ(e[6], 40);
    EXPECT_EQ(e[15], 44);
    EXPECT_EQ(e[26], 44);
    EXPECT_EQ(e[35], 34);
    EXPECT_EQ(e[64], 4);
    EXPECT_EQ(e[255], 4);
}

}  // namespace
