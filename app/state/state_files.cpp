/*
 * Names the slot files and packs or unpacks the auto-state file. State_BuildAutoStateFile lays out
 * header, container and paths, with offsets computed from the same lengths the append step writes.
 * State_ParseAutoStateFile checks every range against the file size before it reads there, and
 * hands back the container as an offset and size into the caller's bytes, not as a copy.
 */
#include "app/state/state_files.h"

#include <cstdio>
#include <cstring>


// The longest name, per game with an eleven-character slot number, is 51 characters, so 96 holds
// it. Slot 7 prints as 007.
std::wstring State_SlotFileName(EKorvSlotKind kind, s32 slot, bool perGame, u64 gameId) {
    char name[96];
    const char* stem = kind == kSlotKind_Movie ? "recording" : "state";
    const char* ext = kind == kSlotKind_Movie ? "korvmovie" : "korvstate";
    if (perGame)
        std::snprintf(name, sizeof(name), "game%016llX_%s%03i.%s", (unsigned long long)gameId, stem, int(slot), ext);
    else
        std::snprintf(name, sizeof(name), "%s%03i.%s", stem, int(slot), ext);
    return std::wstring(name, name + std::strlen(name));
}

// A negative slot counts as 0, so the result is then 1.
s32 State_NextSlot(s32 slot) {
    if (slot < 0) slot = 0;
    return (slot + 1) % s32(kKorvStateSlotCount);
}

namespace {

// Writes the low byte first on any host. With 4-byte wchar_t, U+1F600 less 0x10000 is 0xF600,
// which gives the units D83D and DE00.
void AppendUtf16(std::vector<u8>& out, const std::wstring& s) {
    for (wchar_t c : s) {
        u32 cp = u32(c);
        if constexpr (sizeof(wchar_t) == 4) {
            if (cp >= 0x10000) {
                cp -= 0x10000;
                const u16 hi = u16(0xD800 + (cp >> 10)), lo = u16(0xDC00 + (cp & 0x3FF));
                out.push_back(u8(hi)), out.push_back(u8(hi >> 8)), out.push_back(u8(lo)), out.push_back(u8(lo >> 8));
                continue;
            }
        }
        out.push_back(u8(cp)), out.push_back(u8(cp >> 8));
    }
    out.push_back(0), out.push_back(0);
}

// Must count exactly what AppendUtf16 writes, because the header offsets rest on it. "ab" gives 2
// + 2 + 2 = 6.
u32 Utf16Bytes(const std::wstring& s) {
    u32 n = 2;
    for (wchar_t c : s) n += (sizeof(wchar_t) == 4 && u32(c) >= 0x10000) ? 4 : 2;
    return n;
}

// A terminated UTF-16 string of exactly 'bytes' bytes (terminator the last unit) at p.
bool ReadUtf16(const u8* p, u32 bytes, std::wstring* out) {
    out->clear();
    // The test for fewer than 2 bytes comes first, so the subtraction cannot wrap. The limit
    // counts 16-bit units, so a surrogate pair takes two.
    if (bytes < 2 || (bytes & 1) || bytes / 2 - 1 > kKorvAutoStatePathMax) return false;
    const u32 units = bytes / 2;
    if (p[bytes - 2] || p[bytes - 1]) return false;
    for (u32 i = 0; i + 1 < units; i++) {
        u32 c = u32(p[2 * i]) | u32(p[2 * i + 1]) << 8;
        if (c == 0) return false;
        if constexpr (sizeof(wchar_t) == 4) {
            // The bound keeps the low half in front of the terminator. A surrogate without its
            // partner is passed on as it stands.
            if (c >= 0xD800 && c < 0xDC00 && i + 2 < units) {
                const u32 lo = u32(p[2 * i + 2]) | u32(p[2 * i + 3]) << 8;
                if (lo >= 0xDC00 && lo < 0xE000) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                    i++;
                }
            }
        }
        out->push_back(wchar_t(c));
    }
    return true;
}

}  // namespace

std::vector<u8> State_BuildAutoStateFile(const std::vector<u8>& container, const std::wstring& cartPath,
                                         const std::wstring& discPath) {
    // Equal paths are stored once, as the disc path; the parser then returns an empty cartPath.
    const bool storeCart = !cartPath.empty() && cartPath != discPath;
    const bool storeDisc = !discPath.empty();
    SKorvAutoStateHeader h{};
    h.magic = kKorvAutoStateMagic;
    h.version = kKorvAutoStateVersion;
    h.containerSize = u32(container.size());
    h.containerOffset = kKorvAutoStateHeaderBytes;
    h.cartPathBytes = storeCart ? Utf16Bytes(cartPath) : 0;
    h.cartPathOffset = kKorvAutoStateHeaderBytes + h.containerSize;
    h.discPathBytes = storeDisc ? Utf16Bytes(discPath) : 0;
    // Without a cartridge path its size is 0 and both offsets coincide. With a container of 1000
    // bytes and a cartridge path of 6, they are 1048 and 1054.
    h.discPathOffset = h.cartPathOffset + h.cartPathBytes;
    std::vector<u8> out(sizeof(h));
    std::memcpy(out.data(), &h, sizeof(h));
    out.insert(out.end(), container.begin(), container.end());
    if (storeCart) AppendUtf16(out, cartPath);
    if (storeDisc) AppendUtf16(out, discPath);
    return out;
}

bool State_ParseAutoStateFile(const u8* bytes, u64 size, SKorvAutoState* out) {
    *out = SKorvAutoState{};
    if (!bytes || size <= kKorvAutoStateHeaderBytes || size > kKorvAutoStateMaxBytes) return false;
    SKorvAutoStateHeader h;
    std::memcpy(&h, bytes, sizeof(h));
    if (h.magic != kKorvAutoStateMagic || h.version != kKorvAutoStateVersion) return false;
    // Compares with the room left instead of adding. For size 100, offset 90 and length 20, 20
    // exceeds 10 and the range is refused.
    auto inside = [size](u64 off, u64 n) { return off <= size && n <= size - off; };
    if (h.containerSize == 0 || !inside(h.containerOffset, h.containerSize)) return false;
    if (h.cartPathBytes) {
        if (!inside(h.cartPathOffset, h.cartPathBytes)) return false;
        if (!ReadUtf16(bytes + h.cartPathOffset, h.cartPathBytes, &out->cartPath)) return false;
    }
    if (h.discPathBytes) {
        if (!inside(h.discPathOffset, h.discPathBytes)) return false;
        if (!ReadUtf16(bytes + h.discPathOffset, h.discPathBytes, &out->discPath)) return false;
    }
    // A path that is only a terminator reads as empty and counts as absent.
    if (out->cartPath.empty() && out->discPath.empty()) return false;
    out->containerOffset = h.containerOffset;
    out->containerSize = h.containerSize;
    return true;
}
