/*
 * Turns raw key states into pad buttons, masks two of those buttons for a while, and carries pads
 * to and from a flat byte block that a script can edit. The functions keep no state of their own:
 * the suppression flag and the pad records belong to the caller. Filling and reading the block
 * must agree on the same offsets.
 */
#include "app/state/input_poll_rules.h"

#include <cstring>

u32 Input_FastForwardFactor(s32 ffSpeed) {
    switch (ffSpeed) {
        case 0: return 2;
        case 1: return 3;
        case 2: return 4;
        case 3: return 8;
        default: return 1;
    }
}

void Input_ApplyKeyboardTable(const u32 table[256], const u8 keys[256], SJaguarPadInput* pads, u32* emulatorWord) {
    // Shift is looked up once, so one call sends every pressed key to the same pad. Bits are only
    // ORed in, and clearing old ones is up to the caller.
    SJaguarPadInput& target = (keys[0x10] & 0x80) ? pads[1] : pads[0];
    for (u32 vk = 0; vk < 256; vk++) {
        if (keys[vk] & 0x80) target.buttons |= table[vk];
    }
    if (keys[0x1B] & 0x80) *emulatorWord |= 0x1;
}

void Input_ApplyMenuSuppression(bool* suppress, u32* pad0Buttons) {
    if (!*suppress) return;
    // Either button keeps both masked: with 0x40 still held after 0x02 is released, the flag stays
    // set.
    if (*pad0Buttons & 0x42)
        *pad0Buttons &= ~0x42u;
    else
        *suppress = false;
}

namespace {

void Put32(u8* p, u32 v) { std::memcpy(p, &v, 4); }
u32 Get32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

void Input_FillScriptBlock(u8* block, u32 blockOffset, const SJaguarPadInput* pads, u32 count) {
    if (count > kScriptInputMaxPads) count = kScriptInputMaxPads;
    std::memset(block, 0, kScriptInputBlockBytes);
    Put32(block + 0, count);
    Put32(block + 4, kScriptInputMaxPads);
    // Entries start right after the 28-byte header, and 28 + 8 * 44 gives the block's 380 bytes.
    Put32(block + 24, blockOffset + 28);
    for (u32 i = 0; i < count; i++) {
        u8* e = block + 28 + i * kScriptInputEntryBytes;
        const SJaguarPadInput& p = pads[i];
        Put32(e + 0, p.type);
        Put32(e + 4, p.buttons);
        Put32(e + 8, p.extraButtons);
        // Without flag bit 0 the axis fields stay zero from the memset.
        if (p.flags & 1) {
            Put32(e + 12, u32(p.x));
            Put32(e + 16, u32(p.y));
            Put32(e + 20, p.unused0);
            Put32(e + 24, p.unused1);
        }
    }
}

u32 Input_ReadScriptBlock(const u8* block, SJaguarPadInput* pads, bool firstOnly) {
    u32 count = Get32(block);
    // The count is read from the block, which a script may have changed, so it is clamped before
    // it bounds the loop.
    if (count > kScriptInputMaxPads) count = kScriptInputMaxPads;
    const u32 copy = firstOnly && count > 1 ? 1 : count;
    for (u32 i = 0; i < copy; i++) {
        const u8* e = block + 28 + i * kScriptInputEntryBytes;
        SJaguarPadInput& p = pads[i];
        p.type = Get32(e + 0);
        p.buttons = Get32(e + 4);
        p.extraButtons = Get32(e + 8);
        p.x = s32(Get32(e + 12));
        p.y = s32(Get32(e + 16));
        p.unused0 = Get32(e + 20);
        p.unused1 = Get32(e + 24);
    }
    // The full clamped count is returned even when only the first entry was copied.
    return count;
}
