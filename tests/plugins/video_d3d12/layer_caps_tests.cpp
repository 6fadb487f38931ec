// The shared renderer's capability chain against the layer: its fixed extension string, its own
// function lookup and its limits decide the flags and limits this build runs with.
#include <gtest/gtest.h>

#include <string>

#include "plugins/video_d3d12/dx12_extensions.h"
#include "plugins/video_d3d12/gl_layer/gl_procs.h"
#include "plugins/video_d3d12/gl_layer/gl_state.h"
#include "tests/plugins/video_d3d12/layer_fixture.h"

namespace {

using d3d12test::GlLayer;

// The renderer's probe environment on the layer: the fixed extension set, the layer's own function lookup
// and its limits, as the renderer of the Direct3D 12 build asks them.
void DecideCaps(bool forceCompat, bool (*buildDefaultProgram)(void* user), void* user, SGfxCaps* caps) {
    static CGfxExtensionSet extensions;
    if (!extensions.IsBuilt()) extensions.Build(kDx12ExtensionString);
    SGfxProbeEnv env;
    env.extensions = &extensions;
    env.user = user;
    env.findProc = [](void*, const char* name) { return korvgl::wglGetProcAddress(name) != nullptr; };
    env.getInt = [](void*, u32 pname, s32 initial) {
        s32 value = initial;
        glGetIntegerv(pname, &value);
        return value;
    };
    env.getMaxAnisotropy = [](void*) {
        f32 value = 0.0f;
        glGetFloatv(0x84FF, &value);  // GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT
        return value;
    };
    env.buildDefaultProgram = buildDefaultProgram;
    Gfx_DecideCaps(env, forceCompat, caps);
}

bool BuildDefaultProgram(void* user) {
    auto* context = static_cast<CGLContext*>(user);
    return Gl_CreateProgramFromPackages(context, kShaderPkg_TexturedPS, kShaderPkg_TexturedPSSize,
                                        kShaderPkg_TexturedVS, kShaderPkg_TexturedVSSize) != nullptr;
}

TEST_F(GlLayer, TheCapabilityChainSeesEveryFeatureButBlendEquationAndTenBitTargets) {
    Gl_FillProcTables();
    // Every entry point the chain looks for is in the layer's table.
    std::string missing;
    for (const char* const* group : {kGfxProcs_VertexBuffers, kGfxProcs_Shaders, kGfxProcs_Compute, kGfxProcs_Framebuffer}) {
        for (const char* const* name = group; *name; ++name) {
            if (!korvgl::wglGetProcAddress(*name)) missing += std::string(" ") + *name;
        }
    }
    for (const char* name : {"glCompressedTexImage2DARB", "glUniform1ui", "glBlitFramebufferEXT",
                             "glRenderbufferStorageMultisampleEXT"}) {
        if (!korvgl::wglGetProcAddress(name)) missing += std::string(" ") + name;
    }
    EXPECT_EQ(missing, "");
    SGfxCaps caps;
    DecideCaps(false, BuildDefaultProgram, context.get(), &caps);
    struct SFlag {
        const char* name;
        bool value;
        bool want;
    };
    const SFlag flags[] = {
        {"non-power-of-two textures", caps.npot, true},
        {"cube maps", caps.cubeMaps, true},
        {"seamless cube maps", caps.seamlessCubeMaps, true},
        {"mirror clamp", caps.mirrorClamp, true},
        {"LOD bias", caps.lodBias, true},
        {"compressed textures", caps.compressedTextures, true},
        {"blend-equation entry point", caps.blendEquation, false},
        {"buffer objects", caps.vertexBuffers, true},
        {"shaders", caps.shaders, true},
        {"float textures", caps.floatTexturesAndLod, true},
        {"uniform buffers", caps.uniformBuffers, true},
        {"compute", caps.compute, true},
        {"render targets", caps.renderTargets, true},
        {"multisample", caps.multisample, true},
        {"10-bit targets", caps.tenBitTargets, false},
    };
    for (const SFlag& f : flags) EXPECT_EQ(f.value, f.want) << f.name;
    EXPECT_EQ(caps.textureUnits, 16);
    EXPECT_EQ(caps.textureCoordSets, 16);
    EXPECT_EQ(caps.vertexAttribs, 16);
    EXPECT_EQ(caps.maxTextureSize, 4096);
    EXPECT_EQ(caps.maxAnisotropy, 16.0f);

    // forceCompat: no buffer objects, so nothing built on them, and no default program is asked for.
    DecideCaps(true, [](void*) { return ADD_FAILURE() << "default program made", true; }, nullptr, &caps);
    EXPECT_FALSE(caps.vertexBuffers || caps.shaders || caps.renderTargets || caps.multisample ||
                 caps.uniformBuffers || caps.floatTexturesAndLod || caps.compute);
    EXPECT_EQ(caps.textureUnits, 1);
    EXPECT_EQ(caps.vertexAttribs, 0);
}

}  // namespace
