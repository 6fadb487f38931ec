// Guest memory, the guest accessors and CallGuest: allocation and free merging, the 2 GB
// limit, nested calls, the runaway budget and the assert halt, and a module that prints,
// allocates and calls back into the host run end to end.
#include "app/config/config_neighbours.h"
#include "core/file.h"
#include "app/config/settings.h"
#include "tests/script/vm_test_util.h"

using korvtest::Call;
using korvtest::LogCapture;

TEST(VmMemory, AllocationStartsAt4096AndGrowsTo16MB)
{
    CKorvaneVM vm;
    EXPECT_EQ(vm.Capacity(), 0u);
    EXPECT_EQ(vm.GuestAlloc(16), 4096u);
    EXPECT_EQ(vm.Capacity(), 0x1000000u);
    EXPECT_EQ(vm.cpu.memSize, 0x1000000u);
    EXPECT_EQ(vm.GuestAlloc(0x1000000), 4096u + 16);  // passes 16 MB: doubles
    EXPECT_EQ(vm.Capacity(), 0x2000000u);
    EXPECT_EQ(vm.cpu.memBase, vm.GuestSpan(1, 0) - 1);
}

TEST(VmMemory, TheLimitIsTwoGigabytes)
{
    CKorvaneVM vm;
    // Ends exactly at 0x80000000: refused, nothing changes.
    EXPECT_EQ(vm.GuestAlloc(0x80000000u - 4096), kVmAllocFailed);
    EXPECT_EQ(vm.Top(), 4096u);
    EXPECT_EQ(vm.Capacity(), 0u);
    // Ends at 0x7FFFFFFF: succeeds with a 2 GB block.
    EXPECT_EQ(vm.GuestAlloc(0x7FFFFFFFu - 4096), 4096u);
    EXPECT_EQ(vm.Capacity(), 0x80000000u);
    EXPECT_EQ(vm.GuestAlloc(1), kVmAllocFailed);
    EXPECT_EQ(vm.Top(), 0x7FFFFFFFu);
}

TEST(VmMemory, FreeRangesMergeWithTheFirstNeighbourInListOrder)
{
    CKorvaneVM vm;
    const u32 a = vm.GuestAlloc(100), b = vm.GuestAlloc(100), c = vm.GuestAlloc(100), d = vm.GuestAlloc(100);
    vm.GuestFree(b, 100);
    vm.GuestFree(a, 100);  // ends where b starts: one range from a
    ASSERT_EQ(vm.FreeList().size(), 1u);
    EXPECT_EQ(vm.FreeList()[0], std::make_pair(a, 200u));
    vm.GuestFree(d, 100);  // touches nothing: appended
    vm.GuestFree(c, 100);  // between [a, c) and d: merges with the first only
    ASSERT_EQ(vm.FreeList().size(), 2u);
    EXPECT_EQ(vm.FreeList()[0], std::make_pair(a, 300u));
    EXPECT_EQ(vm.FreeList()[1], std::make_pair(d, 100u));
    // First fit: shrinks from the front; an exact fit removes the range.
    EXPECT_EQ(vm.GuestAlloc(50), a);
    EXPECT_EQ(vm.FreeList()[0], std::make_pair(a + 50, 250u));
    EXPECT_EQ(vm.GuestAlloc(250), a + 50);
    ASSERT_EQ(vm.FreeList().size(), 1u);
    EXPECT_EQ(vm.FreeList()[0].first, d);
}

TEST(VmMemory, GuestAccessorsStayInsideTheBlock)
{
    CKorvaneVM vm;
    vm.GuestAlloc(16);
    const u32 size = vm.cpu.memSize;
    Vm_GuestWrite32(&vm.cpu, size - 4, 0x11223344);
    EXPECT_EQ(Vm_GuestRead32(&vm.cpu, size - 4), 0x11223344u);
    EXPECT_EQ(Vm_GuestRead32(&vm.cpu, size - 3), 0u);
    Vm_GuestWrite8(&vm.cpu, size - 1, 0x55);
    EXPECT_EQ(Vm_GuestRead8(&vm.cpu, size - 1), 0x55);
    Vm_GuestWrite8(&vm.cpu, size, 0x66);  // dropped
    EXPECT_EQ(Vm_GuestRead8(&vm.cpu, size), 0);
    EXPECT_EQ(Vm_GuestRead64(&vm.cpu, 0xFFFFFFFCu), 0u);
    EXPECT_EQ(vm.GuestSpan(size - 4, 5), nullptr);
    EXPECT_EQ(vm.GuestSpan(0, 1), nullptr);
}

TEST(VmCalls, AModulePrintsAllocatesCallsTheHostAndReturns)
{
    LogCapture log;
    CKorvaneVM vm;
    SVmModule* m = nullptr;
    KORV_LOAD_MODULE(vm, "basic", m);
    EXPECT_TRUE(log.Has("basic: attach"));
    const u32 esp = vm.cpu.ESP, ebp = vm.cpu.EBP;
    const auto freeBefore = vm.FreeList();
    // x * 100 + version 2 * 10 + (uninitialised data: 0) + initialised data 5.
    EXPECT_EQ(Call(vm, m, "run", {7}), 725u);
    EXPECT_TRUE(log.Has("basic: hello world\n"));
    EXPECT_EQ(vm.cpu.ESP, esp);
    EXPECT_EQ(vm.cpu.EBP, ebp);
    // The heap block went back (one merged range or a new one at the old top).
    EXPECT_NE(vm.FreeList(), freeBefore);
    // The module keeps its state between calls: g_bss[0] now holds 7.
    EXPECT_EQ(Call(vm, m, "run", {1}), 100u + 20 + 7 + 5);
    EXPECT_EQ(Call(vm, m, "add", {40, 2}), 42u);
    // x87 code and a maths host function: sqrt(15 * 1.5) * 1000.
    EXPECT_EQ(Call(vm, m, "scale", {15}), 4743u);
}

TEST(VmCalls, NestedCallsRestoreTheOuterRegisters)
{
    LogCapture log;
    CKorvaneVM vm;
    SVmModule* m = nullptr;
    KORV_LOAD_MODULE(vm, "basic", m);
    const u32 add = korvtest::Export(m, "add");
    u32 inner = 0;
    u32 before[6] = {}, after[6] = {};
    auto snap = [&](u32* r) {
        const SX86Cpu& c = vm.cpu;
        const u32 v[6] = {c.EAX, c.ECX, c.EDX, c.EBP, c.ESP, c.eip};
        std::copy(v, v + 6, r);
    };
    // The guest's print reaches this sink inside the host function: call the guest again.
    log.onLine = [&](const std::string& line) {
        if (line.find("basic: nested") == std::string::npos) return;
        snap(before);
        const u32 args[2] = {30, 12};
        inner = vm.CallGuest(add, args, sizeof(args), nullptr);
        snap(after);
    };
    EXPECT_EQ(Call(vm, m, "nested", {9}), 10u);
    EXPECT_EQ(inner, 42u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(before[i], after[i]) << "register " << i;
}

TEST(VmCalls, ARunawayCallEndsWithZeroAndTheStackRestored)
{
    LogCapture log;
    CKorvaneVM vm;
    SVmModule* m = nullptr;
    KORV_LOAD_MODULE(vm, "basic", m);
    vm.SetCallSliceBudget(3);
    const u32 esp = vm.cpu.ESP, ebp = vm.cpu.EBP, eax = vm.cpu.EAX;
    EXPECT_EQ(Call(vm, m, "spin"), 0u);
    EXPECT_TRUE(log.Has("ran past its budget of 3 slices"));
    EXPECT_EQ(vm.cpu.ESP, esp);
    EXPECT_EQ(vm.cpu.EBP, ebp);
    EXPECT_EQ(vm.cpu.EAX, eax);
    EXPECT_EQ(Call(vm, m, "add", {1, 2}), 3u);  // the machine still works
}

TEST(VmCalls, AnAssertHaltsTheCallFromADeepFrame)
{
    LogCapture log;
    CKorvaneVM vm;
    SVmModule* m = nullptr;
    KORV_LOAD_MODULE(vm, "basic", m);
    const u32 esp = vm.cpu.ESP, ebp = vm.cpu.EBP;
    EXPECT_EQ(Call(vm, m, "assert_deep", {5}), 0u);
    EXPECT_TRUE(log.Has("Error: VM failed assert: Module basic, line 42\nHalting execution\n"));
    EXPECT_EQ(vm.cpu.ESP, esp);
    EXPECT_EQ(vm.cpu.EBP, ebp);
    EXPECT_EQ(vm.cpu.runState & kX86RunState_Finished, 0u);
    EXPECT_EQ(Call(vm, m, "add", {5, 6}), 11u);  // still loaded, callable again
}

TEST(VmCalls, NoCallWithoutALoadedMachine)
{
    LogCapture log;
    CKorvaneVM vm;
    EXPECT_EQ(vm.CallGuest(0x1000, nullptr, 0, nullptr), 0u);
    EXPECT_TRUE(log.Has("without a loaded script machine"));
}

TEST(VmModules, UnloadAllStartsAFreshBlock)
{
    LogCapture log;
    CKorvaneVM vm;
    SVmModule* m = nullptr;
    KORV_LOAD_MODULE(vm, "events", m);
    const u32 firstHandle = m->handle;
    EXPECT_EQ(firstHandle, 4096u + kVmStackBytes + kVmScratchBytes);
    EXPECT_NE(vm.eventMask.load(), 0u);
    EXPECT_NE(vm.GetSyncedScriptsHash(), 0u);
    vm.UnloadAllModules();
    EXPECT_EQ(vm.eventMask.load(), 0u);
    EXPECT_EQ(vm.usageMask.load(), 0u);
    EXPECT_EQ(vm.Capacity(), 0u);
    EXPECT_TRUE(vm.modules.empty());
    EXPECT_TRUE(vm.settings.empty());
    EXPECT_EQ(vm.GetSyncedScriptsHash(), 0u);
    KORV_LOAD_MODULE(vm, "events", m);
    EXPECT_EQ(m->handle, firstHandle);
    EXPECT_EQ(vm.Capacity(), 0x1000000u);
}

namespace {
std::vector<std::wstring> g_vmNotices;
class CVmNoticeUi final : public ICfgUi {
public:
    void Notify(const wchar_t* text) override { g_vmNotices.push_back(text); }
};
int g_recached = 0;
}  // namespace

TEST(VmModules, EnabledModulesLoadFromTheScriptsFolderAndFailuresAreListed)
{
    const std::vector<u8> img = korvtest::TestModuleImage("basic");
    if (img.empty()) GTEST_SKIP() << "test modules not built";
    std::wstring scripts = File_GetExeDir();
    scripts += L"Scripts";
    Plat_CreateDirectory(scripts.c_str());
    const std::wstring good = scripts + L"\\t25_basic.korvcvm", broken = scripts + L"\\t25_broken.korvcvm";
    ASSERT_EQ(File_WriteAll(img.data(), img.size(), good.c_str()), img.size());
    ASSERT_EQ(File_WriteAll(img.data(), 100, broken.c_str()), 100u);

    LogCapture log;
    CVmNoticeUi noticeUi;
    Cfg_SetUi(&noticeUi);
    g_vmShellHooks.recacheBreakpoints = [] { ++g_recached; };
    const auto savedList = g_settings.ScriptsEnabled;
    g_settings.ScriptsEnabled = {L"t25_basic", L"t25_broken", L"t25_missing"};
    g_vmNotices.clear();
    g_recached = 0;
    {
        CKorvaneVM vm;
        vm.LoadEnabledModules(nullptr, nullptr);
        EXPECT_EQ(vm.modules.size(), 1u);
        EXPECT_EQ(vm.loadedNames, std::vector<std::wstring>{L"t25_basic"});
        EXPECT_EQ(vm.failedNames, (std::vector<std::wstring>{L"t25_broken", L"t25_missing"}));
        EXPECT_EQ(vm.listLoaded, 0);
        EXPECT_TRUE(log.Has("Error loading script module: "));
        EXPECT_EQ(g_recached, 1);
        // An explicit list first (its file names are listed), with the failure shown as a notice.
        const std::vector<std::wstring> list = {broken};
        vm.LoadEnabledModules(reinterpret_cast<CKorvaneUIManager*>(&vm), &list);
        EXPECT_EQ(vm.listLoaded, 1);
        EXPECT_EQ(vm.failedNames.front(), L"t25_broken.korvcvm");
        ASSERT_EQ(g_vmNotices.size(), 2u);  // the list entry and the enabled entry
        EXPECT_EQ(g_vmNotices[0], L"STR_SCRIPT_LOADERR0 " + broken);
        EXPECT_EQ(vm.modules.size(), 1u);
        EXPECT_EQ(vm.modules.begin()->second->name, L"t25_basic");
    }
    g_settings.ScriptsEnabled = savedList;
    Cfg_SetUi(nullptr);
    g_vmShellHooks.recacheBreakpoints = nullptr;
    Plat_DeleteFile(good.c_str());
    Plat_DeleteFile(broken.c_str());
}
