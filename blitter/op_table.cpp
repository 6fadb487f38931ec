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
#define KORV_OP_G2(k) \
    case (k): return &op::Render<(k), false>; \
    case (k) + 256: return &op::Render<(k) + 256, false>;
        KORV_OP_G2(4) KORV_OP_G2(12) KORV_OP_G2(20) KORV_OP_G2(28) KORV_OP_G2(36) KORV_OP_G2(44) KORV_OP_G2(52)
        KORV_OP_G2(60) KORV_OP_G2(524)
#undef KORV_OP_G2
        default: return kOpLineRenderers[slot & 0x3FF];
    }
}
