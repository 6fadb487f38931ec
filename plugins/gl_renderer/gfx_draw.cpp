// The draw core: matrices, texture-unit cache, current program, streamed vertex and index
// buffers, the indexed draw every picture ends in, and the triangle batches of the overlay.
#include <cstring>

#include "plugins/gl_renderer/gfx_internal.h"

// Keeps one shared record of what GL has bound and skips calls that would change nothing, so binds
// or enables made around these functions leave the record wrong. A program change is noted at once
// but reaches GL later, at the next draw. A shader draw takes room in a ring of vertex and index
// buffers, copies its arrays there, sets the uniforms, draws, and then moves the offsets on.
// Without shaders or a current program, the arrays go to fixed-function GL straight from client
// memory.
SGfxDrawState g_draw;

// The matrices go both to GL and to g_draw.matrices, because DrawFixedFunction relies on GL's own
// stacks while shader draws take the product from GetMvp(). GL is left in GL_MODELVIEW mode.
void Gfx_LoadMatrices(const SGfxMatrix& projection, const SGfxMatrix& modelView) {
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection.m);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(modelView.m);
    g_draw.matrices.SetProjection(projection);
    g_draw.matrices.SetModelView(modelView);
}

// Makes one overlay unit one back-buffer pixel, so Gfx_DrawFullTargetQuad covers the target with
// corners at 0,0 and backWidth,backHeight. Both matrices are replaced and not restored afterwards.
void Gfx_SetOverlayProjection() {
    SGfxMatrix projection = Gfx_Ortho(0.0f, (f32)g_dev.backWidth, (f32)g_dev.backHeight, 0.0f, -1.0f, 1.0f);
#if defined(KORV_GFX_D3D12)
    Gfx_ToZeroToOneDepth(&projection);
#endif
    Gfx_LoadMatrices(projection, Gfx_Identity());
}

#if defined(KORV_GFX_D3D12)
void Gfx_ToZeroToOneDepth(SGfxMatrix* projection) {
    // Clip-space depth runs 0 to 1 on the layer: half the z scale, the z offset moved by one half.
    projection->m[10] *= 0.5f;
    // The old offset is not halved, so the result equals (z + 1) / 2 only when m[14] is 0
    // beforehand and w is 1, as for an orthographic depth range of -1 to 1. A clip z of -1 then
    // becomes 0, and 1 stays 1.
    projection->m[14] += 0.5f;
}
#endif

void Gfx_SetCurrentProgram(const PGfxShaderPair& program) {
    // Null stands for the default program.
    const PGfxShaderPair& want = program ? program : g_dev.defaultProgram;
    // The flag is cleared where the program reaches GL, not here. Switching away and back before a
    // draw therefore costs one redundant bind, but the change is not lost.
    if (want != g_draw.current) g_draw.programChanged = true;
    g_draw.current = want;
}

// Without shader support this does nothing and unit 0 stays active. The unit is not range-checked
// here; Gfx_BindTexture and Gfx_EnableTexturing check it before they call.
void Gfx_SelectUnit(s32 unit) {
    if (!g_dev.caps.shaders || g_draw.activeUnit == unit) return;
    g_gl.ActiveTextureARB(GL_TEXTURE0_ARB + unit);
    g_draw.activeUnit = unit;
}

void Gfx_BindTexture(s32 unit, u32 name) {
    if (unit < 0 || unit >= kGfxMaxUnits) return;
    if (!g_dev.caps.shaders && unit != 0) return;
    // Selecting comes before the cache test, so the unit is active afterwards even if the texture
    // was already bound. Calls that act on the bound texture, such as mipmap generation, can
    // follow directly.
    Gfx_SelectUnit(unit);
    if (g_draw.boundTexture[unit] == name) return;
    glBindTexture(GL_TEXTURE_2D, name);
    g_draw.boundTexture[unit] = name;
}

void Gfx_EnableTexturing(s32 unit, bool on) {
    if (unit < 0 || unit >= kGfxMaxUnits) return;
    if (!g_dev.caps.shaders && unit != 0) return;
    // Binding accepts units up to kGfxMaxUnits, while enabling also stops at the number of units
    // the device has.
    if (g_dev.caps.shaders && unit >= g_dev.caps.textureUnits) return;
    // Unlike Gfx_BindTexture, this early return leaves the active unit as it was.
    if (g_draw.texturing[unit] == on) return;
    Gfx_SelectUnit(unit);
    if (on) {
        glEnable(GL_TEXTURE_2D);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    // Gfx_DrawIndexed reads this flag as a sign that the unit has a texture, and binds white when
    // it is false.
    g_draw.texturing[unit] = on;
}

// Takes the name out of the units that hold it before deleting it. GL may hand the same name out
// again, and a stale entry in boundTexture would then make Gfx_BindTexture skip the new texture.
// Name 0 is ignored.
void Gfx_DeleteTexture(u32 name) {
    if (!name) return;
    bool shaders = g_dev.caps.shaders;
    s32 lastUnit = -1;
    for (s32 unit = 0; unit < kGfxMaxUnits; ++unit) {
        if (g_draw.boundTexture[unit] != name) continue;
        lastUnit = unit;
        if (g_draw.texturing[unit]) {
            if ((shaders && unit < g_dev.caps.textureUnits) || (!shaders && unit == 0)) {
                Gfx_SelectUnit(unit);
                glDisable(GL_TEXTURE_2D);
            }
            g_draw.texturing[unit] = false;
        }
        if (shaders || unit == 0) {
            Gfx_SelectUnit(unit);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        g_draw.boundTexture[unit] = 0;
    }
    if (g_dev.contextReady) glDeleteTextures(1, &name);
    // The loop may have left a higher unit active, so unit 0 is selected again.
    if (lastUnit > 0 && shaders && g_draw.activeUnit != 0) Gfx_SelectUnit(0);
}

// Changes the record and makes no GL call, so it fits a context at GL's defaults: unit 0 active,
// nothing bound, texturing off. On a context already in use, the record would then disagree with
// GL. The matrices and the stream ring are left alone.
void Gfx_ResetDrawCaches() {
    for (s32 i = 0; i < kGfxMaxUnits; ++i) {
        g_draw.boundTexture[i] = 0;
        g_draw.texturing[i] = false;
    }
    g_draw.activeUnit = 0;
    g_draw.current.reset();
    // Makes the next shader draw send a program to GL, whatever was current before.
    g_draw.programChanged = true;
    g_draw.boundArrayBuffer = g_draw.boundElementBuffer = 0;
}

namespace {

// Gives the entry's buffer at least `bytes` of storage; a buffer is made when first needed.
void SizeStreamBuffer(u32 target, u32* buffer, u32* capacity, u32 bytes) {
    if (*buffer && *capacity >= bytes) return;
    if (!*buffer) g_gl.GenBuffersARB(1, buffer);
    // kGfxStreamBufferBytes is the least size, which lets many small draws share one buffer. A
    // larger request gets exactly its own size.
    const u32 size = bytes > kGfxStreamBufferBytes ? bytes : kGfxStreamBufferBytes;
    g_gl.BindBufferARB(target, *buffer);
    g_gl.BufferDataARB(target, size, nullptr, GL_STREAM_DRAW_ARB);
    // This goes past the cached bindings, which is why Gfx_AcquireStreamBuffers zeroes them after
    // sizing.
    g_gl.BindBufferARB(target, 0);
    *capacity = size;
}

}  // namespace

// Returns an entry with room for both sizes at its current offsets. The offsets do not move here:
// Gfx_DrawIndexed adds to them after its draw, so two calls without a draw between them give the
// same space. The pointer leads into g_draw.ring and is dead once Gfx_ReleaseStreamRing clears it.
SGfxStreamEntry* Gfx_AcquireStreamBuffers(u32 vertexBytes, u32 indexBytes) {
    // The ring's entries get their buffers when the ring first reaches them, so a device that draws
    // little holds little of the driver's memory.
    if (g_draw.ring.empty()) {
        g_draw.ring.resize(kGfxStreamRingSize);
        g_draw.ringIndex = 0;
    }
    SGfxStreamEntry* e = &g_draw.ring[g_draw.ringIndex];
    // Both kinds of room are tested together, as a draw takes its vertices and indices from the
    // same entry. The sums are 64-bit so that an offset plus a large request cannot wrap and seem
    // to fit.
    if (e->vertexBuffer && e->indexBuffer && (u64)e->vertexOffset + vertexBytes <= e->vertexCapacity &&
        (u64)e->indexOffset + indexBytes <= e->indexCapacity) {
        return e;
    }
    // An entry without buffers is used where it stands, so the first draw gets entry 0. A full
    // entry is left for the next one, wrapping to 0 after the last, which puts off overwriting
    // data that recent draws may still be reading.
    if (e->vertexBuffer || e->indexBuffer) {
        g_draw.ringIndex = (g_draw.ringIndex + 1) % kGfxStreamRingSize;
        e = &g_draw.ring[g_draw.ringIndex];
    }
    e->vertexOffset = e->indexOffset = 0;
    SizeStreamBuffer(GL_ARRAY_BUFFER_ARB, &e->vertexBuffer, &e->vertexCapacity, vertexBytes);
    SizeStreamBuffer(GL_ELEMENT_ARRAY_BUFFER_ARB, &e->indexBuffer, &e->indexCapacity, indexBytes);
    g_draw.boundArrayBuffer = g_draw.boundElementBuffer = 0;
    return e;
}

// Names are deleted if the entry point exists and otherwise just forgotten. The empty ring makes
// the next Gfx_AcquireStreamBuffers start afresh.
void Gfx_ReleaseStreamRing() {
    if (g_gl.DeleteBuffersARB) {
        for (SGfxStreamEntry& e : g_draw.ring) {
            if (e.vertexBuffer) g_gl.DeleteBuffersARB(1, &e.vertexBuffer);
            if (e.indexBuffer) g_gl.DeleteBuffersARB(1, &e.indexBuffer);
        }
    }
    g_draw.ring.clear();
    g_draw.ringIndex = 0;
    // A new buffer may get a deleted one's name, and must not be taken for already bound.
    g_draw.boundArrayBuffer = g_draw.boundElementBuffer = 0;
}

namespace {

void EnableAttrib(s32 location) {
    // A negative location turns into a huge size_t and fails the range test, as does one past the
    // end of attribFlags.
    if ((size_t)location < g_dev.attribFlags.size() && !g_dev.attribFlags[location]) {
        g_gl.EnableVertexAttribArrayARB((GLuint)location);
        g_dev.attribFlags[location] = 1;
    }
}

void DisableAllAttribs() {
    for (size_t i = 0; i < g_dev.attribFlags.size(); ++i) {
        if (g_dev.attribFlags[i]) {
            g_gl.DisableVertexAttribArrayARB((GLuint)i);
            g_dev.attribFlags[i] = 0;
        }
    }
}

// The stream pair for a draw, bound (where the cached bindings differ), with the indices written.
SGfxStreamEntry* AcquireAndBindStreams(u32 vertexBytes, const u16* indices, u32 indexBytes) {
    SGfxStreamEntry* e = Gfx_AcquireStreamBuffers(vertexBytes, indexBytes);
    if (!e) return nullptr;
    // The index upload below and the caller's vertex uploads and attribute pointers act on
    // whichever buffers are bound, so both bindings come first.
    if (g_draw.boundArrayBuffer != e->vertexBuffer) {
        g_gl.BindBufferARB(GL_ARRAY_BUFFER_ARB, e->vertexBuffer);
        g_draw.boundArrayBuffer = e->vertexBuffer;
    }
    if (g_draw.boundElementBuffer != e->indexBuffer) {
        g_gl.BindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, e->indexBuffer);
        g_draw.boundElementBuffer = e->indexBuffer;
    }
    g_gl.BufferSubDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, e->indexOffset, indexBytes, indices);
    return e;
}

// Strides 12, 8 and 16 are 3, 2 and 4 packed floats. The pointers are client addresses, so no
// array or element buffer may be bound; GL would take them as offsets into it.
void DrawFixedFunction(s32 indexCount, const u16* indices, const f32* positions, const f32* uvs, const f32* colours) {
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 12, positions);
    glTexCoordPointer(2, GL_FLOAT, 8, uvs);
    glColorPointer(4, GL_FLOAT, 16, colours);
    glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, indices);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
}

}  // namespace

// Positions, uvs and colours hold 3, 2 and 4 floats per vertex, and the indices count from 0
// within this draw. The arrays have been read by the time it returns, so the caller may reuse them
// at once.
void Gfx_DrawIndexed(s32 indexCount, const u16* indices, s32 vertexCount, const f32* positions, const f32* uvs,
                     const f32* colours) {
    if (indexCount < 1 || vertexCount < 1) return;
    if (!g_dev.caps.shaders) {
        DrawFixedFunction(indexCount, indices, positions, uvs, colours);
        return;
    }
    const PGfxShaderPair& program = g_draw.current;
    if (g_draw.programChanged) {
        g_gl.UseProgramObjectARB(program && program->valid ? program->handle->object : 0);
        g_draw.programChanged = false;
    }
    // Reached when g_draw.current is empty. Generic arrays and buffer bindings are removed first,
    // so that the client pointers are read as addresses.
    if (!program) {
        DisableAllAttribs();
        g_gl.BindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        g_gl.BindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        g_draw.boundArrayBuffer = g_draw.boundElementBuffer = 0;
        DrawFixedFunction(indexCount, indices, positions, uvs, colours);
        return;
    }

#if defined(KORV_GFX_D3D12)
    // The layer reads one vertex buffer whose element formats come from the program's input layout:
    // each vertex is one interleaved record laid out by those elements (a wider position gets w = 1,
    // a wider texture coordinate zeros).
    GLint posComponents = 3, uvComponents = 2;
    Gl_GetVertexInputComponents(&posComponents, 0);
    Gl_GetVertexInputComponents(&uvComponents, 1);
    // A missing attribute takes no bytes and the later ones close up. A 4-component position, a
    // 2-component texture coordinate and a colour give a stride of 16 + 8 + 16 = 40, with uvOffset
    // 16 and colourOffset 24.
    const u32 posBytes = program->attribPos >= 0 ? 4 * (u32)posComponents : 0;
    const u32 uvBytes = program->attribUV >= 0 ? 4 * (u32)uvComponents : 0;
    const u32 uvOffset = program->attribUV >= 0 ? posBytes : 0;
    const u32 colourOffset = program->attribColor >= 0 ? posBytes + uvBytes : 0;
    const u32 colourBytes = program->attribColor >= 0 ? 16 : 0;
    const u32 stride = posBytes + uvBytes + colourBytes;
    if (stride == 0) return;
    const u32 vertexBytes = (u32)vertexCount * stride, indexBytes = (u32)indexCount * 2;
    static std::vector<u8> staging;  // grows only; a larger need starts from zeros
    if (vertexBytes > staging.size()) staging.assign(vertexBytes, 0);
    for (u32 k = 0; k < (u32)vertexCount; ++k) {
        u8* vertex = staging.data() + (size_t)k * stride;
        if (posBytes && positions) {
            std::memcpy(vertex, positions + 3 * k, 12);
            if (posBytes > 12) {
                const f32 one = 1.0f;
                std::memcpy(vertex + 12, &one, 4);
            }
        }
        if (uvBytes && uvs) {
            std::memcpy(vertex + uvOffset, uvs + 2 * k, 8);
            if (uvBytes > 8) std::memset(vertex + uvOffset + 8, 0, uvBytes - 8);
        }
        if (colourBytes && colours) std::memcpy(vertex + colourOffset, colours + 4 * k, 16);
    }
    SGfxStreamEntry* e = AcquireAndBindStreams(vertexBytes, indices, indexBytes);
    if (!e) return;
    g_gl.BufferSubDataARB(GL_ARRAY_BUFFER_ARB, e->vertexOffset, vertexBytes, staging.data());
    const s32 locations[3] = {program->attribPos, program->attribUV, program->attribColor};
    const u32 sizes[3] = {3, 2, 4}, offsets[3] = {0, uvOffset, colourOffset};
    for (int i = 0; i < 3; ++i) {
        if (locations[i] < 0) continue;
        EnableAttrib(locations[i]);
        Gl_SetVertexAttribCount((GLuint)locations[i], (GLuint)vertexCount);
        g_gl.VertexAttribPointerARB(locations[i], (GLint)sizes[i], GL_FLOAT, GL_TRUE, (GLsizei)stride,
                                    (const void*)(uintptr_t)(e->vertexOffset + offsets[i]));
    }
    // Screen texture coordinates grow downwards, as the layer's rows do.
    const f32 clipToUv[4] = {0.5f, -0.5f, 0.5f, 0.5f};
#else
    // 36 is 12 + 8 + 16 bytes per vertex. The arrays are stored one after another, not
    // interleaved: 4 vertices take 144 bytes, with positions at 0, uvs at 48 and colours at 80
    // from the entry's offset.
    const u32 vertexBytes = (u32)vertexCount * 36, indexBytes = (u32)indexCount * 2;
    SGfxStreamEntry* e = AcquireAndBindStreams(vertexBytes, indices, indexBytes);
    if (!e) return;

    u32 at = e->vertexOffset;
    // An attribute the program lacks is not uploaded and does not move `at`, though its share
    // stays reserved.
    if (program->attribPos >= 0) {
        g_gl.BufferSubDataARB(GL_ARRAY_BUFFER_ARB, at, (u32)vertexCount * 12, positions);
        EnableAttrib(program->attribPos);
        g_gl.VertexAttribPointerARB(program->attribPos, 3, GL_FLOAT, GL_FALSE, 12, (const void*)(uintptr_t)at);
        at += (u32)vertexCount * 12;
    }
    if (program->attribUV >= 0) {
        g_gl.BufferSubDataARB(GL_ARRAY_BUFFER_ARB, at, (u32)vertexCount * 8, uvs);
        EnableAttrib(program->attribUV);
        g_gl.VertexAttribPointerARB(program->attribUV, 2, GL_FLOAT, GL_FALSE, 8, (const void*)(uintptr_t)at);
        at += (u32)vertexCount * 8;
    }
    if (program->attribColor >= 0) {
        g_gl.BufferSubDataARB(GL_ARRAY_BUFFER_ARB, at, (u32)vertexCount * 16, colours);
        EnableAttrib(program->attribColor);
        g_gl.VertexAttribPointerARB(program->attribColor, 4, GL_FLOAT, GL_FALSE, 16, (const void*)(uintptr_t)at);
    }
    const f32 clipToUv[4] = {0.5f, 0.5f, 0.5f, 0.5f};
#endif

    if (program->mvp >= 0) g_gl.UniformMatrix4fvARB(program->mvp, 1, GL_FALSE, g_draw.matrices.GetMvp());
    if (program->clipSpaceToUvSpace >= 0) g_gl.Uniform4fvARB(program->clipSpaceToUvSpace, 1, clipToUv);
    // A draw without a bound texture samples white, so vertex colours show unchanged.
    if (program->defaultTexture >= 0) {
        // White stays bound and texturing stays on after the draw, until another call changes the
        // unit.
        if (!g_draw.texturing[0]) {
            Gfx_EnableTexturing(0, true);
            Gfx_BindTexture(0, g_dev.whiteTexture);
        }
        g_gl.Uniform1iARB(program->defaultTexture, 0);
    }
    if (program->secTexture >= 0) {
        if (!g_draw.texturing[1] && g_dev.caps.textureUnits >= 2) {
            Gfx_EnableTexturing(1, true);
            Gfx_BindTexture(1, g_dev.whiteTexture);
        }
        g_gl.Uniform1iARB(program->secTexture, 1);
    }
    for (const SGfxUniformProvider& p : program->providers) {
        if (p.location < 0 || !p.provider) continue;
        alignas(16) f32 value[16];
        // On false, the uniform keeps the value it last had in this program.
        if (!p.provider(value, p.name, p.kind, p.user)) continue;
        if (p.kind == kGfxUniform_Mat4) {
            g_gl.UniformMatrix4fvARB(p.location, 1, GL_FALSE, value);
        } else {
            g_gl.Uniform4fvARB(p.location, 1, value);
        }
    }

    // With an element buffer bound, the last argument is a byte offset. The attribute pointers
    // already include vertexOffset, so the 16-bit indices need no rebasing.
    glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, (const void*)(uintptr_t)e->indexOffset);
#if defined(KORV_GFX_D3D12)
    // Enabled for this draw only: the layer's enabled set holds no attribute of an earlier draw.
    for (s32 location : locations) {
        if (location < 0) continue;
        g_gl.DisableVertexAttribArrayARB((GLuint)location);
        if ((size_t)location < g_dev.attribFlags.size()) g_dev.attribFlags[location] = 0;
    }
#endif
    // Moved on after the draw, so the next one appends behind it. Six indices add 12 bytes; index
    // offsets stay multiples of 2 and vertex offsets multiples of 4.
    e->indexOffset += indexBytes;
    e->vertexOffset += vertexBytes;
}

void Gfx_DrawFullTargetQuad(u32 texture, bool flipVertically) {
    Gfx_SetOverlayProjection();
    const f32 w = (f32)g_dev.backWidth, h = (f32)g_dev.backHeight;
    const f32 positions[12] = {0, 0, 0, w, 0, 0, w, h, 0, 0, h, 0};
    // The corners run (0,0), (w,0), (w,h), (0,h). Upright gives the y = 0 edge v = 1, and flipped
    // gives it v = 0.
    const f32 upright[8] = {0, 1, 1, 1, 1, 0, 0, 0};
    const f32 flipped[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    f32 colours[16];
    for (f32& c : colours) c = 1.0f;
    const u16 indices[6] = {0, 1, 3, 3, 1, 2};
    Gfx_EnableTexturing(0, true);
    Gfx_BindTexture(0, texture);
#if defined(KORV_GFX_D3D12)
    // Row 0 of every layer texture, render targets included, is its top row.
    (void)upright;
    (void)flipVertically;
    Gfx_DrawIndexed(6, indices, 4, positions, flipped, colours);
#else
    Gfx_DrawIndexed(6, indices, 4, positions, flipVertically ? flipped : upright, colours);
#endif
}

// Returns an empty batch. One already in the slot keeps its storage and its next link.
// Gfx_FreeTriangleBatches follows next from g_draw.batches, so the slot has to be a link in that
// chain for the batch to be freed there.
SGfxTriBatch* Gfx_GetTriangleBatch(SGfxTriBatch** slot) {
    if (*slot) {
        SGfxTriBatch* b = *slot;
        b->triangles.clear();
        b->positions.clear();
        b->uvs.clear();
        b->colours.clear();
        return b;
    }
    SGfxTriBatch* b = new SGfxTriBatch;
    b->triangles.reserve(1024);
    b->positions.reserve(1024);
    b->uvs.reserve(1024);
    b->colours.reserve(1024);
    *slot = b;
    return b;
}

void Gfx_FreeTriangleBatches() {
    SGfxTriBatch* b = g_draw.batches;
    while (b) {
        // Read before the delete, which takes the link with it.
        SGfxTriBatch* next = b->next;
        delete b;
        b = next;
    }
    g_draw.batches = nullptr;
}

void Gfx_ClearBatchMap() { g_draw.batchMap.clear(); }
