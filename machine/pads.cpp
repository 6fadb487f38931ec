// Joystick ports: the matrix of rows the console selects at F14000, and the analog port at F17C00.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "machine/bus.h"
#include "core/state_stream.h"
#include "machine/system.h"

namespace {

// Turns pad inputs into the matrix value and the analog samples a program reads. Pad_ApplyInputs
// copies the inputs into the slots, Pad_ReadMatrix builds the 32-bit matrix from the selected rows
// and caches it, and port reads return that cached value. A write to the control register also
// rebuilds it. Building is not a pure read: RowValue advances the readout phase of some devices
// when the row changes, so an extra or missing rebuild can alter what they report.
struct SRowSelect {
    u8 mux, row;
};
// Maps a 4-bit select value to a multiplexer and a row; each of the 16 pairs appears once. The
// value 14 gives multiplexer 0, row 0.
const SRowSelect kPadRowSelect[16] = {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 0}, {2, 1}, {2, 2}, {0, 3},
                                      {2, 3}, {3, 0}, {3, 1}, {0, 2}, {3, 2}, {0, 1}, {0, 0}, {3, 3}};
// First button bit of each row: row 0 takes six buttons (bits 0 to 5), the others five each (6 to
// 10, 11 to 15, 16 to 20).
const u32 kPadRowShift[4] = {0, 6, 11, 16};
// Number of readout phases by device type; 0 marks types handled without the phased readout in
// RowValue.
const u32 kPadPhaseCount[8] = {0, 0, 2, 2, 0, 7, 8, 0x100000};

// Sign-keeping shift right by 3 of a 16-bit value; low 12 bits with the sign as bit 12.
u32 HeadEncode(s32 v) {
    // -8192 shifts to -1024, whose low 12 bits are 0xC00; with the sign bit that makes 0x1C00, the
    // value RowValue uses for a head tracker without valid input.
    const s16 s = static_cast<s16>(v);
    const s32 shifted = s >> 3;
    return (static_cast<u32>(shifted) & 0xFFF) | (s < 0 ? 0x1000u : 0u);
}

// Spreads five bits over a row value: the low four go to bits 2 to 5, the fifth to bit 0, and bit
// 1 is always set. The chunk 7 gives 0x1E.
u32 HeadChunk(u32 c) { return ((c & 0xF) << 2) | 2 | ((c >> 4) & 1); }

u32 RowValue(SJaguarPadPorts* p, SJaguarPadSlot& slot, u32 m, u32 k, u32 present) {
    const SJaguarPadInput& in = slot.input;
    const u32 type = in.type & 7;
    const u32 phases = kPadPhaseCount[type];
    const u32 z = (type == kPadType_Rotary || type == kPadType_Driving) ? 0 : 1;
    const u32 u = in.extraButtons;
    const bool valid = (in.flags & 1) != 0;
    if (type == kPadType_HeadTracker) {
        u32& r = slot.readoutPhase;
        // The phase moves on when the selection leaves row 0, and selecting row 2 on multiplexer 3
        // restarts it at 1. Phase 1 then gives the top of a on row 2, and phases 2 to 6 give the
        // rest of a and all of b on row 3.
        if (slot.lastRow == 0 && k != 0 && m >= 2) r = (r + 1) % 7;
        slot.lastRow = k;
        if (m == 3 && k == 2) r = 1;
        u32 a = 0x1C00, b = 0x1C00;
        if (valid) {
            // A zero divisor is replaced by 4. With offset -8192 and divisor 4, x = 16000 gives
            // -8192 - 4000 = -12192, which HeadEncode turns into 0x1A0C.
            const s32 dx = p->calib[1] != 0 ? p->calib[1] : 4, dy = p->calib[3] != 0 ? p->calib[3] : 4;
            const s32 bx = 32767 / dx, by = 32767 / dy;
            a = HeadEncode(p->calib[0] + std::clamp(-(in.x / dx), -bx, bx));
            b = HeadEncode(p->calib[2] + std::clamp(in.y / dy, -by, by));
        }
        switch (k) {
            case 2: return r == 1 ? HeadChunk(a >> 10) : 0x3E;
            case 3:
                switch (r) {
                    case 2: return HeadChunk(a >> 5);
                    case 3: return HeadChunk(a);
                    case 4: return HeadChunk(b >> 10);
                    case 5: return HeadChunk(b >> 5);
                    case 6: return HeadChunk(b);
                    default: return 0x3E | z;
                }
            case 0: return 0x3E | (r > 0 ? 1u : 0u);
            default: return 0x3E | present;
        }
    }
    if (phases == 0 || m != 1) {
        // Buttons read active low. With button bit 6 pressed, row 1 extracts 1, inverts and shifts
        // it to 0x3C, and a present bit of 1 makes the result 0x3D.
        const u32 w = ~((in.buttons >> kPadRowShift[k]) & (k == 0 ? 0x3Fu : 0x1Fu));
        switch (k) {
            case 0: return w & 0x3F;
            case 1: return ((w << 1) | present) & 0x3F;
            case 2: {
                const u32 x2 = (type == kPadType_Standard || type == kPadType_AnalogAdc) ? present
                               : type == kPadType_Rotary                                 ? 1u
                                                                                         : 0u;
                return ((w << 1) | x2) & 0x3F;
            }
            default: return ((w << 1) | z) & 0x3F;
        }
    }
    // Phased devices (analog, driving and the unnamed types 6 and 7) on multiplexer 1.
    u32& r = slot.readoutPhase;
    // Going from row 3 back to row 0 counts as one finished scan and selects the next phase, so
    // the rows must be scanned in that order for the phase to advance.
    if (slot.lastRow == 3 && k == 0) r = (r + 1) % phases;
    slot.lastRow = k;
    if (r != 0) {
        if (k == 0) return ((u << 2) | 0xE3) & 0x3F;
        return 0x3E | (k == 1 ? present : k == 3 ? z : 0);
    }
    u32 xv = 127, yv = 127;
    if (valid) {
        // Scales x to 0..255 with 0 in the middle at 128: 16384 gives (128 + 256) >> 1 = 192. Rows
        // 0 and 1 carry its low and high four bits; y runs the other way and uses rows 2 and 3.
        xv = static_cast<u32>(((in.x / 128) + 256) >> 1) & 0xFF;
        yv = static_cast<u32>((256 - in.y / 128) >> 1) & 0xFF;
    }
    switch (k) {
        case 0: return ((xv & 0xF) << 2) | ((u >> 4) & 1) << 1;
        case 1: return ((xv >> 4) << 2) | ((u >> 5) & 1) << 1 | present;
        case 2: return ((yv & 0xF) << 2) | ((u >> 6) & 1) << 1;
        default: return ((yv >> 4) << 2) | ((u >> 7) & 1) << 1 | z;
    }
}

void ResetSlot(SJaguarPadSlot& s) {
    std::memset(&s, 0, sizeof(s));
    // The speed multiplies each rotary step, so the zero left by the memset would stop the wheel
    // from turning.
    s.input.speed = 1.0f;
}

}  // namespace

void Pad_InitPorts(SJaguarPadPorts* p, CJaguarSystem* sys) {
    // This also wipes the system pointer, so it is stored again at the end.
    std::memset(p, 0, sizeof(*p));
    for (SJaguarPadSlot& s : p->slots) s.input.speed = 1.0f;
    p->rotaryStep = 6000.0f;
    p->calib[0] = -8192;
    p->calib[1] = 4;
    p->calib[2] = -8192;
    p->calib[3] = 4;
    p->sys = sys;
}

void Pad_ResetPorts(SJaguarPadPorts* p) {
    p->control = 0x8107;
    // The slots are cleared, while the calibration, the rotary step and the system pointer survive
    // a reset.
    for (SJaguarPadSlot& s : p->slots) ResetSlot(s);
    p->deviceCount = 0;
    p->flags = 0;
    Pad_ReadMatrix(p);
}

u32 Pad_ReadMatrix(SJaguarPadPorts* p) {
    // Unanswered lines read as 1, so with bit 15 of the control clear, or no device selected, the
    // ports show nothing pressed.
    u32 m = 0xFFFFFFFFu;
    if (p->sys && p->sys->IsPal()) m &= ~0x10u;
    if (p->control & 0x8000) {
        const u32 sel[2] = {p->control & 0xFu, 0};
        // The second port's select bits sit in reverse order in control bits 7 to 4. A low byte of
        // 0x7E gives 14 for both ports, which is multiplexer 0, row 0.
        u32 s1 = 0;
        for (u32 b = 0; b < 4; b++)
            if (p->control & (0x80u >> b)) s1 |= 1u << b;
        const u32 selects[2] = {sel[0], s1};
        const u32 n = std::min<u32>(p->deviceCount, kPadMaxDevices);
        for (u32 j = 0; j < 2; j++) {
            const SRowSelect rs = kPadRowSelect[selects[j]];
            u32 present = 1;
            // On multiplexer 3 the present bit drops to 0 once there are more than 2 devices for
            // the first port, or more than 4 for the second.
            if (rs.mux == 3) present = (j == 0 ? n <= 2 : n <= 4) ? 1 : 0;
            // With up to two devices, each port has one slot whatever the multiplexer. With more,
            // each port covers four slots: the second port with multiplexer 2 reads slot 6.
            const u32 e = n <= 2 ? j : 4 * j + rs.mux;
            if (e >= n) continue;
            const u32 t = RowValue(p, p->slots[e], rs.mux, rs.row, present);
            // The six bits of a row are split: the low two go to bits 0 and 1 (2 and 3 for the
            // second port), the upper four to bits 24 to 27 (28 to 31).
            m = (m & ~(3u << (2 * j))) | ((t & 3) << (2 * j));
            m = (m & ~(0xFu << (24 + 4 * j))) | (((t >> 2) & 0xF) << (24 + 4 * j));
        }
    }
    p->matrix = m;
    return m;
}

void Pad_ApplyInputs(SJaguarPadPorts* p, const SJaguarPadInput* pads, u32 count) {
    const u32 n = std::min<u32>(count, kPadMaxDevices);
    p->deviceCount = n;
    for (u32 i = 0; i < n; ++i) p->slots[i].input = pads[i];
    p->matrix = Pad_ReadMatrix(p);
    // Must follow the copy, which has overwritten the button bits where the rotary position is
    // kept; this puts them back.
    Pad_UpdateRotary(p);
}

void Pad_UpdateRotary(SJaguarPadPorts* p) {
    const u32 n = std::min<u32>(p->deviceCount, kPadMaxDevices);
    if (n == 0) return;
    // Neighbouring phases differ in one bit, as a quadrature encoder gives them. Adding 3 modulo 4
    // below is one step back.
    static const u32 kQuadrature[4] = {0, 2, 3, 1};
    bool changed = false;
    for (u32 i = 0; i < n; i++) {
        SJaguarPadSlot& s = p->slots[i];
        if (s.input.type != kPadType_Rotary) continue;
        const f64 now = p->sys ? p->sys->GetCurrentTime() : 0.0;
        if ((s.input.flags & 1) && s.input.x != 0) {
            const s32 d = std::clamp(s.input.x, -32767, 32767);
            const f32 step = static_cast<f32>(std::abs(d) / 32767.0 * (now - s.lastUpdate));
            s.rotaryAcc += step * s.input.speed;
            // One phase at most is taken per call, and fmod drops further whole steps. With
            // rotaryStep 6000, a sum of 13000 moves one phase and leaves 1000.
            if (p->rotaryStep > 0 && s.rotaryAcc >= p->rotaryStep) {
                s.rotaryPhase = (s.rotaryPhase + (s.input.x > 0 ? 1u : 3u)) & 3;
                s.rotaryAcc = std::fmod(s.rotaryAcc, p->rotaryStep);
            }
        }
        // Updated for an idle wheel as well, so that time spent at rest is not counted as movement
        // later.
        s.lastUpdate = now;
        const u32 bits = kQuadrature[s.rotaryPhase & 3] << 4;
        if ((s.input.buttons & 0x30) != bits) {
            s.input.buttons = (s.input.buttons & ~0x30u) | bits;
            changed = true;
        }
    }
    // Rebuilt only after a change, because each rebuild may advance the phase of another device.
    if (changed) Pad_ReadMatrix(p);
}

u16 Pad_ReadAnalog(const SJaguarPadPorts* p) {
    const u32 port = (p->analogSelect >> 1) & 1;
    if (port >= p->deviceCount) return 0xFF00;
    const SJaguarPadInput& in = p->slots[port].input;
    if (in.type != kPadType_AnalogAdc || !(in.flags & 1)) return 0xFF00;
    const s32 axis = (p->analogSelect & 1) ? in.y : in.x;
    // The sample fills the low byte under a fixed 0xFF: a centred axis reads 0xFF80.
    return static_cast<u16>(0xFF00 | ((((axis / 128) + 256) >> 1) & 0xFF));
}

namespace {
u32 MatrixForRead(CJaguarSystem* sys) {
    u32 m = sys->jerry.pads.matrix;
    const CJaguarEeprom& ee = sys->jerry.eeprom;
    // While the EEPROM is in state 1, its output bit replaces matrix bit 16. This is done on a
    // local copy, so the cached matrix keeps the pad's own bit.
    if (ee.state == 1) m = (m & ~0x10000u) | (ee.DataOutBit() << 16);
    return m;
}
}  // namespace

u8 Pad_ReadPort8(CJaguarSystem* sys, u32 a) {
    if (a >= 0xF14000 && a <= 0xF14003) return Bus_GetRegByte(MatrixForRead(sys), a & 3);
    return sys->image[a & 0xFFFFFF];
}
u16 Pad_ReadPort16(CJaguarSystem* sys, u32 a) {
    if (a >= 0xF14000 && a <= 0xF14003) return Bus_GetRegWord(MatrixForRead(sys), a & 2);
    return Bus_ReadImage16(sys, a);
}
void Pad_WritePort8(CJaguarSystem* sys, u32 a, u8 v) {
    SJaguarPadPorts& p = sys->jerry.pads;
    if (a == 0xF14000 || a == 0xF14001) {
        // A byte write replaces half of the control word: with 0x8107 in place, 0x7E written to
        // F14001 gives 0x817E. The matrix is rebuilt at once, since reads use the cached value.
        p.control = (a & 1) ? static_cast<u16>((p.control & 0xFF00) | v) : static_cast<u16>((p.control & 0xFF) | v << 8);
        Pad_ReadMatrix(&p);
        return;
    }
    if (a == 0xF14002 || a == 0xF14003) return;
    sys->image[a & 0xFFFFFF] = v;
}
void Pad_WritePort16(CJaguarSystem* sys, u32 a, u16 v) {
    SJaguarPadPorts& p = sys->jerry.pads;
    if ((a & ~1u) == 0xF14000) {
        p.control = v;
        Pad_ReadMatrix(&p);
        return;
    }
    // Writes to the second word are dropped, so they reach neither the control word nor the image.
    if ((a & ~1u) == 0xF14002) return;
    Bus_WriteImage16(sys, a, v);
}

void Pad_StateBlock(SJaguarPadPorts* p, CStateIo& io) {
    io.Value(p->control, "pad control");
    io.Value(p->spare0, "pad block");
    // The cached matrix is stored along with the inputs, because a rebuild after loading could
    // advance a readout phase.
    io.Value(p->matrix, "pad matrix");
    for (SJaguarPadSlot& sl : p->slots) {
        io.Bytes(&sl.input, sizeof(sl.input), "pad input");
        io.Masked(sl.rotaryPhase, 3u, "pad rotary phase");
        io.Range(sl.lastUpdate, 0.0, kStateTimeLimitUs, "pad update time");
        io.Value(sl.rotaryAcc, "pad rotary");
        io.Masked(sl.lastRow, 3u, "pad row");
        io.Value(sl.readoutPhase, "pad readout");
        io.Value(sl.spare, "pad block");
    }
    // Limited to the number of slots, since Pad_ReadAnalog compares its port with this count alone
    // before it indexes them.
    io.Range(p->deviceCount, 0u, static_cast<u32>(kPadMaxDevices), "pad device count");
    io.Value(p->flags, "pad flags");
    io.Value(p->rotaryStep, "pad rotary step");
    io.Value(p->analogSelect, "pad analog select");
    io.Value(p->spare1, "pad block");
}
