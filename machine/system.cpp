#include "machine/system.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/log.h"
#include "cd/cd_unit.h"
#include "machine/debug_iface.h"
#include "machine/links.h"
#include "core/state_stream.h"


void IJaguarDebugServer::Print(const char* text) { Log_Print(kLogLevel_Info, "%s\n", text); }

namespace {
class CNullDebugServer final : public IJaguarDebugServer {};
}  // namespace

IJaguarDebugServer* Dbg_NullServer() {
    static CNullDebugServer s_server;
    return &s_server;
}

void Dbg_Stop(CJaguarSystem* sys, bool hit, const char* text, bool alsoWhenPaused) {
    IJaguarDebugServer* dbg = sys->debugServer;
    if (hit) {
        dbg->Print(text);
        dbg->EnterPause();
    } else if (!alsoWhenPaused || dbg->RunState() != kDbgRunState_Paused) {
        return;
    }
    dbg->AnnounceActiveContext(sys);
    while (dbg->RunState() == kDbgRunState_Paused) dbg->Poll();
}

void Dbg_StopOnExecBreakpoint(CJaguarSystem* sys, u32 pc, s32 processor) {
    IJaguarDebugServer* dbg = sys->debugServer;
    if (dbg->TestBreakpoint(kDbgList_Execute, pc, 0) == 1) {
        char text[64];
        std::snprintf(text, sizeof(text), "Hit instruction breakpoint at 0x%llx", static_cast<unsigned long long>(pc));
        dbg->Print(text);
        dbg->EnterPause();
        dbg->AnnounceActiveContext(sys);
    } else if (dbg->RunState() == 0 || !dbg->StopsProcessor(processor)) {
        return;
    }
    // Parked until the client resumes; a step request becomes a stop at the next instruction.
    do dbg->Poll();
    while (dbg->RunState() == kDbgRunState_Paused);
}

void Dbg_StopOnMemBreakpoint(CJaguarSystem* sys, u32 address, u32 size, bool write) {
    if (sys->debugServer->TestBreakpoint(write ? kDbgList_Write : kDbgList_Read, address, size) != 1) return;
    char text[96];
    std::snprintf(text, sizeof(text), "Hit %s breakpoint at 0x%llx (size %i)", write ? "write" : "read",
                  static_cast<unsigned long long>(address), static_cast<int>(size));
    Dbg_Stop(sys, true, text, false);
}

CJaguarSystem::CJaguarSystem(IJaguarDebugServer* debugServerIn, IJaguarCdUnit* cdUnit) {
    // Address space, breakpoint shadow, views and output lines.
    // calloc: the large zeroed areas come straight from fresh pages, which is what keeps construction
    // cheap; only DRAM is then filled.
    image = static_cast<u8*>(std::calloc(kImageSize, 1));
    breakpointFlags = static_cast<u8*>(std::calloc(kImageSize, 1));
    readViews = new SJaguarBusReadPage[kBusViewCount][kBusPageCount];
    writeViews = new SJaguarBusWritePage[kBusViewCount][kBusPageCount];
    std::memset(readViews, 0, sizeof(SJaguarBusReadPage) * kBusViewCount * kBusPageCount);
    std::memset(writeViews, 0, sizeof(SJaguarBusWritePage) * kBusViewCount * kBusPageCount);
    lines = static_cast<SJaguarOutputLine*>(std::calloc(kOutputLineCount, sizeof(SJaguarOutputLine)));
    if (!image || !breakpointFlags || !lines) throw std::bad_alloc();

    // The chips, then the 68000 part (its processor is bound into the core's working record from here on,
    // until another machine's is).
    tom.Construct(this);
    jerry.Construct(this);
    m68kCpu.Bind();
    LinkRisc_Init(this);
    LinkBlit_Init(this);

    // The CD unit with its EEPROM (32 KB of 0xFF, 6 address bits) and the memory track.
    cd = cdUnit ? cdUnit : LinkCd_Create(this);
    memTrack.sys = this;

    // Compatibility defaults and the copies of the built-in hooks.
    Compat_SetDefaults(&compat);
    std::memcpy(defaultGpuHooks, compat.gpuBranchHooks, sizeof(defaultGpuHooks));
    std::memcpy(defaultDspHooks, compat.dspBranchHooks, sizeof(defaultDspHooks));

    // Visible area and clocks.
    SetVisibleAreaDefaults();
    RecomputeClocks();

    // DRAM reads 0xFF except its first 256 bytes; the rest of the space is 0.
    FreeOutputBuffers();
    std::memset(image + 256, 0xFF, kDramSize - 256);  // the rest of the space is already 0

    // Default pages, then Tom's and Jerry's.
    Bus_InstallDefaultPages(this);
    tom.InstallPages();
    jerry.InstallPages();

    // The 68000 core (tables built once per process) and its hook table.
    Link68K_Init(this);

    // CD unit state, debug server and its contexts.
    cd->Reset(this);
    debugRunState = 0;
    std::memset(debugCondWords, 0, sizeof(debugCondWords));
    debugServer = debugServerIn ? debugServerIn : Dbg_NullServer();
    debugServer->Attach(this);
    RegisterDebugContexts();
}

CJaguarSystem::~CJaguarSystem() {
    if (debugServer != Dbg_NullServer()) delete debugServer;
    debugServer = nullptr;
    std::vector<u8>().swap(bankImage);
    FreeOutputBuffers();
    frameBuffers[0].Free();
    frameBuffers[1].Free();
    memTrack.Clear();
    delete cd;
    cd = nullptr;
    Link68K_Destroy(this);
    LinkBlit_Destroy(this);
    LinkRisc_Destroy(this);
    std::free(lines);
    delete[] readViews;
    delete[] writeViews;
    std::free(breakpointFlags);
    std::free(image);
}

void CJaguarSystem::RegisterDebugContexts() {
    SDbgContextRecord ctx[3] = {};
    std::snprintf(ctx[0].name, sizeof(ctx[0].name), "%s", "Tom/GPU");
    std::snprintf(ctx[1].name, sizeof(ctx[1].name), "%s", "Jerry/DSP");
    std::snprintf(ctx[2].name, sizeof(ctx[2].name), "%s", "Manager/M68K");
    for (SDbgContextRecord& c : ctx) {
        c.attr1 = -1;
        c.attr2 = 2;
        c.attr3 = 2;
    }
    debugServer->SetContexts(ctx, 3);
    const u32 program = debugServer->AddNamedValue("Program", 3);
    const u32 regs = debugServer->AddNamedValue("Regs", 3);
    const u32 altRegs = debugServer->AddNamedValue("AltRegs", 3);
    const u32 m68kRegs = debugServer->AddNamedValue("Regs", 4);
    static const char* const kRiscProgramRegs[] = {"Flags", "PC", "Control", "MControl", "MAddr", "G_HiData",
                                                   "DivRem", "DivControl", "MAcc", "MAccHi", "D_ModMask",
                                                   "Endian"};
    char name[16];
    for (const char* r : kRiscProgramRegs) debugServer->AddRegister(r, 4, program, std::strcmp(r, "PC") == 0 ? 1 : 0);
    for (int i = 0; i < 32; i++) {
        std::snprintf(name, sizeof(name), "R%02i", i);
        debugServer->AddRegister(name, 4, regs, 0);
    }
    for (int i = 0; i < 32; i++) {
        std::snprintf(name, sizeof(name), "AR%02i", i);
        debugServer->AddRegister(name, 4, altRegs, 0);
    }
    debugServer->AddRegister("PC", 4, m68kRegs, 1);
    debugServer->AddRegister("Flags", 4, m68kRegs, 0);
    for (int i = 0; i < 8; i++) {
        std::snprintf(name, sizeof(name), "D%i", i);
        debugServer->AddRegister(name, 4, m68kRegs, 0);
    }
    for (int i = 0; i < 8; i++) {
        std::snprintf(name, sizeof(name), "A%i", i);
        debugServer->AddRegister(name, 4, m68kRegs, 0);
    }
}

void CJaguarSystem::RecomputeClocks() {
    riscClockMHz = riscClockFactor * BaseClock();
    m68kClockMHz = BaseClock() * m68kClockFactor;
}

void CJaguarSystem::SetVisibleAreaDefaults() {
    visibleWidth = 1280;
    visibleLeft = IsPal() ? 196 : 176;
    visibleLines = IsPal() ? 288 : 240;
    visibleTop = 14;
}

void CJaguarSystem::SetFlags(u32 newFlags) {
    flags = newFlags;
    RecomputeClocks();
}

void CJaguarSystem::FreeOutputBuffers() {
    prevField.Free();
    pairBuffers[0].Free();
    pairBuffers[1].Free();
}

void CJaguarSystem::Raise68KInterrupt() { Link68K_RaiseInterrupt(this); }

void CJaguarSystem::RaiseRiscSource(u32 id, u32 source) { LinkRisc_RaiseSource(this, id, source); }
