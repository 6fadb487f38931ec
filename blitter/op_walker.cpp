// The object processor's list walker: one output line per call, from the object list pointer (or the
// point where the previous line stopped) through bitmaps, scaled bitmaps, GPU objects and branches to
// a stop object.
#include <bit>
#include <cstring>

#include "blitter/blitter_host.h"
#include "blitter/objproc.h"
#include "blitter/op_render.h"

namespace {

constexpr u32 kLineBufferAddress = 0xF00800;
constexpr u32 kObjectCodeRegs = 0xF00010;

// Object phrases near the top of the address space: reads past the end give 0 (op::ReadPhrase),
// writes are dropped.
using op::ReadPhrase;

void WritePhrase(u8* img, u32 address, u64 v) {
    if (address > kJagImageBytes - 8) return;
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    std::memcpy(img + address, &v, 8);
}

// GPU and stop objects leave their phrase in Tom's object-code registers, last word first.
void WriteObjectCode(u8* img, u32 object) {
    for (u32 w = 0; w < 4; ++w) {
        const u32 from = object + 6 - 2 * w;
        img[kObjectCodeRegs + 2 * w] = from + 1 < kJagImageBytes ? img[from] : 0;
        img[kObjectCodeRegs + 2 * w + 1] = from + 1 < kJagImageBytes ? img[from + 1] : 0;
    }
}

inline u32 ObjType(u64 p0) { return (u32)p0 & 7; }
inline u32 YPos(u64 p0) { return (u32)(p0 >> 3) & 0x7FF; }
inline u32 Height(u64 p0) { return (u32)(p0 >> 14) & 0x3FF; }
inline u32 Link(u64 p0) { return (u32)(p0 >> 24) & 0x7FFFF; }
inline u32 DWidth(u64 p1) { return (u32)(p1 >> 18) & 0x3FF; }

inline u64 WithHeight(u64 p0, u32 h) { return (p0 & ~(0x3FFull << 14)) | (u64)(h & 0x3FF) << 14; }
inline u64 WithData(u64 p0, u32 data) { return (p0 & ~(0x1FFFFFull << 43)) | (u64)(data & 0x1FFFFF) << 43; }
inline u32 Data(u64 p0) { return (u32)(p0 >> 43) & 0x1FFFFF; }

bool BranchTaken(const SBlitHost* host, u64 p0, u32 line) {
    const u32 y = YPos(p0);
    switch ((p0 >> 14) & 7) {
        case 0: return y == line || y == 0x7FF;
        case 1: return y > line;
        case 2: return y < line;
        case 3: return (host->obf(host->machine) & 1) != 0;
        case 4: return (host->hc(host->machine) & 0x400) != 0;
        default: return false;
    }
}

void SeeObject(CJaguarObjectProcessor* op, u32 object, u64 p0, u64 p1) {
    Op_MatchObjectHook(op, object, p0);
    if (op->dumpCallback) Op_NotifyObjectSeen(op, &op->seenObjects, object, p0, p1, op->dumpCallback);
}

// Vertical advance of a scaled bitmap after its line was drawn.
void AdvanceScaled(u64* p0, u64* p2, u32 dwidth) {
    u32 height = Height(*p0), data = Data(*p0);
    const u32 vscale = (u32)(*p2 >> 8) & 0xFF;
    s32 r;
    if (vscale == 0) {
        // The object is finished: with the remainder below 1.0 the next lines skip it, as they
        // would after its last data line.
        data += dwidth * height;
        height = 0;
        r = 0;
    } else {
        r = (s32)((*p2 >> 16) & 0xFF) - 32;
        if (r <= 0) {
            do {
                r += (s32)vscale;
                if (height == 0) {
                    r = 0;
                    break;
                }
                data += dwidth;
                --height;
            } while (r <= 0);
        }
    }
    *p0 = WithData(WithHeight(*p0, height), data);
    *p2 = (*p2 & ~(0xFFull << 16)) | (u64)((u32)r & 0xFF) << 16;
}

}  // namespace

u32 Op_MapAddress(u32 address) {
    if (address < 0x800000) return address & 0x1FFFFF;
    if ((address >= 0xF0B000 && address < 0xF0C000) || (address >= 0xF23000 && address < 0xF25000))
        return address ^ 0x8000;
    return address;
}

void Op_ProcessLine(CJaguarObjectProcessor* op, u16* lineBuffer, u32 bytesPerPixel, s32 startOffset, u32 line,
                    u32 videoMode, s32 limit, u32 fieldFlag) {
    const SBlitHost* host = op->host;
    u8* img = host->image(host->machine);
    const u32 flags = host->machineFlags(host->machine);

    // Renderers write at most two units per position up to the limit: keep those writes inside
    // the image when the line buffer is Tom's.
    if (limit < 0) limit = 0;
    if (reinterpret_cast<u8*>(lineBuffer) == img + kLineBufferAddress) {
        constexpr s32 kMaxLimit = (s32)((kJagImageBytes - kLineBufferAddress) / 4) - 2;
        if (limit > kMaxLimit) limit = kMaxLimit;
    }
    // Nothing is drawn from a start at or past the limit, so a larger start changes nothing.
    if (startOffset < 0) startOffset = 0;
    if (startOffset > limit) startOffset = limit;

    op->currentHookedObject = 0;
    u32 address = op->resumeAddress;
    if (address == 0) address = Op_MapAddress(host->olp(host->machine));
    op->resumeAddress = 0;

    const u32 budget = (u32)limit << 8;
    u32 count = 0;
    while (count < budget) {
        if (address == 0 && !(flags & kBlitHostFlag_OpAddressZero)) break;
        if (address >= kJagImageBytes) break;
        const u32 object = address & ~7u;
        address = object + 8;
        ++count;
        u64 p0 = ReadPhrase(img, object);
        bool toLink = true;

        switch (ObjType(p0)) {
            case 0: {  // bitmap
                if (line < YPos(p0) || Height(p0) == 0) break;
                const u64 p1 = ReadPhrase(img, object + 8);
                SeeObject(op, object, p0, p1);
                kOpLineRenderers[Op_RendererSlot(p1, false)](lineBuffer, startOffset, limit, img, p0, p1, 0);
                p0 = WithData(WithHeight(p0, Height(p0) - 1), Data(p0) + DWidth(p1));
                WritePhrase(img, object, p0);
                break;
            }
            case 1: {  // scaled bitmap
                if (line < YPos(p0)) break;
                u64 p2 = ReadPhrase(img, object + 16);
                if (Height(p0) == 0 && ((p2 >> 16) & 0xFF) < 32) break;
                const u64 p1 = ReadPhrase(img, object + 8);
                SeeObject(op, object, p0, p1);
                if ((p2 & 0xFF) == 0) break;
                kOpLineRenderers[Op_RendererSlot(p1, true)](lineBuffer, startOffset, limit, img, p0, p1, p2);
                AdvanceScaled(&p0, &p2, DWidth(p1));
                WritePhrase(img, object, p0);
                WritePhrase(img, object + 16, p2);
                break;
            }
            case 2: {  // GPU object: the GPU takes over until it writes OBF
                WriteObjectCode(img, object);
                op->flags |= kOpFlag_WaitingGpu;
                host->gpuRaiseInterrupt(host->machine, 3);
                if (!(flags & kBlitHostFlag_SyncGpuObjects)) {
                    op->resumeAddress = address;
                    return;
                }
                const bool beforeStop = ObjType(ReadPhrase(img, address)) == 4;
                u32 ran = host->gpuRun(host->machine, 32);
                while (beforeStop && (op->flags & kOpFlag_WaitingGpu) && ran < 1024)
                    ran += host->gpuRun(host->machine, 32);
                if (op->flags & kOpFlag_WaitingGpu) {
                    op->resumeAddress = address;
                    return;
                }
                toLink = false;
                break;
            }
            case 3:  // branch
                toLink = BranchTaken(host, p0, line);
                break;
            case 4:  // stop
                WriteObjectCode(img, object);
                if (p0 & 8) host->raiseObjectInterrupt(host->machine);
                return;
            default:
                return;
        }

        if (toLink) {
            const u32 olp = host->olp(host->machine);
            address = Op_MapAddress((olp & ~0x3FFFF8u) | ((Link(p0) << 3) & 0x3FFFF8));
        }
    }
    op->resumeAddress = address;
}

void Op_Reset(CJaguarObjectProcessor* op) {
    op->flags = 0;
    op->hooks.clear();
    Op_ClearSeenObjects(&op->seenHooks);
    op->frameDrawBatches.clear();
    op->frameImageLayers.clear();
}

void Op_BeginField(CJaguarObjectProcessor* op) {
    op->flags &= ~kOpFlag_WaitingGpu;
    op->resumeAddress = 0;
    op->seenObjects.clear();
}
