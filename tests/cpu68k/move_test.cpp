// Moves, register lists, peripheral moves, addresses and stack frames; access order through the bus.
#include <vector>

#include "tests/cpu68k/cpu_fixture.h"

namespace m68ktest {
namespace {

using MoveTest = CpuTest;

std::vector<SFlatAccess> DataAccesses() {
    // Drops the opcode and extension fetches (code lives below 0x2000 in these tests).
    std::vector<SFlatAccess> out;
    for (const auto& a : flathost::Trace()) {
        if (a.address >= 0x2000) out.push_back(a);
    }
    return out;
}

void ExpectAccesses(const std::vector<SFlatAccess>& got, const std::vector<SFlatAccess>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].kind, want[i].kind) << i;
        EXPECT_EQ(got[i].size, want[i].size) << i;
        EXPECT_EQ(got[i].address, want[i].address) << i;
        EXPECT_EQ(got[i].value, want[i].value) << i;
    }
}

TEST_F(MoveTest, MovemPredecrementStoresTopDownAsWordPairs) {
    Code({0x48E7, 0xFFFE});  // MOVEM.L D0-D7/A0-A6,-(A7)
    for (u32 i = 0; i < 15; ++i) g_m68k.regs[i] = 0x01010101u * (i + 1);
    A(7) = 0x7000;
    flathost::SetTrace(true);
    EXPECT_EQ(Step(), 8 + 15 * 8);
    EXPECT_EQ(A(7), 0x7000u - 60);
    const auto acc = DataAccesses();
    ASSERT_EQ(acc.size(), 30u);
    // A6 first: low word at old A7 - 2, then the high word at old A7 - 4.
    EXPECT_EQ(acc[0].address, 0x7000u - 2);
    EXPECT_EQ(acc[0].value, 0x0F0Fu);
    EXPECT_EQ(acc[1].address, 0x7000u - 4);
    EXPECT_EQ(flathost::Peek32(0x7000 - 60), D(0));
    EXPECT_EQ(flathost::Peek32(0x7000 - 4), A(6));
}

TEST_F(MoveTest, MovemPostincrementAndBaseRegisterRules) {
    Code({0x4CDF, 0x7FFF});  // MOVEM.L (A7)+,D0-D7/A0-A6
    A(7) = 0x7000;
    for (u32 i = 0; i < 15; ++i) flathost::Poke32(0x7000 + 4 * i, 0x100 + i);
    EXPECT_EQ(Step(), 12 + 15 * 8);
    EXPECT_EQ(D(0), 0x100u);
    EXPECT_EQ(A(6), 0x10Eu);
    EXPECT_EQ(A(7), 0x7000u + 60);

    SetUp();
    Code({0x4CD8, 0x0100});  // MOVEM.L (A0)+,A0: the written-back address wins
    A(0) = 0x3000;
    flathost::Poke32(0x3000, 0xDEAD);
    Step();
    EXPECT_EQ(A(0), 0x3004u);

    SetUp();
    Code({0x4CD0, 0x0100});  // MOVEM.L (A0),A0: the loaded value stays
    A(0) = 0x3000;
    flathost::Poke32(0x3000, 0xBEEF);
    Step();
    EXPECT_EQ(A(0), 0xBEEFu);

    SetUp();
    Code({0x48E0, 0x00C0});  // MOVEM.L A0/A1,-(A0): A0 as it was before
    A(0) = 0x3010;
    A(1) = 0x1111;
    Step();
    EXPECT_EQ(flathost::Peek32(0x3008), 0x3010u);
    EXPECT_EQ(flathost::Peek32(0x300C), 0x1111u);
    EXPECT_EQ(A(0), 0x3008u);

    SetUp();
    Code({0x4C98, 0x0001});  // MOVEM.W (A0)+,D0 sign-extends
    A(0) = 0x3000;
    flathost::Poke16(0x3000, 0x8001);
    Step();
    EXPECT_EQ(D(0), 0xFFFF8001u);
}

TEST_F(MoveTest, MovemOddAddressAndEmptyList) {
    Code({0x48A1, 0x8000});  // MOVEM.W D0,-(A1) with odd A1
    A(1) = 0x3001;
    flathost::SetTrace(true);
    Step();
    EXPECT_EQ(g_m68k.pc, 0x4000u + 12);
    EXPECT_TRUE(DataAccesses().size() == 2u);  // only the frame (long + word)
    EXPECT_EQ(flathost::Peek32(A(7) + 2), kCodeBase + 4);
    SetUp();
    Code({0x48A1, 0x0000});
    A(1) = 0x3001;
    EXPECT_EQ(Step(), 8);
    EXPECT_EQ(A(1), 0x3001u);
}

TEST_F(MoveTest, MoveLongToPredecrementWritesLowWordFirst) {
    Code({0x2501});  // MOVE.L D1,-(A2)
    D(1) = 0x11223344;
    A(2) = 0x3008;
    flathost::SetTrace(true);
    Step();
    ExpectAccesses(DataAccesses(), {{'w', 2, 0x3006, 0x3344}, {'w', 2, 0x3004, 0x1122}});
    EXPECT_EQ(A(2), 0x3004u);
}

TEST_F(MoveTest, ByteStepsOfA7) {
    Code({0x1F00, 0x101F, 0x1F1F});  // MOVE.B D0,-(A7); MOVE.B (A7)+,D0; MOVE.B (A7)+,-(A7)
    A(7) = 0x7000;
    D(0) = 0x5A;
    Step();
    EXPECT_EQ(A(7), 0x6FFEu);
    EXPECT_EQ(flathost::Peek8(0x6FFE), 0x5A);
    D(0) = 0;
    Step();
    EXPECT_EQ(A(7), 0x7000u);
    EXPECT_EQ(D(0), 0x5Au);
    Step();
    EXPECT_EQ(A(7), 0x7000u);
}

TEST_F(MoveTest, CompareAndExtendWithA7Pairs) {
    Code({0xBF0F, 0xCF0F, 0xDF0F});  // CMPM.B (A7)+,(A7)+; ABCD -(A7),-(A7); ADDX.B -(A7),-(A7)
    A(7) = 0x7000;
    flathost::Poke8(0x7000, 0x10);
    flathost::Poke8(0x7002, 0x10);
    flathost::SetTrace(true);
    Step();
    EXPECT_EQ(A(7), 0x7004u);
    EXPECT_EQ(Ccr() & kZ, kZ);
    ExpectAccesses(DataAccesses(), {{'r', 1, 0x7000, 0x10}, {'r', 1, 0x7002, 0x10}});
    flathost::Trace().clear();
    EXPECT_EQ(Step(), 18);
    EXPECT_EQ(A(7), 0x7000u);
    ExpectAccesses(DataAccesses(), {{'r', 1, 0x7002, 0x10}, {'r', 1, 0x7000, 0x10}, {'w', 1, 0x7000, 0x20}});
    flathost::Trace().clear();
    A(7) = 0x7004;
    Step();
    EXPECT_EQ(A(7), 0x7000u);
    EXPECT_EQ(flathost::Peek8(0x7000), 0x30);
}

TEST_F(MoveTest, ImmediateFirstThenDisplacement) {
    Code({0x0CA8, 0x1234, 0x5678, 0x0010});  // CMPI.L #$12345678,(16,A0)
    A(0) = 0x3000;
    flathost::Poke32(0x3010, 0x12345678);
    flathost::SetTrace(true);
    Step();
    EXPECT_EQ(Ccr() & kZ, kZ);
    const auto& t = flathost::Trace();
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[1].address, kCodeBase + 2);  // the immediate long
    EXPECT_EQ(t[1].size, 4);
    EXPECT_EQ(t[2].address, kCodeBase + 6);  // then the displacement
    EXPECT_EQ(t[3].address, 0x3010u);
}

TEST_F(MoveTest, Movep) {
    Code({0x01C8, 0x0000, 0x0308, 0x0000});  // MOVEP.L D0,(0,A0); MOVEP.W (0,A0),D1
    D(0) = 0x11223344;
    D(1) = 0xAAAA0000;
    A(0) = 0x3001;
    flathost::SetTrace(true);
    Step();
    ExpectAccesses(DataAccesses(),
                   {{'w', 1, 0x3001, 0x11}, {'w', 1, 0x3003, 0x22}, {'w', 1, 0x3005, 0x33}, {'w', 1, 0x3007, 0x44}});
    EXPECT_EQ(flathost::Peek8(0x3002), 0);
    Step();
    EXPECT_EQ(D(1), 0xAAAA1122u);
}

TEST_F(MoveTest, AddressAndFrameInstructions) {
    Code({0x41FA, 0x0010});  // LEA (16,PC),A0
    Step();
    EXPECT_EQ(A(0), kCodeBase + 2 + 0x10);

    SetUp();
    Code({0x43F9, 0x1234, 0x5678, 0x43F8, 0x8000});  // LEA $12345678,A1; LEA $8000.W,A1
    Step();
    EXPECT_EQ(A(1), 0x12345678u);
    Step();
    EXPECT_EQ(A(1), 0xFFFF8000u);

    SetUp();
    Code({0x4857});  // PEA (A7)
    A(7) = 0x1000 + 0x2000;
    Step();
    EXPECT_EQ(flathost::Peek32(0x2FFC), 0x3000u);
    EXPECT_EQ(A(7), 0x2FFCu);

    SetUp();
    Code({0x4E56, 0xFFF8, 0x4E5E});  // LINK A6,#-8; UNLK A6
    A(7) = 0x2000;
    A(6) = 0xCAFE;
    Step();
    EXPECT_EQ(flathost::Peek32(0x1FFC), 0xCAFEu);
    EXPECT_EQ(A(6), 0x1FFCu);
    EXPECT_EQ(A(7), 0x1FF4u);
    Step();
    EXPECT_EQ(A(7), 0x2000u);
    EXPECT_EQ(A(6), 0xCAFEu);

    SetUp();
    Code({0x4E57, 0x0000, 0x4E5F});  // LINK A7,#0; UNLK A7
    A(7) = 0x2000;
    Step();
    EXPECT_EQ(flathost::Peek32(0x1FFC), 0x1FFCu);
    EXPECT_EQ(A(7), 0x1FFCu);
    Step();
    EXPECT_EQ(A(7), 0x1FFCu);

    SetUp();
    Code({0x4E5E});  // UNLK A6 with odd A6: A7 = A6 + 4 is odd too, so the frame push halts
    A(6) = 0x2001;
    Step();
    EXPECT_EQ(A(6), 0x2001u);
    EXPECT_EQ(g_m68k.stopState, (u32)kM68KStop_Halted);
}

TEST_F(MoveTest, Move16CopiesSixteenBytes) {
    Code({0xF620, 0x8000});  // MOVE16 (A0)+,(A0)+
    A(0) = 0x3000;
    for (u32 i = 0; i < 16; ++i) flathost::Poke8(0x3000 + i, (u8)i);
    flathost::Run(1);
    EXPECT_EQ(A(0), 0x3020u);
    EXPECT_EQ(flathost::Peek8(0x300F), 15);

    SetUp();
    Code({0xF621, 0xF0FF});  // MOVE16 (A1)+,(A7)+
    A(1) = 0x3000;
    A(7) = 0x5000;
    flathost::Poke32(0x3000, 0x12345678);
    flathost::Run(1);
    EXPECT_EQ(flathost::Peek32(0x5000), 0x12345678u);
    EXPECT_EQ(A(7), 0x5010u);
}

TEST_F(MoveTest, MoveFlagsAndImmediateBytes) {
    Code({0x103C, 0x12F0, 0x303C, 0x0000, 0x307C, 0x8000, 0x76FF});
    // MOVE.B #$F0,D0; MOVE.W #0,D0; MOVEA.W #$8000,A0; MOVEQ #-1,D3
    D(0) = 0x12345678;
    SetFlags(kX | kV | kC);
    Step();
    EXPECT_EQ(D(0), 0x123456F0u);
    EXPECT_EQ(Ccr(), kX | kN);
    Step();
    EXPECT_EQ(D(0), 0x12340000u);
    EXPECT_EQ(Ccr(), kX | kZ);
    Step();
    EXPECT_EQ(A(0), 0xFFFF8000u);
    EXPECT_EQ(Ccr(), kX | kZ);
    Step();
    EXPECT_EQ(D(3), 0xFFFFFFFFu);
    EXPECT_EQ(Ccr(), kX | kN);
}

TEST_F(MoveTest, IndexedAndAbsoluteShortAddressing) {
    Code({0x3030, 0x1000, 0x3030, 0x1800, 0x3038, 0x8000});
    // MOVE.W (0,A0,D1.W),D0; MOVE.W (0,A0,D1.L),D0; MOVE.W $8000.W,D0
    A(0) = 0x20000;
    D(1) = 0x18000;
    flathost::Poke16(0x20000 - 0x8000, 0x1111);
    flathost::Poke16(0x20000 + 0x18000, 0x2222);
    flathost::Poke16(0xFF8000, 0x3333);
    Step();
    EXPECT_EQ(D(0) & 0xFFFF, 0x1111u);
    Step();
    EXPECT_EQ(D(0) & 0xFFFF, 0x2222u);
    Step();
    EXPECT_EQ(D(0) & 0xFFFF, 0x3333u);
}

}  // namespace
}  // namespace m68ktest
