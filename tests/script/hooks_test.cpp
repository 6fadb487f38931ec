// Memory hooks on a real machine's bus views: one page per 256 bytes, the script first and
// the page's own handlers behind it, and removal that gives every view its handlers back.
#include <memory>

#include "machine/system.h"
#include "tests/script/vm_test_util.h"

using korvtest::Call;
using korvtest::LogCapture;

namespace {

struct HookFixture : ::testing::Test {
    LogCapture log;
    std::unique_ptr<CJaguarSystem> sys;
    CKorvaneVM vm;
    SVmModule* m = nullptr;
    void SetUp() override
    {
        const std::vector<u8> img = korvtest::TestModuleImage("basic");
        if (img.empty()) GTEST_SKIP() << "test modules not built";
        ASSERT_TRUE(vm.LoadModule(&m, img.data(), u32(img.size()), L"basic"));
        sys = std::make_unique<CJaguarSystem>();
        g_korvaneVM = &vm;
    }
    void TearDown() override { g_korvaneVM = nullptr; }
    s32 Hook() { return s32(korvtest::Export(m, "hook")); }
};

constexpr u32 kPage = 0xF00000;  // Tom's first register page

}  // namespace

TEST_F(HookFixture, OnePageScriptFirstThenTheSavedHandlers)
{
    const u16 plain = Bus_ViewRead16(sys.get(), 0, kPage + 0x10);
    ASSERT_TRUE(vm.InstallReadHooks(sys.get(), Hook(), kPage, kPage + 0x100));
    EXPECT_EQ(sys->readViews[0][Bus_PageOf(kPage)].read16, Vm_HookRead16);
    EXPECT_EQ(sys->readViews[5][Bus_PageOf(kPage)].read16, Vm_HookRead16);
    EXPECT_NE(sys->readViews[0][Bus_PageOf(kPage + 0x100)].read16, Vm_HookRead16);
    // Mode 0: the script declines, the page's own handler answers.
    EXPECT_EQ(Bus_ViewRead16(sys.get(), 0, kPage + 0x10), plain);
    EXPECT_EQ(Call(vm, m, "hook_calls"), 1u);
    EXPECT_EQ(Call(vm, m, "hook_last_address"), kPage + 0x10);
    EXPECT_EQ(Call(vm, m, "hook_last_width"), 2u);
    // Mode 1: the script answers 0x1234 (16 bits of it for a 16-bit read).
    Call(vm, m, "set_hook_mode", {1});
    EXPECT_EQ(Bus_ViewRead16(sys.get(), 1, kPage + 0x20), 0x1234);
    EXPECT_EQ(Bus_ViewRead8(sys.get(), 0, kPage + 0x21), 0x34);
    // A second install on the page keeps the first handler.
    ASSERT_TRUE(vm.InstallReadHooks(sys.get(), s32(korvtest::Export(m, "add")), kPage, kPage + 0x100));
    EXPECT_EQ(Bus_ViewRead16(sys.get(), 0, kPage + 0x20), 0x1234);
}

TEST_F(HookFixture, WritesReachTheScriptAndRemovalRestoresEveryView)
{
    const u32 page = Bus_PageOf(kPage);
    SJaguarBusWritePage before[kBusViewCount];
    SJaguarBusReadPage beforeRead[kBusViewCount];
    for (u32 v = 0; v < kBusViewCount; ++v) {
        before[v] = sys->writeViews[v][page];
        beforeRead[v] = sys->readViews[v][page];
    }
    ASSERT_TRUE(vm.InstallWriteHooks(sys.get(), Hook(), kPage, kPage + 0x100));
    ASSERT_TRUE(vm.InstallReadHooks(sys.get(), Hook(), kPage, kPage + 0x100));
    Call(vm, m, "set_hook_mode", {1});
    Bus_ViewWrite32(sys.get(), 0, kPage + 0x40, 0xCAFEF00D);
    EXPECT_EQ(Call(vm, m, "hook_last_write"), 0xCAFEF00Du);
    EXPECT_EQ(Call(vm, m, "hook_last_width"), 4u);
    vm.RemoveMemoryHooks(sys.get());
    for (u32 v = 0; v < kBusViewCount; ++v) {
        EXPECT_EQ(sys->writeViews[v][page].write16, before[v].write16) << v;
        EXPECT_EQ(sys->writeViews[v][page].write32, before[v].write32) << v;
        EXPECT_EQ(sys->readViews[v][page].read16, beforeRead[v].read16) << v;
    }
    EXPECT_EQ(vm.hookScratch, 0u);
    // Thunks left in a machine that was not restored find no table: reads 0, writes dropped.
    EXPECT_EQ(Vm_HookRead16(sys.get(), kPage), 0);
}

TEST_F(HookFixture, BoundsOutsideTheIoPagesAreRefused)
{
    EXPECT_FALSE(vm.InstallReadHooks(sys.get(), Hook(), 0x100000, 0x100100));
    EXPECT_FALSE(vm.InstallReadHooks(sys.get(), Hook(), kPage + 0x10, kPage + 0x100));
    EXPECT_FALSE(vm.InstallWriteHooks(sys.get(), Hook(), 0xFFFF00, 0x1000100));
    EXPECT_FALSE(vm.InstallWriteHooks(nullptr, Hook(), kPage, kPage + 0x100));
    EXPECT_TRUE(log.Has("Memory hook refused"));
    // The last page (0xFFFF00-0xFFFFFF) is hookable.
    EXPECT_TRUE(vm.InstallReadHooks(sys.get(), Hook(), 0xFFFF00, 0x1000000));
    // Unloading all modules restores the machine the shell names.
    g_vmShellHooks.lockMachine = [] { return static_cast<CJaguarSystem*>(nullptr); };
    g_vmShellHooks.unlockMachine = [] {};
    vm.UnloadAllModules();
    g_vmShellHooks.lockMachine = nullptr;
    g_vmShellHooks.unlockMachine = nullptr;
    EXPECT_EQ(vm.hookTable, nullptr);
}

TEST_F(HookFixture, RequestedHooksWaitForTheRunner)
{
    vm.RequestMemoryHooks(Hook(), kPage, kPage + 0x200, true, true);
    EXPECT_NE(sys->readViews[0][Bus_PageOf(kPage)].read16, Vm_HookRead16);
    vm.ApplyRequestedMemoryHooks(sys.get());
    EXPECT_EQ(sys->readViews[0][Bus_PageOf(kPage + 0x100)].read16, Vm_HookRead16);
    EXPECT_EQ(sys->writeViews[2][Bus_PageOf(kPage + 0x100)].write8, Vm_HookWrite8);
    EXPECT_TRUE(vm.hookRequests.empty());
}
