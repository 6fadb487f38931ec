// The host function table (276 entries) and the checks every entry shares.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "core/log.h"
#include "core/text.h"
#include "machine/system.h"
#include "script/host_internal.h"
#include "script/x86/x86_cpu.h"

namespace vmhost {

// The VM's current machine wins; the shell's hook is asked only when there is no VM or it has no
// current machine. The result is null when no hook is set either, so callers must test it.
CJaguarSystem* Machine(SX86Cpu* c)
{
    CKorvaneVM* vm = c->vm;
    if (vm && vm->currentMachine) return vm->currentMachine;
    return g_vmShellHooks.shellMachine ? g_vmShellHooks.shellMachine() : nullptr;
}

void RefuseOnce(u32 index, const char* fmt, ...)
{
    static std::atomic<bool> logged[kVmHostFunctionCount];
    // The range test must come first because it guards the array access. The exchange sets the
    // flag and returns its old value in one step, so of two threads arriving together only one
    // logs.
    if (index >= kVmHostFunctionCount || logged[index].exchange(true)) return;
    char text[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    Log_Print(kLog_Warning, "%s", text);
}

void LogBadRange(u32 index, u32 address, u64 bytes)
{
    Log_Print(kLog_Error, "Script host function %u: guest range %08X+%llu lies outside guest memory\n", index,
              address, (unsigned long long)bytes);
}

u8* Span(SX86Cpu* c, u32 index, u32 address, u64 bytes)
{
    // The sum is formed in 64 bits so that it cannot wrap: address 0xFFFFFFF0 with 0x20 bytes
    // gives 0x100000010, not 0x10. A range ending exactly at memSize passes, while address 0
    // counts as null and is refused even for zero bytes.
    if (address == 0 || !c->memBase || u64(address) + bytes > c->memSize) {
        LogBadRange(index, address, bytes);
        return nullptr;
    }
    return c->memBase + address;
}

u8* PtrSpan(SX86Cpu* c, u32 index, void* ptr, u64 bytes)
{
    if (!ptr) {
        LogBadRange(index, 0, bytes);
        return nullptr;
    }
    if (bytes > Room(c, ptr)) {
        LogBadRange(index, GuestOf(c, ptr), bytes);
        return nullptr;
    }
    return static_cast<u8*>(ptr);
}

// The search for the terminator stops at the end of the room, so a string that is returned can be
// read up to its zero byte without leaving guest memory. It points into that memory and is not a
// copy.
const char* PtrString(SX86Cpu* c, u32 index, const void* ptr)
{
    if (!ptr) {
        LogBadRange(index, 0, 1);
        return nullptr;
    }
    const u64 room = Room(c, ptr);
    if (!std::memchr(ptr, 0, size_t(room))) {
        LogBadRange(index, GuestOf(c, ptr), room);
        return nullptr;
    }
    return static_cast<const char*>(ptr);
}

// Looks up the dword at the guest's ESP as a code address, so it gives the caller only while the
// return address is still on top of the stack. Without a VM the answer is 0.
u32 CallerModule(SX86Cpu* c)
{
    const CKorvaneVM* vm = c->vm;
    return vm ? vm->ModuleAt(Vm_GuestRead32(c, c->ESP)) : 0;
}

u32 PutUtf8(SX86Cpu* c, void* p, const std::string& text, u64 limit)
{
    const u64 room = std::min(Room(c, p), limit);
    // With no room not even a terminator is written, and room - 1 below would wrap. The 0 returned
    // is the same as for an empty text.
    if (room == 0) return 0;
    // One byte is kept for the terminator. For the bytes 61 C3 A9 and a room of 3, n starts at 2;
    // text[2] is a continuation byte, so n drops to 1 and only 61 is written.
    size_t n = std::min<u64>(text.size(), room - 1);
    // A character that does not fit whole is left out.
    if (n < text.size())
        while (n > 0 && (u8(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(p, text.data(), n);
    static_cast<char*>(p)[n] = 0;
    return u32(n);
}

u32 PutUtf8(SX86Cpu* c, void* p, const std::wstring& text, u64 limit)
{
    std::string utf8;
    Str_WStringToUtf8(utf8, text);
    return PutUtf8(c, p, utf8, limit);
}

const char* String(SX86Cpu* c, u32 index, u32 address)
{
    if (address == 0 || !c->memBase || address >= c->memSize) {
        LogBadRange(index, address, 1);
        return nullptr;
    }
    return PtrString(c, index, c->memBase + address);
}

}  // namespace vmhost

namespace {

u32 Reserved(SX86Cpu*, void*, u32, u32) { return 0; }

std::array<SVmHostFn, kVmHostFunctionCount> BuildTable()
{
    // The empty initialiser makes every entry null, which the gap check at the end relies on.
    std::array<SVmHostFn, kVmHostFunctionCount> table{};
    table[261] = Reserved;
    VmHost_FillCore(table.data());
    VmHost_FillModules(table.data());
    VmHost_FillMemory(table.data());
    VmHost_FillMachineState(table.data());
    VmHost_FillObjects(table.data());
    VmHost_FillMath(table.data());
    VmHost_FillGraphics(table.data());
    VmHost_FillSound(table.data());
    VmHost_FillFiles(table.data());
    VmHost_FillNet(table.data());
    // Every index has its entry: a gap is a fault of this build, not something a module can cause.
    for (u32 i = 0; i < kVmHostFunctionCount; ++i) {
        if (table[i]) continue;
        Log_Print(kLog_Error, "Script host function %u has no entry\n", i);
        std::abort();
    }
    return table;
}

bool IsArmed(CKorvaneVM* vm) { return vm && vm->NativeArmed(); }
// Unlike IsArmed, this uses vm without a null test, so it needs a real VM.
void CallNative(CKorvaneVM* vm, SX86Cpu*, u32 frameBytes) { vm->CallNativeModule(frameBytes); }

}  // namespace

// Both objects are static because the installed pointer must outlive this call. The table is built
// on the first call only and has to come before the interface, which takes its address.
void VmHost_Install()
{
    static const std::array<SVmHostFn, kVmHostFunctionCount> table = BuildTable();
    static const SX86HostInterface host = {table.data(), IsArmed, CallNative};
    X86_InstallHostInterface(&host);
}
