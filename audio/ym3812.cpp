// YM3812 model at the level of the chip's own tables: log-sine and exponent ROMs, 9-bit envelope
// levels and a 10-bit phase index, integer arithmetic throughout.
#include "audio/ym3812.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Turns register writes into one FM sample per clock, holding levels as logarithms so that
// attenuations add up instead of multiplying. Register writes only store bits and leave marks: a
// recompute flag for envelope rates, a bit in m_keyChangeMask for key changes. Clock then settles
// the key changes, refreshes marked rates, moves the envelope and phase of the 18 operators, and
// last computes the nine channels, modulator before carrier. Channel c owns operators 2c and 2c+1.
// The tables are built once on first use and shared read-only by all instances.
struct Tables {
    u16 logSin[256];
    u16 exp[256];
    u16 wave[4][1024];
    u16 level[128 * 64 * 4];

    Tables() {
        for (u32 i = 0; i < 256; ++i) {
            logSin[i] = (u16)std::lround(-std::log2(std::sin((i + 0.5) * M_PI / 512.0)) * 256.0);
            exp[i] = (u16)std::lround((std::pow(2.0, i / 256.0) - 1.0) * 1024.0);
        }
        for (u32 i = 0; i < 1024; ++i) {
            u16 s;
            if (i < 256) {
                s = logSin[i];
            } else if (i < 512) {
                s = logSin[511 - i];
            } else if (i < 768) {
                s = 0x8000 | logSin[i - 512];
            } else {
                s = 0x8000 | logSin[1023 - i];
            }
            wave[0][i] = s;
            // 0xFFF mutes: by itself it brings the shift in OperatorOutput to 15, which leaves
            // nothing of a mantissa below 2048.
            wave[1][i] = i < 512 ? s : 0xFFF;
            wave[2][i] = s & 0x7FFF;
            wave[3][i] = (i & 0x100) ? 0xFFF : (u16)(s & 0x7FFF);
        }
        static const s32 kRom[16] = {0, 32, 40, 45, 48, 51, 53, 55, 56, 58, 59, 60, 61, 62, 63, 64};
        for (u32 idx = 0; idx < 128; ++idx) {
            const u32 fh = idx & 15, block = idx >> 4;
            // Attenuation grows with pitch and is zero where raw is not positive. For idx 127 raw
            // is 64 * 4 - 32 = 224: ksl 3 gives 224, ksl 1 gives 112 and ksl 2 gives 53, so the
            // ksl numbers are not in order of strength.
            const s32 raw = kRom[fh] * 4 - (8 - (s32)block) * 32;
            for (u32 tl = 0; tl < 64; ++tl) {
                for (u32 ksl = 0; ksl < 4; ++ksl) {
                    s32 k = 0;
                    if (ksl != 0 && raw > 0) {
                        const f64 d = ksl == 1 ? 2.0 : (ksl == 2 ? 4.0 : 1.0);
                        k = (s32)(std::floor(std::floor(raw * 0.1875 / d) * 16.0 / 3.0));
                    }
                    level[(idx * 64 + tl) * 4 + ksl] = (u16)(4 * tl + k);
                }
            }
        }
    }
};

const Tables& T() {
    static const Tables t;
    return t;
}

// Twice the frequency multiple, so that a half fits an integer; Phase shifts the product right by
// one to undo it.
const u8 kMultiplier[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};
// Level steps over eight envelope ticks, one row per rateRow. The rows add up to 4, 5, 6 and 7
// here and to 8, 10, 12 and 14 in kPattern13, so speed rises evenly from rate 12 into 13.
const u8 kPattern12[4][8] = {{0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 0, 1, 1, 1},
                             {0, 1, 1, 1, 1, 1, 1, 1}};
const u8 kPattern13[4][8] = {{1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 2, 1, 1, 1, 2}, {1, 2, 1, 2, 1, 2, 1, 2},
                             {1, 2, 2, 2, 1, 2, 2, 2}};
const s8 kOpForOffset[32] = {0,  2,  4,  1,  3,  5,  -1, -1, 6,  8,  10, 7,  9,  11, -1, -1,
                             12, 14, 16, 13, 15, 17, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// A triangle from 0 up to 13 and back to 0 over 210 entries. i must stay below 210, as the
// unsigned subtraction wraps from 211 on.
u32 TremoloEntry(u32 i) {
    if (i < 104) {
        return i >> 3;
    }
    if (i < 107) {
        return 13;
    }
    return 12 - ((i - 107) >> 3);
}

// r is the top three F-number bits, so the swing grows with pitch: r = 7 gives 0, 3, 7, 3, 0, -3,
// -7, -3.
s32 VibratoEntry(u32 r, u32 pos) {
    const s32 h = (s32)(r >> 1), f = (s32)r;
    const s32 row[8] = {0, h, f, h, 0, -h, -f, -h};
    return row[pos & 7];
}

}  // namespace

const u8 CKorYM3812::kModulatorOffset[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
const u8 CKorYM3812::kCarrierOffset[9] = {3, 4, 5, 11, 12, 13, 19, 20, 21};

u16 CKorYM3812::LogSin(u32 i) { return T().logSin[i & 255]; }
u16 CKorYM3812::Exp(u32 i) { return T().exp[i & 255]; }
u16 CKorYM3812::LevelEntry(u32 idx, u32 tl, u32 ksl) { return T().level[((idx & 127) * 64 + (tl & 63)) * 4 + (ksl & 3)]; }
s32 CKorYM3812::OperatorForOffset(u32 offset) { return kOpForOffset[offset & 31]; }

void CKorYM3812::Reset() {
    T();
    std::memset(m_regs, 0, sizeof m_regs);
    std::memset(m_ops, 0, sizeof m_ops);
    // Zeroed memory alone would mean attack at level 0, the loudest, so each operator is parked
    // silent in release.
    for (Operator& op : m_ops) {
        op.state = kRelease;
        op.level = 511;
    }
    m_connection = m_counter = m_vibAcc = m_tremolo = m_keyChangeMask = 0;
    m_left = m_right = 0;
}

void CKorYM3812::WriteReg(u8 reg, u8 value) {
    m_regs[reg] = value;
    const u32 group = reg & 0xE0;
    if (reg >= 0x20 && reg < 0xA0 && (reg & 0x1F) < 0x16) {
        const s32 n = kOpForOffset[reg & 0x1F];
        if (n < 0) {
            return;
        }
        const u32 shift = ((group - 0x20) >> 5) * 8;  // 0x20 -> byte 0 .. 0x80 -> byte 3
        Operator& op = m_ops[n];
        // A write to 0x43 has shift 8 and offset 3, so it replaces byte 1 of operator 1, the
        // carrier of channel 0.
        op.regs = (op.regs & ~(0xFFu << shift)) | ((u32)value << shift);
        op.recompute |= 1;
        return;
    }
    if (reg >= 0xE0 && (reg & 0x1F) < 0x16) {
        const s32 n = kOpForOffset[reg & 0x1F];
        if (n >= 0) {
            // The enable bit in register 0x01 is read only at this moment; changing it later
            // leaves stored waveforms alone.
            m_ops[n].waveform = (m_regs[0x01] & 0x20) ? (value & 3) : 0;
        }
        return;
    }
    const u32 c = reg & 0x0F;
    if ((reg & 0xF0) == 0xA0 && c < 9) {
        for (u32 k = 0; k < 2; ++k) {
            Operator& op = m_ops[2 * c + k];
            op.freq = (u16)((op.freq & 0xFF00) | value);
            op.recompute |= 1;
        }
    } else if ((reg & 0xF0) == 0xB0 && c < 9) {
        const u16 key = (value >> 5) & 1;
        for (u32 k = 0; k < 2; ++k) {
            Operator& op = m_ops[2 * c + k];
            op.freq = (u16)((op.freq & 0x00FF) | ((u16)value << 8));
            op.recompute |= 1;
            // Only a changed key bit counts, so rewriting the block or F-number of a held note
            // does not restart it.
            if (op.keyState != key) {
                op.keyState = key;
                m_keyChangeMask |= 1u << (2 * c + k);
            }
        }
    } else if (reg == 0xBD) {
        m_keyChangeMask = 0xFFFFFFFFu;
    } else if ((reg & 0xF0) == 0xC0 && c < 9) {
        m_ops[2 * c].feedback = (value >> 1) & 7;
        m_connection = (value & 1) ? (m_connection | (1u << c)) : (m_connection & ~(1u << c));
    }
}

// The key-scale rate offset: key code (block and F-number top bits, per the note-select bit), whole
// with KSR set, a quarter without.
u32 CKorYM3812::KeyScaleOffset(const Operator& op) const {
    const u32 fnum = op.freq & 0x3FF, block = (op.freq >> 10) & 7;
    const u32 b9 = (fnum >> 9) & 1, b8 = (fnum >> 8) & 1;
    const u32 kc = block * 2 + ((m_regs[0x08] & 0x40) ? (b9 & b8) : b9);
    return (op.regs & 0x10) ? kc : kc >> 2;
}

void CKorYM3812::KeyChanges() {
    for (u32 n = 0; n < 18; ++n) {
        if (!(m_keyChangeMask & (1u << n))) {
            continue;
        }
        Operator& op = m_ops[n];
        if (op.freq & 0x2000) {
            const u32 ar = (op.regs >> 20) & 15;
            // Envelope adds nothing in attack at rate 15, so such a note would never rise; it
            // jumps to full level and straight into decay. Slower attacks start from the level the
            // operator still has.
            if (ar + (KeyScaleOffset(op) >> 2) >= 15) {
                op.level = 0;
                op.state = kDecay;
            } else {
                op.state = kAttack;
            }
        } else {
            op.state = kRelease;
        }
        op.recompute |= 1;
        op.phaseAcc = 0;
    }
    m_keyChangeMask = 0;
}

void CKorYM3812::Recompute(Operator& op) {
    u32 r = 0;
    switch (op.state) {
    case kAttack: r = (op.regs >> 20) & 15; break;
    case kDecay: r = (op.regs >> 16) & 15; break;
    case kSustain: r = (op.regs & 0x20) ? 0 : (op.regs >> 24) & 15; break;
    default: r = (op.regs >> 24) & 15; break;
    }
    // A register rate of zero stops the envelope, whatever key scaling would add.
    if (r == 0) {
        op.rate = 0;
        op.rateRow = 0;
        op.rateShift = 0;
        return;
    }
    const u32 o = KeyScaleOffset(op);
    // With r = 10 and o = 7, l is 11: rate 11, row 3, shift 1, so the envelope ticks on every
    // second clock.
    const u32 l = r + (o >> 2);
    op.rate = (s16)std::min<u32>(l, 15);
    op.rateRow = (u16)(o & 3);
    op.rateShift = l < 12 ? (s32)(12 - l) : 0;
}

void CKorYM3812::Envelope(Operator& op) {
    // Ticks fall where the low rateShift counter bits are all zero, and the three bits above them
    // choose the pattern step. Rate 10 has shift 2, so it ticks every fourth clock.
    if (op.rate != 0 && (m_counter & ((1u << op.rateShift) - 1)) == 0) {
        const u32 step = (m_counter >> op.rateShift) & 7;
        s32 inc;
        if (op.rate <= 12) {
            inc = kPattern12[op.rateRow][step];
        } else if (op.rate == 13) {
            inc = kPattern13[op.rateRow][step];
        } else if (op.rate == 14) {
            inc = 2 * kPattern13[op.rateRow][step];
        } else {
            inc = op.state == kAttack ? 0 : 4;
        }
        if (op.state == kAttack) {
            if (op.level > 0) {
                const s32 lv = op.level;
                // The step shrinks as the level nears 0: from 511 with inc 1 it is -512 >> 3 =
                // -64, giving 447. The shift rounds down, so level 1 still gets to 0.
                op.level = (u16)(lv + (((-lv - 1) * inc) >> 3));
            }
        } else {
            op.level = (u16)std::min<s32>(op.level + inc, 511);
        }
    }
    if (op.state == kAttack && op.level == 0) {
        op.state = kDecay;
        op.recompute |= 1;
    } else if (op.state == kDecay) {
        const u32 sl = (op.regs >> 28) & 15;
        // Equality is enough because a tick adds at most 4 and cannot jump a band of 16 levels.
        // Sustain level 15 is left out, so that decay runs on to 511.
        if (sl != 15 && (u32)(op.level >> 4) == sl) {
            op.state = kSustain;
            op.recompute |= 1;
        }
    }
}

void CKorYM3812::Phase(Operator& op, u32 vibPos) {
    const s32 fnum = op.freq & 0x3FF;
    const u32 block = (op.freq >> 10) & 7;
    s32 v = 0;
    if (op.regs & 0x40) {
        v = VibratoEntry((u32)fnum >> 7, vibPos);
        if (!(m_regs[0xBD] & 0x40)) {
            v >>= 1;
        }
    }
    // F-number 512, block 4 and table multiple 2 give an increment of 8192, so the 20-bit
    // accumulator comes round every 128 clocks.
    const u32 inc = ((u32)((fnum + v) * kMultiplier[op.regs & 15]) << block) >> 1;
    op.phaseAcc = (op.phaseAcc + inc) & 0xFFFFF;
    op.phaseIndex = op.phaseAcc >> 10;
}

s16 CKorYM3812::OperatorOutput(const Operator& op, u16 w) const {
    if (op.level >= 496) {
        return 0;
    }
    const u32 tl = (op.regs >> 8) & 63, ksl = (op.regs >> 14) & 3;
    u32 a = op.level + T().level[((((u32)op.freq >> 6) & 127) * 64 + tl) * 4 + ksl] +
            ((op.regs & 0x80) ? m_tremolo : 0);
    a = std::min<u32>(a, 511);
    // 32 level units make 256 here, which halves the output. The largest magnitude, 4088 + 4095 =
    // 8183, stays clear of bit 15, the wave's sign.
    const u16 x = (u16)((a << 3) + w);
    // At x = 0 this is 1018 + 1024 = 2042, so the positive peak returned is 8168.
    s32 out = (T().exp[(u16)~x & 0xFF] + 1024) >> ((x >> 8) & 31);
    if (x & 0x8000) {
        out = ~out;
    }
    return (s16)(out * 4);
}

void CKorYM3812::Clock() {
    ++m_counter;
    m_vibAcc = (m_vibAcc + 512) & 0x3FFFFF;
    // Each of the eight vibrato positions lasts 1024 clocks.
    const u32 vibPos = m_vibAcc >> 19;
    m_tremolo = TremoloEntry((m_counter >> 6) % 210);
    if (!(m_regs[0xBD] & 0x80)) {
        m_tremolo >>= 2;
    }
    if (m_keyChangeMask) {
        KeyChanges();
    }
    for (Operator& op : m_ops) {
        if (op.recompute & 1) {
            Recompute(op);
            op.recompute &= ~1u;
        }
        Envelope(op);
        Phase(op, vibPos);
    }
    const Tables& t = T();
    s32 sum = 0;
    for (u32 c = 0; c < 9; ++c) {
        Operator& m = m_ops[2 * c];
        Operator& car = m_ops[2 * c + 1];
        // Feedback averages the modulator's last two outputs, so it must be read before prevOut
        // and out move on.
        const s32 fb = m.feedback ? ((s32)m.out + (s32)m.prevOut) >> (9 - m.feedback) : 0;
        m.prevOut = m.out;
        m.out = OperatorOutput(m, t.wave[m.waveform][(m.phaseIndex + (u32)fb) & 0x3FF]);
        car.prevOut = car.out;
        s16 value;
        if (m_connection & (1u << c)) {
            car.out = OperatorOutput(car, t.wave[car.waveform][car.phaseIndex]);
            value = (s16)(m.out + car.out);
        } else {
            // Uses the modulator output of this same clock; the mask also wraps negative offsets,
            // so index 10 with -20 reads entry 1014.
            car.out = OperatorOutput(car, t.wave[car.waveform][(car.phaseIndex + (u32)(m.out & ~1)) & 0x3FF]);
            value = car.out;
        }
        sum += (-(s32)value) >> 1;
    }
    // Nine additive channels at full level could reach about 73500, well beyond 16 bits.
    const s16 s = (s16)std::clamp<s32>(sum, -32768, 32767);
    m_left = m_right = s;
}
