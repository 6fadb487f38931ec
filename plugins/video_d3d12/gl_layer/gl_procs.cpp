/*
 * Backs two lookups: from a function name to the layer's entry, and from a GL internal format to
 * its DXGI format and byte size. Gl_FillProcTables copies constant lists into two maps: first the
 * names with an entry of their own, then the names that share Gl_IgnoredEntry, then the format
 * rows. The lookups only read these maps, so before the first fill both answer null. An ignored
 * name still yields a non-null address, so a caller that probes for it finds the function present.
 */
#include "plugins/video_d3d12/gl_layer/gl_procs.h"

#include <utility>

#include "plugins/video_d3d12/gl_layer/gl_buffer.h"
#include "plugins/video_d3d12/gl_layer/gl_framebuffer.h"
#include "plugins/video_d3d12/gl_layer/gl_program.h"
#include "plugins/video_d3d12/gl_layer/gl_state.h"
#include "plugins/video_d3d12/gl_layer/gl_texture.h"
#include "plugins/video_d3d12/gl_layer/gl_uniform.h"

namespace {

// Keyed by std::string so that a lookup compares the text of a name, not the address of the
// caller's literal.
std::map<std::string, void*> g_procs;
// Gl_FindFormat hands out pointers into this map. They stay valid because map nodes do not move
// when others are inserted and nothing here erases one; a container that relocates its elements
// would break that.
std::map<u32, SGLFormatInfo> g_formats;

// Deduces the function type, so entries of differing signatures fit one table. The signature is
// lost here: whoever looks an entry up must cast the pointer back to the matching type before
// calling it.
template <typename F>
void* Proc(F* function) {
    return reinterpret_cast<void*>(function);
}

// Names whose calls need no work of the layer beyond opening the frame; their output arguments are
// left as the caller passed them.
const char* const kIgnoredNames[] = {
    "glDetachObjectARB", "glCompileShaderARB", "glValidateProgramARB", "glUniform1fARB", "glUniform2fARB",
    "glUniform3fARB", "glUniform4fARB", "glUniform2ui", "glUniform3ui", "glUniform4ui", "glUniform2iARB",
    "glUniform3iARB", "glUniform4iARB",
    "glUniformMatrix2fvARB", "glUniformMatrix3fvARB", "glGetObjectParameterfvARB", "glGetAttachedObjectsARB",
    "glGetActiveUniformARB", "glGetUniformfvARB", "glGetUniformivARB", "glGetShaderSourceARB",
    "glMultiTexCoord2iARB", "glMultiTexCoord2fvARB", "glMultiTexCoord3fARB", "glMultiTexCoord3fvARB",
    "glGetInteger64v", "glGetBufferSubDataARB", "glGetBufferParameterivARB", "glGetBufferPointervARB",
    "glClampColorARB", "glRenderbufferStorageEXT", "glGetRenderbufferParameterivEXT", "glFramebufferTexture1DEXT",
    "glFramebufferTexture3DEXT", "glGetFramebufferAttachmentParameterivEXT", "glBlitFramebufferEXT",
    "glDispatchCompute", "glDispatchComputeIndirect", "glGetUniformIndices", "glGetActiveUniformsiv",
    "glGetActiveUniformName", "glGetActiveUniformBlockiv", "glGetActiveUniformBlockName", "glBindBufferRange",
    "glGetIntegeri_v", "glBindImageTexture", "glMemoryBarrier",
};
// Pins the length of the list, so adding or removing a name means changing this number too. It
// also catches a lost comma, which would join two neighbouring literals into one unknown name and
// leave 46.
static_assert(sizeof(kIgnoredNames) / sizeof(kIgnoredNames[0]) == 47);

// Pairs a GL internal format with its storage. The byte count cannot be derived from the DXGI
// format: 0x8051 and 0x8058 both use format 28 but count 3 and 4 bytes a pixel. For 0x83F1 the 8
// bytes cover a whole block, so an 8 x 8 image takes 4 blocks or 32 bytes.
struct SFormatRow {
    u32 internalFormat;
    SGLFormatInfo info;
};
// The three-channel formats are stored in four-channel DXGI formats but keep 3 bytes a pixel in the CPU
// copy; GL_DEPTH24_STENCIL8 keeps 4 although its DXGI format stores 8.
const SFormatRow kFormats[] = {
    {0x8229, {61, 1}},  {0x8232, {62, 1}},  {0x8231, {64, 1}},  {0x822B, {49, 2}},  {0x8238, {50, 2}},
    {0x8237, {52, 2}},  {0x8051, {28, 3}},  {0x8D7D, {30, 3}},  {0x8D8F, {32, 3}},  {0x8058, {28, 4}},
    {0x8D7C, {30, 4}},  {0x8D8E, {32, 4}},  {0x881A, {10, 8}},  {0x8D76, {12, 8}},  {0x8D88, {14, 8}},
    {0x8234, {57, 2}},  {0x8233, {59, 2}},  {0x822D, {54, 2}},  {0x823A, {36, 4}},  {0x8239, {38, 4}},
    {0x822F, {34, 4}},  {0x88F0, {20, 4}},  {0x8236, {42, 4}},  {0x8235, {43, 4}},  {0x822E, {41, 4}},
    {0x823C, {17, 8}},  {0x823B, {18, 8}},  {0x8230, {16, 8}},  {0x8D70, {3, 16}},  {0x8D82, {4, 16}},
    {0x8814, {2, 16}},  {0x83F1, {71, 8}},  {0x83F2, {74, 16}}, {0x83F3, {77, 16}},
};

}  // namespace

void Gl_FillProcTables() {
    // Several names share one function, so a change to it reaches all of them: glIsBufferARB also
    // serves glUnmapBufferARB, glIsRenderbufferEXT and glIsFramebufferEXT, glDeleteBuffersARB also
    // serves glDeleteFramebuffersEXT, and glUniform1iARB also serves glUniform1ui.
    const std::pair<const char*, void*> entries[] = {
        {"wglSwapIntervalEXT", Proc(wglSwapIntervalEXT)},
        {"glDeleteObjectARB", Proc(glDeleteObjectARB)},
        {"glGetHandleARB", Proc(glGetHandleARB)},
        {"glCreateShaderObjectARB", Proc(glCreateShaderObjectARB)},
        {"glShaderSourceARB", Proc(glShaderSourceARB)},
        {"glCreateProgramObjectARB", Proc(glCreateProgramObjectARB)},
        {"glAttachObjectARB", Proc(glAttachObjectARB)},
        {"glLinkProgramARB", Proc(glLinkProgramARB)},
        {"glUseProgramObjectARB", Proc(glUseProgramObjectARB)},
        {"glGetObjectParameterivARB", Proc(glGetObjectParameterivARB)},
        {"glGetInfoLogARB", Proc(glGetInfoLogARB)},
        {"glGetAttribLocationARB", Proc(glGetAttribLocationARB)},
        {"glMapBufferARB", Proc(glGetHandleARB)},  // answers 0: no buffer is ever mapped
        {"glBindRenderbufferEXT", Proc(glBindRenderbufferEXT)},
        {"glDeleteRenderbuffersEXT", Proc(glDeleteRenderbuffersEXT)},
        {"glGenRenderbuffersEXT", Proc(glGenRenderbuffersEXT)},
        {"glBindFramebufferEXT", Proc(glBindFramebufferEXT)},
        {"glGenFramebuffersEXT", Proc(glGenFramebuffersEXT)},
        {"glCheckFramebufferStatusEXT", Proc(glCheckFramebufferStatusEXT)},
        {"glFramebufferTexture2DEXT", Proc(glFramebufferTexture2DEXT)},
        {"glFramebufferRenderbufferEXT", Proc(glFramebufferRenderbufferEXT)},
        {"glRenderbufferStorageMultisampleEXT", Proc(glRenderbufferStorageMultisampleEXT)},
        {"glGenerateMipmapEXT", Proc(glGenerateMipmapEXT)},
        {"glActiveTextureARB", Proc(glActiveTextureARB)},
        {"glClientActiveTextureARB", Proc(glClientActiveTextureARB)},
        {"glCompressedTexImage2DARB", Proc(glCompressedTexImage2DARB)},
        {"glGetUniformLocationARB", Proc(glGetUniformLocationARB)},
        {"glGetUniformBlockIndex", Proc(glGetUniformBlockIndex)},
        {"glBindBufferBase", Proc(glBindBufferBase)},
        {"glUniformBlockBinding", Proc(glUniformBlockBinding)},
        {"glUniform1iARB", Proc(glUniform1iARB)},
        {"glUniform1ui", Proc(glUniform1iARB)},
        {"glUniform1ivARB", Proc(glUniform1ivARB)},
        {"glUniform2ivARB", Proc(glUniform2ivARB)},
        {"glUniform3ivARB", Proc(glUniform3ivARB)},
        {"glUniform4ivARB", Proc(glUniform4ivARB)},
        {"glUniform1fvARB", Proc(glUniform1fvARB)},
        {"glUniform2fvARB", Proc(glUniform2fvARB)},
        {"glUniform3fvARB", Proc(glUniform3fvARB)},
        {"glUniform4fvARB", Proc(glUniform4fvARB)},
        {"glUniformMatrix4fvARB", Proc(glUniformMatrix4fvARB)},
        {"glVertexAttribPointerARB", Proc(glVertexAttribPointerARB)},
        {"glVertexAttribIPointerARB", Proc(glVertexAttribIPointerARB)},
        {"glEnableVertexAttribArrayARB", Proc(glEnableVertexAttribArrayARB)},
        {"glDisableVertexAttribArrayARB", Proc(glDisableVertexAttribArrayARB)},
        {"glGenBuffersARB", Proc(glGenBuffersARB)},
        {"glBindBufferARB", Proc(glBindBufferARB)},
        {"glDeleteBuffersARB", Proc(glDeleteBuffersARB)},
        {"glDeleteFramebuffersEXT", Proc(glDeleteBuffersARB)},
        {"glIsBufferARB", Proc(glIsBufferARB)},
        {"glUnmapBufferARB", Proc(glIsBufferARB)},
        {"glIsRenderbufferEXT", Proc(glIsBufferARB)},
        {"glIsFramebufferEXT", Proc(glIsBufferARB)},
        {"glBufferDataARB", Proc(glBufferDataARB)},
        {"glBufferSubDataARB", Proc(glBufferSubDataARB)},
    };
    for (const auto& entry : entries) g_procs[entry.first] = entry.second;
    // Runs after the entries above, and the later assignment wins: a name that gains a real entry
    // must leave kIgnoredNames, or this loop would replace it with the ignored one.
    for (const char* name : kIgnoredNames) g_procs[name] = Proc(Gl_IgnoredEntry);
    for (const SFormatRow& row : kFormats) g_formats[row.internalFormat] = row.info;
}

void* korvgl::wglGetProcAddress(const char* name) {
    // Tested before the search, because find builds a std::string from the name and that must not
    // be given a null pointer.
    if (!name || !*name) return nullptr;
    // Uses find rather than indexing, which would insert a null entry for each unknown name asked
    // for.
    const auto found = g_procs.find(name);
    return found == g_procs.end() ? nullptr : found->second;
}

// The pointer answered refers to the table's own entry, so the caller neither frees nor copies it.
const SGLFormatInfo* Gl_FindFormat(u32 internalFormat) {
    const auto found = g_formats.find(internalFormat);
    return found == g_formats.end() ? nullptr : &found->second;
}
