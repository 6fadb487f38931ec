// Stand-in for the blitter link while the blitter is not in the tree: an object processor that draws
// nothing and a blitter whose registers are plain bytes of its save block.
#include <cstring>

#include "machine/links.h"
#include "machine/state_stream.h"
#include "machine/system.h"

namespace {
// Keeps one heap block per machine in linkData[0] and answers the object processor and blitter
// calls from it. Init must run before any call that goes through Fake, and Destroy ends that
// period. Drawing, timing and page calls do nothing, so the block changes only through reset,
// field start, state loading and the pointer that LinkOp_Flags hands out.
struct SFakeBlitter {
    u32 opFlags = 0;
    u32 opResume = 0;
    u8 opExtra[32] = {};
    u8 blit[144] = {};
    u8 blitExtra[16] = {};
};
SFakeBlitter* Fake(const CJaguarSystem* sys) { return static_cast<SFakeBlitter*>(sys->linkData[0]); }
}  // namespace

void LinkBlit_Init(CJaguarSystem* sys) { sys->linkData[0] = new SFakeBlitter(); }
void LinkBlit_Destroy(CJaguarSystem* sys) {
    delete Fake(sys);
    sys->linkData[0] = nullptr;
}
void LinkBlit_InstallPages(CJaguarSystem*) {}
// Assigns into the existing block instead of reallocating it, so a pointer from LinkOp_Flags stays
// valid across a reset.
void LinkBlit_Reset(CJaguarSystem* sys) { *Fake(sys) = SFakeBlitter{}; }
void LinkBlit_Rebase(CJaguarSystem*, f64) {}
void LinkBlit_SetCosts(CJaguarSystem*, u32, u32) {}
void LinkBlit_SetContention(CJaguarSystem*, u32, u32) {}
u32* LinkOp_Flags(CJaguarSystem* sys) { return &Fake(sys)->opFlags; }
u32 LinkOp_Resume(const CJaguarSystem* sys) { return Fake(sys)->opResume; }
void LinkOp_BeginField(CJaguarSystem* sys) {
    // Clears bit 0 only; the other flag bits carry over into the new field.
    Fake(sys)->opFlags &= ~1u;
    Fake(sys)->opResume = 0;
}
void LinkOp_ProcessLine(CJaguarSystem*, u8*, s32, u32, u32, u32, s32, bool) {}
void LinkOp_TakeFrameRecords(CJaguarSystem*, const void** draws, const void** hooks) {
    *draws = nullptr;
    *hooks = nullptr;
}
void LinkOp_DiscardFrameRecords(CJaguarSystem*) {}
bool LinkOp_HookKeyColour(CJaguarSystem*, u32*) { return false; }
// The order and sizes here must match LinkBlit_LoadState, which reads the fields back by position.
void LinkBlit_SaveState(CJaguarSystem* sys, SJaguarStateStream* s) {
    SFakeBlitter* f = Fake(sys);
    State_Put(s, f->opFlags);
    State_Put(s, f->opResume);
    State_Write(s, f->opExtra, 32);
    State_Write(s, f->blit, 144);
    State_Write(s, f->blitExtra, 16);
}
void LinkBlit_LoadState(CJaguarSystem* sys, SJaguarStateStream* s) {
    SFakeBlitter* f = Fake(sys);
    State_Get(s, &f->opFlags);
    State_Get(s, &f->opResume);
    // Older streams lack these bytes, and reading them anyway would shift everything after. A
    // version 12 stream skips opExtra, which keeps its current value, but still fills blitExtra.
    if (s->version >= 15) State_Read(s, f->opExtra, 32);
    State_Read(s, f->blit, 144);
    if (s->version >= 9) State_Read(s, f->blitExtra, 16);
}
