// The 1,024-entry table of object line renderers, indexed by scaled, TRANS, RMW, REFLECT, PITCH and DEPTH.
#include <array>
#include <utility>

#include "blitter/op_table.h"

namespace {

// Depth codes 6 and 7 draw nothing.
void OpDoNothing(u16*, s32, s32, const u8*, u64, u64, u64) {}

template <u32 SLOT>
constexpr FnOpLineRenderer Entry() {
    if constexpr ((SLOT & 7) > 5) return &OpDoNothing;
    else if constexpr ((SLOT & 7) == 5) return &op::Render<(SLOT & ~0x80u), true>;  // RMW is ignored at 24 bpp
    else return &op::Render<SLOT, true>;
}

template <size_t... K>
constexpr std::array<FnOpLineRenderer, 1024> MakeTable(std::index_sequence<K...>) {
    return {{Entry<(u32)K>()...}};
}

}  // namespace

const std::array<FnOpLineRenderer, 1024> kOpLineRenderers = MakeTable(std::make_index_sequence<1024>());

FnOpLineRenderer Op_GeneralRenderer(u32 slot) {
    switch (slot & 0x3FF) {
        case 12: return &op::Render<12, false>;
        case 268: return &op::Render<268, false>;
        case 524: return &op::Render<524, false>;
        case 780: return &op::Render<780, false>;
        default: return kOpLineRenderers[slot & 0x3FF];
    }
}
