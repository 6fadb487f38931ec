#pragma once
// A layer context made current for each test, with the GL error word cleared (it is never cleared by
// the layer itself, so every test starts from a fresh process state).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "plugins/video_d3d12/gl_layer/gl_program.h"
#include "plugins/video_d3d12/shaders/shader_packages.h"

namespace d3d12test {

// A counted interface standing in for a Direct3D object (a pipeline state, an upload page).
#if defined(_WIN32)
struct SCounted : IUnknown {
    virtual ~SCounted() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs;
        if (left == 0) delete this;
        return left;
    }
    ULONG refs = 1;
};
#else
using SCounted = GLUnknown;
#endif


class GlLayer : public ::testing::Test {
protected:
    void SetUp() override {
        g_glError = 0;
        context = std::make_unique<CGLContext>();
        g_glCurrentContext = context.get();
    }
    void TearDown() override {
        context.reset();
        g_glCurrentContext = nullptr;
        g_glError = 0;
    }
public:
    // Sources one package into a new shader object of the stage; answers its name.
    static u32 Load(u32 stage, const void* package, u32 size) {
        const u32 name = glCreateShaderObjectARB(stage);
        const char* source = static_cast<const char*>(package);
        const s32 length = (s32)size;
        glShaderSourceARB(name, 1, &source, &length);
        return name;
    }
    static u32 Load(u32 stage, const std::vector<u8>& package) {
        return Load(stage, package.data(), (u32)package.size());
    }
    // Links a program from a fragment and a vertex package; answers its name.
    static u32 Link(const u8* fragment, u32 fragmentSize, const u8* vertex, u32 vertexSize) {
        const u32 f = Load(kGL_FragmentShader, fragment, fragmentSize);
        const u32 v = Load(kGL_VertexShader, vertex, vertexSize);
        const u32 p = glCreateProgramObjectARB();
        glAttachObjectARB(p, f);
        glAttachObjectARB(p, v);
        glLinkProgramARB(p);
        return p;
    }
protected:
    CGLShader* Shader(u32 name) { return Gl_FindShader(context.get(), name); }
    CGLProgram* Program(u32 name) { return Gl_FindProgram(context.get(), name); }

    std::unique_ptr<CGLContext> context;
};

// The renderer's eleven built-in programs: fragment and vertex package of each.
struct SBuiltinProgram {
    const char* role;
    const u8* fragment;
    u32 fragmentSize;
    const u8* vertex;
    u32 vertexSize;
};
#define KORV_PKG(n) kShaderPkg_##n, kShaderPkg_##n##Size
// The programs as the shared renderer pairs its stages (dx12_renderer.cpp's packages in the places of the
// GL texts, gfx_builtin.cpp's pairs): the font, HDR, circle and CRY lookup pixel stages run behind the
// default vertex stage, the CRY saturating one behind the wrapping one's; then the other vertex packages
// with their pixel stages.
inline const SBuiltinProgram kBuiltinPrograms[] = {
    {"default", KORV_PKG(TexturedPS), KORV_PKG(TexturedVS)},
    {"hdr", KORV_PKG(HdrPS), KORV_PKG(TexturedVS)},
    {"font", KORV_PKG(FontPS), KORV_PKG(TexturedVS)},
    {"line", KORV_PKG(LinePS), KORV_PKG(LineVS)},
    {"mirror blend", KORV_PKG(MirrorBlendPS), KORV_PKG(MirrorBlendVS)},
    {"radial outline", KORV_PKG(RadialOutlinePS), KORV_PKG(RadialOutlineVS)},
    {"effect", KORV_PKG(EffectPS), KORV_PKG(EffectVS)},
    {"circle", KORV_PKG(CirclePS), KORV_PKG(TexturedVS)},
    {"cry lookup", KORV_PKG(CryLookupPS), KORV_PKG(TexturedVS)},
    {"cry add wrap", KORV_PKG(CryAddWrapPS), KORV_PKG(CryAddWrapVS)},
    {"cry add saturate", KORV_PKG(CryAddSaturatePS), KORV_PKG(CryAddWrapVS)},
    {"hdr, own vertex package", KORV_PKG(HdrPS), KORV_PKG(HdrVS)},
    {"font, own vertex package", KORV_PKG(FontPS), KORV_PKG(FontVS)},
    {"circle, own vertex package", KORV_PKG(CirclePS), KORV_PKG(CircleVS)},
    {"cry lookup, own vertex package", KORV_PKG(CryLookupPS), KORV_PKG(CryLookupVS)},
    {"cry add saturate, own vertex package", KORV_PKG(CryAddSaturatePS), KORV_PKG(CryAddSaturateVS)},
};
#undef KORV_PKG

}  // namespace d3d12test
