/*
 * Routes uniform values into the current program and resolves uniform and block names to numbers.
 * Locations share one number space in which each stage's variables and resources start at a base
 * kept in the program: glGetUniformLocationARB adds the base and SetAt subtracts it again.
 * Variables are copied into the program's constant-buffer copies, while fragment resources become
 * texture-unit entries. Uniform blocks take another path, from block index to binding point in the
 * shader and from binding point to buffer name in the context, joined only in Gl_BoundBlockData.
 */
#include "plugins/video_d3d12/gl_layer/gl_uniform.h"

#include <cstring>
#include <string>

#include "plugins/video_d3d12/gl_layer/gl_buffer.h"

// Answers -1 for a null or unknown name, so callers must test the sign before adding a base.
s32 Dx12_FindNameIndex(const std::map<std::string, u32>& names, const char* name) {
    if (!name) return -1;
    const auto found = names.find(std::string(name));
    return found == names.end() ? -1 : (s32)found->second;
}

namespace {

// The current program with both its shader objects, or false.
struct SCurrent {
    CGLProgram* program;
    CGLShader* fragment;
    CGLShader* vertex;
};
// Both shaders must resolve, since SetAt reads the variable counts of both. On false, out may be
// partly filled and must not be used.
bool CurrentProgram(CGLContext* context, SCurrent* out) {
    CGLProgram* p = Gl_FindProgram(context, context->key.program);
    if (!p || p->fragmentShader == 0 || p->vertexShader == 0) return false;
    out->program = p;
    out->fragment = Gl_FindShader(context, p->fragmentShader);
    out->vertex = Gl_FindShader(context, p->vertexShader);
    return out->fragment && out->vertex;
}

// Writes `bytes` at a variable's offset in its constant-buffer copy. A write that would run past the
// copy's storage (its reflected size rounded up to 256 bytes) is refused whole, as GL refuses a count
// larger than the uniform takes: nothing past a buffer is ever written.
void WriteVariable(CGLContext* context, const std::vector<SConstantBufferCopy*>& list, const CGLShader* shader,
                   u32 variable, const void* bytes, u64 length) {
    if (variable >= shader->variables.size()) return;
    const u32 buffer = shader->variableBuffers[variable];
    context->dirty |= kGLDirty_Constants;
    if (buffer >= list.size() || !list[buffer] || !list[buffer]->data) return;
    SConstantBufferCopy& copy = *list[buffer];
    const u64 offset = shader->variables[variable]->startOffset;
    // The whole range is tested in 64 bits before the copy: at offset 240 of a 256-byte copy, 16
    // bytes fit and 20 are refused.
    if (offset + length > copy.allocatedSize) return;
    std::memcpy(copy.data.get() + offset, bytes, (size_t)length);
}

// Resolves a location to its target and stores either the unit (fragment resources) or the bytes.
void SetAt(s32 location, s32 unit, const void* bytes, u64 length) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return;
    SCurrent cur{};
    // Location -1, the answer for an unknown name, is ignored silently, as GL does.
    if (location < 0 || !CurrentProgram(context, &cur)) return;
    const CGLProgram& p = *cur.program;
    const u32 at = (u32)location;
    // A variable's range ends at its shader's variable count, whereas a resource range ends where
    // the next base begins. The resource tests therefore need the bases in the order fragment
    // resources, vertex resources, fragment variables.
    if (at >= p.vertexVariableBase && at < p.vertexVariableBase + cur.vertex->variableCount) {
        WriteVariable(context, p.vertexCBuffers, cur.vertex, at - p.vertexVariableBase, bytes, length);
    } else if (at >= p.fragmentVariableBase && at < p.fragmentVariableBase + cur.fragment->variableCount) {
        WriteVariable(context, p.fragmentCBuffers, cur.fragment, at - p.fragmentVariableBase, bytes, length);
    } else if (at >= p.vertexResourceBase && at < p.fragmentVariableBase) {
        // Vertex shaders receive no texture units.
    } else if (at >= p.fragmentResourceBase && at < p.vertexResourceBase) {
        // The table has an entry for each of the first 32 fragment resources.
        const u32 r = at - p.fragmentResourceBase;
        // Also keeps the shift below defined, as r can then be at most 31.
        if (r >= 32) return;
        // The unit is stored in the program, so it stays in force when another program is used in
        // between.
        cur.program->textureUnits[r] = unit;
        cur.program->unitMask |= 1u << r;
        context->dirty |= kGLDirty_Textures;
    }
}

}  // namespace

// The value serves both meanings: as the unit if the location is a fragment resource, as four raw
// bytes if it is a variable. The pointer must not be null.
void Gl_SetUniformInt(s32 location, const s32* value) { SetAt(location, *value, value, 4); }

void Gl_SetUniformFloats(s32 location, s64 count, const f32* values) {
    // A negative count is refused as GL refuses it; a unit comes from the first float, truncated.
    if (count < 0 || !values) {
        // Still enters the layer, as an accepted call does inside SetAt.
        Gl_EnterEntry();
        return;
    }
    // count is in floats here, not vectors, and becomes bytes. The first element is read before
    // the location is resolved, so values must hold at least one.
    SetAt(location, (s32)values[0], values, (u64)count * 4);
}

void Gl_SetUniformInts(s32 location, s64 count, const s32* values) {
    // As the float form: a negative count is refused; a unit comes from the first value.
    if (count < 0 || !values) {
        Gl_EnterEntry();
        return;
    }
    SetAt(location, values[0], values, (u64)count * 4);
}

void glUniform1iARB(s32 location, s32 value) { Gl_SetUniformInt(location, &value); }
void glUniform1ivARB(s32 location, s32 count, const s32* values) { Gl_SetUniformInts(location, count, values); }
void glUniform2ivARB(s32 location, s32 count, const s32* values) {
    // Widened before multiplying, so a large count cannot overflow 32 bits and a negative one
    // stays negative for the check. Three vectors make 6 values, or 24 bytes.
    Gl_SetUniformInts(location, 2 * (s64)count, values);
}
void glUniform3ivARB(s32 location, s32 count, const s32* values) {
    Gl_SetUniformInts(location, 3 * (s64)count, values);
}
void glUniform4ivARB(s32 location, s32 count, const s32* values) {
    Gl_SetUniformInts(location, 4 * (s64)count, values);
}
void glUniform1fvARB(s32 location, s32 count, const f32* values) { Gl_SetUniformFloats(location, count, values); }
void glUniform2fvARB(s32 location, s32 count, const f32* values) {
    Gl_SetUniformFloats(location, 2 * (s64)count, values);
}
void glUniform3fvARB(s32 location, s32 count, const f32* values) {
    Gl_SetUniformFloats(location, 3 * (s64)count, values);
}
void glUniform4fvARB(s32 location, s32 count, const f32* values) {
    Gl_SetUniformFloats(location, 4 * (s64)count, values);
}
void glUniformMatrix4fvARB(s32 location, s32 count, u8, const f32* values) {
    // Matrices are stored in the order given, 16 floats each: two of them make 32 floats, or 128
    // bytes.
    Gl_SetUniformFloats(location, 16 * (s64)count, values);
}

s32 glGetUniformLocationARB(u32 program, const char* name) {
    CGLContext* context = Gl_EnterEntry();
    if (!context || !name) return -1;
    CGLProgram* p = Gl_FindProgram(context, program);
    if (!p || p->fragmentShader == 0 || p->vertexShader == 0) return -1;
    const CGLShader* f = Gl_FindShader(context, p->fragmentShader);
    const CGLShader* v = Gl_FindShader(context, p->vertexShader);
    // The pointer to member picks which name map to search, so one lookup serves variables and
    // resources of both stages.
    auto look = [](const CGLShader* shader, const std::map<std::string, u32> CGLShader::*map, const char* text,
                   u32 base) -> s32 {
        if (!shader) return -1;
        const s32 index = Dx12_FindNameIndex(shader->*map, text);
        return index < 0 ? -1 : (s32)(base + (u32)index);
    };
    // The first match wins, so this order is the precedence: a name declared in both stages
    // resolves to the fragment location, and a variable beats a resource of the same name.
    const struct {
        const CGLShader* shader;
        const std::map<std::string, u32> CGLShader::*map;
        u32 base;
    } order[] = {
        {f, &CGLShader::variableNames, p->fragmentVariableBase},
        {v, &CGLShader::variableNames, p->vertexVariableBase},
        {f, &CGLShader::resourceNames, p->fragmentResourceBase},
        {v, &CGLShader::resourceNames, p->vertexResourceBase},
    };
    for (const auto& step : order) {
        const s32 found = look(step.shader, step.map, name, step.base);
        if (found >= 0) return found;
    }
    const std::string prefixed = std::string("pushvars_") + name;
    // Only the first two rows, the variables of both stages, are tried with the prefix: a failed
    // lookup of scale is repeated as pushvars_scale. The variable rows must therefore stay first
    // in the table.
    for (int i = 0; i < 2; ++i) {
        const s32 found = look(order[i].shader, order[i].map, prefixed.c_str(), order[i].base);
        if (found >= 0) return found;
    }
    return -1;
}

// Packs both stages into one number: the fragment index in the low byte with flag 0x100000, the
// vertex index in the next byte with flag 0x200000. Fragment index 1 with vertex index 0 gives
// 0x300001. A name found in neither stage gives 0, which carries no flag.
u32 glGetUniformBlockIndex(u32 program, const char* name) {
    CGLContext* context = Gl_EnterEntry();
    if (!context || program == 0 || !name || !*name) return 0;
    CGLProgram* p = Gl_FindProgram(context, program);
    if (!p) return 0;
    u32 packed = 0;
    if (const CGLShader* f = Gl_FindShader(context, p->fragmentShader)) {
        const s32 i = Dx12_FindNameIndex(f->cbufferNames, name);
        if (i >= 0) packed = (u32)i | 0x100000;
    }
    if (const CGLShader* v = Gl_FindShader(context, p->vertexShader)) {
        const s32 j = Dx12_FindNameIndex(v->cbufferNames, name);
        // The shift by 8 moves the index to the second byte and turns 0x2000 into the 0x200000
        // flag that glUniformBlockBinding tests.
        if (j >= 0) packed |= ((u32)j | 0x2000) << 8;
    }
    return packed;
}

void glBindBufferBase(u32, u32 point, u32 buffer) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return;
    // The context holds one binding per bit of the bound-point mask; a point beyond them is refused.
    if (point >= kGLUniformBindingPoints) return;
    // Only the name is kept; the buffer is looked up when the block data is read. Name 0 clears
    // the point's bit as well.
    context->uniformBindings[point] = buffer;
    if (buffer != 0) {
        context->boundPointMask |= 1u << point;
    } else {
        context->boundPointMask &= ~(1u << point);
    }
    context->dirty |= kGLDirty_Constants;
}

void glUniformBlockBinding(u32 program, u32 blockIndex, u32 point) {
    CGLContext* context = Gl_EnterEntry();
    if (!context || program == 0) return;
    CGLProgram* p = Gl_FindProgram(context, program);
    if (!p) return;
    // Each stage has two constant-buffer root parameters, so two block binding points: a block index
    // naming a third buffer is not recorded.
    CGLShader* f = Gl_FindShader(context, p->fragmentShader);
    // For 0x300001 the fragment half records index 1 here and the vertex half records index 0
    // below. The flag test comes first because index 0 is valid and cannot by itself mean that the
    // block is absent.
    if (f && (blockIndex & 0x100000) && (blockIndex & 0xFF) < 2) {
        // Stored in the shader object, so programs that share the shader share this binding too.
        f->blockBindings[blockIndex & 0xFF] = point;
        f->blockBindingMask |= 1u << (blockIndex & 31);
    }
    CGLShader* v = Gl_FindShader(context, p->vertexShader);
    if (v && (blockIndex & 0x200000) && ((blockIndex >> 8) & 0xFF) < 2) {
        v->blockBindings[(blockIndex >> 8) & 0xFF] = point;
        v->blockBindingMask |= 1u << ((blockIndex >> 8) & 31);
    }
    context->dirty |= kGLDirty_Constants;
}

// Follows block index to point to buffer name to CPU copy, and answers null as soon as a link is
// missing. bytes is written only on success. The pointer belongs to the buffer and is good only
// while that copy stays in place.
const u8* Gl_BoundBlockData(CGLContext* context, const CGLShader* shader, u32 index, u32* bytes) {
    if (!shader || index >= 2 || !(shader->blockBindingMask & (1u << index))) return nullptr;
    const u32 point = shader->blockBindings[index];
    // The point is range-checked here because glUniformBlockBinding records it unchecked; this
    // also protects the shift and the array access.
    if (point >= kGLUniformBindingPoints || !(context->boundPointMask & (1u << point))) return nullptr;
    const CGLBuffer* buffer = Gl_FindBuffer(context, context->uniformBindings[point]);
    if (!buffer || !buffer->cpuCopy) return nullptr;
    *bytes = buffer->cpuSize;
    return buffer->cpuCopy.get();
}
