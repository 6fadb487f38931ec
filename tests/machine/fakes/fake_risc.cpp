// Stand-in for the RISC link while the RISC cores are not in the tree: two processors that never start.
#include <cstring>

#include "machine/links.h"
#include "machine/state_stream.h"
#include "machine/system.h"

namespace {
// Gives each machine two heap blocks, in linkData[1] and linkData[2], chosen by the low bit of the
// processor id. Init must come before reset, raise, save or load, and Destroy frees both. Run
// claims its full cycle budget while the status queries report an idle processor, so a caller's
// cycle count advances though nothing executes.
struct SFakeRisc {
    u8 block[kLinkRisc_StateSize] = {};
    u32 latched = 0;
};
SFakeRisc* Fake(const CJaguarSystem* sys, u32 id) { return static_cast<SFakeRisc*>(sys->linkData[1 + (id & 1)]); }
}  // namespace

void LinkRisc_Init(CJaguarSystem* sys) {
    sys->linkData[1] = new SFakeRisc();
    sys->linkData[2] = new SFakeRisc();
}
void LinkRisc_Destroy(CJaguarSystem* sys) {
    delete Fake(sys, 0);
    delete Fake(sys, 1);
    sys->linkData[1] = sys->linkData[2] = nullptr;
}
void LinkRisc_InstallPages(CJaguarSystem*, u32) {}
void LinkRisc_Reset(CJaguarSystem* sys, u32 id) { *Fake(sys, id) = SFakeRisc{}; }
u32 LinkRisc_Run(CJaguarSystem*, u32, u32 cycles) { return cycles; }
void LinkRisc_Rebase(CJaguarSystem*, u32) {}
bool LinkRisc_InRun(const CJaguarSystem*, u32) { return false; }
u32 LinkRisc_RunCyclesUsed(const CJaguarSystem*, u32) { return 0; }
bool LinkRisc_Running(const CJaguarSystem*, u32) { return false; }
// Sources accumulate as bits until a reset: raising 0 and then 3 leaves 9 in latched.
void LinkRisc_RaiseSource(CJaguarSystem* sys, u32 id, u32 source) { Fake(sys, id)->latched |= 1u << source; }
void LinkRisc_GrantCycles(CJaguarSystem*, u32, u32) {}
void LinkRisc_AddCycles(CJaguarSystem*, u32, u32) {}
u32 LinkRisc_PolledAddress(const CJaguarSystem*, u32) { return 0xFFFFFFFF; }
void LinkRisc_SetPlainDispatch(CJaguarSystem*, u32) {}
void LinkRisc_SaveState(CJaguarSystem* sys, u32 id, SJaguarStateStream* s) {
    // Only block is saved, and only a load or a reset changes it, so a save writes back what was
    // last loaded, or zeros.
    State_Write(s, Fake(sys, id)->block, kLinkRisc_StateSize);
}
void LinkRisc_LoadState(CJaguarSystem* sys, u32 id, SJaguarStateStream* s) {
    State_Read(s, Fake(sys, id)->block, kLinkRisc_StateSize);
}
CJaguarSystem* LinkRisc_HookSystem(void*) { return g_currentSystem; }
u32 LinkRisc_HookPc(void*) { return 0; }
void LinkRisc_HookSkipToRunEnd(void*) {}
// Returns false without writing the three outputs, so a caller must not read them.
bool LinkRisc_GetSlice(const CJaguarSystem*, u32, u32*, u32*, u32*) { return false; }
void LinkRisc_SetCycle(CJaguarSystem*, u32, u32) {}
