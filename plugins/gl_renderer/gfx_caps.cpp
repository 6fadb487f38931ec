// The extension set and the capability chain of the GL renderer.
#include "plugins/gl_renderer/gfx_caps.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "plugins/gl_renderer/gfx_gl_headers.h"

#ifndef GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT 0x84FF
#endif

namespace {

// The length is passed in because Build cuts names out of a longer string, where no terminator
// follows the name.
std::string LowerCopy(const char* text, size_t length) {
    std::string out(text, length);
    // The cast matters: tolower is undefined for a negative char value other than EOF.
    for (char& c : out) c = (char)std::tolower((unsigned char)c);
    return out;
}

// Looks every name of the list up; true when all were found. Keeps going after a miss so every
// entry point the driver has is known.
bool FindAll(const SGfxProbeEnv& env, const char* const* names) {
    // Unlike FindInOrder, a miss is only remembered here, so the result is the same but the set of
    // entry points looked up differs.
    bool all = true;
    for (; *names; ++names) {
        if (!env.findProc(env.user, *names)) all = false;
    }
    return all;
}

// Looks the names up in order and stops at the first one missing.
bool FindInOrder(const SGfxProbeEnv& env, const char* const* names) {
    for (; *names; ++names) {
        if (!env.findProc(env.user, *names)) return false;
    }
    return true;
}

}  // namespace

// The closing nullptr is what ends the loops of FindAll and FindInOrder; a list without it would
// be read past its end.
const char* const kGfxProcs_VertexBuffers[] = {
    "glBindBufferARB", "glDeleteBuffersARB", "glGenBuffersARB", "glIsBufferARB",
    "glBufferDataARB", "glBufferSubDataARB", "glGetBufferSubDataARB", "glMapBufferARB",
    "glUnmapBufferARB", "glGetBufferParameterivARB", "glGetBufferPointervARB", nullptr};

const char* const kGfxProcs_Shaders[] = {
    "glVertexAttribPointerARB", "glEnableVertexAttribArrayARB", "glDisableVertexAttribArrayARB",
    "glDeleteObjectARB", "glGetHandleARB", "glDetachObjectARB", "glCreateShaderObjectARB",
    "glShaderSourceARB", "glCompileShaderARB", "glCreateProgramObjectARB", "glAttachObjectARB",
    "glLinkProgramARB", "glUseProgramObjectARB", "glValidateProgramARB", "glUniform1fARB",
    "glUniform2fARB", "glUniform3fARB", "glUniform4fARB", "glUniform1iARB", "glUniform2iARB",
    "glUniform3iARB", "glUniform4iARB", "glUniform1fvARB", "glUniform2fvARB", "glUniform3fvARB",
    "glUniform4fvARB", "glUniform1ivARB", "glUniform2ivARB", "glUniform3ivARB", "glUniform4ivARB",
    "glUniformMatrix2fvARB", "glUniformMatrix3fvARB", "glUniformMatrix4fvARB",
    "glGetObjectParameterfvARB", "glGetObjectParameterivARB", "glGetInfoLogARB",
    "glGetAttachedObjectsARB", "glGetUniformLocationARB", "glGetActiveUniformARB",
    "glGetUniformfvARB", "glGetUniformivARB", "glGetShaderSourceARB", "glGetAttribLocationARB",
    "glMultiTexCoord2iARB", "glMultiTexCoord3fARB", "glMultiTexCoord3fvARB", "glMultiTexCoord2fvARB",
    "glActiveTextureARB", "glClientActiveTextureARB", nullptr};

const char* const kGfxProcs_Compute[] = {
    "glDispatchCompute", "glDispatchComputeIndirect", "glGetUniformIndices", "glGetActiveUniformsiv",
    "glGetActiveUniformName", "glGetUniformBlockIndex", "glGetActiveUniformBlockiv",
    "glGetActiveUniformBlockName", "glBindBufferRange", "glBindBufferBase", "glGetIntegeri_v",
    "glUniformBlockBinding", "glBindImageTexture", "glMemoryBarrier", nullptr};

const char* const kGfxProcs_Framebuffer[] = {
    "glClampColorARB", "glIsRenderbufferEXT", "glBindRenderbufferEXT", "glDeleteRenderbuffersEXT",
    "glGenRenderbuffersEXT", "glRenderbufferStorageEXT", "glGetRenderbufferParameterivEXT",
    "glIsFramebufferEXT", "glBindFramebufferEXT", "glDeleteFramebuffersEXT", "glGenFramebuffersEXT",
    "glCheckFramebufferStatusEXT", "glFramebufferTexture1DEXT", "glFramebufferTexture2DEXT",
    "glFramebufferTexture3DEXT", "glFramebufferRenderbufferEXT",
    "glGetFramebufferAttachmentParameterivEXT", "glGenerateMipmapEXT", nullptr};

// A null string leaves an empty set that still counts as built, so IsBuilt says that Build ran,
// not that names were found.
void CGfxExtensionSet::Build(const char* extensions) {
    m_names.clear();
    m_built = true;
    if (!extensions) return;
    const char* p = extensions;
    while (*p) {
        while (*p == ' ') ++p;
        const char* start = p;
        while (*p && *p != ' ') ++p;
        size_t length = (size_t)(p - start);
        // Trailing spaces lead here: the skip loop reaches the terminator, the piece has length 0,
        // and the outer loop then ends. For "GL_A  GL_B " the set receives gl_a and gl_b only.
        if (length == 0) continue;
        // Lower case and the length limit form the stored key, and Has must shape its argument the
        // same way. A name listed twice is kept once.
        m_names.insert(LowerCopy(start, std::min<size_t>(length, kGfxMaxNameLength)));
    }
}

bool CGfxExtensionSet::Has(const char* name) const {
    if (!name) return false;
    std::string key = LowerCopy(name, strlen(name));
    // Cut like the stored names, otherwise an overlong name could not match its own entry. Names
    // that differ only after the first 4095 characters count as equal.
    if (key.size() > kGfxMaxNameLength) key.resize(kGfxMaxNameLength);
    return m_names.count(key) != 0;
}

// The steps run in dependency order: vertex buffers, then shaders, then float textures, uniform
// buffers and compute, then the default program, and render targets last. Each step reads flags
// set by earlier ones, so moving a block up would make it see defaults. Extension tests stand
// before entry-point lookups in the conditions, so a lookup is skipped when its extension is
// absent.
void Gfx_DecideCaps(const SGfxProbeEnv& env, bool forceCompat, SGfxCaps* caps) {
    const CGfxExtensionSet& ext = *env.extensions;
    *caps = SGfxCaps{};
    caps->maxTextureSize = env.getInt(env.user, GL_MAX_TEXTURE_SIZE, 4096);

    // Texture features.
    caps->npot = ext.Has("GL_ARB_texture_non_power_of_two");
    caps->cubeMaps = ext.Has("GL_ARB_texture_cube_map");
    caps->seamlessCubeMaps = caps->cubeMaps && ext.Has("GL_ARB_seamless_cube_map");
    caps->mirrorClamp = ext.Has("GL_EXT_texture_mirror_clamp");
    caps->lodBias = ext.Has("GL_EXT_texture_lod_bias");
    // Both extensions and the upload entry point are required; the entry point is looked up only
    // when both names are listed.
    caps->compressedTextures = ext.Has("GL_ARB_texture_compression") &&
                               ext.Has("GL_EXT_texture_compression_s3tc") &&
                               env.findProc(env.user, "glCompressedTexImage2DARB");
    caps->maxAnisotropy =
        ext.Has("GL_EXT_texture_filter_anisotropic") ? env.getMaxAnisotropy(env.user) : -1.0f;
    caps->blendEquation = ext.Has("GL_EXT_blend_minmax") && env.findProc(env.user, "glBlendEquationEXT");

    // Vertex buffers.
    if (!forceCompat && (ext.Has("GL_ARB_vertex_buffer_object") || ext.Has("GL_EXT_vertex_buffer_object"))) {
        // With forceCompat this is not reached and the flag stays false, which also closes the
        // shader block below and leaves the renderer fixed-function.
        caps->vertexBuffers = FindAll(env, kGfxProcs_VertexBuffers);
    }

    // Shaders: at least four image units, four coordinate sets and four vertex attributes.
    if (caps->vertexBuffers && ext.Has("GL_ARB_shader_objects") && ext.Has("GL_ARB_shading_language_100") &&
        ext.Has("GL_ARB_vertex_shader") && ext.Has("GL_ARB_fragment_shader")) {
        // The fallback of 0 makes a driver that does not answer fail the minimum of four, instead
        // of passing on a guess.
        s32 imageUnits = env.getInt(env.user, GL_MAX_TEXTURE_IMAGE_UNITS, 0);
        s32 coords = env.getInt(env.user, GL_MAX_TEXTURE_COORDS, 0);
        if (imageUnits >= 4 && coords >= 4) {
            caps->textureCoordSets = coords;
            // Only the image units are capped: a driver reporting 32 units and 8 coordinate sets
            // gives 16 and 8, one reporting 8 units keeps 8.
            caps->textureUnits = std::min(imageUnits, 16);
            // The result is held in a variable so that the attribute limit is still read when an
            // entry point is missing.
            bool procs = FindAll(env, kGfxProcs_Shaders);
            caps->vertexAttribs = env.getInt(env.user, GL_MAX_VERTEX_ATTRIBS, 0);
            // With 16 units, 8 coordinate sets and 3 attributes, shaders stays false even if every
            // entry point was found.
            caps->shaders = procs && caps->vertexAttribs >= 4;
        }
        // From here each flag includes the one before it: no shaders means no float textures,
        // hence no uniform buffers and no compute.
        caps->floatTexturesAndLod = caps->shaders && ext.Has("GL_ARB_texture_query_lod") &&
                                    ext.Has("GL_ARB_texture_float") && ext.Has("GL_ARB_half_float_pixel");
        caps->uniformBuffers = caps->floatTexturesAndLod && ext.Has("GL_ARB_uniform_buffer_object");
        // The entry points come last in the condition, so they are looked up only for a driver
        // that lists all the extensions.
        caps->compute = caps->floatTexturesAndLod && caps->cubeMaps && caps->seamlessCubeMaps &&
                        caps->uniformBuffers && ext.Has("GL_ARB_compute_shader") &&
                        ext.Has("GL_ARB_shader_storage_buffer_object") &&
                        ext.Has("GL_ARB_shader_image_load_store") && FindAll(env, kGfxProcs_Compute);
    }

    // The default program must build, or the renderer stays fixed-function.
    if (caps->shaders) caps->shaders = env.buildDefaultProgram(env.user);
    // Takes back the limits that the shader block may already have raised, for example 16 units to
    // 1, when the entry points, the attribute count or the default program fell short.
    if (!caps->shaders) {
        caps->textureUnits = 1;
        caps->textureCoordSets = 1;
        caps->vertexAttribs = 0;
    }

    // Render targets.
    if (caps->shaders && caps->uniformBuffers) {
        // FindInOrder stands at the end of the condition, so the framebuffer entry points are
        // looked up only when every extension is listed, and the search stops at the first one
        // missing.
        bool group = (ext.Has("GL_NV_texture_rectangle") || ext.Has("GL_EXT_texture_rectangle")) &&
                     ext.Has("GL_ARB_color_buffer_float") && ext.Has("GL_ARB_texture_non_power_of_two") &&
                     (ext.Has("GL_EXT_framebuffer_object") || ext.Has("GL_ARB_framebuffer_object")) &&
                     ext.Has("GL_ARB_framebuffer_sRGB") && ext.Has("GL_EXT_packed_depth_stencil") &&
                     ext.Has("GL_ARB_texture_float") && FindInOrder(env, kGfxProcs_Framebuffer);
        bool multisampleProcs = false;
        if (group && (ext.Has("GL_EXT_framebuffer_multisample") || ext.Has("GL_ARB_framebuffer_multisample")) &&
            (ext.Has("GL_EXT_framebuffer_blit") || ext.Has("GL_ARB_framebuffer_blit"))) {
            // Two separate variables, so the second entry point is looked up even when the first
            // is missing.
            bool blit = env.findProc(env.user, "glBlitFramebufferEXT");
            bool storage = env.findProc(env.user, "glRenderbufferStorageMultisampleEXT");
            multisampleProcs = blit && storage;
        }
        // The framebuffer group alone is not enough; glUniform1ui must also be found, and it is
        // asked for only when the group is complete.
        caps->renderTargets = group && env.findProc(env.user, "glUniform1ui");
        // Tied to renderTargets because the multisample entry points can be present while
        // glUniform1ui is missing.
        caps->multisample = caps->renderTargets && multisampleProcs;
    }
    // Outside the block above, but renderTargets is still false if that block was skipped, so the
    // flag then stays false too.
    caps->tenBitTargets = caps->renderTargets && ext.Has("GL_ARB_texture_rgb10_a2ui");
}
