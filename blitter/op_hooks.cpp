// Object hooks of the script host, the debugger's once-per-field object dump, and the rendering of a
// whole bitmap object into an image.
#include <cstring>
#include <vector>

#include "blitter/blitter_host.h"
#include "blitter/objproc.h"

SJaguarObjectHook* Op_FindOrAddObjectHook(CJaguarObjectProcessor* op, u32 dataAddress, u8 lookupOnly) {
    auto it = op->hooks.find(dataAddress);
    if (it != op->hooks.end()) return &it->second;
    if (lookupOnly) return nullptr;
    return &op->hooks.emplace(dataAddress, SJaguarObjectHook{}).first->second;
}

void Op_MatchObjectHook(CJaguarObjectProcessor* op, u32 objectAddress, u64 p0) {
    if (op->hooks.empty()) return;
    if (op->seenHooks.count(objectAddress)) {
        op->currentHookedObject = objectAddress;
        return;
    }
    // The key is the unmapped data address of the line drawn now.
    const u32 data = (u32)((p0 >> 43) & 0x1FFFFF) << 3;
    auto it = op->hooks.find(data);
    if (it == op->hooks.end()) return;
    op->flags |= kOpFlag_HookSeen;
    it->second.lastObject = objectAddress;
    op->currentHookedObject = objectAddress;
    op->seenHooks[objectAddress] = data;
}

void Op_ClearSeenObjects(std::map<u32, u32>* seenHooks) { seenHooks->clear(); }

void Op_CollectFrameHooks(CJaguarObjectProcessor* op, const std::vector<SGfxDrawBatch>** drawBatches,
                          const std::vector<SGfxImageLayer>** imageLayers) {
    op->frameDrawBatches.clear();
    op->frameImageLayers.clear();
    if ((op->flags & kOpFlag_HookSeen) && !op->seenHooks.empty()) {
        for (const auto& seen : op->seenHooks) {
            auto it = op->hooks.find(seen.second);
            if (it == op->hooks.end()) continue;
            const SJaguarObjectHook& hook = it->second;
            op->frameDrawBatches.insert(op->frameDrawBatches.end(), hook.drawBatches.begin(), hook.drawBatches.end());
            op->frameImageLayers.insert(op->frameImageLayers.end(), hook.imageLayers.begin(), hook.imageLayers.end());
        }
    }
    Op_ClearSeenObjects(&op->seenHooks);
    op->flags &= ~kOpFlag_HookSeen;
    op->currentHookedObject = 0;
    if (drawBatches) *drawBatches = op->frameDrawBatches.empty() ? nullptr : &op->frameDrawBatches;
    if (imageLayers) *imageLayers = op->frameImageLayers.empty() ? nullptr : &op->frameImageLayers;
}

void Op_NotifyObjectSeen(const CJaguarObjectProcessor* op, std::set<u32>* seenObjects, u32 objectAddress, u64 p0,
                         u64 p1, FnOpDumpCallback dump) {
    if (!seenObjects->insert(objectAddress).second) return;
    const u32 n = (u32)seenObjects->size() - 1;
    u32* pixels = nullptr;
    u32 width = 0, height = 0;
    u8 transparent = 0;
    Op_RenderObjectRGBA(op, &pixels, &width, &height, &transparent, p0, p1);
    const u32 depth = (u32)(p1 >> 12) & 7;
    if (dump)
        dump(op->host->machine, pixels, width, height, objectAddress, (u32)((p0 >> 43) & 0x1FFFFF) << 3, n, 1u << depth,
             transparent);
    delete[] pixels;
}

namespace {

// Renders the object's rows at its unscaled size into row buffers; each row is handed to emit with
// the drawn buffer, the coverage buffer (TRANS only) and the unit size in bytes.
template <typename EmitRow>
void RenderRows(const SBlitHost* host, u64 p0, u64 p1, u32 width, u32 height, EmitRow emit) {
    const u32 vmode = host->vmode(host->machine);
    const bool rgb24 = ((vmode >> 1) & 3) == 1;
    const u32 unitBytes = rgb24 ? 4 : 2;
    const bool trans = (p1 >> 47) & 1;
    // Rows are as wide as the object needs (at least 8,192 bytes), with room for the one position a
    // reflected renderer may write at its limit and for two units per 24-bpp pixel.
    size_t rowUnits = (size_t)width * 2 + 4;
    if (rowUnits < 4096) rowUnits = 4096;
    std::vector<u16> row(rowUnits), cover(trans ? rowUnits : 0);

    // XPOS, FIRSTPIX, REFLECT and RMW cleared; the unscaled renderer also for scaled objects.
    const u64 q1 = p1 & ~(0xFFFull | (0x3Full << 49) | (1ull << 45) | (1ull << 46));
    const FnOpLineRenderer render = kOpLineRenderers[Op_RendererSlot(q1, false)];
    const u8* img = host->image(host->machine);
    const u32 dwidth = (u32)(p1 >> 18) & 0x3FF;
    u64 q0 = p0;
    const size_t rowBytes = (size_t)width * unitBytes;
    for (u32 y = 0; y < height; ++y) {
        std::memset(row.data(), 0, rowBytes);
        if (trans) {
            std::memset(cover.data(), 0xFF, rowBytes);
            render(cover.data(), 0, (s32)width, img, q0, q1, 0);
        }
        render(row.data(), 0, (s32)width, img, q0, q1, 0);
        emit(y, row.data(), trans ? cover.data() : nullptr, unitBytes);
        const u32 data = ((u32)(q0 >> 43) + dwidth) & 0x1FFFFF;
        q0 = (q0 & ~(0x1FFFFFull << 43)) | (u64)data << 43;
    }
}

template <typename T>
T* ReplaceBuffer(T** pixels, size_t count) {
    delete[] *pixels;
    *pixels = new T[count ? count : 1]();
    return *pixels;
}

}  // namespace

void Op_RenderObjectRGBA(const CJaguarObjectProcessor* op, u32** pixels, u32* width, u32* height, u8* transparent,
                         u64 p0, u64 p1) {
    const u32 depth = (u32)(p1 >> 12) & 7;
    const u32 w = (64u >> depth) * ((u32)(p1 >> 28) & 0x3FF);
    const u32 h = (u32)(p0 >> 14) & 0x3FF;
    u32* out = ReplaceBuffer(pixels, (size_t)w * h);
    const SBlitHost* host = op->host;
    const u32 vmode = host->vmode(host->machine);
    if (w) {
        RenderRows(host, p0, p1, w, h, [&](u32 y, const u16* row, const u16* cover, u32 unitBytes) {
            u32* dst = out + (size_t)y * w;
            host->convertLine(host->machine, dst, row, vmode, (s32)w);
            if (!cover) return;
            const u8* a = reinterpret_cast<const u8*>(row);
            const u8* b = reinterpret_cast<const u8*>(cover);
            for (u32 x = 0; x < w; ++x) {
                const bool drawn = std::memcmp(a + x * unitBytes, b + x * unitBytes, unitBytes) == 0;
                dst[x] = drawn ? (dst[x] | 0xFF000000u) : (dst[x] & 0x00FFFFFFu);
            }
        });
    }
    *width = w;
    *height = h;
    *transparent = (u8)((p1 >> 47) & 1);
}

void Op_RenderObjectRaw(const CJaguarObjectProcessor* op, u16** pixels, u32* width, u32* height, u8* transparent,
                        u64 p0, u64 p1) {
    const u32 depth = (u32)(p1 >> 12) & 7;
    const u32 w = (64u >> depth) * ((u32)(p1 >> 28) & 0x3FF);
    const u32 h = (u32)(p0 >> 14) & 0x3FF;
    u16* out = ReplaceBuffer(pixels, (size_t)w * h);
    if (w) {
        // In the RGB24 mode the first w 16-bit units of the row are kept.
        RenderRows(op->host, p0, p1, w, h, [&](u32 y, const u16* row, const u16*, u32) {
            std::memcpy(out + (size_t)y * w, row, (size_t)w * 2);
        });
    }
    *width = w;
    *height = h;
    *transparent = (u8)((p1 >> 47) & 1);
}
