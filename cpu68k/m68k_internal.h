#pragma once
// Shared inline machinery of the 68000 instruction handlers: extension fetches, effective
// addresses specialised per mode, operand access and the flag rules of each operand size.
#include <csetjmp>
#include <initializer_list>

#include "cpu68k/m68k.h"
#include "cpu68k/m68k_host.h"

// Effective-address forms. Each handler is specialised on one of them; the byte forms with
// (A7)+ and -(A7) are forms of their own because A7 steps by 2 to stay word aligned.
enum : int {
    kEaDn = 0,
    kEaAn,
    kEaAi,    // (An)
    kEaPi,    // (An)+
    kEaPd,    // -(An)
    kEaDi,    // (d16,An)
    kEaIx,    // (d8,An,Xn)
    kEaAw,    // (xxx).W
    kEaAl,    // (xxx).L
    kEaPcdi,  // (d16,PC)
    kEaPcix,  // (d8,PC,Xn)
    kEaImm,   // #imm
    kEaPi7,   // (A7)+ byte
    kEaPd7,   // -(A7) byte
    kEaCount
};

#define M68K_REG_D(r) (g_m68k.regs[(r)])
#define M68K_REG_A(r) (g_m68k.regs[8 + (r)])
#define M68K_SP (g_m68k.regs[15])

// The host's directly readable memory and breakpoint shadow while M68K_Execute runs (null otherwise).
extern const u8* g_m68kDirect;
extern const u8* g_m68kShadow;

#define M68K_ALWAYS_INLINE inline __attribute__((always_inline))

// Where a read of N bytes at address (24 bits) can be taken straight from the direct memory (with its
// breakpoint shadow), or null when it must go through the bus: outside the plain memory ranges, across the
// end of the repeated 2 MB, or over a byte marked for a read breakpoint.
template <u32 N>
M68K_ALWAYS_INLINE const u8* M68K_DirectBytesIn(const u8* direct, const u8* shadow, u32 address) {
    if (!direct) return nullptr;
    const u32 end = address + N;
    u32 offset;
    if (end <= 0x800000) {
        offset = address & 0x1FFFFF;
        if (offset > 0x200000 - N) return nullptr;
    } else if (end <= 0xDFFF00) {  // the I/O pages start at 0xDFFF00
        offset = address;
    } else {
        return nullptr;
    }
    const u8* marks = shadow + address;
    u8 any = 0;
    for (u32 i = 0; i < N; i++) any |= marks[i];
    if (any & 2) return nullptr;
    return direct + offset;
}
// The same in the direct memory in place for the slice being run.
template <u32 N>
M68K_ALWAYS_INLINE const u8* M68K_DirectBytes(u32 address) {
    return M68K_DirectBytesIn<N>(g_m68kDirect, g_m68kShadow, address);
}

M68K_ALWAYS_INLINE u8 M68K_BusRead8(u32 address) {
    if (const u8* p = M68K_DirectBytes<1>(address)) return p[0];
    return M68K_HostRead8(address);
}
M68K_ALWAYS_INLINE u16 M68K_BusRead16(u32 address) {
    if (const u8* p = M68K_DirectBytes<2>(address)) return (u16)(p[0] << 8 | p[1]);
    return M68K_HostRead16(address);
}
M68K_ALWAYS_INLINE u32 M68K_BusRead32(u32 address) {
    if (const u8* p = M68K_DirectBytes<4>(address))
        return (u32)p[0] << 24 | (u32)p[1] << 16 | (u32)p[2] << 8 | p[3];
    return M68K_HostRead32(address);
}

// Leaves the current instruction for the execute loop's address-error entry.
[[noreturn]] inline void M68K_AddressError() { longjmp(g_m68k.faultJump, 1); }

inline void M68K_CheckAlign(u32 address) {
    if (address & 1) M68K_AddressError();
}

inline u16 M68K_FetchExt16() {
    u32 p = g_m68k.pc;
    M68K_CheckAlign(p);
    g_m68k.pc = p + 2;
    return M68K_BusRead16(p & g_m68k.addressMask);
}

inline u32 M68K_FetchExt32() {
    u32 p = g_m68k.pc;
    M68K_CheckAlign(p);
    g_m68k.pc = p + 4;
    return M68K_BusRead32(p & g_m68k.addressMask);
}

// Brief extension word: bits 15-12 index regs directly, bit 11 long index, low byte displacement.
// Scale and the full-format flag of later processors are ignored.
inline u32 M68K_EaIndex(u32 base) {
    u32 ext = M68K_FetchExt16();
    u32 idx = g_m68k.regs[ext >> 12];
    if (!(ext & 0x800)) idx = (u32)(s32)(s16)idx;
    return base + (u32)(s32)(s8)ext + idx;
}

template <int Sz>
constexpr u32 kSizeMask = Sz == 1 ? 0xFFu : Sz == 2 ? 0xFFFFu : 0xFFFFFFFFu;

template <int Sz>
inline u32 M68K_ReadMem(u32 address) {
    if constexpr (Sz == 1) {
        return M68K_BusRead8(address & g_m68k.addressMask);
    } else if constexpr (Sz == 2) {
        M68K_CheckAlign(address);
        return M68K_BusRead16(address & g_m68k.addressMask);
    } else {
        M68K_CheckAlign(address);
        return M68K_BusRead32(address & g_m68k.addressMask);
    }
}

template <int Sz>
inline void M68K_WriteMem(u32 address, u32 value) {
    if constexpr (Sz == 1) {
        M68K_HostWrite8(address & g_m68k.addressMask, (u8)value);
    } else if constexpr (Sz == 2) {
        M68K_CheckAlign(address);
        M68K_HostWrite16(address & g_m68k.addressMask, (u16)value);
    } else {
        M68K_CheckAlign(address);
        M68K_HostWrite32(address & g_m68k.addressMask, value);
    }
}

template <int M>
constexpr bool kEaIsMemory = M != kEaDn && M != kEaAn && M != kEaImm;

// Register number of the effective-address field (bits 2-0); the A7 byte forms name A7 outright.
template <int M>
inline u32 M68K_EaReg() {
    if constexpr (M == kEaPi7 || M == kEaPd7) return 7;
    return g_m68k.ir & 7;
}

// Address of a memory operand, register steps applied before the access.
template <int Sz, int M>
inline u32 M68K_EaAddress(u32 r) {
    constexpr u32 step = Sz;
    if constexpr (M == kEaAi) {
        return M68K_REG_A(r);
    } else if constexpr (M == kEaPi) {
        u32 a = M68K_REG_A(r);
        M68K_REG_A(r) = a + step;
        return a;
    } else if constexpr (M == kEaPi7) {
        u32 a = M68K_SP;
        M68K_SP = a + (Sz == 1 ? 2 : step);
        return a;
    } else if constexpr (M == kEaPd) {
        u32 a = M68K_REG_A(r) - step;
        M68K_REG_A(r) = a;
        return a;
    } else if constexpr (M == kEaPd7) {
        u32 a = M68K_SP - (Sz == 1 ? 2 : step);
        M68K_SP = a;
        return a;
    } else if constexpr (M == kEaDi) {
        u32 base = M68K_REG_A(r);
        return base + (u32)(s32)(s16)M68K_FetchExt16();
    } else if constexpr (M == kEaIx) {
        return M68K_EaIndex(M68K_REG_A(r));
    } else if constexpr (M == kEaAw) {
        return (u32)(s32)(s16)M68K_FetchExt16();
    } else if constexpr (M == kEaAl) {
        return M68K_FetchExt32();
    } else if constexpr (M == kEaPcdi) {
        u32 base = g_m68k.pc;
        return base + (u32)(s32)(s16)M68K_FetchExt16();
    } else if constexpr (M == kEaPcix) {
        return M68K_EaIndex(g_m68k.pc);
    } else {
        static_assert(M >= 0, "no address for this mode");
        return 0;
    }
}

// Shared operand readers of the most common modes: fetch the extension word, form the address
// and read through the bus (words and longs parity-tested).
inline u32 M68K_DispAnAddress() {
    const u32 base = M68K_REG_A(g_m68k.ir & 7);
    return base + (u32)(s32)(s16)M68K_FetchExt16();
}
inline u32 M68K_DispPcAddress() {
    const u32 base = g_m68k.pc;  // the extension word's own address
    return base + (u32)(s32)(s16)M68K_FetchExt16();
}
inline u32 M68K_AbsShortAddress() { return (u32)(s32)(s16)M68K_FetchExt16(); }
inline u32 M68K_ReadDispAn8() { return M68K_ReadMem<1>(M68K_DispAnAddress()); }
inline u32 M68K_ReadDispAn16() { return M68K_ReadMem<2>(M68K_DispAnAddress()); }
inline u32 M68K_ReadDispAn32() { return M68K_ReadMem<4>(M68K_DispAnAddress()); }
inline u32 M68K_ReadAbsShort16() { return M68K_ReadMem<2>(M68K_AbsShortAddress()); }
inline u32 M68K_ReadAbsShort32() { return M68K_ReadMem<4>(M68K_AbsShortAddress()); }
inline u32 M68K_ReadDispPc8() { return M68K_ReadMem<1>(M68K_DispPcAddress()); }
inline u32 M68K_ReadDispPc16() { return M68K_ReadMem<2>(M68K_DispPcAddress()); }
inline u32 M68K_ReadDispPc32() { return M68K_ReadMem<4>(M68K_DispPcAddress()); }

template <int Sz>
inline u32 M68K_FetchImm() {
    if constexpr (Sz == 1) return M68K_FetchExt16() & 0xFF;
    else if constexpr (Sz == 2) return M68K_FetchExt16();
    else return M68K_FetchExt32();
}

// Source operand of size Sz (zero-extended). Memory forms form the address and read it once.
template <int Sz, int M>
inline u32 M68K_ReadEa() {
    if constexpr (M == kEaDn) {
        return M68K_REG_D(g_m68k.ir & 7) & kSizeMask<Sz>;
    } else if constexpr (M == kEaAn) {
        return M68K_REG_A(g_m68k.ir & 7) & kSizeMask<Sz>;
    } else if constexpr (M == kEaImm) {
        return M68K_FetchImm<Sz>();
    } else if constexpr (M == kEaDi) {
        return Sz == 1 ? M68K_ReadDispAn8() : Sz == 2 ? M68K_ReadDispAn16() : M68K_ReadDispAn32();
    } else if constexpr (M == kEaPcdi) {
        return Sz == 1 ? M68K_ReadDispPc8() : Sz == 2 ? M68K_ReadDispPc16() : M68K_ReadDispPc32();
    } else if constexpr (M == kEaAw && Sz != 1) {
        return Sz == 2 ? M68K_ReadAbsShort16() : M68K_ReadAbsShort32();
    } else {
        return M68K_ReadMem<Sz>(M68K_EaAddress<Sz, M>(M68K_EaReg<M>()));
    }
}

// Replaces the low Sz bytes of a data register.
template <int Sz>
inline void M68K_SetDReg(u32 r, u32 value) {
    if constexpr (Sz == 4) M68K_REG_D(r) = value;
    else M68K_REG_D(r) = (M68K_REG_D(r) & ~kSizeMask<Sz>) | (value & kSizeMask<Sz>);
}

// ---- Flag rules (raw words; see SM68KState) ----
template <int Sz>
inline u32 M68K_NFlag(u32 r) {
    if constexpr (Sz == 1) return r;
    else if constexpr (Sz == 2) return r >> 8;
    else return r >> 24;
}

template <int Sz>
inline void M68K_SetLogicFlags(u32 r) {
    g_m68k.n = M68K_NFlag<Sz>(r);
    g_m68k.notZ = r & kSizeMask<Sz>;
    g_m68k.v = 0;
    g_m68k.c = 0;
}

// d + s with every flag; returns the truncated result.
template <int Sz>
inline u32 M68K_AddFlags(u32 s, u32 d) {
    u32 r = d + s;
    if constexpr (Sz == 1) {
        g_m68k.x = g_m68k.c = r;
        g_m68k.v = (s ^ r) & (d ^ r);
    } else if constexpr (Sz == 2) {
        g_m68k.x = g_m68k.c = r >> 8;
        g_m68k.v = ((s ^ r) & (d ^ r)) >> 8;
    } else {
        g_m68k.x = g_m68k.c = ((s & d) | (~r & (s | d))) >> 23;
        g_m68k.v = ((s ^ r) & (d ^ r)) >> 24;
    }
    r &= kSizeMask<Sz>;
    g_m68k.n = M68K_NFlag<Sz>(r);
    g_m68k.notZ = r;
    return r;
}

// d - s flags (C, V, N, Z; X only when WithX). Returns the truncated result.
template <int Sz, bool WithX = true>
inline u32 M68K_SubFlags(u32 s, u32 d) {
    u32 r = d - s;
    u32 c;
    if constexpr (Sz == 1) {
        c = r;
        g_m68k.v = (s ^ d) & (r ^ d);
    } else if constexpr (Sz == 2) {
        c = r >> 8;
        g_m68k.v = ((s ^ d) & (r ^ d)) >> 8;
    } else {
        c = ((s & r) | (~d & (s | r))) >> 23;
        g_m68k.v = ((s ^ d) & (r ^ d)) >> 24;
    }
    g_m68k.c = c;
    if constexpr (WithX) g_m68k.x = c;
    r &= kSizeMask<Sz>;
    g_m68k.n = M68K_NFlag<Sz>(r);
    g_m68k.notZ = r;
    return r;
}

inline bool M68K_TestCond(u32 cc) {
    const SM68KState& s = g_m68k;
    switch (cc & 15) {
        case 0: return true;
        case 1: return false;
        case 2: return !(s.c & 0x100) && s.notZ;
        case 3: return (s.c & 0x100) || !s.notZ;
        case 4: return !(s.c & 0x100);
        case 5: return (s.c & 0x100) != 0;
        case 6: return s.notZ != 0;
        case 7: return s.notZ == 0;
        case 8: return !(s.v & 0x80);
        case 9: return (s.v & 0x80) != 0;
        case 10: return !(s.n & 0x80);
        case 11: return (s.n & 0x80) != 0;
        case 12: return !((s.n ^ s.v) & 0x80);
        case 13: return ((s.n ^ s.v) & 0x80) != 0;
        case 14: return !((s.n ^ s.v) & 0x80) && s.notZ;
        default: return ((s.n ^ s.v) & 0x80) || !s.notZ;
    }
}

template <int Cc>
inline bool M68K_Cond() {
    return M68K_TestCond(Cc);
}

// Remainder with the sign of the dividend, as C++'s % gives it.
inline s32 M68K_SliceRemainder(s32 left, s32 k) { return k ? left % k : 0; }

// ---- Opcode rows ----
struct SM68KRow {
    FnM68KInstr handler;
    u16 mask;
    u16 match;
    u8 cycles;
    const char* name;
};

// Collects rows from readable bit patterns: '0'/'1' fixed bits, any other letter a free bit,
// spaces ignored. "e" placeholders (six of them) take an effective-address field.
class CM68KRowList {
public:
    void Add(const char* pattern, FnM68KInstr handler, u32 cycles, const char* name);
    // pattern holds "eeeeee" for the effective-address field (bits 5-0), mode one of kEa*.
    void AddEa(const char* pattern, int mode, FnM68KInstr handler, u32 cycles, const char* name);
    void AddRaw(u16 mask, u16 match, FnM68KInstr handler, u32 cycles, const char* name);
    const SM68KRow* Rows() const { return m_rows; }
    u32 Count() const { return m_count; }

private:
    static constexpr u32 kMaxRows = 2400;
    SM68KRow m_rows[kMaxRows];
    u32 m_count = 0;
};

// Binds one instruction form per effective-address mode. "ss" in the pattern takes the size code
// (00 byte, 01 word, 10 long); byte forms of (An)+ and -(An) add their A7 rows.
template <class CycFn>
void M68K_AddForms(CM68KRowList& rows, const char* pattern, std::initializer_list<int> modes, int sz,
                   FnM68KInstr const* table, CycFn cycles, const char* name) {
    char text[40];
    size_t len = 0;
    for (const char* p = pattern; *p && len + 1 < sizeof(text); ++p) {
        if (*p != ' ') text[len++] = *p;
    }
    text[len] = 0;
    for (size_t i = 0; i + 1 < len; ++i) {
        if (text[i] == 's' && text[i + 1] == 's') {
            text[i] = sz == 4 ? '1' : '0';
            text[i + 1] = sz == 2 ? '1' : '0';
            break;
        }
    }
    for (int m : modes) {
        rows.AddEa(text, m, table[m], cycles(m), name);
        if (sz == 1 && m == kEaPi) rows.AddEa(text, kEaPi7, table[kEaPi7], cycles(m), name);
        if (sz == 1 && m == kEaPd) rows.AddEa(text, kEaPd7, table[kEaPd7], cycles(m), name);
    }
}

#define M68K_EA_TABLE(FN, ...)                                                                          \
    {                                                                                                   \
        &FN<__VA_ARGS__, 0>, &FN<__VA_ARGS__, 1>, &FN<__VA_ARGS__, 2>, &FN<__VA_ARGS__, 3>,             \
            &FN<__VA_ARGS__, 4>, &FN<__VA_ARGS__, 5>, &FN<__VA_ARGS__, 6>, &FN<__VA_ARGS__, 7>,         \
            &FN<__VA_ARGS__, 8>, &FN<__VA_ARGS__, 9>, &FN<__VA_ARGS__, 10>, &FN<__VA_ARGS__, 11>,       \
            &FN<__VA_ARGS__, 12>, &FN<__VA_ARGS__, 13>                                                  \
    }

#define M68K_EA_TABLE1(FN)                                                                        \
    {                                                                                             \
        &FN<0>, &FN<1>, &FN<2>, &FN<3>, &FN<4>, &FN<5>, &FN<6>, &FN<7>, &FN<8>, &FN<9>, &FN<10>, \
            &FN<11>, &FN<12>, &FN<13>                                                             \
    }

#define M68K_MODES_ALL kEaDn, kEaAn, kEaAi, kEaPi, kEaPd, kEaDi, kEaIx, kEaAw, kEaAl, kEaPcdi, kEaPcix, kEaImm
#define M68K_MODES_DATA kEaDn, kEaAi, kEaPi, kEaPd, kEaDi, kEaIx, kEaAw, kEaAl, kEaPcdi, kEaPcix, kEaImm
#define M68K_MODES_MEMALT kEaAi, kEaPi, kEaPd, kEaDi, kEaIx, kEaAw, kEaAl
#define M68K_MODES_DATAALT kEaDn, kEaAi, kEaPi, kEaPd, kEaDi, kEaIx, kEaAw, kEaAl
#define M68K_MODES_CONTROL kEaAi, kEaDi, kEaIx, kEaAw, kEaAl, kEaPcdi, kEaPcix

// Read-modify-write of an operand: f(old value) returns the new one (and sets the flags).
template <int Sz, int M, class F>
inline void M68K_ModifyEa(F f) {
    if constexpr (M == kEaDn) {
        const u32 r = g_m68k.ir & 7;
        M68K_SetDReg<Sz>(r, f(M68K_REG_D(r) & kSizeMask<Sz>));
    } else if constexpr (kEaIsMemory<M>) {
        const u32 a = M68K_EaAddress<Sz, M>(M68K_EaReg<M>());
        const u32 d = M68K_ReadMem<Sz>(a);
        M68K_WriteMem<Sz>(a, f(d));
    }
}

// Destination-only write (no read first).
template <int Sz, int M>
inline void M68K_WriteEa(u32 value) {
    if constexpr (M == kEaDn) {
        M68K_SetDReg<Sz>(g_m68k.ir & 7, value);
    } else if constexpr (kEaIsMemory<M>) {
        M68K_WriteMem<Sz>(M68K_EaAddress<Sz, M>(M68K_EaReg<M>()), value);
    }
}

// Effective-address time (byte/word, or long when Long) of a mode.
u32 M68K_EaTime(int mode, bool isLong);
// Text of a mode's six field bits for a pattern ("000rrr", "111100", ...).
const char* M68K_EaBits(int mode);

// Row providers of the instruction families.
void M68K_AddRowsArith(CM68KRowList& rows);     // ADD SUB CMP NEG CLR EXT and kin
void M68K_AddRowsLogic(CM68KRowList& rows);     // AND OR EOR NOT, immediates
void M68K_AddRowsShift(CM68KRowList& rows);     // shifts, rotates, SWAP
void M68K_AddRowsMove(CM68KRowList& rows);      // MOVE MOVEA MOVEQ MOVE16
void M68K_AddRowsAddress(CM68KRowList& rows);   // MOVEM MOVEP LEA PEA LINK UNLK EXG
void M68K_AddRowsControl(CM68KRowList& rows);   // branches, Scc, DBcc, JMP/JSR, returns, TST
void M68K_AddRowsSystem(CM68KRowList& rows);    // SR/CCR/USP, CHK, TRAP, STOP, RESET, RTE
void M68K_AddRowsMisc(CM68KRowList& rows);      // MUL/DIV, bit ops, BCD, TAS

// Polling-loop replay (m68k_loop.cpp), both called by the execute loop at the start of a slice with the
// direct memory in place. M68K_LoopReplay runs the whole slice when the processor stands in a recorded loop
// whose reads are unchanged; M68K_LoopProbe runs instructions while recording them and answers true when
// the slice ended inside it (otherwise the execute loop goes on from the current pc).
bool M68K_LoopReplay(const u32* runState, const u8* shadow);
bool M68K_LoopCanReplay(const u32* runState, const u8* shadow);  // M68K_LoopReplay would run the slice
// M68K_LoopReplay for a loop whose code and operands the caller knows to read as they did when a replay was
// last allowed (they are not compared again, nor their marks and hooks looked at); the registers, flags and
// cycle table must still be those of a recorded step.
bool M68K_LoopReplayHeld();
bool M68K_LoopProbe(const u32* runState, const u8* shadow);
extern u32 g_m68kLoopWait;  // slices to let pass before the next probe
void M68K_LoopForget();
bool M68K_LoopRecorded();
// A processor's recorded loop kept while another processor runs (CM68K).
struct SM68KLoopSlot;
SM68KLoopSlot* M68K_NewLoopSlot();
void M68K_DeleteLoopSlot(SM68KLoopSlot* slot);
void M68K_SaveLoopSlot(SM68KLoopSlot* slot);
void M68K_LoadLoopSlot(const SM68KLoopSlot* slot);

// Shared handlers.
void M68K_OpIllegal();
void M68K_OpHostCall();
void M68K_OpLineA();
void M68K_OpLineF();

// Table access for the disassembler and tests.
FnM68KInstr M68K_GetHandler(u16 opcode);
const SM68KRow* M68K_GetRows(u32* count);
