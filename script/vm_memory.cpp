// The script machine's guest memory (one growing block with a first-fit free list), its
// processor, and CallGuest, the one way into guest code.
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "script/vm.h"
#include "script/vm_internal.h"

CKorvaneVM* g_korvaneVM = nullptr;
SVmShellHooks g_vmShellHooks = {};

u8 Vm_GuestRead8(SX86Cpu* c, u32 a) { return c->read8(c, a); }
u16 Vm_GuestRead16(SX86Cpu* c, u32 a) { return c->read16(c, a); }
u32 Vm_GuestRead32(SX86Cpu* c, u32 a) { return c->read32(c, a); }
u64 Vm_GuestRead64(SX86Cpu* c, u32 a) { return c->read64(c, a); }
void Vm_GuestWrite8(SX86Cpu* c, u32 a, u8 v) { c->write8(c, a, v); }
void Vm_GuestWrite16(SX86Cpu* c, u32 a, u16 v) { c->write16(c, a, v); }
void Vm_GuestWrite32(SX86Cpu* c, u32 a, u32 v) { c->write32(c, a, v); }
void Vm_GuestWrite64(SX86Cpu* c, u32 a, u64 v) { c->write64(c, a, v); }

CKorvaneVM::CKorvaneVM()
{
    Plat_InitCriticalSection(&moduleLock);
    Plat_InitCriticalSection(&execLock);
    VmHost_Install();
    X87_BuildTables();
    std::memset(&cpu, 0, sizeof(cpu));
    // The bounded flat accessors are the guest accessors: an access that does not fit in
    // the block reads 0 or is dropped.
    X86_InstallFlatMemory(&cpu, nullptr, 0);
    X86_Reset(&cpu);
    cpu.vm = this;
}

CKorvaneVM::~CKorvaneVM()
{
    UnloadAllModules();
    FreeNativeLibraries();
    std::free(m_block);
    if (g_korvaneVM == this) g_korvaneVM = nullptr;
    Plat_DestroyCriticalSection(&execLock);
    Plat_DestroyCriticalSection(&moduleLock);
}

u32 CKorvaneVM::GuestAlloc(u32 bytes)
{
    for (size_t i = 0; i < m_freeList.size(); ++i) {
        auto& range = m_freeList[i];
        if (range.second < bytes) continue;
        const u32 at = range.first;
        if (range.second > bytes) {
            range.first += bytes;
            range.second -= bytes;
        } else {
            m_freeList.erase(m_freeList.begin() + i);
        }
        return at;
    }
    const u64 newTop = u64(m_top) + bytes;
    if (newTop >= kVmGuestLimit) return kVmAllocFailed;
    if (newTop > m_capacity) {
        u64 capacity = kVmMinCapacity;
        while (capacity < newTop) capacity <<= 1;
        // calloc leaves untouched pages to the system, so a large block costs only what is used.
        u8* block = static_cast<u8*>(std::calloc(size_t(capacity), 1));
        if (!block) {
            Log_Print(kLog_Error, "Out of host memory growing the script machine to %llu bytes\n",
                      (unsigned long long)capacity);
            return kVmAllocFailed;
        }
        if (m_block) std::memcpy(block, m_block, m_capacity);
        std::free(m_block);
        m_block = block;
        m_capacity = u32(capacity);
        cpu.memBase = m_block;
        cpu.memSize = m_capacity;
    }
    const u32 at = m_top;
    m_top = u32(newTop);
    return at;
}

void CKorvaneVM::GuestFree(u32 offset, u32 bytes)
{
    for (auto& range : m_freeList) {
        if (u64(range.first) == u64(offset) + bytes) {
            range.first = offset;
            range.second += bytes;
            return;
        }
        if (u64(range.first) + range.second == offset) {
            range.second += bytes;
            return;
        }
    }
    m_freeList.push_back({offset, bytes});
}

u8* CKorvaneVM::GuestSpan(u32 offset, u64 bytes)
{
    if (offset == 0 || !m_block || u64(offset) + bytes > m_capacity) return nullptr;
    return m_block + offset;
}

namespace {

struct SX87Saved {
    Fx80 regs[8];
    u16 control, status, tag, lastDataSel, lastCodeSel, lastOpcode;
    u32 lastIp, lastDataPtr, modrm;
    u8 roundingMode;
};

void SaveX87(const SX86Cpu& c, SX87Saved& s)
{
    std::memcpy(s.regs, c.fpuRegs, sizeof(s.regs));
    s.control = c.fpuControl;
    s.status = c.fpuStatus;
    s.tag = c.fpuTag;
    s.lastDataSel = c.fpuLastDataSel;
    s.lastCodeSel = c.fpuLastCodeSel;
    s.lastOpcode = c.fpuLastOpcode;
    s.lastIp = c.fpuLastIp;
    s.lastDataPtr = c.fpuLastDataPtr;
    s.modrm = c.fpuModRM;
    s.roundingMode = Fx80_RoundingMode;
}

void RestoreX87(SX86Cpu& c, const SX87Saved& s)
{
    std::memcpy(c.fpuRegs, s.regs, sizeof(s.regs));
    c.fpuControl = s.control;
    c.fpuStatus = s.status;
    c.fpuTag = s.tag;
    c.fpuLastDataSel = s.lastDataSel;
    c.fpuLastCodeSel = s.lastCodeSel;
    c.fpuLastOpcode = s.lastOpcode;
    c.fpuLastIp = s.lastIp;
    c.fpuLastDataPtr = s.lastDataPtr;
    c.fpuModRM = s.modrm;
    Fx80_RoundingMode = s.roundingMode;
}

}  // namespace

u32 CKorvaneVM::CallGuest(u32 function, const void* args, u32 argBytes, CJaguarSystem* machine)
{
    // The module-table lock comes first everywhere, so guest code that registers handlers
    // (taking the table lock) can never wait on a broadcast that waits on this call.
    SKorvLockGuard tableGuard(&moduleLock);
    SKorvLockGuard execGuard(&execLock);
    if (!m_block || m_stackBlock == 0) {
        Log_Print(kLog_Error, "Guest call to %08X without a loaded script machine\n", function);
        return 0;
    }
    CJaguarSystem* const outerMachine = currentMachine;
    currentMachine = machine;

    const u32 savedEax = cpu.EAX, savedEcx = cpu.ECX, savedEdx = cpu.EDX, savedEip = cpu.eip;
    const u32 savedEsp = cpu.ESP, savedEbp = cpu.EBP;
    cpu.EDI = cpu.eip = function;
    cpu.ESP -= 4;
    cpu.write32(&cpu, cpu.ESP, cpu.EBP);
    cpu.EBP = cpu.ESP;
    SX87Saved x87;
    SaveX87(cpu, x87);
    if (args) {
        cpu.ESP -= argBytes;
        const u8* bytes = static_cast<const u8*>(args);
        for (u32 i = 0; i < argBytes; ++i) cpu.write8(&cpu, cpu.ESP + i, bytes[i]);
    }
    cpu.ESP -= 4;
    cpu.write32(&cpu, cpu.ESP, kVmReturnSentinel);
    cpu.runState &= ~kX86RunState_Finished;

    u32 slices = 0;
    bool runaway = false;
    while (!(cpu.runState & kX86RunState_Finished)) {
        if (m_callSliceBudget && slices >= m_callSliceBudget) {
            runaway = true;
            break;
        }
        cpu.sliceLimit = kVmSliceCycles;
        X86_RunSlice(&cpu);
        ++slices;
    }
    u32 result = cpu.EAX;
    if (runaway) {
        Log_Print(kLog_Error, "Script function %08X ran past its budget of %u slices and was stopped at %08X\n",
                  function, m_callSliceBudget, cpu.eip);
        result = 0;
    }

    cpu.EAX = savedEax;
    cpu.ECX = savedEcx;
    cpu.EDX = savedEdx;
    // The stack and frame as they were at entry: also right when an assert or the budget
    // ended the call inside a deeper frame.
    cpu.ESP = savedEsp;
    cpu.EBP = savedEbp;
    cpu.eip = savedEip;
    RestoreX87(cpu, x87);
    cpu.runState &= ~kX86RunState_Finished;
    // An outer slice in progress ends after a nested call; the outer loop starts a new one.
    cpu.cycles = cpu.sliceLimit;
    currentMachine = outerMachine;
    return result;
}
