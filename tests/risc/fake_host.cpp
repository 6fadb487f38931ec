// The one fake of risc/risc_host.h used by every RISC test.
#include "tests/risc/fake_host.h"

#include <cstdlib>
#include <cstring>

namespace {

// Builds and recycles the machine that the RISC tests run on and supplies the callbacks through
// which the two processors reach it. MakeFakeMachine hands out a machine; Scrub, run by the
// constructor or on reuse, clears the state, points the bus views at the image, attaches both
// processors through FakeRiscHost and installs the register pages last. The recording callbacks
// then append to the machine's own vectors and counters, where a test reads them. Releasing the
// pointer parks the machine or deletes it.
constexpr u32 kPages = 8193;

u8 ImageRead8(CJaguarSystem* m, u32 a) { return m->image[a]; }
u16 ImageRead16(CJaguarSystem* m, u32 a) { return m->Peek16(a); }
u32 ImageRead32(CJaguarSystem* m, u32 a) { return m->Peek32(a); }
void ImageWrite8(CJaguarSystem* m, u32 a, u8 v) { m->image[a] = v; }
void ImageWrite16(CJaguarSystem* m, u32 a, u16 v) { m->Poke16(a, v); }
void ImageWrite32(CJaguarSystem* m, u32 a, u32 v) { m->Poke32(a, v); }

bool RecordIdleHook(void* risc, u32*, s32 distance) {
    CJaguarRisc* r = static_cast<CJaguarRisc*>(risc);
    // The signed distance is kept as a u32, so a distance of -4 is recorded as 0xFFFFFFFC.
    r->machine->idleHookCalls.push_back({r->processor, static_cast<u32>(distance), r->pc});
    return false;
}

}  // namespace

void CJaguarSystem::Poke16(u32 a, u16 v) {
    // Storing byte by byte keeps the image big-endian on any host: 0x1234 puts 0x12 at a and 0x34
    // at a + 1. The address is not masked, so both bytes must lie inside the 16 MB.
    image[a] = static_cast<u8>(v >> 8);
    image[a + 1] = static_cast<u8>(v);
}
void CJaguarSystem::Poke32(u32 a, u32 v) {
    Poke16(a, static_cast<u16>(v >> 16));
    Poke16(a + 2, static_cast<u16>(v));
}
u16 CJaguarSystem::Peek16(u32 a) const { return static_cast<u16>(image[a] << 8 | image[a + 1]); }
u32 CJaguarSystem::Peek32(u32 a) const { return static_cast<u32>(Peek16(a)) << 16 | Peek16(a + 2); }
void CJaguarSystem::PokeWords(u32 a, const std::vector<u16>& words) {
    for (u16 w : words) {
        Poke16(a, w);
        a += 2;
    }
}

CJaguarSystem::CJaguarSystem() {
    // calloc zeroes all of both areas once, while Scrub clears only parts of them. The areas and
    // the view arrays must exist before Scrub runs, because it writes to them.
    image = static_cast<u8*>(std::calloc(1, 0x1000000));
    shadow = static_cast<u8*>(std::calloc(1, 0x1000000));
    readViews.reset(new SJaguarBusReadPage[6 * kPages]);
    writeViews.reset(new SJaguarBusWritePage[6 * kPages]);
    Scrub();
}

void CJaguarSystem::Scrub() {
    // Clears 0-0x1FFFFF, 0x7F0000-0x80FFFF and 0xDF0000-0xFFFFFF in both areas. A byte written
    // elsewhere, say at 0x400000, survives into the machine's next use.
    for (u8* mem : {image, shadow}) {
        std::memset(mem, 0, 0x200000);
        std::memset(mem + 0x7F0000, 0, 0x20000);
        std::memset(mem + 0xDF0000, 0, 0x210000);
    }
    breakRequest = 0;
    compat = {};
    m68kExecuting = false;
    endSliceOnRiscStart = false;
    riscStartBonus = 0;
    m68kEndTimeslices = 0;
    hostInterrupts.clear();
    m68kLag = SRiscM68KLag{};
    m68kCatchUps.clear();
    hostInterruptEnabled[0] = hostInterruptEnabled[1] = true;
    debugLines.clear();
    logLines.clear();
    memBreaks.clear();
    execBreaks.clear();
    jerry.clear();
    idleHookCalls.clear();
    jerryReadValue = 0x5A5A5A5A;
    execBreakRedirect = 0xFFFFFFFF;
    // Undoes any page handlers a former test replaced. It has to come before the register pages
    // are installed below, or it would overwrite them.
    for (u32 i = 0; i < 6 * kPages; i++) {
        readViews[i] = {ImageRead8, ImageRead16, ImageRead32};
        writeViews[i] = {ImageWrite8, ImageWrite16, ImageWrite32};
    }
    // The reset of compat above emptied these slots, so the recorder is put back into each; the
    // two escape hooks stay empty.
    for (u32 d = 0; d < kRiscBranchHookSlots; d++) {
        compat.gpuBranchHooks[d] = RecordIdleHook;
        compat.dspBranchHooks[d] = RecordIdleHook;
    }
    for (CJaguarRisc* r : {&gpu, &dsp}) {
        r->Attach(FakeRiscHost(this), r == &gpu ? kRisc_Gpu : kRisc_Dsp);
        r->escapeCallback = nullptr;
        r->traceCallback = nullptr;
        r->traceUser = nullptr;
        r->Reset();
    }
    // Tom's GPU page (no 32-bit handlers) and Jerry's DSP pages
    const auto install = [](CJaguarSystem* m, u32 start, u32 end, FnBusRead8 r8, FnBusRead16 r16, FnBusRead32 r32,
                             FnBusWrite8 w8, FnBusWrite16 w16, FnBusWrite32 w32) {
        FakeBus_InstallRead(m, start, end, r8, r16, r32);
        FakeBus_InstallWrite(m, start, end, w8, w16, w32);
    };
    FakePages::InstallGpu(this, install);
    FakePages::InstallDsp(this, install);
}

CJaguarSystem::~CJaguarSystem() {
    std::free(image);
    std::free(shadow);
}

// One machine is kept for reuse; it is freed at exit.
static std::unique_ptr<CJaguarSystem>& SpareMachine() {
    static std::unique_ptr<CJaguarSystem> spare;
    return spare;
}

void SFakeMachineRelease::operator()(CJaguarSystem* m) const {
    // With two machines alive, the first one released is parked and the second is deleted. The
    // parked one keeps its old contents until it is handed out again.
    if (!SpareMachine()) {
        SpareMachine().reset(m);
        return;
    }
    delete m;
}

FakeMachinePtr MakeFakeMachine() {
    if (SpareMachine()) {
        // release() empties the slot, so the caller is the sole owner and the machine can be
        // parked again later.
        CJaguarSystem* m = SpareMachine().release();
        m->Scrub();
        return FakeMachinePtr(m);
    }
    return FakeMachinePtr(new CJaguarSystem());
}

// ---- bus installation ----
void FakeBus_InstallRead(CJaguarSystem* m, u32 start, u32 end, FnBusRead8 r8, FnBusRead16 r16, FnBusRead32 r32) {
    // Both ends are inclusive and the handlers cover whole pages, in all six views. Page 5 of view
    // 2 is entry 2 * 8193 + 5 = 16391.
    for (u32 v = 0; v < 6; v++)
        for (u32 p = Bus_PageOf(start); p <= Bus_PageOf(end); p++) m->readViews[v * kPages + p] = {r8, r16, r32};
}
void FakeBus_InstallWrite(CJaguarSystem* m, u32 start, u32 end, FnBusWrite8 w8, FnBusWrite16 w16, FnBusWrite32 w32) {
    for (u32 v = 0; v < 6; v++)
        for (u32 p = Bus_PageOf(start); p <= Bus_PageOf(end); p++) m->writeViews[v * kPages + p] = {w8, w16, w32};
}

// ---- risc_host.h: the host table's functions ----
namespace {
void FakeGetLinks(CJaguarSystem* m, s32 processor, SRiscHostLinks* out) {
    // The links are addresses inside the machine, so they hold only as long as it lives. Scrub
    // refills the arrays and the hook record in place, which keeps these addresses valid.
    const u32 view = processor == kRisc_Gpu ? 1 : 2;
    out->image = m->image;
    out->shadow = m->shadow;
    out->breakRequest = &m->breakRequest;
    out->readView = &m->readViews[view * kPages];
    out->writeView = &m->writeViews[view * kPages];
    out->branchHooks = processor == kRisc_Gpu ? m->compat.gpuBranchHooks : m->compat.dspBranchHooks;
    out->escapeHook = processor == kRisc_Gpu ? &m->compat.gpuEscapeHook : &m->compat.dspEscapeHook;
    out->imageRead32 = ImageRead32;
    out->imageWrite32 = ImageWrite32;
    out->m68kLag = &m->m68kLag;
}
void FakeCatch68K(CJaguarSystem* m, s32, u32 address, bool) {
    m->m68kCatchUps.push_back(address);
    // The lag goes back to its default, so one set by a test lasts until the first catch-up.
    m->m68kLag = SRiscM68KLag{};
}
void FakeCheckExecBreakpoint(CJaguarSystem* m, u32 pc, s32) {
    m->execBreaks.push_back(pc);
    // 0xFFFFFFFF means no redirect. The value is put back after use, so a redirect works once and
    // later breakpoints are only recorded.
    if (m->execBreakRedirect != 0xFFFFFFFF) {
        m->gpu.pc = m->execBreakRedirect;  // only the GPU is redirected by the tests
        m->execBreakRedirect = 0xFFFFFFFF;
    }
}
void FakeCheckMemBreakpoint(CJaguarSystem* m, u32 address, u32 size, bool write) {
    m->memBreaks.push_back({address, size, write});
}
void FakeDebugPrint(CJaguarSystem* m, const char* text) { m->debugLines.emplace_back(text); }
void FakeLog(CJaguarSystem* m, const char* text) { m->logLines.emplace_back(text); }
void FakeInterruptHost(CJaguarSystem* m, s32 processor) {
    // The processor number indexes a two-entry array, so it must be 0 or 1. A disabled interrupt
    // is dropped, not kept for later.
    if (m->hostInterruptEnabled[processor]) m->hostInterrupts.push_back(processor);
}
bool FakeM68KExecuting(CJaguarSystem* m) { return m->m68kExecuting; }
void FakeM68KEndTimeslice(CJaguarSystem* m) { m->m68kEndTimeslices++; }
bool FakeEndSliceOnRiscStart(CJaguarSystem* m) { return m->endSliceOnRiscStart; }
u32 FakeRiscStartBonus(CJaguarSystem* m) { return m->riscStartBonus; }

// ---- Jerry: records every access, reads answer jerryReadValue cut to the width ----
u8 FakeJerryReadReg8(CJaguarSystem* m, u32 a) {
    // Reads are logged with value 0, not with the answer given. With jerryReadValue 0x12345678,
    // this returns 0x78 and the 16-bit read returns 0x5678.
    m->jerry.push_back({'r', 1, a, 0});
    return static_cast<u8>(m->jerryReadValue);
}
u16 FakeJerryReadReg16(CJaguarSystem* m, u32 a) {
    m->jerry.push_back({'r', 2, a, 0});
    return static_cast<u16>(m->jerryReadValue);
}
u32 FakeJerryReadReg32(CJaguarSystem* m, u32 a) {
    m->jerry.push_back({'r', 4, a, 0});
    return m->jerryReadValue;
}
void FakeJerryWriteReg8(CJaguarSystem* m, u32 a, u8 v) { m->jerry.push_back({'w', 1, a, v}); }
void FakeJerryWriteReg16(CJaguarSystem* m, u32 a, u16 v) { m->jerry.push_back({'w', 2, a, v}); }
void FakeJerryWriteReg32(CJaguarSystem* m, u32 a, u32 v) { m->jerry.push_back({'w', 4, a, v}); }
}  // namespace

SRiscHost FakeRiscHost(CJaguarSystem* m) {
    // Starting from an empty table leaves any entry not assigned below null instead of
    // indeterminate.
    SRiscHost host = {};
    host.machine = m;
    host.getLinks = FakeGetLinks;
    host.risc = FakeRisc::Risc;
    host.catch68K = FakeCatch68K;
    host.checkExecBreakpoint = FakeCheckExecBreakpoint;
    host.checkMemBreakpoint = FakeCheckMemBreakpoint;
    host.debugPrint = FakeDebugPrint;
    host.log = FakeLog;
    host.interruptHost = FakeInterruptHost;
    host.m68kExecuting = FakeM68KExecuting;
    host.m68kEndTimeslice = FakeM68KEndTimeslice;
    host.endSliceOnRiscStart = FakeEndSliceOnRiscStart;
    host.riscStartBonus = FakeRiscStartBonus;
    host.jerryRead8 = FakeJerryReadReg8;
    host.jerryRead16 = FakeJerryReadReg16;
    host.jerryRead32 = FakeJerryReadReg32;
    host.jerryWrite8 = FakeJerryWriteReg8;
    host.jerryWrite16 = FakeJerryWriteReg16;
    host.jerryWrite32 = FakeJerryWriteReg32;
    return host;
}
