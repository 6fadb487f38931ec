// Korvane_Video_Software: the scripts' scenes. Draw batches are kept from SetScriptLayers and drawn
// as triangle fans with a depth buffer into the back buffer before the emulated picture, which
// DrawScreen then blends over them by its own alpha.
#include <algorithm>
#include <array>

#include "core/cry.h"
#include "plugins/video_software/soft_video.h"

namespace {

// Holds the scripts' draw batches and layer textures between calls and turns them into
// depth-tested triangle draws. SoftVid_SetScriptLayers replaces both lists.
// SoftVid_ComposeScriptLayers walks the batches in order and gathers neighbours with equal state
// into the working arrays. Flush hands those arrays to the rasteriser and empties them. The lists
// and arrays are globals of this file, so a pending draw must be flushed before its state changes
// and once more at the end.
struct SLayerEntry {
    SSoftTexture* texture;
    u8 alphaTest;
    u8 borrowed;  // the layer's own texture: never released here
    u8 cry;
};

std::vector<SGfxDrawBatchRecord> g_batches;
// One entry for each image layer record, in the same order, because a batch names its layer by
// index.
std::vector<SLayerEntry> g_layers;
bool g_scissor = false;

// The working arrays of one pending draw.
std::vector<std::array<f32, 3>> g_positions;
// Runs parallel to g_positions, as g_colours does: one entry a vertex, so the three must grow and
// clear together.
std::vector<std::array<f32, 2>> g_uvs;
std::vector<std::array<f32, 4>> g_colours;
std::vector<u16> g_indices;

// Indices are 16 bits: one draw holds at most this many vertices.
constexpr size_t kMaxPendingVertices = 65536;

// CRY colours by intensity x 256 + colour nibble (bits 12-15) x 16 + colour nibble (bits 8-11).
const u32* CryTable() {
    // Built on the first call and kept. Intensity 0x80 with nibbles 0xA and 5 sits at 128 * 256 +
    // 10 * 16 + 5 = 32933 and holds kCryToRgbTable[0xA580].
    static const std::vector<u32> table = [] {
        std::vector<u32> t(65536);
        for (u32 y = 0; y < 256; y++)
            for (u32 hi = 0; hi < 16; hi++)
                for (u32 lo = 0; lo < 16; lo++) t[y * 256 + hi * 16 + lo] = kCryToRgbTable[hi << 12 | lo << 8 | y];
        return t;
    }();
    return table.data();
}

// The state that batches must share to go into one draw.
struct SPending {
    bool hasLayer = false;
    s32 layer = -1;
    bool alphaTest = false;
    bool depthTest = true;
    bool depthWrite = true;
    s32 blend = 0;
    u32 modeBits = 0;
    // A field added to the struct has to be compared here too, or batches that differ in it would
    // be merged under the first one's state.
    bool operator!=(const SPending& o) const {
        return hasLayer != o.hasLayer || layer != o.layer || alphaTest != o.alphaTest || depthTest != o.depthTest ||
               depthWrite != o.depthWrite || blend != o.blend || modeBits != o.modeBits;
    }
};

void Flush(const SPending& p, const s32 scissor[4]) {
    if (!g_indices.empty()) {
        SSoftImage image;
        // The layer index needs no check here: hasLayer is set only after the index was found
        // inside g_layers.
        if (p.hasLayer) {
            const SSoftTexture* t = g_layers[static_cast<size_t>(p.layer)].texture;
            // Only a live texture with 32-bit texels and a base level can be sampled. With
            // anything else the triangles are still drawn, from their vertex colours alone.
            if (t && t->kind == 0 && t->live && t->format == 1 && t->levelCount && t->levels[0]) {
                image.texels = reinterpret_cast<const u32*>(t->levels[0].get());
                image.width = static_cast<s32>(t->width);
                image.height = static_cast<s32>(t->height);
            }
        }
        SSoftTriangles tris;
        tris.texture = image.texels ? &image : nullptr;
        tris.triangleCount = static_cast<u32>(g_indices.size() / 3);
        tris.indices = g_indices.data();
        tris.vertexCount = static_cast<u32>(g_positions.size());
        tris.positions = reinterpret_cast<const f32(*)[3]>(g_positions.data());
        tris.uvs = reinterpret_cast<const f32(*)[2]>(g_uvs.data());
        tris.colours = reinterpret_cast<const f32(*)[4]>(g_colours.data());
        SSoftRasterState st;
        st.depthTest = p.depthTest;
        st.depthWrite = p.depthWrite;
        st.alphaTest = p.alphaTest;
        st.blendMode = p.blend;
        st.scissor = scissor;
        // Writing depth without testing it also needs the depth path; the blend path touches no
        // depth.
        if (p.depthTest || p.depthWrite)
            SoftRast_DrawTrianglesDepth(SoftVid_Surface(), tris, st);
        else
            SoftRast_DrawTrianglesBlend(SoftVid_Surface(), tris, st);
    }
    g_positions.clear();
    g_uvs.clear();
    g_colours.clear();
    g_indices.clear();
}

}  // namespace

void SoftVid_SetScriptLayers(const void* drawBatches, const void* imageLayers, bool scissor) {
    // Textures made here are released before the list that holds them is cleared. The borrowed
    // test comes ahead of the kind test, so a borrowed pointer is not followed.
    for (const SLayerEntry& e : g_layers)
        if (e.texture && !e.borrowed && e.texture->kind == 0) SoftVid_ReleaseTexture(e.texture);
    g_layers.clear();
    g_batches.clear();
    g_scissor = scissor;
    if (drawBatches) g_batches = *static_cast<const std::vector<SGfxDrawBatchRecord>*>(drawBatches);
    if (!imageLayers) return;
    for (const SGfxImageLayerRecord& l : *static_cast<const std::vector<SGfxImageLayerRecord>*>(imageLayers)) {
        if (l.texture) {
            g_layers.push_back({static_cast<SSoftTexture*>(l.texture), l.alphaTest, 1, l.cry});
            continue;
        }
        SGfxTexture* made = nullptr;
        // A layer without its own texture gets one made from its pixels. Bits 1 and 2 of the flags
        // stay clear, so the data is taken as plain 32-bit texels and a new texture is made.
        const bool ok = l.pixels && l.width > 0 && l.height > 0 &&
                        SoftVid_CreateTexture(&made, l.pixels.get(), 1, static_cast<u32>(l.width),
                                              static_cast<u32>(l.height), 1, l.linear ? 0 : 8);
        // A failed layer still takes its place, with a null texture, so that later layer indices
        // stay right.
        g_layers.push_back({ok ? static_cast<SSoftTexture*>(made) : nullptr, l.alphaTest, 0, l.cry});
    }
}

void SoftVid_EnsureDepthBuffer() { SoftRast_EnsureDepth(SoftVid_Surface()); }

bool SoftVid_ComposeScriptLayers(f32 x, f32 y, f32 w, f32 h) {
    if (g_batches.empty()) return false;
    const SSoftVideoState& s = SoftVid_State();
    s32 scissor[4] = {0, 0, s.width, s.height};
    if (g_scissor) {
        // Both edges are rounded from their own position, not from a rounded width: x = 10.5 and w
        // = 100 give 11 and 111.
        scissor[0] = static_cast<s32>(x + 0.5f);
        scissor[1] = static_cast<s32>(y + 0.5f);
        scissor[2] = static_cast<s32>(x + w + 0.5f);
        scissor[3] = static_cast<s32>(y + h + 0.5f);
    }
    SoftVid_EnsureDepthBuffer();
    std::vector<f32>& depth = SoftVid_State().depth;
    // The buffer is re-made only when its size changes, so the depths of the previous frame have
    // to be reset to far here.
    std::fill(depth.begin(), depth.end(), 1.0f);

    SPending pending;
    const u32* cryTable = CryTable();
    for (const SGfxDrawBatchRecord& b : g_batches) {
        SPending next;
        next.depthTest = b.noDepthTest == 0;
        next.depthWrite = b.noDepthWrite == 0;
        next.modeBits = (b.cryColours ? 4u : 0u) + (b.cryAdd ? 1u : 0u) + (b.crySaturate ? 2u : 0u);
        next.blend = b.blend;
        if (b.layer >= 0 && static_cast<size_t>(b.layer) < g_layers.size()) {
            const SLayerEntry& e = g_layers[static_cast<size_t>(b.layer)];
            next.hasLayer = true;
            next.layer = b.layer;
            next.alphaTest = e.alphaTest != 0;
            if (e.cry) next.modeBits += 4;
        }
        if (next != pending) {
            // The gathered triangles belong to the old state, so they are drawn before it is
            // replaced. Ahead of the first batch this finds nothing to draw.
            Flush(pending, scissor);
            pending = next;
        }
        const size_t n = b.vertices.size();
        // Batches with either of the two low mode bits are not drawn, and fewer than three
        // vertices make no triangle.
        if ((pending.modeBits & 3) != 0 || n <= 2) continue;
        // A batch that would take the pending draw past what 16-bit indices reach goes into a draw
        // of its own.
        if (g_positions.size() + n > kMaxPendingVertices) Flush(pending, scissor);
        if (n > kMaxPendingVertices) continue;
        // Fits 16 bits: the checks above leave at most 65536 vertices in all, at least three of
        // them from this batch.
        const u16 first = static_cast<u16>(g_positions.size());
        for (const SGfxDrawVertex& v : b.vertices) {
            // Vertex x and y are fractions of the picture rectangle: with x = 10 and w = 200, 0.25
            // lands on 60. Depth is turned round, so a larger v.z is nearer.
            g_positions.push_back({w * v.x + x, h * v.y + y, 1.0f - v.z});
            g_uvs.push_back({v.u, v.v});
            u32 c = v.colour;
            // The intensity is the low byte and the nibbles are the high halves of the next two
            // bytes: 0x50A080 gives entry 32933.
            if (pending.modeBits & 4) c = cryTable[(c & 0xFF) * 256 + ((c >> 12) & 15) * 16 + ((c >> 20) & 15)];
            // The vertex's own alpha is dropped; alpha comes from the texture.
            g_colours.push_back({(c & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, ((c >> 16) & 0xFF) / 255.0f, 1.0f});
        }
        // Four vertices give the triangles 0 1 2 and 0 2 3.
        for (size_t i = 1; i + 1 < n; i++) {
            g_indices.push_back(first);
            g_indices.push_back(static_cast<u16>(first + i));
            g_indices.push_back(static_cast<u16>(first + i + 1));
        }
    }
    Flush(pending, scissor);
    return true;
}
