// Saving, loading anywhere and running on gives what running straight through gives: the rollback check
// over the blitter demo, a save right after reset loaded into a freshly built machine, and the check's
// report when two runs do differ.
#include <gtest/gtest.h>

#include "machine/links.h"
#include "machine/rollback_check.h"
#include "tests/machine/sdk_machine.h"

namespace {

struct SDemo {
    std::string program;
    u32 holdFrom = ~0u;  // field from which B is held
    u32 calls = 0;       // input calls so far (for the input that differs on every call)
};

CJaguarSystem* BuildDemo(void* user) { return sdkmachine::Build(static_cast<SDemo*>(user)->program); }

void HoldB(CJaguarSystem* sys, u32 field, void* user) {
    const SDemo* d = static_cast<SDemo*>(user);
    Jag_SetStandardPad(sys, field >= d->holdFrom ? 1u << 6 : 0u);
}

// Input that depends on how often it was asked, not on the field: re-running a field changes it.
void DriftingInput(CJaguarSystem* sys, u32, void* user) {
    Jag_SetStandardPad(sys, ++static_cast<SDemo*>(user)->calls);
}

TEST(RollbackTest, BlitterDemoAgreesWithStraightRun) {
    SDemo demo{sdkmachine::Program("blitcook.cof"), 24};
    if (demo.program.empty()) GTEST_SKIP() << "console-sdk/blitcook.cof not found";
    SJaguarRollbackReport report;
    EXPECT_TRUE(Jag_RollbackCheck(BuildDemo, HoldB, &demo, 40, &report))
        << "field " << report.field << ": " << report.what;
}

TEST(RollbackTest, MismatchIsNamedWithFieldAndBlock) {
    SDemo demo{sdkmachine::Program("blitcook.cof")};
    if (demo.program.empty()) GTEST_SKIP() << "console-sdk/blitcook.cof not found";
    SJaguarRollbackReport report;
    ASSERT_FALSE(Jag_RollbackCheck(BuildDemo, DriftingInput, &demo, 6, &report));
    EXPECT_EQ(report.field, 0u);
    EXPECT_NE(report.what.find("Jerry"), std::string::npos) << report.what;
}

// A save taken right after reset (the 68000's reset cycles still to be charged) and loaded into a freshly
// built machine runs on exactly like the machine that saved it.
TEST(RollbackTest, SaveAfterResetLoadsIntoFreshMachine) {
    const std::string program = sdkmachine::Program("blitcook.cof");
    if (program.empty()) GTEST_SKIP() << "console-sdk/blitcook.cof not found";
    constexpr u32 kFields = 20;
    CJaguarSystem* sys = sdkmachine::Build(program);
    ASSERT_NE(sys, nullptr);
    std::vector<u8> atReset = sdkmachine::Save(sys);
    for (u32 f = 0; f < kFields; f++) sys->RunFrame();
    const std::vector<u8> straight = sdkmachine::Save(sys);
    delete sys;

    sys = sdkmachine::Build(program, false);
    ASSERT_NE(sys, nullptr);
    ASSERT_TRUE(sdkmachine::Load(sys, atReset));
    EXPECT_EQ(sdkmachine::Save(sys), atReset);
    for (u32 f = 0; f < kFields; f++) sys->RunFrame();
    const std::vector<u8> loaded = sdkmachine::Save(sys);
    if (loaded != straight) {
        size_t at = 0;
        while (at < loaded.size() && at < straight.size() && loaded[at] == straight[at]) at++;
        std::vector<u8> copy = straight;
        SJaguarStateStream s;
        s.data = copy.data();
        s.capacity = static_cast<u32>(copy.size());
        ADD_FAILURE() << "states differ in " << sys->DescribeStateOffset(&s, static_cast<u32>(at));
    }
    delete sys;
}

// A second machine may live beside the first: the processor in the core's working record is that of the
// machine set up or run last, and each keeps its registers while the other's is there.
TEST(RollbackTest, SecondLiveMachineTakesTheProcessorInTurn) {
    CJaguarSystem* first = new CJaguarSystem();
    Link68K_SetReg(first, kM68KReg_D0, 0x11111111);
    CJaguarSystem* second = new CJaguarSystem();
    EXPECT_TRUE(second->m68kCpu.IsBound());
    EXPECT_FALSE(first->m68kCpu.IsBound());
    EXPECT_EQ(Link68K_GetReg(second, kM68KReg_D0), 0u);
    Link68K_SetReg(second, kM68KReg_D0, 0x22222222);
    first->Reset();
    EXPECT_TRUE(first->m68kCpu.IsBound());
    EXPECT_EQ(Link68K_GetReg(first, kM68KReg_D0), 0x11111111u);
    EXPECT_EQ(Link68K_GetReg(second, kM68KReg_D0), 0x22222222u);  // read from its parked copy
    delete first;
    second->Reset();
    EXPECT_TRUE(second->m68kCpu.IsBound());
    EXPECT_EQ(Link68K_GetReg(second, kM68KReg_D0), 0x22222222u);
    delete second;
    CJaguarSystem* again = new CJaguarSystem();
    EXPECT_TRUE(again->m68kCpu.IsBound());
    EXPECT_EQ(Link68K_GetReg(again, kM68KReg_D0), 0u);
    delete again;
}

}  // namespace
