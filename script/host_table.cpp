// The host function table (276 entries) and the checks every entry shares. Entries of groups
// that are not part of this build answer 0 with a log line naming their index.
#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <utility>

#include "core/log.h"
#include "machine/system.h"
#include "script/host_internal.h"
#include "script/x86/x86_cpu.h"

namespace vmhost {

CJaguarSystem* Machine(SX86Cpu* c)
{
    CKorvaneVM* vm = c->vm;
    return vm && vm->currentMachine ? vm->currentMachine : g_currentSystem;
}

void RefuseOnce(u32 index, const char* fmt, ...)
{
    static std::atomic<bool> logged[kVmHostFunctionCount];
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

template <u32 N>
u32 NotAvailable(SX86Cpu*, void*, u32, u32)
{
    Log_Print(kLog_Warning, "Script host function %u is not available in this build\n", N);
    return 0;
}

u32 Reserved(SX86Cpu*, void*, u32, u32) { return 0; }

template <size_t... I>
std::array<SVmHostFn, kVmHostFunctionCount> MakeStubs(std::index_sequence<I...>)
{
    return {{&NotAvailable<u32(I)>...}};
}

std::array<SVmHostFn, kVmHostFunctionCount> BuildTable()
{
    auto table = MakeStubs(std::make_index_sequence<kVmHostFunctionCount>());
    table[261] = Reserved;
    VmHost_FillCore(table.data());
    VmHost_FillModules(table.data());
    VmHost_FillMemory(table.data());
    VmHost_FillMachineState(table.data());
    VmHost_FillObjects(table.data());
    VmHost_FillMath(table.data());
    return table;
}

bool IsArmed(CKorvaneVM* vm) { return vm && vm->NativeArmed(); }
void CallNative(CKorvaneVM* vm, SX86Cpu*, u32 frameBytes) { vm->CallNativeModule(frameBytes); }

}  // namespace

void VmHost_Install()
{
    static const std::array<SVmHostFn, kVmHostFunctionCount> table = BuildTable();
    static const SX86HostInterface host = {table.data(), IsArmed, CallNative};
    X86_InstallHostInterface(&host);
}
