// Memory hooks: a module takes over the machine's I/O pages (0xDFFF00-0xFFFFFF) for reads,
// writes or both. The bus views of a hooked page point at the thunks below, which ask the
// script first and fall back to the page's saved handlers.
#include <cstdint>
#include <cstring>
#include <mutex>

#include "core/log.h"
#include "machine/system.h"
#include "script/vm.h"

// The native handlers used when the script declines, and the guest function to ask in each
// direction. A page can be hooked with handler 0; its accesses then go straight to the native
// handlers.
struct CKorvaneVM::SRWHandlerData {
    FnBusRead8 read8;
    FnBusRead16 read16;
    FnBusRead32 read32;
    FnBusWrite8 write8;
    FnBusWrite16 write16;
    FnBusWrite32 write32;
    s32 scriptRead;
    s32 scriptWrite;
    u8 readHooked;
    u8 writeHooked;
};

struct CKorvaneVM::SHookTable {
    CJaguarSystem* machine = nullptr;  // the machine whose views point at the thunks
    SRWHandlerData pages[kVmHookPageCount] = {};
    // Every view's own handlers before the first hook, so removal restores each view exactly.
    SJaguarBusReadPage originalRead[kBusViewCount][kVmHookPageCount] = {};
    SJaguarBusWritePage originalWrite[kBusViewCount][kVmHookPageCount] = {};
};

// Hook page numbers index the machine's bus views directly, which holds only while both tables
// start at the same address and have the same number of pages.
static_assert(kVmHookPageCount == kBusPageCount && kVmHookFirstAddress == kBusIoBase);

void CKorvaneVM::InstallHooksCommon(CJaguarSystem* machine, s32 handler, u32 start, u32 end, bool write)
{
    if (!hookTable) {
        hookTable = std::make_shared<SHookTable>();
        hookTable->machine = machine;
        hookScratch = GuestAlloc(4);
        // With no scratch word, CallScriptHook declines each access and the native handlers serve
        // it.
        if (hookScratch == kVmAllocFailed) hookScratch = 0;
    }
    SHookTable& t = *hookTable;
    // Start is inclusive and end exclusive. With the I/O base at 0xDFFF00, the range 0xF00000 to
    // 0xF00200 gives first 0x1001 and last 0x1003, so pages 0x1001 and 0x1002 are hooked.
    const u32 first = (start - kBusIoBase) >> 8, last = (end - kBusIoBase) >> 8;
    for (u32 page = first; page < last; ++page) {
        SRWHandlerData& d = t.pages[page];
        // Only the first hook in a direction saves the views. Saving again would record the thunks
        // as the views to restore, and removal would leave them installed. A later hook on the
        // same page keeps the first handler.
        if (!(write ? d.writeHooked : d.readHooked)) {
            if (write) {
                d.writeHooked = 1;
                for (u32 v = 0; v < kBusViewCount; ++v) {
                    const SJaguarBusWritePage& p = machine->writeViews[v][page];
                    t.originalWrite[v][page] = p;
                    // The fallback set comes whole from the first view that has any handler for
                    // the page; later views do not mix theirs in.
                    if (!d.write8 && !d.write16 && !d.write32 && (p.write8 || p.write16 || p.write32)) {
                        d.write8 = p.write8;
                        d.write16 = p.write16;
                        d.write32 = p.write32;
                    }
                }
                if (handler) d.scriptWrite = handler;
            } else {
                d.readHooked = 1;
                for (u32 v = 0; v < kBusViewCount; ++v) {
                    const SJaguarBusReadPage& p = machine->readViews[v][page];
                    t.originalRead[v][page] = p;
                    if (!d.read8 && !d.read16 && !d.read32 && (p.read8 || p.read16 || p.read32)) {
                        d.read8 = p.read8;
                        d.read16 = p.read16;
                        d.read32 = p.read32;
                    }
                }
                if (handler) d.scriptRead = handler;
            }
        }
        for (u32 v = 0; v < kBusViewCount; ++v) {
            if (write) machine->writeViews[v][page] = {Vm_HookWrite8, Vm_HookWrite16, Vm_HookWrite32};
            else machine->readViews[v][page] = {Vm_HookRead8, Vm_HookRead16, Vm_HookRead32};
        }
    }
}

namespace {

// Both ends must be multiples of 256, and or-ing them tests the two low bytes at once: 0xF00010 to
// 0xF00100 leaves 0x10 and is refused. The exclusive end may be 0x1000000, just past the last
// page.
bool HookBoundsOk(CJaguarSystem* machine, u32 start, u32 end)
{
    return machine && start >= kBusIoBase && end <= 0x1000000u && start < end && ((start | end) & 0xFF) == 0;
}

}  // namespace

bool CKorvaneVM::InstallReadHooks(CJaguarSystem* machine, s32 handler, u32 start, u32 end)
{
    SKorvLockGuard tableGuard(&moduleLock);
    SKorvLockGuard execGuard(&execLock);
    // One table serves one machine. Until RemoveMemoryHooks drops it, a hook for a second machine
    // is refused, because the saved views belong to the first.
    if (!HookBoundsOk(machine, start, end) || (hookTable && hookTable->machine != machine)) {
        Log_Print(kLog_Error, "Memory hook refused: %08X-%08X is not a range of I/O pages of the hooked machine\n",
                  start, end);
        return false;
    }
    InstallHooksCommon(machine, handler, start, end, false);
    return true;
}

bool CKorvaneVM::InstallWriteHooks(CJaguarSystem* machine, s32 handler, u32 start, u32 end)
{
    SKorvLockGuard tableGuard(&moduleLock);
    SKorvLockGuard execGuard(&execLock);
    if (!HookBoundsOk(machine, start, end) || (hookTable && hookTable->machine != machine)) {
        Log_Print(kLog_Error, "Memory hook refused: %08X-%08X is not a range of I/O pages of the hooked machine\n",
                  start, end);
        return false;
    }
    InstallHooksCommon(machine, handler, start, end, true);
    return true;
}

// Only queues the request; the range is checked when ApplyRequestedMemoryHooks runs, where a
// refusal is logged and not reported back.
void CKorvaneVM::RequestMemoryHooks(s32 handler, u32 start, u32 end, bool read, bool write)
{
    SKorvLockGuard guard(&moduleLock);
    hookRequests.push_back({handler, start, end, read, write});
}

void CKorvaneVM::ApplyRequestedMemoryHooks(CJaguarSystem* machine)
{
    SKorvLockGuard tableGuard(&moduleLock);
    SKorvLockGuard execGuard(&execLock);
    std::vector<SHookRequest> requests;
    // Taking the list out first empties it, so a refused request is not tried again on the next
    // call.
    requests.swap(hookRequests);
    for (const SHookRequest& r : requests) {
        if (r.read) InstallReadHooks(machine, r.handler, r.start, r.end);
        if (r.write) InstallWriteHooks(machine, r.handler, r.start, r.end);
    }
}

void CKorvaneVM::RemoveMemoryHooks(CJaguarSystem* liveMachine)
{
    SKorvLockGuard tableGuard(&moduleLock);
    SKorvLockGuard execGuard(&execLock);
    // Views are restored only in the machine that was hooked. With null or another machine the
    // table is simply dropped and no view is touched.
    if (hookTable && liveMachine && hookTable->machine == liveMachine) {
        const SHookTable& t = *hookTable;
        for (u32 page = 0; page < kVmHookPageCount; ++page) {
            for (u32 v = 0; v < kBusViewCount; ++v) {
                // An unhooked page has only zeroed saved entries, so the flags must be tested
                // before copying back.
                if (t.pages[page].readHooked) liveMachine->readViews[v][page] = t.originalRead[v][page];
                if (t.pages[page].writeHooked) liveMachine->writeViews[v][page] = t.originalWrite[v][page];
            }
        }
    }
    hookTable.reset();
    hookRequests.clear();
    if (hookScratch) GuestFree(hookScratch, 4);
    hookScratch = 0;
}

namespace {

// The hooked page of an address, or null when the access is not hooked.
CKorvaneVM::SRWHandlerData* HookedPage(CKorvaneVM* vm, u32 address, bool write)
{
    if (!vm || !vm->hookTable || address < kBusIoBase || address > 0xFFFFFF) return nullptr;
    CKorvaneVM::SRWHandlerData* d = &vm->hookTable->pages[(address - kBusIoBase) >> 8];
    return (write ? d->writeHooked : d->readHooked) ? d : nullptr;
}

// Asks the script; true when it handled the access (for a read, *value holds the result).
bool CallScriptHook(CKorvaneVM* vm, CJaguarSystem* machine, s32 handler, u32 address, u32 width, u32 direction,
                    u32* value)
{
    if (!handler || !vm->hookScratch) return false;
    // Shifting a 32-bit value by 32 is undefined, so width 4 gets its own mask; width 2 gives (1
    // << 16) - 1 = 0xFFFF.
    const u32 mask = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    const u32 scratch = vm->hookScratch;
    Vm_GuestWrite32(&vm->cpu, scratch, direction == 2 ? (*value & mask) : 0);
    const u32 args[4] = {scratch, address, width, direction};
    // Zero from the guest means it declined. CallGuest also returns 0 for a call it stopped, so
    // that access falls back too.
    if (vm->CallGuest(u32(handler), args, sizeof(args), machine) == 0) return false;
    // The script's answer is cut to the access width: 0x1234 left in the scratch word reads as
    // 0x34 for a byte access.
    if (direction == 1) *value = Vm_GuestRead32(&vm->cpu, scratch) & mask;
    return true;
}

template <u32 W>
u32 HookRead(CJaguarSystem* machine, u32 address)
{
    CKorvaneVM* vm = g_korvaneVM;
    CKorvaneVM::SRWHandlerData* d = HookedPage(vm, address, false);
    if (!d) return 0;
    u32 value = 0;
    if (CallScriptHook(vm, machine, d->scriptRead, address, W, 1, &value)) return value;
    if constexpr (W == 1) return d->read8 ? d->read8(machine, address) : 0;
    if constexpr (W == 2) return d->read16 ? d->read16(machine, address) : 0;
    if constexpr (W == 4) {
        if (d->read32) return d->read32(machine, address);
        // The high half lies at the lower address: 0x1234 there and 0x5678 two bytes on give
        // 0x12345678.
        if (d->read16) return (u32(d->read16(machine, address)) << 16) | d->read16(machine, address + 2);
        return 0;
    }
}

template <u32 W>
void HookWrite(CJaguarSystem* machine, u32 address, u32 value)
{
    CKorvaneVM* vm = g_korvaneVM;
    CKorvaneVM::SRWHandlerData* d = HookedPage(vm, address, true);
    if (!d) return;
    if (CallScriptHook(vm, machine, d->scriptWrite, address, W, 2, &value)) return;
    if constexpr (W == 1) {
        if (d->write8) d->write8(machine, address, u8(value));
    } else if constexpr (W == 2) {
        if (d->write16) d->write16(machine, address, u16(value));
    } else {
        if (d->write32) {
            d->write32(machine, address, value);
        } else if (d->write16) {
            // Splits 0x12345678 into 0x1234 at address, then 0x5678 at address + 2.
            d->write16(machine, address, u16(value >> 16));
            d->write16(machine, address + 2, u16(value));
        }
    }
}

}  // namespace

u8 Vm_HookRead8(CJaguarSystem* m, u32 a) { return u8(HookRead<1>(m, a)); }
u16 Vm_HookRead16(CJaguarSystem* m, u32 a) { return u16(HookRead<2>(m, a)); }
u32 Vm_HookRead32(CJaguarSystem* m, u32 a) { return HookRead<4>(m, a); }
void Vm_HookWrite8(CJaguarSystem* m, u32 a, u8 v) { HookWrite<1>(m, a, v); }
void Vm_HookWrite16(CJaguarSystem* m, u32 a, u16 v) { HookWrite<2>(m, a, v); }
void Vm_HookWrite32(CJaguarSystem* m, u32 a, u32 v) { HookWrite<4>(m, a, v); }

// Sets inCallback for the length of the call. The earlier value is put back rather than cleared,
// so a nested call leaves the outer one's flag standing.
u32 Vm_CallInMachineStep(CJaguarSystem* machine, u32 guestFunction, const void* args, u32 argBytes)
{
    CKorvaneVM* vm = g_korvaneVM;
    if (!vm) return 0;
    const u8 outer = vm->inCallback;
    vm->inCallback = 1;
    const u32 result = vm->CallGuest(guestFunction, args, argBytes, machine);
    vm->inCallback = outer;
    return result;
}

void Vm_RiscHookCallback(CJaguarSystem* machine, CJaguarRisc*, u32 guestFunction, u32 escapeAddress)
{
    // The processor has moved past the 0x4FFF 0xC477 sequence and its 32-bit argument: the guest is told the
    // address it resumes at.
    const u32 pc = escapeAddress + 6;
    Vm_CallInMachineStep(machine, guestFunction, &pc, 4);
}

void Vm_M68KHookCallback(CJaguarSystem* machine, void* guestFunction, u32 pc, u32)
{
    Vm_CallInMachineStep(machine, u32(reinterpret_cast<uintptr_t>(guestFunction)), &pc, 4);
}

namespace {
// -1 means no request, 0 resume and 1 pause. A newer request replaces one not yet taken.
std::atomic<s32> g_pauseRequest{-1};
// Guards the rectangle and its pending flag together, so a taker never sees four values from two
// requests.
std::mutex g_areaLock;
bool g_areaPending = false;
s32 g_area[4] = {};
}  // namespace

void Vm_RequestPause(bool paused) { g_pauseRequest.store(paused ? 1 : 0); }
// The exchange reads and clears in one step, so a request arriving in between is not lost.
s32 Vm_TakePauseRequest() { return g_pauseRequest.exchange(-1); }

void Vm_RequestVisibleArea(const s32 rect[4])
{
    std::lock_guard<std::mutex> lock(g_areaLock);
    std::memcpy(g_area, rect, sizeof(g_area));
    g_areaPending = true;
}

bool Vm_TakeVisibleAreaRequest(s32 rect[4])
{
    std::lock_guard<std::mutex> lock(g_areaLock);
    if (!g_areaPending) return false;
    std::memcpy(rect, g_area, sizeof(g_area));
    g_areaPending = false;
    return true;
}
