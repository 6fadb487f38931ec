#pragma once
// Explicit instantiation of the pixel engine for the 512 keys of one part: the part number is the
// key's GOURD, ZBUFF and BCOMPEN bits (key bits 9-11). Keys with a depth code of 6 or 7 produce an
// empty function that the table never uses.
#include "blitter/blit_engine.h"

#ifndef KORV_BLIT_SHARD
#error "define KORV_BLIT_SHARD (0-7) before including this file"
#endif

#define KORV_BLIT_I1(k) template void blit::PixelEngine<(k)>(SJaguarBlitter*);
#define KORV_BLIT_I4(k) KORV_BLIT_I1(k) KORV_BLIT_I1((k) + 1) KORV_BLIT_I1((k) + 2) KORV_BLIT_I1((k) + 3)
#define KORV_BLIT_I16(k) KORV_BLIT_I4(k) KORV_BLIT_I4((k) + 4) KORV_BLIT_I4((k) + 8) KORV_BLIT_I4((k) + 12)
#define KORV_BLIT_I64(k) KORV_BLIT_I16(k) KORV_BLIT_I16((k) + 16) KORV_BLIT_I16((k) + 32) KORV_BLIT_I16((k) + 48)
#define KORV_BLIT_I256(k) KORV_BLIT_I64(k) KORV_BLIT_I64((k) + 64) KORV_BLIT_I64((k) + 128) KORV_BLIT_I64((k) + 192)

KORV_BLIT_I256(KORV_BLIT_SHARD * 512)
KORV_BLIT_I256(KORV_BLIT_SHARD * 512 + 256)
