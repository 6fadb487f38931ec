// Mouse message decoding and sums, and the script-folder watch's record walk.
#include "app/window_input.h"

namespace {

// Built byte by byte, so the records need no particular alignment.
u32 Le32(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24); }
u16 Le16(const u8* p) { return static_cast<u16>(p[0] | (p[1] << 8)); }

// A FILE_NOTIFY_INFORMATION record: next-entry offset, action, name length in bytes, then the name.
constexpr u32 kRecordHeaderBytes = 12;

}  // namespace

// The casts through u16 and then s16 carry the sign: a low word of 0xFFFB gives x = -5, not 65531.
void Mouse_SplitLParam(u64 lParam, s32* x, s32* y) {
    *x = static_cast<s16>(static_cast<u16>(lParam & 0xFFFF));
    *y = static_cast<s16>(static_cast<u16>((lParam >> 16) & 0xFFFF));
}

u32 Mouse_ButtonsFromKeyFlags(u64 wParam) {
    u32 b = 0;
    if (wParam & 0x0001) b |= kMouseButton_Left;
    if (wParam & 0x0002) b |= kMouseButton_Right;
    if (wParam & 0x0010) b |= kMouseButton_Middle;
    if (wParam & 0x0020) b |= kMouseButton_X1;
    if (wParam & 0x0040) b |= kMouseButton_X2;
    return b;
}

void Mouse_Move(SWindowMouseState* s, s32 x, s32 y, u32 buttons, f32 sensitivity) {
    // With no earlier position to measure from, this call clears the sums and drops the buttons
    // passed with it; they count from the next call on.
    if (!s->hasPrevious) {
        s->hasPrevious = true;
        s->sumDx = s->sumDy = 0;
        s->buttons = s->sumButtons = 0;
        s->motionX = s->motionY = 0.0f;
    } else {
        const s32 dx = x - s->previousX, dy = y - s->previousY;
        s->sumDx += dx;
        s->sumDy += dy;
        s->buttons = buttons;
        s->sumButtons |= buttons;
        // Sensitivity 15 leaves motion unscaled. At 30, a dx of 4 adds 8 to motionX, while sumDx
        // still gets the plain 4.
        const f32 scale = sensitivity / 15.0f;
        s->motionX += static_cast<f32>(dx) * scale;
        s->motionY += static_cast<f32>(dy) * scale;
    }
    s->previousX = x;
    s->previousY = y;
}

bool ScriptWatch_NamesScriptSource(const u8* buffer, u32 bytes) {
    if (!buffer) return false;
    u32 at = 0;
    for (;;) {
        // Testing bytes against the header size first keeps the unsigned subtraction from wrapping
        // on a short buffer.
        if (bytes < kRecordHeaderBytes || at > bytes - kRecordHeaderBytes) return false;
        const u8* record = buffer + at;
        const u32 next = Le32(record);
        const u32 action = Le32(record + 4);
        const u32 nameBytes = Le32(record + 8);
        if (nameBytes > bytes - at - kRecordHeaderBytes) return false;  // the name would reach past the data
        if (action >= 1 && action <= 5) {
            const u32 units = nameBytes / 2;
            const u8* name = record + kRecordHeaderBytes;
            // The name has a length but no terminator, so its last two units are read by index:
            // "main.c" is 12 bytes, 6 units, with the dot at unit 4. The match is case-sensitive.
            if (units >= 2 && Le16(name + 2 * (units - 2)) == u'.') {
                const u16 last = Le16(name + 2 * (units - 1));
                if (last == u'c' || last == u'h') return true;
            }
        }
        // A non-zero step moves at forward every time, so the walk must end, and at never passes
        // bytes.
        if (next == 0 || next > bytes - at) return false;
        at += next;
    }
}
