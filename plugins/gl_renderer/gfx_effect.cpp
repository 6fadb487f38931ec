// Screen effects: the host's parsed stack of shader passes turned into programs, render targets
// and uniform buffers once at load, and run over the screen every frame.
#include <cstring>
#include <string>

#include "plugins/common/screen_effect.h"
#include "plugins/gl_renderer/gfx_internal.h"

namespace {

// Loading turns the passes of an effect into programs, uniform buffers and render targets, kept in
// g_fx in the order of the effect's own passes so that one index serves both. Applying fills the
// frame's constants, writes the common blocks once, then runs the passes in order: they read the
// screen, other passes' results or named textures, and the last one draws to the main target.
// g_fx.effect is set once loading has succeeded, and applying does nothing without it. The effect
// is not copied, so it must outlive its use here.
struct SGfxEffectBuffer {
    u32 name = 0;
    // Bytes allocated; WriteBlock checks a provider's range against it.
    u32 size = 0;
    // For a common block this is the index in the first pass's program; commonBlockIndex holds the
    // index for each pass.
    u32 blockIndex = 0;
    // Common blocks take the numbers from 0 and a pass's own buffers follow. Passes share those
    // later numbers, as their buffers are bound again before each draw.
    u32 binding = 0;
};

// What loading makes of one pass. A skipped pass keeps its place, so passes[n] goes on matching
// effect.passes[n].
struct SGfxEffectPass {
    // The second is made for passes with needsAltBuffer. Both stay null when the pass names
    // another pass's layer to draw into.
    PGfxFBO targets[2];
    // Divisor of pingPong when a target is picked, so it must not be 0.
    u32 count = 1;
    PGfxShaderPair program;
    // Indexed by the bufferIndex that loading stores in the effect's block.
    std::vector<SGfxEffectBuffer> buffers;
    // Where the common blocks sit in this pass's program (GL_INVALID_INDEX: not used by it).
    std::vector<u32> commonBlockIndex;
    bool skip = false;
    bool cleared = false;
};

// The values the data providers read, built for each frame.
struct SGfxEffectConstants {
    // Result of the pass that ran before, or the source texture for the first one.
    u32 inputTexture = 0;
    f32 inputSize[2] = {};
    f32 backbuffer[4] = {}, targetArea[4] = {}, targetOffsets[4] = {}, source[4] = {}, previous[4] = {};
    f32 output[4] = {}, fractions[4] = {}, ratios[4] = {}, time[4] = {};
    u32 frameCount[4] = {};
    CGfxFBO* sourceTarget = nullptr;
    u32 sourceTexture = 0;
};

// Entry points used by effects alone. The first four may be null and are tested before use;
// LookupEffectProcs insists on the other four.
struct SEffectGL {
    PFNGLBINDBUFFERBASEPROC BindBufferBase = nullptr;
    PFNGLGETUNIFORMBLOCKINDEXPROC GetUniformBlockIndex = nullptr;
    PFNGLUNIFORMBLOCKBINDINGPROC UniformBlockBinding = nullptr;
    PFNGLUNIFORM1UIVPROC Uniform1uiv = nullptr;
    PFNGLUNIFORM1IVARBPROC Uniform1iv = nullptr;
    PFNGLUNIFORM1FVARBPROC Uniform1fv = nullptr;
    PFNGLUNIFORM2FVARBPROC Uniform2fv = nullptr;
    PFNGLUNIFORM3FVARBPROC Uniform3fv = nullptr;
};

struct SEffectState {
    // Not owned. Null unless a load ran to its end.
    SScreenEffect* effect = nullptr;
    std::vector<SGfxEffectPass> passes;
    std::vector<SGfxEffectBuffer> common;
    // Toggles between 0 and 1 after an applied frame and picks which of two targets is written.
    u32 pingPong = 0;
    SEffectGL gl;
};
SEffectState g_fx;

// The value glGetUniformBlockIndex returns for a name the program does not have.
constexpr u32 kInvalidIndex = 0xFFFFFFFFu;

// T is deduced from the slot, so the address is cast to the type of the member it fills.
template <typename T>
void Find(T* slot, const char* name) {
    *slot = reinterpret_cast<T>(Gfx_LookupProc(name));
}

bool LookupEffectProcs() {
    SEffectGL& gl = g_fx.gl;
    Find(&gl.BindBufferBase, "glBindBufferBase");
    Find(&gl.GetUniformBlockIndex, "glGetUniformBlockIndex");
    Find(&gl.UniformBlockBinding, "glUniformBlockBinding");
    Find(&gl.Uniform1uiv, "glUniform1uiv");
    Find(&gl.Uniform1iv, "glUniform1ivARB");
    Find(&gl.Uniform1fv, "glUniform1fvARB");
    Find(&gl.Uniform2fv, "glUniform2fvARB");
    Find(&gl.Uniform3fv, "glUniform3fvARB");
    // Loose uniforms cannot be set without these four. The uniform-block functions and Uniform1uiv
    // may be missing, and the code that uses them tests for that.
    return gl.Uniform1iv && gl.Uniform1fv && gl.Uniform2fv && gl.Uniform3fv;
}

// Messages with a path: the host's wide log when it has one.
void LogPath(s32 level, const char* format, const wchar_t* wideFormat, const std::wstring& path) {
    if (Gfx_Host().logPrintW) {
        Gfx_Host().logPrintW(level, wideFormat, path.c_str());
        return;
    }
    // Characters outside ASCII become '?', since the narrow log takes a char string.
    std::string narrow;
    for (wchar_t c : path) narrow += c < 0x80 ? (char)c : '?';
    Gfx_Log(level, format, narrow.c_str());
}

// Makes the program current in GL now (uniform calls need it), keeping the draw core's record.
void UseNow(const PGfxShaderPair& program) {
    Gfx_SetCurrentProgram(program);
    // The same deferred switch as in Gfx_DrawIndexed. Clearing the flag keeps the next draw from
    // repeating it.
    if (g_draw.programChanged) {
        g_gl.UseProgramObjectARB(program && program->valid ? program->handle->object : 0);
        g_draw.programChanged = false;
    }
}

// The storage starts undefined and is filled by WriteBlock when the effect is applied. A block
// with no positive size gets 2048 bytes.
SGfxEffectBuffer MakeBuffer(s32 size) {
    SGfxEffectBuffer b;
    b.size = size > 0 ? (u32)size : 2048u;
    g_gl.GenBuffersARB(1, &b.name);
    g_gl.BindBufferARB(GL_UNIFORM_BUFFER, b.name);
    g_gl.BufferDataARB(GL_UNIFORM_BUFFER, b.size, nullptr, GL_DYNAMIC_DRAW);
    g_gl.BindBufferARB(GL_UNIFORM_BUFFER, 0);
    return b;
}

// An unnamed block is addressed by its location, a negative one counting as 0. A named block is
// looked up in the program, and kInvalidIndex tells the apply step to leave it unconnected.
u32 BlockIndex(const PGfxShaderPair& program, const SFxDataBlock& block) {
    if (block.name.empty()) return block.location < 0 ? 0u : (u32)block.location;
    if (!g_fx.gl.GetUniformBlockIndex || !program->valid) return kInvalidIndex;
    return g_fx.gl.GetUniformBlockIndex(program->handle->object, block.name.c_str());
}

// Reads a whole shader through the host and, where the host offers it, has its includes expanded.
// A file that is missing, empty or larger than 0x4000000 bytes (64 MiB) is logged and refused
// before anything is allocated for it.
bool ReadShader(std::string* out, const std::wstring& path, bool pixel) {
    const SGfxHostHooks& host = Gfx_Host();
    const u64 size = host.fileGetSize ? host.fileGetSize(path.c_str()) : 0;
    if (size == 0 || size > 0x4000000 || !host.fileReadAll) {
        LogPath(kPluginLog_Error, pixel ? "Missing pixel shader: %s\n" : "Missing vertex shader: %s\n",
                pixel ? L"Missing pixel shader: %ls\n" : L"Missing vertex shader: %ls\n", path);
        return false;
    }
    std::string text((size_t)size + 1, '\0');
    const u64 got = host.fileReadAll(&text[0], size, path.c_str());
    // Cuts the text to the bytes really read, so a short read leaves no run of zeros at the end.
    text.resize((size_t)(got < size ? got : size));
#if defined(KORV_GFX_D3D12)
    // A package has no include directives: its bytes are passed on as they are.
    const bool expand = false;
#else
    const bool expand = host.loadShaderSource != nullptr;
#endif
    if (expand) {
        std::wstring directory;
        const size_t cut = path.find_last_of(L"/\\");
        // The separator is kept: "fx/crt/a.glsl" gives "fx/crt/". A path without one gives an
        // empty directory.
        directory = cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
        SHostBuffer buffer = {};
        if (host.getPathDirectory) {
            SHostBuffer dir = {};
            host.getPathDirectory(&dir, path.c_str());
            // The host's answer replaces the directory cut from the path, provided it holds at
            // least one wide character. It is read up to its terminator.
            if (dir.data && dir.size >= sizeof(wchar_t)) directory.assign((const wchar_t*)dir.data);
            dir.Release();
        }
        host.loadShaderSource(&buffer, text.c_str(), directory);
        // If the expansion comes back empty, the text as read from the file stays in use.
        if (buffer.data && buffer.size) {
            const char* expanded = (const char*)buffer.data;
            // Ends at the first zero byte or at size, whichever comes first, so a terminator
            // counted in size is not passed on to the compiler.
            text.assign(expanded, strnlen(expanded, buffer.size));
        }
        buffer.Release();
    }
    *out = std::move(text);
    return true;
}

void SetVec4(f32 v[4], f32 a, f32 b, f32 c, f32 d) {
    v[0] = a;
    v[1] = b;
    v[2] = c;
    v[3] = d;
}

// 640 by 480 gives {640, 480, 0.0015625, 0.00208}. A side of zero gets 0 as its reciprocal instead
// of a division by zero.
void SizeVec4(f32 v[4], f32 w, f32 h) { SetVec4(v, w, h, w != 0.0f ? 1.0f / w : 0.0f, h != 0.0f ? 1.0f / h : 0.0f); }

// The bytes a provider supplies: always 64 readable bytes (zero past what the source holds), so a
// provider of a matrix type never reads past a vector or an option value.
bool ProviderData(const SGfxEffectConstants& c, const SFxDataProvider& p, u8 out[64]) {
    // A false return makes WriteBlock and SetLoose skip the value, so GL keeps what was set
    // before.
    memset(out, 0, 64);
    auto vec4 = [&](const f32* v) {
        memcpy(out, v, 16);
        return true;
    };
    switch (p.sourceType) {
        // These are the matrices last recorded by the draw core; the effect code loads none
        // itself.
        case kFxSource_ModelView:
            memcpy(out, g_draw.matrices.ModelView().m, 64);
            return true;
        case kFxSource_Projection:
            memcpy(out, g_draw.matrices.Projection().m, 64);
            return true;
        case kFxSource_MVP:
            memcpy(out, g_draw.matrices.GetMvp(), 64);
            return true;
        case kFxSource_UnfilteredScreenSize: return vec4(c.source);
        case kFxSource_PreviousPassSize: return vec4(c.previous);
        case kFxSource_RTSize: return vec4(c.output);
        case kFxSource_NamedPassSize: {
            if (p.refIndex < 0 || (size_t)p.refIndex >= g_fx.passes.size()) return false;
            const SGfxEffectPass& pass = g_fx.passes[p.refIndex];
            // The target that belongs to this frame's pingPong. A pass without targets of its own
            // reports a size of zero.
            const CGfxFBO* t = pass.targets[g_fx.pingPong % pass.count].get();
            f32 v[4];
            SizeVec4(v, t ? (f32)t->width : 0.0f, t ? (f32)t->height : 0.0f);
            return vec4(v);
        }
        case kFxSource_NamedTexSize: {
            if (p.refIndex < 0 || (size_t)p.refIndex >= g_fx.effect->textures.size()) return false;
            const SFxTexture& t = g_fx.effect->textures[p.refIndex];
            if (!t.texture) return false;
            f32 v[4];
            SizeVec4(v, (f32)t.width, (f32)t.height);
            return vec4(v);
        }
        case kFxSource_BackbufferSize: return vec4(c.backbuffer);
        case kFxSource_TargetAreaSize: return vec4(c.targetArea);
        case kFxSource_TargetAreaOffsets: return vec4(c.targetOffsets);
        case kFxSource_SizeFractions: return vec4(c.fractions);
        case kFxSource_RatiosAndScales: return vec4(c.ratios);
        case kFxSource_Time: return vec4(c.time);
        case kFxSource_UserOption: {
            if (p.refIndex < 0 || (size_t)p.refIndex >= g_fx.effect->options.size()) return false;
            const SFxOption& o = g_fx.effect->options[p.refIndex];
            const u8* value = o.Value(kFxValue_Current);
            if (!value || o.type < 0 || o.type >= kFxType_Count) return false;
            // The byte count follows the option's own type, not the provider's; the rest of out
            // stays zero.
            memcpy(out, value, kFxTypeBytes[o.type]);
            return true;
        }
        // The memset above has already supplied the zeros.
        case kFxSource_Constant0: return true;
        case kFxSource_Constant1:
            for (int i = 0; i < 16; ++i) {
                // Integer 1 and float 1.0 differ in their bits, so the provider's type decides
                // which is written. The range test relies on the integer types and Bool lying
                // together in the enum.
                if (p.type >= kFxType_Uint32 && p.type <= kFxType_Bool) {
                    const u32 one = 1;
                    memcpy(out + i * 4, &one, 4);
                } else {
                    const f32 one = 1.0f;
                    memcpy(out + i * 4, &one, 4);
                }
            }
            return true;
        case kFxSource_InlineData: return vec4(p.inlineData);
        case kFxSource_FrameCount: memcpy(out, c.frameCount, 16); return true;
        case kFxSource_ScriptOption:
            if (!Gfx_Host().getSharedValue || p.type < 0 || p.type >= kFxType_Count) return false;
            Gfx_Host().getSharedValue(out, p.refName, p.type);
            return true;
        default: return false;
    }
}

u32 TypeBytes(s32 type) { return type >= 0 && type < kFxType_Count ? kFxTypeBytes[type] : 0; }

// The buffer must already be bound to GL_UNIFORM_BUFFER, because BufferSubDataARB writes to
// whatever is bound there; the buffer argument just supplies the size.
void WriteBlock(const SGfxEffectConstants& c, const SFxDataBlock& block, const SGfxEffectBuffer& buffer) {
    for (const SFxDataProvider& p : block.providers) {
        u8 data[64];
        const u32 bytes = TypeBytes(p.type);
        // An unknown type has 0 bytes and is skipped. The sum is 64-bit so that it cannot wrap: a
        // 16-byte value at offset 2040 of a 2048-byte buffer would end at 2056 and is skipped too.
        if (!bytes || p.offset < 0 || (u64)p.offset + bytes > buffer.size) continue;
        if (!ProviderData(c, p, data)) continue;
        g_gl.BufferSubDataARB(GL_UNIFORM_BUFFER, p.offset, bytes, data);
    }
}

// The pass's program must be current, because the uniform calls act on the current program.
// Gfx_ApplyScreenEffect calls UseNow before it gets here.
void SetLoose(const SGfxEffectConstants& c, const SFxDataBlock& block) {
    const SEffectGL& gl = g_fx.gl;
    for (const SFxDataProvider& p : block.providers) {
        // Names the program lacks and types refused at load both carry -1.
        if (p.location < 0) continue;
        u8 data[64];
        if (!ProviderData(c, p, data)) continue;
        const f32* f = reinterpret_cast<const f32*>(data);
        switch (p.type) {
            case kFxType_Uint32:
                if (gl.Uniform1uiv) gl.Uniform1uiv(p.location, 1, reinterpret_cast<const GLuint*>(data));
                break;
            case kFxType_Int32: gl.Uniform1iv(p.location, 1, reinterpret_cast<const GLint*>(data)); break;
            case kFxType_Float: gl.Uniform1fv(p.location, 1, f); break;
            case kFxType_Float2: gl.Uniform2fv(p.location, 1, f); break;
            case kFxType_Float3: gl.Uniform3fv(p.location, 1, f); break;
            case kFxType_Float4: g_gl.Uniform4fvARB(p.location, 1, f); break;
            case kFxType_Float4x4: g_gl.UniformMatrix4fvARB(p.location, 1, GL_FALSE, f); break;
            default: break;  // refused at load
        }
    }
}

// Fills g_fx.passes and g_fx.common, and writes locations, slots and buffer indices back into the
// effect for the apply step. A failure returns at once with the earlier passes still in g_fx. As
// g_fx.effect is then still null they are not run, and the next unload frees them.
bool LoadPasses(SScreenEffect* effect, bool forceHdr) {
    g_fx.passes.reserve(effect->passes.size());
    for (const SFxDataBlock& block : effect->commonBlocks) {
        SGfxEffectBuffer b = MakeBuffer(block.size);
        // The place in the list doubles as the binding point, so effect.commonBlocks[k], common[k]
        // and binding k belong together.
        b.binding = (u32)g_fx.common.size();
        g_fx.common.push_back(b);
    }
    const u32 commonCount = (u32)g_fx.common.size();
    for (size_t i = 0; i < effect->passes.size(); ++i) {
        SFxPass& pass = effect->passes[i];
#if defined(KORV_GFX_D3D12)
        // Precompiled packages of the pass, read whole.
        const std::wstring& pixelPath = pass.shaders[kFxShader_PixelDXBC];
        const std::wstring& vertexPath = pass.shaders[kFxShader_VertexDXBC];
#else
        const std::wstring& pixelPath = pass.shaders[kFxShader_PixelGLSL];
        const std::wstring& vertexPath = pass.shaders[kFxShader_VertexGLSL];
#endif
        if (pixelPath.empty() || vertexPath.empty()) {
            Gfx_Log(kPluginLog_Error, "Effect pass is missing pixel/vertex shader data for this renderer.\n");
            return false;
        }
        g_fx.passes.emplace_back();
        SGfxEffectPass& out = g_fx.passes.back();
        std::string pixel, vertex;
        if (!ReadShader(&pixel, pixelPath, true) || !ReadShader(&vertex, vertexPath, false)) return false;
        if (!Gfx_BuildProgram(&out.program, vertex.c_str(), (u32)vertex.size(), pixel.c_str(), (u32)pixel.size(),
                              false)) {
            if (Gfx_Host().logPrintW) {
                Gfx_Host().logPrintW(kPluginLog_Error, L"Shader compile/link error, screen effect can't be loaded.\n");
            } else {
                Gfx_Log(kPluginLog_Error, "Shader compile/link error, screen effect can't be loaded.\n");
            }
            return false;
        }
        // Effect shaders take position at location 0 and texture coordinate at location 1,
        // whatever the build recorded. Gfx_DrawIndexed sends its arrays to these locations.
        out.program->attribPos = 0;
        out.program->attribUV = 1;
        const u32 program = out.program->handle->object;

        // The common blocks, wherever this pass's program has them.
        for (u32 k = 0; k < commonCount; ++k) {
            const SFxDataBlock& block = effect->commonBlocks[k];
            const u32 index = BlockIndex(out.program, block);
            out.commonBlockIndex.push_back(index);
            if (i == 0) g_fx.common[k].blockIndex = index;
        }

        // Uniform1iARB below acts on the current program, so the switch cannot wait for a draw.
        UseNow(out.program);
        s32 unit = 0;
        for (SFxTextureProvider& t : pass.textureProviders) {
            // A provider that already has a slot keeps it and is not counted in unit.
            if (t.resourceSlot >= 0 || t.name.empty()) continue;
            const s32 location = g_gl.GetUniformLocationARB(program, t.name.c_str());
            if (location < 0) continue;
            g_gl.Uniform1iARB(location, unit);
            t.location = location;
            // Units go to the samplers found in the program. If the second of three is absent, the
            // first gets unit 0 and the third unit 1.
            t.resourceSlot = unit++;
        }
        Gfx_SetCurrentProgram(g_dev.defaultProgram);
        // unit is now the number of units handed out. Too many for the device drops this pass and
        // not the whole effect, and loading goes on with its blocks and targets.
        if (unit > g_dev.caps.textureUnits) {
            Gfx_Log(kPluginLog_Warning, "Pass %i requires %i image units, hardware only supports %i. Skipping pass.\n",
                    (s32)i, unit, g_dev.caps.textureUnits);
            out.skip = true;
        }

        // Pass blocks: constant buffers get binding points of their own after the common blocks.
        for (SFxDataBlock& block : pass.dataBlocks) {
            if (block.type == kFxBlock_Loose) {
                for (SFxDataProvider& p : block.providers) {
                    if (p.name.empty()) continue;
                    // SetLoose has no setter for these two types.
                    if (p.type == kFxType_Bool || p.type == kFxType_Float4x3) {
                        Gfx_Log(kPluginLog_Warning, "Invalid data type on provider '%s'.\n", p.name.c_str());
                        p.location = -1;
                        continue;
                    }
#if defined(KORV_GFX_D3D12)
                    // The package's constant-buffer variable of a member is named block "_" member.
                    const std::string name = block.name.empty() ? p.name : block.name + "_" + p.name;
#else
                    const std::string name = block.name.empty() ? p.name : block.name + "." + p.name;
#endif
                    p.location = g_gl.GetUniformLocationARB(program, name.c_str());
                }
            } else {
                // Links the effect's block to its buffer, so the apply step can find it again.
                block.bufferIndex = (s32)out.buffers.size();
                SGfxEffectBuffer b = MakeBuffer(block.size);
                // With 2 common blocks, the pass's first buffer gets binding 2 and its second
                // binding 3.
                b.binding = commonCount + (u32)out.buffers.size();
                b.blockIndex = BlockIndex(out.program, block);
                out.buffers.push_back(b);
            }
        }

        if (pass.layerTargetIndex < 0) {
            // Two targets let one keep the last frame's picture while the other is drawn.
            out.count = pass.needsAltBuffer ? 2 : 1;
            s32 format = pass.rtFormat;
            // Widens the two 8-bit formats to half float. The last constructor argument below
            // tests the changed format, so it is false for a widened target.
            if (forceHdr && (format == kFxFormat_R8G8B8A8_UNORM || format == kFxFormat_R8G8B8A8_SRGB))
                format = kFxFormat_R16G16B16A16_FLOAT;
            for (u32 k = 0; k < out.count; ++k) {
                // Made 0 by 0, because pass sizes depend on the frame; Bind gets the real size
                // when the effect is applied.
                out.targets[k] = std::make_shared<CGfxFBO>(format, 0, 0, format == kFxFormat_R8G8B8A8_SRGB);
                out.targets[k]->colour.wrap = pass.rtWrap;
                out.targets[k]->colour.filter = pass.rtFilter;
                out.targets[k]->colour.mipmaps = pass.rtGenMips;
            }
        } else {
            out.count = 1;
        }
    }
    return true;
}

// Works out the two axes separately, so they may follow different sources. A source 320 wide with
// a scale of 2 gives 640. For a size type not listed the base is 1, and the scale is then the size
// in pixels.
void UpdatePassSize(const SFxPass& pass, const SGfxEffectConstants& c, f32 W, f32 H, f32 tw, f32 th, f32* width,
                    f32* height) {
    f32 size[2];
    for (int axis = 0; axis < 2; ++axis) {
        f32 base = 1.0f;
        switch (pass.sizeType[axis]) {
            case kFxSize_UnfilteredScreen: base = c.source[axis]; break;
            case kFxSize_PreviousPass: base = c.previous[axis]; break;
            case kFxSize_TargetArea: base = axis ? th : tw; break;
            case kFxSize_Backbuffer: base = axis ? H : W; break;
            default: base = 1.0f; break;
        }
        const f32 v = base * pass.scale[axis];
        // Keeps a side at one pixel or more: a scale of 0 gives 1, and so does a NaN, which fails
        // the comparison.
        size[axis] = v > 1.0f ? v : 1.0f;
    }
    *width = size[0];
    *height = size[1];
}

}  // namespace

// Stays false after a failed load, because g_fx.effect is set as the last step.
bool Gfx_ScreenEffectLoaded() { return g_fx.effect != nullptr; }

// Frees what a load made, including one that stopped halfway, and does no harm with nothing
// loaded. The effect itself is forgotten, not deleted.
void Gfx_UnloadScreenEffect() {
    if (g_gl.DeleteBuffersARB) {
        for (SGfxEffectPass& p : g_fx.passes)
            for (SGfxEffectBuffer& b : p.buffers)
                if (b.name) g_gl.DeleteBuffersARB(1, &b.name);
        for (SGfxEffectBuffer& b : g_fx.common)
            if (b.name) g_gl.DeleteBuffersARB(1, &b.name);
    }
    // The draw core would otherwise go on holding the program of a pass that is about to be
    // dropped.
    if (!g_fx.passes.empty()) Gfx_SetCurrentProgram(g_dev.defaultProgram);
    g_fx.passes.clear();
    g_fx.common.clear();
    g_fx.pingPong = 0;
    g_fx.effect = nullptr;
}

// The effect loaded before is gone even when this load fails.
bool Gfx_LoadScreenEffect(SScreenEffect* effect, bool forceHdr) {
    Gfx_UnloadScreenEffect();
    if (!g_dev.caps.renderTargets || !LookupEffectProcs()) {
        Gfx_Log(kPluginLog_Error, "Hardware doesn't support effects.\n");
        return false;
    }
    if (!effect || effect->passes.empty()) {
        Gfx_Log(kPluginLog_Error, "Effect has no passes.\n");
        return false;
    }
    if (!LoadPasses(effect, forceHdr)) return false;
    g_fx.effect = effect;
    return true;
}

// W and H are the back buffer's size, and tx, ty, tw and th the area for the final picture. A null
// source stands for the uploaded screen. No matrix is loaded here: full-size corners are given in
// units of W by H, so the current projection has to cover that range.
void Gfx_ApplyScreenEffect(f32 W, f32 H, f32 tx, f32 ty, f32 tw, f32 th, const f32 uvs[8], const f32 colours[16],
                           CGfxFBO* source) {
    if (!g_fx.effect) return;
    SScreenEffect& effect = *g_fx.effect;
    SGfxEffectConstants c;
    SizeVec4(c.backbuffer, W, H);
    SizeVec4(c.targetArea, tw, th);
    // Turns the vertical offset round to count from the opposite edge: H = 1080, th = 960 and ty =
    // 20 give 100.
    SetVec4(c.targetOffsets, tx, H - th - ty, tw / W, th / H);
    if (source) {
        c.sourceTexture = source->colourTexture;
        SizeVec4(c.source, (f32)source->width, (f32)source->height);
    } else {
        c.sourceTexture = g_frame.screenTexture;
        SizeVec4(c.source, (f32)g_frame.uploadedWidth, (f32)g_frame.uploadedHeight);
    }
    // For the first pass that runs, the previous pass is the source itself.
    memcpy(c.previous, c.source, 16);
    c.inputTexture = c.sourceTexture;
    // r2 is 1 / r. An area of 1440 by 1080 on 1920 by 1080 gives r = 1.333 and r2 = 0.75, so the
    // vector is {1.333, 0.75, 1, 0.75}. Its last two values are scales no greater than 1.
    const f32 r = (th / tw) * (W / H), r2 = (tw / th) * (H / W);
    SetVec4(c.ratios, r, r2, r2 > r ? r : 1.0f, r > r2 ? r2 : 1.0f);
    const f32 t = (f32)(g_frame.time / 1000.0);
    SetVec4(c.time, t, t, t, t);

    const f32 upright[12] = {0, 0, 0, W, 0, 0, W, H, 0, 0, H, 0};
    const f32 flipped[12] = {0, H, 0, W, H, 0, W, 0, 0, 0, 0, 0};
    const f32 area[12] = {tx, ty, 0, tx + tw, ty, 0, tx + tw, ty + th, 0, tx, ty + th, 0};
    const u16 uprightIdx[6] = {0, 1, 3, 3, 1, 2};
    // Mirroring the corners alone would reverse the winding. These triangles are listed the other
    // way round, so they face the same side as the upright ones.
    const u16 flippedIdx[6] = {3, 1, 0, 2, 1, 3};

    const SEffectGL& gl = g_fx.gl;
    // Written once, ahead of the passes. A common block therefore sees output, fractions and
    // frameCount at zero and previous equal to source; values that change from pass to pass come
    // through the pass's own blocks.
    for (size_t k = 0; k < g_fx.common.size(); ++k) {
        const SGfxEffectBuffer& b = g_fx.common[k];
        g_gl.BindBufferARB(GL_UNIFORM_BUFFER, b.name);
        if (gl.BindBufferBase) gl.BindBufferBase(GL_UNIFORM_BUFFER, b.binding, b.name);
        WriteBlock(c, effect.commonBlocks[k], b);
    }

    // Finds the last pass that will run, which draws to the main target. If all are skipped, this
    // stays one past the end and nothing is drawn.
    size_t last = effect.passes.size();
    for (size_t n = 0; n < effect.passes.size(); ++n)
        if (!g_fx.passes[n].skip) last = n;
    bool viewportSet = false;
    // One bit for each texture unit switched on here, so that they can be switched off after the
    // loop.
    u32 enabledUnits = 0;
    for (size_t n = 0; n < effect.passes.size(); ++n) {
        SGfxEffectPass& pass = g_fx.passes[n];
        const SFxPass& desc = effect.passes[n];
        if (pass.skip) continue;
        const bool isLast = n == last;
        f32 width = 1, height = 1;
        UpdatePassSize(desc, c, W, H, tw, th, &width, &height);
        SizeVec4(c.output, width, height);
        SetVec4(c.fractions, width / W, height / H, width / tw, height / th);
        // A counter of 130 with a frameCountMod of 60 gives 10. A modulus of 0 or less passes the
        // counter on unreduced.
        const u32 frames = desc.frameCountMod > 0 ? (u32)(g_frame.frameCounter % (u32)desc.frameCountMod)
                                                  : (u32)g_frame.frameCounter;
        for (u32& f : c.frameCount) f = frames;

        // Adding 0.5 before the cut rounds to the nearest pixel: 853.4 gives 853 and 853.5 gives
        // 854.
        const GLsizei vw = (GLsizei)(width + 0.5f), vh = (GLsizei)(height + 0.5f);
        // The last pass normally has the whole back buffer as its viewport and is placed by its
        // vertex positions. With forceViewportSize the viewport takes the pass's own size instead.
        if (isLast && !desc.forceViewportSize) {
            glViewport(0, 0, (GLsizei)W, (GLsizei)H);
            viewportSet = true;
        } else {
            glViewport(0, 0, vw, vh);
        }
        UseNow(pass.program);
        const u32 program = pass.program->handle->object;
        // Block bindings are state of a program, so the common blocks are connected for the
        // program of each pass.
        if (gl.UniformBlockBinding) {
            for (size_t k = 0; k < g_fx.common.size(); ++k)
                if (pass.commonBlockIndex[k] != kInvalidIndex)
                    gl.UniformBlockBinding(program, pass.commonBlockIndex[k], g_fx.common[k].binding);
        }
        // Done on the pass's first run. With two targets, the one not drawn this frame may be read
        // as the previous picture, and it then holds transparent black instead of undefined
        // contents.
        if (!pass.cleared && pass.targets[0]) {
            for (u32 k = 0; k < pass.count; ++k) {
                if (pass.targets[k]->Bind(vw, vh, 0)) {
                    glClearColor(0, 0, 0, 0);
                    glClear(GL_COLOR_BUFFER_BIT);
                }
            }
            Gfx_BindMainTarget();
            pass.cleared = true;
        }
        if (desc.blendMode == kFxBlend_Alpha) {
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glEnable(GL_BLEND);
        } else if (desc.blendMode == kFxBlend_Additive) {
            glBlendFunc(GL_ONE, GL_ONE);
            glEnable(GL_BLEND);
        }

        CGfxFBO* output = nullptr;
        bool srgb = false;
        if (!isLast) {
            // A layer pass draws into targets[0] of another pass. Otherwise pingPong % count picks
            // the pass's own target: 0 with a single one, 0 and 1 in turn with two.
            if (desc.layerTargetIndex >= 0 && (size_t)desc.layerTargetIndex < g_fx.passes.size()) {
                output = g_fx.passes[desc.layerTargetIndex].targets[0].get();
            } else {
                output = pass.targets[g_fx.pingPong % pass.count].get();
            }
            // Later passes would have no picture to read, so the chain stops. Blending is put back
            // here because the break misses the reset after the draw; viewport, texture units and
            // program are restored after the loop.
            if (!output || !output->Bind(vw, vh, 0)) {
                Gfx_BindMainTarget();
                if (desc.blendMode != kFxBlend_None) {
                    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                    glDisable(GL_BLEND);
                }
                break;
            }
            if (output->srgbWrites) {
                glEnable(GL_FRAMEBUFFER_SRGB);
                srgb = true;
            }
        } else {
            Gfx_BindMainTarget();
        }

        for (const SFxTextureProvider& t : desc.textureProviders) {
            if (t.resourceSlot < 0) continue;
            u32 texture = 0;
            switch (t.sourceType) {
                case kFxSampler_UnfilteredScreenTex: texture = c.sourceTexture; break;
                case kFxSampler_PreviousPass: texture = c.inputTexture; break;
                case kFxSampler_NamedPass:
                    if (t.refIndex >= 0 && (size_t)t.refIndex < g_fx.passes.size()) {
                        const SGfxEffectPass& named = g_fx.passes[t.refIndex];
                        // pingPong names the target written this frame, and its opposite holds the
                        // frame before. With pingPong 0 and two targets the alternate flag picks
                        // target 1; with a single target both choices give 0.
                        const CGfxFBO* target =
                            named.targets[(g_fx.pingPong ^ (t.sourceAltBuffer ? 1u : 0u)) % named.count].get();
                        texture = target ? target->colourTexture : 0;
                    }
                    break;
                case kFxSampler_NamedTex:
                    if (t.refIndex >= 0 && (size_t)t.refIndex < effect.textures.size())
                        texture = (u32)Gfx_GetTextureHandle(effect.textures[t.refIndex].texture);
                    break;
                default: break;
            }
            // Without a texture, or with a slot beyond the limits, the unit is left as it is and
            // the pass still draws.
            if (!texture || t.resourceSlot >= kGfxMaxUnits) continue;
            if (t.resourceSlot >= g_dev.caps.textureUnits) continue;
            Gfx_EnableTexturing(t.resourceSlot, true);
            Gfx_BindTexture(t.resourceSlot, texture);
            enabledUnits |= 1u << t.resourceSlot;
        }

        for (const SFxDataBlock& block : desc.dataBlocks) {
            if (block.type == kFxBlock_Loose) {
                SetLoose(c, block);
            } else if (block.bufferIndex >= 0 && (size_t)block.bufferIndex < pass.buffers.size()) {
                const SGfxEffectBuffer& b = pass.buffers[block.bufferIndex];
                // Three links are made before the draw: WriteBlock writes to the bound buffer,
                // BindBufferBase puts that buffer on its binding point, and UniformBlockBinding
                // makes the program's block read from that point.
                g_gl.BindBufferARB(GL_UNIFORM_BUFFER, b.name);
                if (gl.BindBufferBase) gl.BindBufferBase(GL_UNIFORM_BUFFER, b.binding, b.name);
                if (gl.UniformBlockBinding && b.blockIndex != kInvalidIndex)
                    gl.UniformBlockBinding(program, b.blockIndex, b.binding);
                WriteBlock(c, block, b);
            }
        }
        g_gl.BindBufferARB(GL_UNIFORM_BUFFER, 0);

#if defined(KORV_GFX_D3D12)
        // The layer's targets keep their top row first where GL's keep their bottom row first: a pass
        // drawn into a target is turned the other way, so that it holds what GL's holds.
        const bool flipTarget = !isLast && effect.flipY;
#else
        const bool flipTarget = !isLast && !effect.flipY;
#endif
        // The final picture goes into the target area. With forceViewportSize it covers the full W
        // by H range instead, as the viewport already has the pass's size.
        const f32* positions = isLast ? (desc.forceViewportSize ? upright : area) : (flipTarget ? flipped : upright);
        const u16* indices = flipTarget ? flippedIdx : uprightIdx;
        Gfx_DrawIndexed(6, indices, 4, positions, uvs, colours);

        if (desc.blendMode != kFxBlend_None) {
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glDisable(GL_BLEND);
        }
        // What the next pass reads as kFxSampler_PreviousPass.
        c.inputTexture = (!isLast && output) ? output->colourTexture : 0;
        memcpy(c.previous, c.output, 16);
        Gfx_SelectUnit(0);
        // Comes after the draw, since the smaller levels are made from the finished picture.
        // GenerateMipmapEXT acts on the texture bound to the active unit, hence the bind first.
        if (!isLast && desc.rtGenMips && output && g_gl.GenerateMipmapEXT) {
            Gfx_BindTexture(0, output->colourTexture);
            g_gl.GenerateMipmapEXT(GL_TEXTURE_2D);
        }
        if (srgb) glDisable(GL_FRAMEBUFFER_SRGB);
    }
    if (!viewportSet) glViewport(0, 0, (GLsizei)W, (GLsizei)H);
    // The target just written becomes the alternate one in the next frame.
    g_fx.pingPong ^= 1;
    // Switching off also clears the draw core's flags, so that Gfx_DrawIndexed falls back to white
    // for later draws that bind nothing.
    for (s32 unit = kGfxMaxUnits - 1; unit >= 0; --unit)
        if (enabledUnits & (1u << unit)) Gfx_EnableTexturing(unit, false);
    Gfx_SelectUnit(0);
    Gfx_SetCurrentProgram(g_dev.defaultProgram);
}
