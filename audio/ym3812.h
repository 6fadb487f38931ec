#pragma once
// Software model of the YM3812 (OPL2) FM chip: nine two-operator channels, four waveforms, envelopes
// with key scaling, tremolo and vibrato. Driven only by register writes; one clock gives one mono
// sample (the same value left and right). The MIDI player clocks it once per 48 kHz output frame, so
// pitches and envelope times scale with that clock. Rhythm mode, timers and status are not modelled.
#include "core/types.h"

class CKorYM3812 {
public:
    CKorYM3812() { Reset(); }
    void Reset();
    // Stores value at reg and runs that address's handler; takes effect at the next clock.
    void WriteReg(u8 reg, u8 value);
    void Clock();

    s16 Left() const { return m_left; }
    s16 Right() const { return m_right; }

    // Read-only views for tests and tools.
    enum EnvState : s32 { kAttack = 0, kDecay = 1, kSustain = 2, kRelease = 3 };
    struct Operator {
        u32 regs;       // bytes: 0x20+off, 0x40+off, 0x60+off, 0x80+off
        u16 freq;       // A0 low, B0 high: F-number 0-9, block 10-12, key-on 13
        u16 keyState;
        u8 feedback;    // modulators only
        u8 waveform;
        s32 state;
        u16 rateRow;
        s16 rate;
        s32 rateShift;
        u16 level;      // 0 loudest .. 511 silent
        u32 phaseAcc;   // 20 bits
        u32 phaseIndex; // 10 bits
        s16 out;
        s16 prevOut;
        u32 recompute;
    };
    const Operator& Op(u32 n) const { return m_ops[n]; }
    u8 Reg(u8 reg) const { return m_regs[reg]; }
    u32 TremoloValue() const { return m_tremolo; }

    // The chip's constant tables.
    static u16 LogSin(u32 i);
    static u16 Exp(u32 i);
    // Level table entry (4 TL + key-scale attenuation) for frequency-word bits 6-12, TL and KSL.
    static u16 LevelEntry(u32 blockAndFnumTop, u32 tl, u32 ksl);
    // Operator number for the low five bits of an operator register address; -1 for none.
    static s32 OperatorForOffset(u32 offset);
    static const u8 kModulatorOffset[9];
    static const u8 kCarrierOffset[9];

private:
    void KeyChanges();
    void Recompute(Operator& op);
    void Envelope(Operator& op);
    void Phase(Operator& op, u32 vibPos);
    s16 OperatorOutput(const Operator& op, u16 w) const;
    u32 KeyScaleOffset(const Operator& op) const;

    u8 m_regs[256];
    Operator m_ops[18];
    u32 m_connection;
    u32 m_counter;
    u32 m_vibAcc;
    u32 m_tremolo;
    u32 m_keyChangeMask;
    s16 m_left;
    s16 m_right;
};
