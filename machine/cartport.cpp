// The development cartridge's command interface at F16000-F16007 and the bank select at F16014.
#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "machine/system.h"

namespace {

// Fixed answers of the interface: a 2-byte acknowledge, a 4-byte identification and a 258-byte block
// (2-byte head, 256-byte identification block).
const u8 kAnswerAck[2] = {0x4A, 0x47};
// The first four bytes of the identification block repeat this array, because QueueIdBlock copies
// it in at offset 2.
const u8 kAnswerId[4] = {0x4A, 0x47, 0x44, 0x01};

// Room is computed from the clamped size, so it cannot wrap below zero. An answer that does not
// fit is cut short: its leading bytes are queued and the rest are dropped.
void Queue(CJaguarJerry& j, const u8* bytes, u32 n) {
    // The queue is capped: software that never reads its answers cannot grow it without bound.
    const u32 room = kCartReplyQueueMax - std::min<u32>(static_cast<u32>(j.cartReplies.size()), kCartReplyQueueMax);
    j.cartReplies.insert(j.cartReplies.end(), bytes, bytes + std::min(n, room));
}

// After the four identification bytes the filler is the low byte of i * 7: i = 4 gives 1C, and i =
// 37 gives 259, stored as 03.
void QueueIdBlock(CJaguarJerry& j) {
    u8 block[258];
    block[0] = 0x01;
    block[1] = 0x00;
    for (u32 i = 0; i < 256; i++) block[2 + i] = static_cast<u8>(i < 4 ? kAnswerId[i] : (i * 7) & 0xFF);
    Queue(j, block, sizeof(block));
}

// Feeds one byte to the command state machine. Bit 0 of flags toggles on every byte, armed or not,
// and marks the half of a pair. Bit 1 is the arm that WriteControl sets, and without it the byte
// is only shifted into command. For example, 0C then 00 while armed makes command 0C00, which
// queues the acknowledge and enters state 1.
void DataWrite(CJaguarJerry& j, u8 byte) {
    SJaguarCartInterface& c = j.cart;
    c.command = static_cast<u16>((c.command << 8) | byte);
    c.flags ^= 1;
    if (!(c.flags & 2)) return;
    switch (c.state) {
        case 0:
            if (c.flags & 1) return;  // only the first byte of a pair has arrived
            c.flags &= ~2u;
            // A completed pair finding an empty queue puts a zero byte ahead of any answer, even
            // for an unknown command. After 0C00, word reads therefore give 004A and then 4700.
            if (j.cartReplies.empty()) {
                const u8 zero = 0;
                Queue(j, &zero, 1);
            }
            if (c.command == 0x0C00) {
                Queue(j, kAnswerAck, 2);
                c.state = 1;
            } else if (c.command == 0x8000) {
                c.state = 2;
            }
            break;
        // States 1 and 2 answer the next armed byte whatever its value, without waiting for a
        // pair.
        case 1:
            c.flags &= ~2u;
            Queue(j, kAnswerId, 4);
            c.state = 0;
            break;
        case 2:
            c.flags &= ~2u;
            QueueIdBlock(j);
            c.state = 3;
            break;
        default:
            c.state = 0;
            break;
    }
}

// The queue must not be empty; callers test that first.
u8 TakeByte(CJaguarJerry& j) {
    const u8 b = j.cartReplies.front();
    j.cartReplies.erase(j.cartReplies.begin());
    return b;
}

// Bit 5 is recomputed from the queue on each read, while bit 3 is reported once and then cleared,
// so reading the status changes it.
u16 ReadStatus(CJaguarJerry& j) {
    SJaguarCartInterface& c = j.cart;
    if (!j.cartReplies.empty())
        c.status |= 0x20;
    else
        c.status &= ~0x20;
    const u16 v = c.status;
    c.status &= ~0x8;
    return v;
}

// Bit 4 is a strobe: it arms DataWrite and raises status bit 3, then is removed from the stored
// value. A later byte write that merges the stored half therefore cannot strobe again.
void WriteControl(CJaguarJerry& j, u16 value) {
    SJaguarCartInterface& c = j.cart;
    c.control = value;
    if (c.control & 0x10) {
        c.flags |= 2;
        c.status |= 8;
        c.control &= ~0x10;
    }
}

bool Active(CJaguarSystem* sys, u32 a) { return (sys->flags & kJagSysFlag_Jgd) && a >= 0xF16002 && a <= 0xF16005; }

}  // namespace

// False means the access is not claimed and *value is untouched.
bool CartPort_Read16(CJaguarSystem* sys, u32 a, u16* value) {
    if (!Active(sys, a)) return false;
    CJaguarJerry& j = sys->jerry;
    if ((a & ~1u) == 0xF16002) {
        *value = ReadStatus(j);
        return true;
    }
    if (j.cartReplies.empty()) {
        *value = 0;
        return true;
    }
    u16 v = static_cast<u16>(TakeByte(j) << 8);
    // A lone last byte lands in the high half: 47 reads as 4700.
    if (!j.cartReplies.empty()) v |= TakeByte(j);
    *value = v;
    return true;
}

bool CartPort_Read8(CJaguarSystem* sys, u32 a, u8* value) {
    if (!Active(sys, a)) return false;
    CJaguarJerry& j = sys->jerry;
    if ((a & ~1u) == 0xF16002) {
        // A byte read of either half goes through the whole status read, so it also consumes bit
        // 3.
        const u16 s = ReadStatus(j);
        *value = static_cast<u8>((a & 1) ? s : s >> 8);
        return true;
    }
    if (a == 0xF16005) {
        *value = j.cartReplies.empty() ? 0 : TakeByte(j);
        return true;
    }
    // F16004: the oldest byte leaves; the next one is returned (and leaves) when there is one.
    if (!j.cartReplies.empty()) TakeByte(j);
    *value = j.cartReplies.empty() ? 0 : TakeByte(j);
    return true;
}

bool CartPort_Write16(CJaguarSystem* sys, u32 a, u16 value) {
    if (!Active(sys, a)) return false;
    CJaguarJerry& j = sys->jerry;
    if ((a & ~1u) == 0xF16002)
        WriteControl(j, value);
    else
        DataWrite(j, static_cast<u8>(value));
    return true;
}

bool CartPort_Write8(CJaguarSystem* sys, u32 a, u8 value) {
    if (!Active(sys, a)) return false;
    CJaguarJerry& j = sys->jerry;
    if ((a & ~1u) == 0xF16002) {
        const u16 c = j.cart.control;
        // The other half comes from the stored control: writing 56 at F16002 over 1234 gives 5634.
        WriteControl(j, (a & 1) ? static_cast<u16>((c & 0xFF00) | value) : static_cast<u16>((c & 0xFF) | value << 8));
    } else {
        DataWrite(j, a == 0xF16005 ? value : 0);
    }
    return true;
}

// Expects bankSelect to hold the new value already. Each of its low six hex digits picks the 1 MB
// bank copied into one window from 800000 up. Going from 543210 to 543270 changes digit 1 only, so
// the bank at offset 700000 is copied to 900000.
void CJaguarJerry::SelectBanks(u32 previous) {
    if (sys->bankImage.empty() || previous == bankSelect) return;
    const u64 size = sys->bankImage.size();
    for (u32 i = 0; i < 6; i++) {
        const u32 d = (bankSelect >> (4 * i)) & 0xF;
        if (d == ((previous >> (4 * i)) & 0xF)) continue;
        u8* window = sys->image + 0x800000 + i * 0x100000;
        // The whole bank must lie inside the image; a partial last bank counts as out of range and
        // the window is zeroed.
        if (size < (static_cast<u64>(d) + 1) * 0x100000) {
            Log_Print(kLogLevel_Info, "Bank selection out of range: %08X -> %08X\n", d * 0x100000, i * 0x100000);
            std::memset(window, 0, 0x100000);
        } else {
            std::memcpy(window, sys->bankImage.data() + static_cast<size_t>(d) * 0x100000, 0x100000);
        }
    }
}
