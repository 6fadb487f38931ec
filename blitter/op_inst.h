#pragma once
// Explicit instantiation of the line renderers for the 512 slots of one half (0 unscaled, 1 scaled),
// with the general templates of the contiguous- and phrase-copy slots beside them.
#include "blitter/op_render.h"

#ifndef KORV_OP_SHARD
#error "define KORV_OP_SHARD (0 or 1) before including this file"
#endif

#define KORV_OP_I1(k) template void op::Render<(k), true>(u16*, s32, s32, const u8*, u64, u64, u64);
#define KORV_OP_I4(k) KORV_OP_I1(k) KORV_OP_I1((k) + 1) KORV_OP_I1((k) + 2) KORV_OP_I1((k) + 3)
#define KORV_OP_I16(k) KORV_OP_I4(k) KORV_OP_I4((k) + 4) KORV_OP_I4((k) + 8) KORV_OP_I4((k) + 12)
#define KORV_OP_I64(k) KORV_OP_I16(k) KORV_OP_I16((k) + 16) KORV_OP_I16((k) + 32) KORV_OP_I16((k) + 48)
#define KORV_OP_I256(k) KORV_OP_I64(k) KORV_OP_I64((k) + 64) KORV_OP_I64((k) + 128) KORV_OP_I64((k) + 192)

KORV_OP_I256(KORV_OP_SHARD * 512)
KORV_OP_I256(KORV_OP_SHARD * 512 + 256)

template void op::Render<KORV_OP_SHARD * 512 + 12, false>(u16*, s32, s32, const u8*, u64, u64, u64);
template void op::Render<KORV_OP_SHARD * 512 + 268, false>(u16*, s32, s32, const u8*, u64, u64, u64);
#if KORV_OP_SHARD == 0
// The general templates of the other unscaled 16-bpp slots copied a phrase at a time (pitch 0, 2-7).
#define KORV_OP_G2(k) \
    template void op::Render<(k), false>(u16*, s32, s32, const u8*, u64, u64, u64); \
    template void op::Render<(k) + 256, false>(u16*, s32, s32, const u8*, u64, u64, u64);
KORV_OP_G2(4) KORV_OP_G2(20) KORV_OP_G2(28) KORV_OP_G2(36) KORV_OP_G2(44) KORV_OP_G2(52) KORV_OP_G2(60)
#undef KORV_OP_G2
#endif
