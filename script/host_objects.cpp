// Host functions on the object processor: hooks on bitmap objects (keyed by their data address)
// that carry polygons and images drawn with the object, two object-processor options, and an
// object of the emulated list rendered into guest memory.
#include <algorithm>

#include "blitter/objproc.h"
#include "core/log.h"
#include "machine/system.h"
#include "machine/tom.h"
#include "script/host_internal.h"
#include "script/host_objects.h"

using namespace vmhost;

// Attaches script drawings to objects of the emulated display list and renders such objects for
// scripts. Polygons and images are unpacked from guest records, converted to host vertices or RGBA
// pixels, and stored as byte blocks on the hook found by the object's data address; they pile up
// there until something clears them. The colour converters are shared by the vertex and pixel
// paths. Rendering goes the other way, from an object's header in the image to a buffer in guest
// memory.
u32 VmOp_CryToRgba(u16 v) { return kTomCryToRgba[v]; }

// Red sits in bits 11-15, blue in 6-10 and green in 1-5; bit 0 is ignored. Repeating the top bits
// in the low ones stretches 31 to a full 255, so 0xF800 becomes 0xFF0000FF, opaque red.
u32 VmOp_Rgb16ToRgba(u16 v)
{
    auto widen = [](u32 c) { return (c << 3) | (c >> 2); };
    const u32 r = widen((v >> 11) & 31), b = widen((v >> 6) & 31), g = widen((v >> 1) & 31);
    return 0xFF000000u | (b << 16) | (g << 8) | r;
}

// Keeps the CRY fields apart instead of converting them: each colour nibble goes to the top half
// of its own byte and the intensity stays in the low byte. 0x1234 becomes 0xFF201034.
u32 VmOp_RawCryToRgba(u16 v) { return 0xFF000000u | ((u32(v >> 8) & 0x0F) << 20) | ((u32(v >> 12) & 0x0F) << 12) | (v & 0xFF); }

namespace {

constexpr u32 kPolyMinVersion = 666;

u16 Be16(const u8* p) { return u16((p[0] << 8) | p[1]); }
u32 Be32(const u8* p) { return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | p[3]; }

CJaguarObjectProcessor* ObjectProcessor(SX86Cpu* c)
{
    CJaguarSystem* s = Machine(c);
    return s ? s->objProc : nullptr;
}

u32 Api_SetObjectHookColour(SX86Cpu* c, void* p, u32 a, u32 b)
{
    CJaguarObjectProcessor* op = ObjectProcessor(c);
    if (!op) return 0;
    SJaguarObjectHook* hook = Op_FindOrAddObjectHook(op, a, 0);
    hook->enabled = 1;
    // With b zero the pointer argument is the 16-bit colour itself, not an address; otherwise the
    // hook is enabled and its colour left alone.
    if (b == 0) hook->colour = VmOp_CryToRgba(u16(GuestOf(c, p)));
    return 0;
}

// Mirrors the guest's record word for word, so field order matters. The three At fields are byte
// offsets inside a vertex, and a negative one means that the field is absent.
struct SPolyRecord {
    u32 vertices, version, count, stride, flags;
    s32 positionAt, texAt, colourAt;
    u32 value, positionFormat, texFormat, colourFormat;
    s32 value2;
};
static_assert(sizeof(SPolyRecord) == 52);

u32 Api_AddPoly(SX86Cpu* c, void* p, u32 a, u32)
{
    SPolyRecord r;
    CJaguarObjectProcessor* op = ObjectProcessor(c);
    if (!op || !ReadPtr(c, 115, p, &r)) return 0;
    if (r.version < kPolyMinVersion) {
        Log_Print(kLog_Error, "Discarding op_add_poly call, struct version is below minimum supported version (%i)\n",
                  s32(kPolyMinVersion));
        return 0;
    }
    // Every vertex record must lie in guest memory: the last one ends at the furthest field read.
    u64 reach = 0;
    if (r.count) {
        // With 3 vertices of stride 24 and fields at 0, 12 and 20, the furthest field ends at 24,
        // so the reach is 2 * 24 + 24 = 72 bytes.
        reach = u64(r.count - 1) * r.stride;
        s64 far = 0;
        auto extend = [&](s32 at, u32 bytes) {
            if (at >= 0) far = std::max<s64>(far, s64(at) + bytes);
        };
        extend(r.positionAt, 12);
        extend(r.texAt, 8);
        extend(r.colourAt, 4);
        reach += u64(far);
    }
    const u8* base = r.count ? Span(c, 115, r.vertices, reach) : nullptr;
    // Done before the count and range checks, so a call with no vertices still creates the hook.
    SJaguarObjectHook* hook = Op_FindOrAddObjectHook(op, a, 0);
    if (r.count == 0) return 0;
    if (!base) {
        RefuseOnce(115, "op_add_poly: %u vertices of stride %u at %08X leave guest memory\n", r.count, r.stride,
                   r.vertices);
        return 0;
    }
    SVmDrawRecord head = {};
    head.vertexCount = r.count;
    head.value = r.value;
    // Maps option slots to flag bits: flag 0x10 sets option 2, while bits 2 and 3 land in options
    // 3 and 4.
    const u32 order[5] = {0, 1, 4, 2, 3};
    for (u32 i = 0; i < 5; ++i) head.options[i] = u8((r.flags >> order[i]) & 1);
    head.value2 = r.value2;
    SGfxDrawBatch batch;
    // The batch is one block, the head followed directly by the vertices, which is why later
    // offsets start at sizeof(head).
    batch.bytes.resize(sizeof(head) + size_t(r.count) * sizeof(SVmDrawVertex));
    std::memcpy(batch.bytes.data(), &head, sizeof(head));
    for (u32 i = 0; i < r.count; ++i) {
        const u8* src = base + u64(i) * r.stride;
        SVmDrawVertex v = {};
        if (r.positionAt >= 0) {
            const u8* at = src + r.positionAt;
            // Format 0 holds big-endian integers, with depth reversed: a low half of 0 gives z = 1
            // and 0xFFFF gives z = 0. Format 1 copies three floats unchanged, and other formats
            // leave the position at zero.
            if (r.positionFormat == 0) {
                v.x = f32(s32(Be32(at))) * 0.0031347962f;
                v.y = f32(s32(Be32(at + 4))) * 0.0042735045f;
                v.z = 1.0f - f32(Be32(at + 8) & 0xFFFF) * (1.0f / 65535.0f);
            } else if (r.positionFormat == 1) {
                std::memcpy(&v.x, at, 12);
            }
        }
        if (r.texAt >= 0 && r.texFormat == 0) std::memcpy(&v.u, src + r.texAt, 8);
        if (r.colourAt < 0) {
            // Without a colour field the vertex is opaque white.
            v.colour = 0xFFFFFFFFu;
        } else {
            const u8* at = src + r.colourAt;
            switch (r.colourFormat) {
            case 0: v.colour = (r.flags & 0x10) ? VmOp_RawCryToRgba(Be16(at)) : VmOp_CryToRgba(Be16(at)); break;
            case 1: v.colour = VmOp_Rgb16ToRgba(Be16(at)); break;
            case 2: v.colour = Be32(at); break;
            default: break;
            }
        }
        std::memcpy(batch.bytes.data() + sizeof(head) + i * sizeof(SVmDrawVertex), &v, sizeof(v));
    }
    hook->drawBatches.push_back(std::move(batch));
    return 0;
}

u32 Api_ClearObjectHookDraws(SX86Cpu* c, void*, u32 a, u32)
{
    CJaguarObjectProcessor* op = ObjectProcessor(c);
    // Drops the polygons alone; the hook's colour, enabled mark and image layers stay.
    if (SJaguarObjectHook* hook = op ? Op_FindOrAddObjectHook(op, a, 1) : nullptr) hook->drawBatches.clear();
    return 0;
}

template <u32 Bit>
u32 Api_SetOpFlag(SX86Cpu* c, void*, u32 a, u32)
{
    if (CJaguarObjectProcessor* op = ObjectProcessor(c)) op->flags = a ? (op->flags | Bit) : (op->flags & ~Bit);
    return 0;
}

struct SImageRecord {
    u32 source, sourceKind, width, height, pitch, transparent, flags, skipConversion, texture;
};

u32 Api_AddObjectHookImage(SX86Cpu* c, void* p, u32 a, u32)
{
    SImageRecord r;
    CJaguarSystem* s = Machine(c);
    CJaguarObjectProcessor* op = s ? s->objProc : nullptr;
    if (!op || !ReadPtr(c, 118, p, &r)) return 0xFFFFFFFFu;
    SVmImageHead head = {};
    head.width = r.width;
    head.height = r.height;
    head.texture = r.texture;
    head.options[0] = u8((r.flags >> 1) & 1);
    head.options[1] = u8(r.flags & 1);
    // An image that names a texture carries no pixels of its own, so its source is neither checked
    // nor read.
    const u64 pixels = r.texture ? 0 : u64(r.width) * r.height;
    // The source rows: pitch bytes apart, each width 16-bit words long.
    const u8* src = nullptr;
    if (!r.texture && pixels && !r.skipConversion) {
        // The last row counts its pixels but not its padding: width 16, height 3 and pitch 64 need
        // 2 * 64 + 32 = 160 bytes.
        const u64 span = u64(r.height - 1) * r.pitch + u64(r.width) * 2;
        if (r.sourceKind) {
            if (u64(r.source) + span <= kImageSize) src = s->image + r.source;
        } else {
            src = Span(c, 118, r.source, span);
        }
        if (!src) {
            RefuseOnce(118, "Script host function 118: a %ux%u image at %08X leaves its memory\n", r.width, r.height,
                       r.source);
            return 0xFFFFFFFFu;
        }
    }
    // Limits the allocation below to 256 MB of pixels, and also covers images that skip conversion
    // and so had no source check.
    if (pixels > (u64(1) << 26)) {
        RefuseOnce(118, "Script host function 118: a %ux%u image is too large\n", r.width, r.height);
        return 0xFFFFFFFFu;
    }
    // Raw CRY needs both the script's flag and a video side that reports it draws CRY; a missing
    // hook counts as no.
    const bool rawCry = (r.flags & 4) && g_vmShellHooks.videoDrawsCry && g_vmShellHooks.videoDrawsCry();
    head.options[2] = rawCry ? 1 : 0;
    SGfxImageLayer layer;
    // Zero filling matters: with skipConversion set, the layer keeps these fully transparent
    // pixels.
    layer.bytes.assign(sizeof(head) + size_t(pixels) * 4, 0);
    std::memcpy(layer.bytes.data(), &head, sizeof(head));
    if (src) {
        u8* out = layer.bytes.data() + sizeof(head);
        for (u32 y = 0; y < r.height; ++y) {
            const u8* row = src + u64(y) * r.pitch;
            for (u32 x = 0; x < r.width; ++x) {
                // Emulated memory is big-endian; guest memory little-endian.
                const u16 w = r.sourceKind ? Be16(row + 2 * x) : u16(row[2 * x] | (row[2 * x + 1] << 8));
                u32 rgba = 0;
                // The transparent value is compared with the source word before conversion, and a
                // match leaves the pixel at 0.
                if (!((r.flags & 1) && w == u16(r.transparent))) rgba = rawCry ? VmOp_RawCryToRgba(w) : VmOp_CryToRgba(w);
                std::memcpy(out + (u64(y) * r.width + x) * 4, &rgba, 4);
            }
        }
    }
    // Looked up after the checks, so a refused image creates no hook. The result is the layer's
    // index, starting at 0.
    SJaguarObjectHook* hook = Op_FindOrAddObjectHook(op, a, 0);
    hook->imageLayers.push_back(std::move(layer));
    return u32(hook->imageLayers.size() - 1);
}

u32 Api_RenderObjectImage(SX86Cpu* c, void*, u32 a, u32 b)
{
    u32 recA[2], recB[4];
    CJaguarSystem* s = Machine(c);
    if (!s || !ReadGuest(c, 211, a, &recA) || !ReadGuest(c, 211, b, &recB)) return 0;
    if (recA[1]) WriteGuest<u32>(c, 211, recA[1], 0);
    const u32 dstWidth = recB[0], dstRows = recB[1], flags = recB[3];
    // Bit 0 of the flags selects 4-byte RGBA pixels over 2-byte raw ones; bit 1 clears whatever
    // part of the destination the object does not cover.
    const u32 e = (flags & 1) ? 4 : 2;
    const u64 pitch = u64(e) * dstWidth;
    u8* dst = Span(c, 211, recA[0], pitch * dstRows);
    if (!dst) return 0;
    const u32 object = (recB[2] & 0xFFFFFF) & ~7u;
    // The header is 16 bytes at an 8-byte boundary; the clamp keeps both of its 64-bit words
    // inside the image.
    const u8* at = s->image + std::min<u32>(object, kImageSize - 16);
    const u64 p0 = (u64(Be32(at)) << 32) | Be32(at + 4), p1 = (u64(Be32(at + 8)) << 32) | Be32(at + 12);
    u32 width = 0, rows = 0;
    u8 transparent = 0;
    u32* rgba = nullptr;
    u16* raw = nullptr;
    if (flags & 1) Op_RenderObjectRGBA(s->objProc, &rgba, &width, &rows, &transparent, p0, p1);
    else Op_RenderObjectRaw(s->objProc, &raw, &width, &rows, &transparent, p0, p1);
    const u8* pixels = rgba ? reinterpret_cast<const u8*>(rgba) : reinterpret_cast<const u8*>(raw);
    const u32 copy = std::min(dstWidth, width);
    for (u32 i = 0; i < dstRows; ++i) {
        u8* row = dst + pitch * i;
        if (i < rows && pixels) {
            std::memcpy(row, pixels + u64(i) * width * e, size_t(copy) * e);
            // For a 320-pixel destination and a 256-pixel RGBA object, 1024 bytes are copied and
            // the remaining 256 cleared.
            if (copy < dstWidth && (flags & 2)) std::memset(row + u64(copy) * e, 0, size_t(dstWidth - copy) * e);
        } else if (flags & 2) {
            std::memset(row, 0, size_t(pitch));
        }
    }
    // The renderer's buffer is released here; the pointer of the path not taken is still null,
    // which delete[] accepts.
    delete[] rgba;
    delete[] raw;
    return 0;
}

}  // namespace

void VmHost_FillObjects(SVmHostFn* t)
{
    t[114] = Api_SetObjectHookColour;
    t[115] = Api_AddPoly;
    t[116] = Api_ClearObjectHookDraws;
    // Slots 117 and 208 share one body and differ just in the option bit they set or clear.
    t[117] = Api_SetOpFlag<kOpFlag_ForceAlpha>;
    t[118] = Api_AddObjectHookImage;
    t[208] = Api_SetOpFlag<kOpFlag_Scissor>;
    t[211] = Api_RenderObjectImage;
}
