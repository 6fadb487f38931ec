// The 4,096-entry table of pixel engines, indexed by the mode key.
#include <array>
#include <utility>

#include "blitter/blit_cmd.h"
#include "blitter/blit_table.h"

namespace {

// Fills the slots of keys with a depth code of 6 or 7: Blit_LoopKey clamps the codes, so they are
// never selected.
void BlitDoNothing(SJaguarBlitter*) {}

template <u32 KEY>
constexpr FnBlitPixelEngine Entry() {
    if constexpr (blit::IsValidLoopKey(KEY)) return &blit::PixelEngine<KEY>;
    else return &BlitDoNothing;
}

template <size_t... K>
constexpr std::array<FnBlitPixelEngine, 4096> MakeTable(std::index_sequence<K...>) {
    return {{Entry<(u32)K>()...}};
}

}  // namespace

const std::array<FnBlitPixelEngine, 4096> kBlitPixelLoops = MakeTable(std::make_index_sequence<4096>());

u32 Blit_LoopKey(const SJaguarBlitter* r) {
    const u32 cmd = r->B_CMD;
    u32 d1 = Blit_FlagPsize(r->A1_FLAGS), d2 = Blit_FlagPsize(r->A2_FLAGS);
    if (d1 > 5) d1 = 5;
    if (d2 > 5) d2 = 5;
    return ((cmd & kBlitCmd_DSTA2) ? 1u : 0u) | d1 << 1 | d2 << 4 | (Blit_FlagXadd(r->A1_FLAGS) == 0 ? 1u << 7 : 0u) |
           (Blit_FlagXadd(r->A2_FLAGS) == 0 ? 1u << 8 : 0u) | ((cmd & kBlitCmd_GOURD) ? 1u << 9 : 0u) |
           ((cmd & kBlitCmd_ZBUFF) ? 1u << 10 : 0u) | ((cmd & kBlitCmd_BCOMPEN) ? 1u << 11 : 0u);
}

FnBlitPixelEngine Blit_CommandEngine(u32 cmd, u32 key) {
    // The window roles are in the key: the tables hold both.
    switch (cmd & ~(u32)kBlitCmd_DSTA2) {
        case blit::kCmdPatternPoints: return blit::kPatternPointEngines[key & 0x1FF];
        case blit::kCmdGlyphs: return blit::kGlyphEngines[key & 0x1FF];
        default: return nullptr;
    }
}

void Blit_RunPixelEngine(SJaguarBlitter* regs) {
    const u32 key = Blit_LoopKey(regs);
    const FnBlitPixelEngine built = Blit_CommandEngine(regs->B_CMD, key);
    (built ? built : kBlitPixelLoops[key])(regs);
}

u32 Blit_MapBaseAddress(u32 base) {
    // A base in 0xFFE00000-0xFFFFFFFF lands in DRAM once 0x200000 is added (the 32-bit sum wraps).
    const u32 adjusted = (base >> 24) == 0xFF ? base + 0x200000 : base;
    const u32 a = adjusted & 0xFFFFF8;
    if (a < 0x800000) return base & 0x1FFFF8;
    if ((a >= 0xF0B000 && a < 0xF0C000) || (a >= 0xF23000 && a < 0xF25000)) return a ^ 0x8000;
    return a;
}
