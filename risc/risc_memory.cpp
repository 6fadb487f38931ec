// The rare ends of the memory paths: accesses that straddle the start of the I/O area, and accesses
// that run past 0xFFFFFF, which are redone at the address folded into 24 bits and clamped to the top.
#include "risc/risc_internal.h"

namespace risc {

// When the 68K lag is flagged as behind, catch68K runs before the message is printed, and its last
// argument is true for a read. The end address e is 64 bits wide but is printed cut to its low 32.
void ReportStraddle(CJaguarRisc* r, bool write, u32 a, u64 e) {
    if (r->links.m68kLag->behind) r->host.catch68K(r->machine, r->processor, a, !write);
    char text[64];
    std::snprintf(text, sizeof(text), write ? "Write straddles regions: %08X -> %08X" : "Read straddles regions: %08X -> %08X",
                  a, static_cast<u32>(e));
    r->host.debugPrint(r->machine, text);
}

// The result leaves room for width bytes below 0x1000000, so the redone access cannot run past
// 0xFFFFFF again. With width 4, 0x01FFFFFE folds to 0xFFFFFE and is lowered to 0xFFFFFC, while
// 0x01000002 just becomes 2.
static u32 Clamp(u32 a, u32 width) {
    const u32 b = a & 0xFFFFFF;
    return b > 0x1000000 - width ? 0x1000000 - width : b;
}

// Turns the run-time width into a template argument; a width other than 1 or 2 is read as 4 bytes.
u32 ContinueRead(CJaguarRisc* r, u32 width, u32 a) {
    const u32 b = Clamp(a, width);
    switch (width) {
        case 1: return Read<1>(r, b);
        case 2: return Read<2>(r, b);
        default: return Read<4>(r, b);
    }
}

void ContinueWrite(CJaguarRisc* r, u32 width, u32 a, u32 v) {
    const u32 b = Clamp(a, width);
    switch (width) {
        case 1: Write<1>(r, b, v); break;
        case 2: Write<2>(r, b, v); break;
        default: Write<4>(r, b, v); break;
    }
}

}  // namespace risc

using namespace risc;

// Fetches the links while the image pointer is still null, so the entry points below also work
// before anything else has fetched them.
static CJaguarRisc* Proc(CJaguarRisc* r) {
    if (!r->links.image) r->FetchLinks();
    return r;
}

// The GPU and DSP entry points share the same bodies: the object passed in selects the processor,
// not the function called.
u32 Risc_GpuRead8Masked(CJaguarRisc* m, u32 a) { return Read<1>(Proc(m), a); }
u32 Risc_GpuRead16Masked(CJaguarRisc* m, u32 a) { return Read<2>(Proc(m), a); }
u32 Risc_GpuRead32Masked(CJaguarRisc* m, u32 a) { return Read<4>(Proc(m), a); }
void Risc_GpuWrite8Masked(CJaguarRisc* m, u32 a, u32 v) { Write<1>(Proc(m), a, v); }
void Risc_GpuWrite16Masked(CJaguarRisc* m, u32 a, u32 v) { Write<2>(Proc(m), a, v); }
void Risc_GpuWrite32Masked(CJaguarRisc* m, u32 a, u32 v) { Write<4>(Proc(m), a, v); }
u32 Risc_DspRead8Masked(CJaguarRisc* m, u32 a) { return Read<1>(Proc(m), a); }
u32 Risc_DspRead16Masked(CJaguarRisc* m, u32 a) { return Read<2>(Proc(m), a); }
u32 Risc_DspRead32Masked(CJaguarRisc* m, u32 a) { return Read<4>(Proc(m), a); }
void Risc_DspWrite8Masked(CJaguarRisc* m, u32 a, u32 v) { Write<1>(Proc(m), a, v); }
void Risc_DspWrite16Masked(CJaguarRisc* m, u32 a, u32 v) { Write<2>(Proc(m), a, v); }
void Risc_DspWrite32Masked(CJaguarRisc* m, u32 a, u32 v) { Write<4>(Proc(m), a, v); }
