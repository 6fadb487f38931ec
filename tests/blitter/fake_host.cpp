// The stand-in machine behind the blitter tests (see fake_host.h).
#include "fake_host.h"

#include <cstdlib>
#include <cstring>
#include <new>

// Tests build many machines: blocks are kept for reuse and cleared, which is far cheaper than a fresh
// 16 MB allocation under the address sanitizer.
namespace {
// Backs the blitter tests with pooled image memory, big-endian accessors and a table of plain
// functions through which the units reach the machine. MakeMachine builds a machine, points the
// table at it and binds both units to the table. From then on a unit's call lands in one of these
// functions, which answers from the machine's fields or records the call there. A test therefore
// sets fields before it runs a unit and reads the recorders afterwards.
struct SBlockPool {
    std::vector<u8*> blocks;
    ~SBlockPool() {
        for (u8* b : blocks) std::free(b);
    }
};
// The static is built on the first call. CImageBuffer's constructor calls this before it finishes,
// so even a buffer with static lifetime is destroyed before the pool.
std::vector<u8*>& Pool() {
    static SBlockPool pool;
    return pool.blocks;
}
}  // namespace

CImageBuffer::CImageBuffer() {
    u8* block;
    if (!Pool().empty()) {
        block = Pool().back();
        Pool().pop_back();
        // Clears the image part alone; the guards are rewritten below for new and reused blocks
        // alike, so damage from an earlier test does not carry over.
        std::memset(block + kGuardBytes, 0, kJagImageBytes);
    } else {
        block = static_cast<u8*>(std::calloc(kJagImageBytes + 2 * kGuardBytes, 1));
        if (!block) throw std::bad_alloc();
    }
    std::memset(block, kGuardPattern, kGuardBytes);
    std::memset(block + kGuardBytes + kJagImageBytes, kGuardPattern, kGuardBytes);
    // The destructor subtracts the same kGuardBytes to get back the pointer that free needs.
    data_ = block + kGuardBytes;
}
CImageBuffer::~CImageBuffer() {
    u8* block = data_ - kGuardBytes;
    // Eight blocks serve four machines, as each holds an image and a shadow. A block goes in
    // uncleared, since the constructor wipes it on reuse.
    if (Pool().size() < 8) Pool().push_back(block);
    else std::free(block);
}
bool CImageBuffer::GuardsIntact() const {
    const u8* before = data_ - kGuardBytes;
    const u8* after = data_ + kJagImageBytes;
    for (size_t i = 0; i < kGuardBytes; i++)
        if (before[i] != kGuardPattern || after[i] != kGuardPattern) return false;
    return true;
}
// Copies the image bytes and leaves data_ alone, so each object still owns its own block and
// guards.
CImageBuffer& CImageBuffer::operator=(const CImageBuffer& other) {
    std::memcpy(data_, other.data_, kJagImageBytes);
    return *this;
}

// The high byte goes to the lower address: Put16(0x100, 0x1234) stores 0x12 at 0x100 and 0x34 at
// 0x101. Addresses are not range-checked or wrapped.
void CJaguarSystem::Put16(u32 a, u16 v) {
    image[a] = (u8)(v >> 8);
    image[a + 1] = (u8)v;
}
void CJaguarSystem::Put32(u32 a, u32 v) {
    Put16(a, (u16)(v >> 16));
    Put16(a + 2, (u16)v);
}
void CJaguarSystem::Put64(u32 a, u64 v) {
    Put32(a, (u32)(v >> 32));
    Put32(a + 4, (u32)v);
}
u16 CJaguarSystem::Get16(u32 a) const { return (u16)(image[a] << 8 | image[a + 1]); }
// The cast comes before the shift because a u16 promotes to signed int, where a value of 0x8000 or
// more shifted by 16 would not fit.
u32 CJaguarSystem::Get32(u32 a) const { return (u32)Get16(a) << 16 | Get16(a + 2); }
u64 CJaguarSystem::Get64(u32 a) const { return (u64)Get32(a) << 32 | Get32(a + 4); }

void BlitWrite32(CJaguarSystem* m, u32 address, u32 value) {
    Blit_WriteReg16(&m->blitter, address, (u16)(value >> 16));
    Blit_WriteReg16(&m->blitter, address + 2, (u16)value);
}

// ---- The host table ----

namespace {

u8* Jag_GetImage(CJaguarSystem* m) { return m->image.data(); }
const u8* Jag_GetBreakpointShadow(CJaguarSystem* m) { return m->useShadow ? m->shadow.data() : nullptr; }
void Dbg_CheckMemBreakpoint(CJaguarSystem* m, u32 address, u32 size, bool write) {
    m->breaks.push_back({address, size, write});
}
u32 Jag_GetMachineFlags(CJaguarSystem* m) { return m->machineFlags; }
f64 Jag_GetCurrentTime(CJaguarSystem* m) { return m->now; }
f64 Jag_GetHalfLineStartTime(CJaguarSystem* m) { return m->halfLineStart; }
u64 Jag_GetFieldCounter(CJaguarSystem* m) { return m->fields; }
f64 Jag_GetRiscClock(CJaguarSystem* m) { return m->riscClock; }
f64 Jag_GetM68KClock(CJaguarSystem* m) { return m->m68kClock; }

SJaguarBlitCapture* Jag_GetBlitCapture(CJaguarSystem* m) { return &m->capture; }
u32 Tom_GetOLP(CJaguarSystem* m) { return m->olp; }
u16 Tom_GetOBF(CJaguarSystem* m) { return m->obf; }
u16 Tom_GetHC(CJaguarSystem* m) { return m->hc; }
u16 Tom_GetVMODE(CJaguarSystem* m) { return m->vmode; }
void Tom_RaiseObjectInterrupt(CJaguarSystem* m) { ++m->opInterrupts; }
s32 Tom_GetLinePixelCount(CJaguarSystem* m, u32 halfLine) { return halfLine < m->linePixelsUntil ? m->linePixels : 0; }

// A plain stand-in for Tom's converters: the 16-bit unit with alpha 0 (RGB16-like), or in the RGB24
// mode the four bytes of a 32-bit unit.
void Tom_ConvertLine(CJaguarSystem* m, u32* out, const u16* lineBuffer, u32 vmode, s32 count) {
    const u8* b = reinterpret_cast<const u8*>(lineBuffer);
    // Bits 1 and 2 of vmode must equal 1, so a vmode of 2 or 3 selects this mode.
    const bool rgb24 = ((vmode >> 1) & 3) == 1;
    for (s32 i = 0; i < count; ++i) {
        // Bytes 11 22 33 44 (hex) become 0x00441122; the third byte is dropped. Each output pixel
        // uses four source bytes here, against two in the other branch.
        if (rgb24) out[i] = (u32)b[4 * i + 1] | (u32)b[4 * i] << 8 | (u32)b[4 * i + 3] << 16;
        else out[i] = (u32)b[2 * i] << 8 | b[2 * i + 1];
    }
    if (m->op.flags & kOpFlag_ForceAlpha)
        for (s32 i = 0; i < count; ++i) out[i] |= 0xFF000000u;
}

// On false the three outputs are left unwritten, so a caller may use them only after true.
bool Gpu_GetRunSlice(CJaguarSystem* m, u32* pc, u32* cycle, u32* runTarget) {
    if (!m->gpuInRun) return false;
    *pc = m->gpuPc;
    *cycle = m->gpuCycle;
    *runTarget = m->gpuTarget;
    return true;
}
// Changes the same field that Gpu_GetRunSlice reports, so the next query sees the new cycle.
void Gpu_SetCycle(CJaguarSystem* m, u32 cycle) { m->gpuCycle = cycle; }
void Gpu_RaiseInterrupt(CJaguarSystem* m, s32 source) { m->gpuInterrupts.push_back(source); }
u32 Gpu_Run(CJaguarSystem* m, u32 cycles) {
    ++m->gpuRunCalls;
    return m->gpuRun ? m->gpuRun(cycles) : cycles;
}

bool M68K_IsExecuting(CJaguarSystem* m) { return m->m68kRunning; }
u32 M68K_GetPC(CJaguarSystem* m) { return m->m68kPc; }
s32 M68K_GetRemainingCycles(CJaguarSystem* m) { return m->m68kRemaining; }
void M68K_SetRemainingCycles(CJaguarSystem* m, s32 cycles) { m->m68kRemaining = cycles; }

// The address is recorded even when the answer is false.
bool Compat_MatchGpuStatusPoll(CJaguarSystem* m, u32 address) {
    m->gpuPollAddresses.push_back(address);
    return m->gpuPollMatches;
}
bool Compat_MatchM68KStatusPollHook(CJaguarSystem* m, u32 pc) { return m->m68kPollSet && m->m68kPollMatches; }
bool Compat_RunBlitHook(CJaguarSystem* m, SJaguarBlitter* regs) {
    // Without a hook the call is not counted, so blitHookCalls counts only the calls passed to the
    // test's hook.
    if (!m->blitHook) return false;
    ++m->blitHookCalls;
    return m->blitHook(regs);
}
}  // namespace

std::unique_ptr<CJaguarSystem> MakeMachine() {
    auto m = std::make_unique<CJaguarSystem>();
    // The table lives inside the machine, and both units keep its address, so the machine must
    // stay where it was allocated. Moving the unique_ptr is fine, as the object itself does not
    // move.
    SBlitHost& h = m->host;
    h.machine = m.get();
    h.image = Jag_GetImage;
    h.breakpointShadow = Jag_GetBreakpointShadow;
    h.checkMemBreakpoint = Dbg_CheckMemBreakpoint;
    h.machineFlags = Jag_GetMachineFlags;
    h.currentTime = Jag_GetCurrentTime;
    h.halfLineStartTime = Jag_GetHalfLineStartTime;
    h.fieldCounter = Jag_GetFieldCounter;
    h.riscClock = Jag_GetRiscClock;
    h.m68kClock = Jag_GetM68KClock;
    h.blitCapture = Jag_GetBlitCapture;
    h.olp = Tom_GetOLP;
    h.obf = Tom_GetOBF;
    h.hc = Tom_GetHC;
    h.vmode = Tom_GetVMODE;
    h.raiseObjectInterrupt = Tom_RaiseObjectInterrupt;
    h.linePixelCount = Tom_GetLinePixelCount;
    h.convertLine = Tom_ConvertLine;
    h.gpuRunSlice = Gpu_GetRunSlice;
    h.gpuSetCycle = Gpu_SetCycle;
    h.gpuRaiseInterrupt = Gpu_RaiseInterrupt;
    h.gpuRun = Gpu_Run;
    h.m68kExecuting = M68K_IsExecuting;
    h.m68kPc = M68K_GetPC;
    h.m68kRemainingCycles = M68K_GetRemainingCycles;
    h.m68kSetRemainingCycles = M68K_SetRemainingCycles;
    h.matchGpuStatusPoll = Compat_MatchGpuStatusPoll;
    h.matchM68KStatusPoll = Compat_MatchM68KStatusPollHook;
    h.runBlitHook = Compat_RunBlitHook;
    m->blitter.host = &h;
    Blit_Reset(&m->blitter);
    m->op.host = &h;
    return m;
}
