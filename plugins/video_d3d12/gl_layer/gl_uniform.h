#pragma once
// Uniforms and uniform blocks. A uniform is a variable of a reflected constant buffer (named
// "pushvars_..."), a sampler uniform a reflected texture, a block a reflected constant buffer; values
// are written into the shader objects' CPU copies and reach the GPU at the next draw's constant step.
#include "plugins/video_d3d12/gl_layer/gl_program.h"

// The two writers every value setter resolves to.
void Gl_SetUniformInt(s32 location, const s32* value);
void Gl_SetUniformFloats(s32 location, s64 count, const f32* values);
void Gl_SetUniformInts(s32 location, s64 count, const s32* values);

s32 glGetUniformLocationARB(u32 program, const char* name);
u32 glGetUniformBlockIndex(u32 program, const char* name);
void glBindBufferBase(u32 target, u32 point, u32 buffer);
void glUniformBlockBinding(u32 program, u32 blockIndex, u32 point);
void glUniform1iARB(s32 location, s32 value);
void glUniform1ivARB(s32 location, s32 count, const s32* values);
void glUniform2ivARB(s32 location, s32 count, const s32* values);
void glUniform3ivARB(s32 location, s32 count, const s32* values);
void glUniform4ivARB(s32 location, s32 count, const s32* values);
void glUniform1fvARB(s32 location, s32 count, const f32* values);
void glUniform2fvARB(s32 location, s32 count, const f32* values);
void glUniform3fvARB(s32 location, s32 count, const f32* values);
void glUniform4fvARB(s32 location, s32 count, const f32* values);
void glUniformMatrix4fvARB(s32 location, s32 count, u8 transpose, const f32* values);

// The name lookup of the uniform and attribute queries: the index of an exact name, or -1.
s32 Dx12_FindNameIndex(const std::map<std::string, u32>& names, const char* name);

// Where a draw's constant buffer comes from: the buffer object bound to the block's binding point
// when the stage binds the block, a buffer is bound there and it has a CPU copy; else null (the
// program's own copy). `bytes` answers how many bytes the bound buffer holds.
const u8* Gl_BoundBlockData(CGLContext* context, const CGLShader* shader, u32 index, u32* bytes);
