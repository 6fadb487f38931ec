// Events (registration, filters, order, sums, removal, nesting, snapshots), module settings,
// usage flags, named integers and module resources.
#include "tests/script/vm_test_util.h"

using korvtest::Call;
using korvtest::HostCall;
using korvtest::LogCapture;

// Each test builds a fresh VM, loads prebuilt test modules into it and works it from two sides: as
// the host, through broadcasts and VM methods, and as the script, through module exports and
// numbered host calls. Results are read back from guest counters, VM fields and captured log
// lines. Tests that set the global VM pointer or a shell hook clear it before they end, since both
// outlast the test's local objects.
TEST(VmEvents, NothingRegisteredCallsNothing)
{
    CKorvaneVM vm;
    EXPECT_EQ(vm.BroadcastEvent(kVmEvent_StateSave, nullptr, 1, 0), 0);
    LogCapture log;
    SVmModule* m = nullptr;
    KORV_LOAD_MODULE(vm, "basic", m);
    // A loaded module without a handler for the kind gives the same sum, 0, as an empty VM.
    EXPECT_EQ(vm.BroadcastEvent(kVmEvent_MainUpdate, nullptr, 1, 0), 0);
}

TEST(VmEvents, HandlersRunInHandleOrderAndTheirResultsAddUp)
{
    LogCapture log;
    CKorvaneVM vm;
    SVmModule *a = nullptr, *b = nullptr;
    KORV_LOAD_MODULE(vm, "events", a);
    KORV_LOAD_MODULE(vm, "events", b);
    // The last check relies on this order: b can only be the final writer if its handle is the
    // higher one.
    ASSERT_LT(a->handle, b->handle);
    EXPECT_NE(vm.eventMask.load() & (1u << kVmEvent_StateSave), 0u);
    // Filter 6: only the unfiltered handlers (10 each).
    EXPECT_EQ(vm.BroadcastEvent(kVmEvent_StateSave, nullptr, 77, 6), 20);
    EXPECT_EQ(Call(vm, a, "saves5"), 0u);
    // Filter 5: both handlers of both modules.
    EXPECT_EQ(vm.BroadcastEvent(kVmEvent_StateSave, nullptr, 78, 5), 30);
    // The unfiltered handler counted both broadcasts, values 77 and 78. The filtered one counted
    // only the second, whose sum was 2 * (10 + 5) = 30.
    EXPECT_EQ(Call(vm, a, "saves"), 2u);
    EXPECT_EQ(Call(vm, b, "saves5"), 1u);
    // The handler gets its own id (the first registered: 0) and the value.
    EXPECT_EQ(Call(vm, a, "last_id"), 0u);
    EXPECT_EQ(Call(vm, b, "last_value"), 78u);
    // The higher handle ran last.
    EXPECT_EQ(vm.namedValues["last"], s32(b->handle));
    // The current kind is back to 0 once no broadcast is running.
    EXPECT_EQ(vm.currentEventKind, 0);
}

TEST(VmEvents, RemovedHandlersAndTheirIds)
{
    LogCapture log;
    CKorvaneVM vm;
    SVmModule* m = nullptr;
    KORV_LOAD_MODULE(vm, "events", m);
    EXPECT_EQ(vm.BroadcastEvent(kVmEvent_MainUpdate, nullptr, 0, 0), 1);
    // Ids 0, 1 (state saves) and 2 (update).
    EXPECT_EQ(Call(vm, m, "unregister", {2}), 0u);
    EXPECT_EQ(vm.BroadcastEvent(kVmEvent_MainUpdate, nullptr, 0, 0), 0);
    // A set bit in the mask therefore does not prove that a handler is still registered.
    EXPECT_NE(vm.eventMask.load() & (1u << kVmEvent_MainUpdate), 0u);  // the bit stays
    EXPECT_EQ(Call(vm, m, "updates"), 1u);
    // Dropping the earlier lines ensures that the error matched below comes from the second
    // removal of id 2.
    log.Clear();
    Call(vm, m, "unregister", {2});
    EXPECT_TRUE(log.Has("Error: Bad event handle specified for module " + [&] {
        char t[16];
        std::snprintf(t, sizeof(t), "%08X", m->handle);
        return std::string(t);
    }() + ": 2\n"));
    // With id 2 already gone, removing these two empties the list. Ids are reused after that, so
    // an id kept from before can name a different handler.
    Call(vm, m, "unregister", {0});
    Call(vm, m, "unregister", {1});
    EXPECT_EQ(Call(vm, m, "register_update"), 0u);  // the list was empty: ids start again
}

TEST(VmEvents, UnknownModuleHandlesAreRefused)
{
    LogCapture log;
    CKorvaneVM vm;
    SVmModule* m = nullptr;
    KORV_LOAD_MODULE(vm, "basic", m);
    // The module handle travels in the first value after the pointer argument. Refusal comes back
    // as 0xFFFFFFFF, which is -1 when read as signed.
    EXPECT_EQ(HostCall(vm, 187, 0, 0x12345678, 0x2000), 0xFFFFFFFFu);
    EXPECT_TRUE(log.Has("Error: Bad module handle provided to RegisterModuleEvent: 12345678\n"));
    HostCall(vm, 51, 0, 0x12345678, 0);
    EXPECT_TRUE(log.Has("Error: Bad module handle provided to UnregisterModuleEvent: 12345678\n"));
    EXPECT_EQ(HostCall(vm, 54, korvtest::GuestString(vm, "Cat"), 0x12345678, 0), 0xFFFFFFFFu);
    EXPECT_TRUE(log.Has("Bad module handle provided to RegisterModuleSettingCat: 12345678\n"));
    const u32 flags = vm.GuestAlloc(8);
    HostCall(vm, 258, flags, 0x12345678, 0);
    EXPECT_TRUE(log.Has("Bad module handle provided to SetModuleUsageFlags: 12345678\n"));
}

TEST(VmEvents, ANestedBroadcastGivesTheOuterKindBack)
{
    LogCapture log;
    CKorvaneVM vm;
    SVmModule* m = nullptr;
    KORV_LOAD_MODULE(vm, "events", m);
    s32 kindInside = -1, kindAfterNested = -1, nestedSum = -1;
    // The callback runs while the update handler is still printing, which places the second
    // broadcast inside the first.
    log.onLine = [&](const std::string& line) {
        // Once nestedSum is set, later update lines are ignored, so the nested broadcast happens a
        // single time.
        if (line.find("events: update") == std::string::npos || nestedSum != -1) return;
        kindInside = vm.currentEventKind;
        nestedSum = vm.BroadcastEvent(kVmEvent_StateSave, nullptr, 1, 0);
        kindAfterNested = vm.currentEventKind;
    };
    EXPECT_EQ(vm.BroadcastEvent(kVmEvent_MainUpdate, nullptr, 0, 0), 1);
    EXPECT_EQ(kindInside, kVmEvent_MainUpdate);
    // Filter 0 is no wildcard: the handler filtered on 5 stays out, giving 10 and not 15.
    EXPECT_EQ(nestedSum, 10);
    EXPECT_EQ(kindAfterNested, kVmEvent_MainUpdate);
    EXPECT_EQ(vm.currentEventKind, 0);
}

TEST(VmEvents, AHandlerAddedDuringAWalkWaitsForTheNextBroadcast)
{
    LogCapture log;
    CKorvaneVM vm;
    SVmModule* m = nullptr;
    KORV_LOAD_MODULE(vm, "events", m);
    Call(vm, m, "set_grow");
    EXPECT_EQ(vm.BroadcastEvent(kVmEvent_MainUpdate, nullptr, 0, 0), 1);
    // Three handlers come from loading and the fourth was added by the running update handler. The
    // sum of 1 above shows that the new one was not called in that walk.
    EXPECT_EQ(m->handlers.size(), 4u);
    EXPECT_EQ(vm.BroadcastEvent(kVmEvent_MainUpdate, nullptr, 0, 0), 2);
    // One call in the first broadcast and two in the second make 3.
    EXPECT_EQ(Call(vm, m, "updates"), 3u);
}

TEST(VmSettings, RegistrationLabelValuesAndHandles)
{
    LogCapture log;
    CKorvaneVM vm;
    SVmModule* m = nullptr;
    KORV_LOAD_MODULE(vm, "events", m);
    ASSERT_EQ(vm.settings.size(), 1u);
    const SVmModuleSetting& s = vm.settings[0];
    EXPECT_EQ(s.label, "Game - Speed");
    EXPECT_EQ(s.type, kVmSetting_Integer);
    EXPECT_EQ(s.module, m);
    EXPECT_EQ(s.value, 5u);
    EXPECT_EQ(s.defaultValue, 5u);
    EXPECT_EQ(s.maxValue, 10u);
    EXPECT_EQ(s.step, 1u);
    EXPECT_EQ(Call(vm, m, "setting_value"), 5u);
    // The host changes the stored value directly and the script sees 9 at once, so the export
    // returns the live setting and not a copy taken at registration.
    vm.settings[0].value = 9;
    EXPECT_EQ(Call(vm, m, "setting_value"), 9u);
    // Without a default the value is 0; a category the module never registered is refused.
    EXPECT_EQ(vm.RegisterModuleSetting(m->handle, 0, "Plain", kVmSetting_OnOff, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(vm.settings[1].value, 0u);
    // The module has only category 0, so both 1 and -1 are out of range. Refused registrations add
    // no entry, which the count of 2 further down confirms.
    EXPECT_EQ(vm.RegisterModuleSetting(m->handle, 1, "Lost", kVmSetting_OnOff, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(vm.RegisterModuleSetting(m->handle, -1, "Lost", kVmSetting_OnOff, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(vm.RegisterModuleSetting(0x1234, 0, "Lost", 0, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_TRUE(log.Has("Bad module handle provided to RegisterModuleSetting: 00001234\n"));
    // Bad setting handles through the host functions.
    const u32 out = vm.GuestAlloc(4);
    // Settings 0 and 1 exist, so the two bad handles probe just below the range (-1) and just past
    // its end (2).
    EXPECT_EQ(HostCall(vm, 56, out, 0, 0xFFFFFFFF), 0xFFFFFFFFu);
    EXPECT_TRUE(log.Has("Error: Bad setting handle provided to GetModuleSettingValue: -1\n"));
    EXPECT_EQ(HostCall(vm, 240, out, 0, 2), 0xFFFFFFFFu);
    EXPECT_TRUE(log.Has("Error: Bad setting handle provided to SetModuleSettingValue: 2\n"));
    // The new value is passed through guest memory: the host call reads the 3 from this address.
    Vm_GuestWrite32(&vm.cpu, out, 3);
    EXPECT_EQ(HostCall(vm, 240, out, 0, 0), 0u);
    EXPECT_EQ(vm.settings[0].value, 3u);
    // The configuration reads and writes the values by label.
    g_korvaneVM = &vm;
    EXPECT_EQ(Vm_ScriptSettingCount(), 2u);
    EXPECT_STREQ(Vm_ScriptSettingLabel(0), "Game - Speed");
    *Vm_ScriptSettingValue(0) = 4;
    EXPECT_EQ(Call(vm, m, "setting_value"), 4u);
    // An index past the end yields null, so callers have to check the pointer before writing
    // through it.
    EXPECT_EQ(Vm_ScriptSettingValue(2), nullptr);
    // The VM is a local object, so the global must not keep pointing at it after the test.
    g_korvaneVM = nullptr;
}

TEST(VmSettings, UsageFlagsNamedIntegersAndTheSyncedHash)
{
    LogCapture log;
    CKorvaneVM vm;
    EXPECT_EQ(vm.GetSyncedScriptsHash(), 0u);
    SVmModule *m = nullptr, *plain = nullptr;
    KORV_LOAD_MODULE(vm, "events", m);
    KORV_LOAD_MODULE(vm, "basic", plain);
    EXPECT_EQ(m->usageFlags, kVmUsage_Synced);
    EXPECT_EQ(vm.usageMask.load(), kVmUsage_Synced);
    // With one synced module the combined hash equals that module's content hash; the plain module
    // adds nothing to it.
    EXPECT_EQ(vm.GetSyncedScriptsHash(), m->contentHash);
    EXPECT_EQ(Call(vm, m, "named"), 1234u);
    const u32 out = vm.GuestAlloc(4);
    // The 77 is there to be overwritten: reading 0 afterwards proves that the call stored a result
    // for the unknown name.
    Vm_GuestWrite32(&vm.cpu, out, 77);
    HostCall(vm, 264, korvtest::GuestString(vm, "never set"), out, 0);
    EXPECT_EQ(Vm_GuestRead32(&vm.cpu, out), 0u);
}

namespace {
int g_released = 0;
// Counts calls and never touches the texture, which lets the test pass addresses of plain ints as
// textures.
bool CountRelease(SGfxTexture*)
{
    ++g_released;
    return true;
}
}  // namespace

TEST(VmResources, DuplicatesUnknownsAndReleaseOnUnload)
{
    LogCapture log;
    CKorvaneVM vm;
    SVmModule* m = nullptr;
    KORV_LOAD_MODULE(vm, "basic", m);
    g_vmShellHooks.releaseTexture = CountRelease;
    g_released = 0;
    int t1, t2, other;
    auto* tex1 = reinterpret_cast<SGfxTexture*>(&t1);
    auto* tex2 = reinterpret_cast<SGfxTexture*>(&t2);
    vm.AddModuleTextureResource(m->handle, tex1, true);
    vm.AddModuleTextureResource(m->handle, tex1, true);
    EXPECT_TRUE(log.Has("AddModuleTextureResource tried to add a duplicate resource under the provided module"));
    vm.AddModuleTextureResource(m->handle, tex2, true);
    // Two entries after three adds: the repeated tex1 was logged and not stored again.
    EXPECT_EQ(m->textures.size(), 2u);
    vm.FreeModuleTextureResource(m->handle, &other, true);
    EXPECT_TRUE(log.Has("FreeModuleResource failed to find the provided resource under the provided module"));
    vm.FreeModuleTextureResource(m->handle, tex1, true);
    // The failed removal of the unknown pointer released nothing, so this first release belongs to
    // tex1.
    EXPECT_EQ(g_released, 1);
    ASSERT_EQ(m->textures.size(), 1u);
    EXPECT_EQ(m->textures[0], tex2);
    vm.AddModuleTextureResource(0x999, tex1, true);
    EXPECT_TRUE(log.Has("Bad module handle provided to AddModuleTextureResource: 00000999\n"));
    // The sound goes in with false where the textures had true, and the test keeps no pointer to
    // it.
    vm.AddModuleTextureResource(m->handle, new SVmSound, false);
    vm.UnloadModule(m);
    // Unloading released the remaining tex2, taking the count from 1 to 2. The sound did not pass
    // through the texture hook.
    EXPECT_EQ(g_released, 2);
    g_vmShellHooks.releaseTexture = nullptr;
}
