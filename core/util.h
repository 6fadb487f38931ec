#pragma once
// Shared trivial functions and small hashes.
//
// The five trivial functions fill every slot of a function table that needs no behaviour
// (virtual tables, callback tables, specialisation tables, the 68000's NOP). They take no
// arguments of their own: on the x86-64 calling conventions a function that reads no
// argument can stand in a slot of any signature, which is how the tables use them.
#include "core/types.h"

void Util_DoNothing();
u32 Util_ReturnZero();
bool Util_ReturnFalse();
u32 Util_ReturnOne();
bool Util_ReturnTrue();

constexpr u64 kFnv1a64Offset = 0xCBF29CE484222325ull;
constexpr u64 kFnv1a64Prime = 0x00000100000001B3ull;

// 64-bit FNV-1a over the bytes, continued from hash (kFnv1a64Offset for a fresh one).
inline u64 Util_Fnv1a64(const void* data, u64 bytes, u64 hash = kFnv1a64Offset) {
    const u8* p = static_cast<const u8*>(data);
    for (u64 i = 0; i < bytes; ++i) {
        hash ^= p[i];
        hash *= kFnv1a64Prime;
    }
    return hash;
}
