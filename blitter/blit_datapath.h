#pragma once
// The work of one blitter pixel: source shading, comparators, the Z stage, the data to write and the
// background write, with the Gouraud and Z interpolator lanes of the GOURD and ZBUFF modes.
#include "blitter/blit_access.h"
#include "blitter/blitter.h"

namespace blit {

constexpr u32 LowMask(u32 bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1; }

// A value of width v from a 64-bit data register. Outside phrase mode it is the lowest bits; in
// phrase mode the lane chosen by X (below 8 bits: the byte holding the pixel, lowest v bits).
template <u32 V, bool PHRASE>
inline u32 RegisterLane(u64 reg, u32 x) {
    if constexpr (!PHRASE) {
        return (u32)reg & LowMask(V);
    } else if constexpr (V >= 8) {
        return (u32)(reg >> ((x % (64 / V)) * V)) & LowMask(V);
    } else {
        return (u32)(reg >> (((x % (64 / V)) * V) & ~7u)) & LowMask(V);
    }
}

inline u32 Clamp255(s32 v) { return v < 0 ? 0 : v > 255 ? 255 : (u32)v; }

// CRY shading of a 16-bit value: intensity byte + i limited, the colour nibbles + k and + m wrapped.
inline u32 CryShade16(u32 x, s32 i, s32 k, s32 m) {
    const u32 lo = Clamp255((s32)(x & 0xFF) + i);
    const u32 n1 = (u32)((s32)((x >> 8) & 0xF) + k) & 0xF;
    const u32 n2 = (u32)((s32)((x >> 12) & 0xF) + m) & 0xF;
    return n2 << 12 | n1 << 8 | lo;
}

// Sum of a 16-bit destination half and source half without TOPNEN: colour nibbles wrap each on their
// own, the intensity byte saturates (TOPBEN) or adds the source byte as signed (neither).
inline u32 AddCry16(u32 d, u32 s, bool topben) {
    const u32 n1 = ((d & 0x0F00) + (s & 0x0F00)) & 0x0F00;
    const u32 n2 = ((d & 0xF000) + (s & 0xF000)) & 0xF000;
    const u32 lo = topben ? Clamp255((s32)(d & 0xFF) + (s32)(s & 0xFF)) : Clamp255((s32)(d & 0xFF) + (s8)(s & 0xFF));
    return n2 | n1 | lo;
}

inline u32 GouraudStep(u32 lane, u32 inc, u32 cmd) {
    if (!(cmd & (kBlitCmd_TOPBEN | kBlitCmd_TOPNEN))) {
        s32 v = (s32)(lane & 0xFFFFFF) + ((s32)(inc << 8) >> 8);
        if (v < 0) v = 0;
        if (v > 0xFFFFFF) v = 0xFFFFFF;
        return (lane & 0xFF000000) | (u32)v;
    }
    const u32 sum = lane + inc;
    if (cmd & kBlitCmd_TOPBEN) return sum;
    return (sum & ~0x0F000000u) | (lane & 0x0F000000u);
}

// The command the data path takes from its caller at run time; any other value of a CMD parameter is the
// command an instance is built for, every test of its bits then decided when it is compiled.
constexpr u32 kCmdAtRunTime = 0xFFFFFFFF;

template <u32 SD, u32 DD, bool SPH, bool DPH, bool GOURD, bool ZBUFF, bool BCOMPEN, u32 CMD = kCmdAtRunTime>
class DataPath {
    static constexpr u32 kSB = 1u << SD, kDB = 1u << DD;
    static constexpr u32 kW = kSB > kDB ? kSB : kDB;
    static constexpr u32 kLanes = DPH ? 4 : 1;

public:
    DataPath(const SJaguarBlitter* r, u32 cmd)
        : cmd_(CMD == kCmdAtRunTime ? cmd : CMD), srcd_(r->B_SRCD), dstd_(r->B_DSTD), dstz_(r->B_DSTZ),
          srcz1_(r->B_SRCZ1), srcz2_(r->B_SRCZ2), patd_(r->B_PATD), zinc_(r->B_ZINC), iinc_(r->B_IINC) {
        shadeI_ = (s8)(iinc_ >> 16);
        shadeK_ = (s32)(iinc_ << 4) >> 28;
        shadeM_ = (s32)iinc_ >> 28;
    }

    // Lanes start from the data registers: in phrase mode lane k from register lane 3 - k, rotated
    // by the destination's X within its phrase; in pixel mode one lane from register lane 0.
    void SetUpLanes(u32 dstX) {
        for (u32 k = 0; k < kLanes; ++k) {
            const u32 sh = DPH ? 16 * (3 - k) : 0;
            g_[k] = (u32)((patd_ >> sh) & 0xFFFF) << 16 | (u32)((srcd_ >> sh) & 0xFFFF);
            z_[k] = (u32)((srcz1_ >> sh) & 0xFFFF) << 16 | (u32)((srcz2_ >> sh) & 0xFFFF);
        }
        if constexpr (DPH) {
            const u32 n = dstX & 3;
            if (n) {
                u32 g[4], z[4];
                for (u32 k = 0; k < 4; ++k) {
                    g[k] = g_[(n + k) & 3];
                    z[k] = z_[(n + k) & 3];
                }
                for (u32 k = 0; k < 4; ++k) {
                    g_[k] = g[k];
                    z_[k] = z[k];
                }
                for (u32 k = 4 - n; k < 4; ++k) Advance(k);
            }
        }
    }

    void Advance(u32 lane) {
        if constexpr (GOURD) g_[lane] = GouraudStep(g_[lane], iinc_, Cmd());
        if constexpr (ZBUFF) z_[lane] += zinc_;
    }

    u32 SrcRegister(u32 sx) const {
        const u32 v = RegisterLane<kW, SPH>(srcd_, sx);
        return BCOMPEN ? (v & LowMask(kSB)) : v;
    }
    u32 DstRegister(u32 dx) const { return RegisterLane<kDB, DPH>(dstd_, dx); }

    // Computes the pixel. Answers true with *out set when the destination is written (data, or
    // D by the background write of an inhibited pixel).
    bool Pixel(const Mem& m, u32 S, u32 D, u32 dx, u32 sx, u32 lane, bool inhibit, u32 zSrcAddr, u32 zDstAddr,
               u32* out) const {
        const u32 cmd = Cmd();
        const u32 P = RegisterLane<kDB, DPH>(patd_, dx);

        if constexpr (!GOURD) {
            if ((cmd & kBlitCmd_SRCSHADE) && (cmd & kBlitCmd_DSTEN)) S = Shade<false>(S);
        }

        if (kDB >= 8 && (cmd & kBlitCmd_DCOMPEN)) {
            if (((cmd & kBlitCmd_CMPDST) ? D : S) == P) inhibit = true;
        } else if constexpr (BCOMPEN) {
            if (S == 0) inhibit = true;
        }

        if constexpr (!GOURD) {
            if ((cmd & kBlitCmd_SRCSHADE) && !(cmd & kBlitCmd_DSTEN)) S = Shade<true>(S);
        }

        if ((cmd & (kBlitCmd_DSTWRZ | kBlitCmd_ZMODELT | kBlitCmd_ZMODEEQ | kBlitCmd_ZMODEGT)) && !inhibit) {
            inhibit = ZStage(m, sx, dx, lane, zSrcAddr, zDstAddr);
        }

        if (!inhibit) {
            *out = Data(S, D, P, lane);
            return true;
        }
        if ((cmd & kBlitCmd_BKGWREN) || (SPH && DPH && kDB >= 8 && (cmd & kBlitCmd_DCOMPEN))) {
            *out = D;
            return true;
        }
        return false;
    }

private:
    u32 Cmd() const { return CMD == kCmdAtRunTime ? cmd_ : CMD; }

    // Early shading is always CRY; late shading is by byte at 8 bpp or less.
    template <bool LATE>
    u32 Shade(u32 s) const {
        if constexpr (kDB == 32) {
            return CryShade16(s >> 16, shadeI_, shadeK_, shadeM_) << 16 | CryShade16(s & 0xFFFF, shadeI_, shadeK_, shadeM_);
        } else if constexpr (LATE && kDB <= 8) {
            return Clamp255((s32)(s & 0xFF) + shadeI_);
        } else {
            return CryShade16(s & 0xFFFF, shadeI_, shadeK_, shadeM_);
        }
    }

    // Answers whether the Z comparison inhibits the pixel; writes Z when DSTWRZ passes.
    bool ZStage(const Mem& m, u32 sx, u32 dx, u32 lane, u32 zSrcAddr, u32 zDstAddr) const {
        const u32 cmd = Cmd();
        constexpr bool kZ32 = kDB == 32;
        u32 srcZ;
        if constexpr (ZBUFF) {
            srcZ = z_[lane] >> 16;
        } else if ((cmd & kBlitCmd_SRCEN) && (cmd & kBlitCmd_SRCENZ)) {
            CheckBreak(m, zSrcAddr, kZ32 ? 4 : 2, false);
            srcZ = kZ32 ? Read32(m, zSrcAddr) : Read16(m, zSrcAddr);
        } else {
            srcZ = RegisterLane<kZ32 ? 32 : 16, SPH>(srcz1_, sx);
        }
        if constexpr (kDB == 16) {
            u32 dstZ;
            if (cmd & kBlitCmd_DSTENZ) {
                CheckBreak(m, zDstAddr, 2, false);
                dstZ = Read16(m, zDstAddr);
            } else {
                dstZ = RegisterLane<16, DPH>(dstz_, dx);
            }
            const u32 sz = srcZ & 0xFFFF;
            if (((cmd & kBlitCmd_ZMODELT) && sz < dstZ) || ((cmd & kBlitCmd_ZMODEEQ) && sz == dstZ) ||
                ((cmd & kBlitCmd_ZMODEGT) && sz > dstZ))
                return true;
        } else {
            // Other depths make no comparison; the destination Z read is only seen by the debugger.
            if (cmd & kBlitCmd_DSTENZ) CheckBreak(m, zDstAddr, kZ32 ? 4 : 2, false);
        }
        if (cmd & kBlitCmd_DSTWRZ) {
            CheckBreak(m, zDstAddr, kZ32 ? 4 : 2, true);
            if constexpr (kZ32) Write32(m, zDstAddr, srcZ);
            else Write16(m, zDstAddr, srcZ);
        }
        return false;
    }

    u32 Data(u32 S, u32 D, u32 P, u32 lane) const {
        const u32 cmd = Cmd();
        if (cmd & kBlitCmd_PATDSEL) {
            if constexpr (GOURD) {
                const u32 g = g_[lane] >> 16;
                return kDB <= 8 ? (g & 0xFF) : g;
            } else {
                return P;
            }
        }
        if constexpr (kDB <= 8) S &= 0xFF;
        if (cmd & kBlitCmd_ADDDSEL) return Add(S, D);
        u32 v = 0;
        if (cmd & kBlitCmd_LFU_NAN) v |= ~(S | D);
        if (cmd & kBlitCmd_LFU_NA) v |= ~S & D;
        if (cmd & kBlitCmd_LFU_AN) v |= S & ~D;
        if (cmd & kBlitCmd_LFU_A) v |= S & D;
        return v & LowMask(kDB);
    }

    u32 Add(u32 S, u32 D) const {
        const u32 cmd = Cmd();
        const bool topn = cmd & kBlitCmd_TOPNEN, topb = cmd & kBlitCmd_TOPBEN;
        if constexpr (kDB <= 8) {
            if (topn) return (D + S) & 0xFF;
            if (topb) return D + S > 255 ? 255 : D + S;
            return Clamp255((s32)D + (s8)S);
        } else if constexpr (kDB == 16) {
            if (topn) return (D + S) & 0xFFFF;
            return AddCry16(D & 0xFFFF, S & 0xFFFF, topb);
        } else {
            if (topn) return (((D >> 16) + (S >> 16)) & 0xFFFF) << 16 | ((D + S) & 0xFFFF);
            return AddCry16(D >> 16, S >> 16, topb) << 16 | AddCry16(D & 0xFFFF, S & 0xFFFF, topb);
        }
    }

    u32 cmd_;
    u64 srcd_, dstd_, dstz_, srcz1_, srcz2_, patd_;
    u32 zinc_, iinc_;
    s32 shadeI_, shadeK_, shadeM_;
    u32 g_[kLanes] = {};
    u32 z_[kLanes] = {};
};

}  // namespace blit
