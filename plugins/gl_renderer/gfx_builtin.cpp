// The built-in programs: building a program from two texts, the six overlay programs with their
// uniform sources, and the CRY composition programs of the scene layer pass.
#include <cstring>

#include "plugins/gl_renderer/gfx_internal.h"
#include "plugins/gl_renderer/gfx_shader_text.h"

// The uniform providers of the overlay programs keep raw pointers into this object, so it has to
// outlive them. A value written here is what the next provider call copies.
SGfxOverlayUniforms g_overlayUniforms;

namespace {

// Every overlay uniform is a vec4 kept in g_overlayUniforms; the provider copies it.
bool CopyVec4(void* out, const char*, u32, void* user) {
    // 16 bytes are the four floats of a vec4, so user must point at no fewer than four f32 values.
    memcpy(out, user, 16);
    return true;
}

struct SProgramText {
    EGfxShaderText vertex;
    EGfxShaderText pixel;
};

// Gfx_CreateBuiltinPrograms indexes this table by program number, so the rows must stay in the
// order of the kGfxProg constants.
const SProgramText kOverlayTexts[kGfxProg_Count] = {
    {kGfxText_DefaultVertex, kGfxText_FontPixel},    {kGfxText_LineVertex, kGfxText_LinePixel},
    {kGfxText_MirrorVertex, kGfxText_MirrorPixel},   {kGfxText_OutlineVertex, kGfxText_OutlinePixel},
    {kGfxText_EffectVertex, kGfxText_EffectPixel},   {kGfxText_DefaultVertex, kGfxText_CirclePixel},
};

// A program without a case below gets an empty list, which is still handed to SetUniformProviders.
std::vector<SGfxUniformProvider> OverlayUniforms(s32 program) {
    SGfxOverlayUniforms& u = g_overlayUniforms;
    struct Named {
        const char* name;
        f32* value;
    };
    std::vector<Named> names;
    switch (program) {
        case kGfxProg_Font:
            names = {{"fontDrawData", u.fontDrawData}, {"fontPriColor", u.fontPriColor}, {"fontSecColor", u.fontSecColor}};
            break;
        case kGfxProg_Line:
            names = {{"lineDrawData", u.lineDrawData},
                     {"lineMoreDrawData", u.lineMoreDrawData},
                     {"linePriColor", u.linePriColor},
                     {"lineSecColor", u.lineSecColor}};
            break;
        case kGfxProg_Outline: names = {{"radOLDrawData", u.radOLDrawData}}; break;
        case kGfxProg_Effect:
            names = {{"effData0", u.effData0}, {"effData1", u.effData1}, {"effData2", u.effData2}};
            break;
        case kGfxProg_Circle:
            names = {{"circleDrawData", u.circleDrawData},
                     {"circleDrawData2", u.circleDrawData2},
                     {"circleDrawData3", u.circleDrawData3},
                     {"circleDrawData4", u.circleDrawData4}};
            break;
        default: break;
    }
    std::vector<SGfxUniformProvider> list;
    for (const Named& n : names) {
        SGfxUniformProvider p;
        p.name = n.name;
        p.kind = kGfxUniform_Vec4;
        p.provider = CopyVec4;
        // The address of the array is stored, not its values, so one list made at start-up keeps
        // serving later changes to g_overlayUniforms.
        p.user = n.value;
        list.push_back(p);
    }
    return list;
}

bool BuildFromTexts(PGfxShaderPair* slot, EGfxShaderText vertex, EGfxShaderText pixel) {
    u32 vertexLength = 0, pixelLength = 0;
    const char* vertexText = Gfx_ShaderSource(vertex, &vertexLength);
    const char* pixelText = Gfx_ShaderSource(pixel, &pixelLength);
    return Gfx_BuildProgram(slot, vertexText, vertexLength, pixelText, pixelLength, true);
}

}  // namespace

// The slot is replaced even when the build fails: false means it now holds a pair whose valid flag
// is off, not that it is empty or kept its old program.
bool Gfx_BuildProgram(PGfxShaderPair* slot, const char* vertexText, u32 vertexLength, const char* pixelText,
                      u32 pixelLength, bool standardNames) {
    PGfxShader vertex = std::make_shared<CGfxShader>(0, vertexText, vertexLength);
    PGfxShader pixel = std::make_shared<CGfxShader>(1, pixelText, pixelLength);
    *slot = std::make_shared<CGfxShaderPair>(vertex, pixel, standardNames);
    return (*slot)->valid;
}

void Gfx_CreateBuiltinPrograms(SGfxBuiltinPrograms* out) {
    // Clearing comes before the capability test, so a driver without shaders still leaves every
    // entry empty and marked as not built.
    for (s32 i = 0; i < kGfxProg_Count; ++i) {
        out->programs[i].reset();
        out->built[i] = false;
    }
    if (!g_dev.caps.shaders) return;
    for (s32 i = 0; i < kGfxProg_Count; ++i) {
        // One failed program does not stop the others. Its slot holds the invalid pair, so the
        // built flag, not a non-null pointer, tells whether a program can be used.
        if (!BuildFromTexts(&out->programs[i], kOverlayTexts[i].vertex, kOverlayTexts[i].pixel)) continue;
        out->programs[i]->SetUniformProviders(OverlayUniforms(i));
        out->built[i] = true;
    }
}

bool Gfx_BuildCryPrograms(SGfxCryPrograms* out) {
    if (!g_dev.caps.shaders) {
        *out = SGfxCryPrograms{};
        return false;
    }
    // Each result goes into its own variable so that all three programs are attempted; chaining
    // the calls with && would skip the rest after the first failure.
    bool a = BuildFromTexts(&out->addSaturate, kGfxText_CryVertex, kGfxText_CryAddSatPixel);
    bool b = BuildFromTexts(&out->addWrap, kGfxText_CryVertex, kGfxText_CryAddWrapPixel);
    bool c = BuildFromTexts(&out->lookup, kGfxText_DefaultVertex, kGfxText_CryLookupPixel);
    return a && b && c;
}
