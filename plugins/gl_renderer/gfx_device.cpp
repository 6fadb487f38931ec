// The GL device: host hooks, the window, device creation and teardown, the capability probe.
#include <cstdarg>
#include <cstdio>

#include <cstring>

#include "plugins/gl_renderer/gfx_formats.h"
#include "plugins/gl_renderer/gfx_internal.h"
#include "plugins/gl_renderer/gfx_shader_text.h"

#ifndef GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT 0x84FF
#endif

SGfxDevice g_dev;

namespace {

SGfxHostHooks g_host;

// Provider of the HDR output program's "hdrInfo": the constants BeginFrame stored.
bool HdrInfoProvider(void* out, const char*, u32, void*) {
    // The values are read from g_frame at each call, so the program follows the frame's constants
    // without being given a new provider. All four floats are written, the unused two as zero.
    f32* v = static_cast<f32*>(out);
    v[0] = g_frame.hdrGamma;
    v[1] = g_frame.hdrScale;
    v[2] = 0.0f;
    v[3] = 0.0f;
    return true;
}

bool EnvFindProc(void*, const char* name) { return Gfx_FindProc(name); }

s32 EnvGetInt(void*, u32 pname, s32 initial) {
    GLint value = initial;
    glGetIntegerv(pname, &value);
    return value;
}

f32 EnvGetMaxAnisotropy(void*) {
    GLfloat value = 0.0f;
    // A driver that rejects the query writes nothing, and the limit is then 0.
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &value);
    return value;
}

// Runs in the middle of Gfx_DecideCaps, after the shader entry points were looked up. The flag set
// here is provisional: Gfx_ProbeCaps overwrites the whole of g_dev.caps when the chain ends.
bool EnvBuildDefaultProgram(void*) {
    g_dev.caps.shaders = true;  // the shader objects test it
    u32 vertexLength = 0, pixelLength = 0;
    const char* vertex = Gfx_ShaderSource(kGfxText_DefaultVertex, &vertexLength);
    const char* pixel = Gfx_ShaderSource(kGfxText_DefaultPixel, &pixelLength);
    return Gfx_BuildProgram(&g_dev.defaultProgram, vertex, vertexLength, pixel, pixelLength, true);
}

void MakeWhiteTexture() {
    // Makes repeated probes harmless: the texture is made once and kept until Gfx_DestroyDevice
    // sets the name back to 0.
    if (g_dev.whiteTexture) return;
    u8 white[16 * 16 * 4];
    memset(white, 255, sizeof(white));
    glGenTextures(1, &g_dev.whiteTexture);
    Gfx_BindTexture(0, g_dev.whiteTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    // Only level 0 is uploaded. The GL default minifying filter expects mipmaps, and with it the
    // texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
}

void LogCaps() {
    const SGfxCaps& c = g_dev.caps;
    Gfx_Log(0,
            "OpenGL: %s / %s; vertex buffers %d, shaders %d, float textures %d, uniform buffers %d, compute %d, "
            "render targets %d, multisample %d, 10-bit targets %d, HDR window %d, non-power-of-two %d, "
            "compressed %d, cube maps %d, seamless cube maps %d, mirror clamp %d, LOD bias %d, blend equation %d, "
            "max texture %d, texture units %d, coordinate sets %d, vertex attributes %d, max anisotropy %.1f\n",
            (const char*)glGetString(GL_VENDOR), (const char*)glGetString(GL_RENDERER), c.vertexBuffers, c.shaders,
            c.floatTexturesAndLod, c.uniformBuffers, c.compute, c.renderTargets, c.multisample, c.tenBitTargets,
            g_dev.hdrFormat, c.npot, c.compressedTextures, c.cubeMaps, c.seamlessCubeMaps, c.mirrorClamp, c.lodBias,
            c.blendEquation, c.maxTextureSize, c.textureUnits, c.textureCoordSets, c.vertexAttribs,
            (double)c.maxAnisotropy);
}

}  // namespace

// The hooks are copied, so the caller's struct need not live on; the functions it points to must
// stay callable.
void Gfx_SetHostHooks(const SGfxHostHooks& hooks) { g_host = hooks; }

const SGfxHostHooks& Gfx_Host() { return g_host; }

void Gfx_Log(s32 level, const char* format, ...) {
    if (!g_host.logPrint) return;
    // Longer messages are cut to 4095 characters plus the terminator.
    char text[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // The finished text is passed as an argument of "%s", so a percent sign in it, such as one
    // from a driver string, is not formatted a second time.
    g_host.logPrint(level, "%s", text);
}

void Gfx_SetWindow(void* window, uintptr_t, void* instance) {
    // The device context is taken (once per window) when the device is made, not here.
    g_dev.window = (HWND)window;
    g_dev.instance = (HINSTANCE)instance;
}

bool Gfx_SupportsShaders() { return g_dev.caps.shaders; }
bool Gfx_SupportsRenderTargets() { return g_dev.caps.renderTargets; }

// Needs a current GL context. Only a missing extension string makes it fail; a driver without
// shaders still returns true, with the fixed-function limits.
bool Gfx_ProbeCaps(bool forceCompat) {
    g_dev.caps = SGfxCaps{};
    MakeWhiteTexture();
    // Has to come before Gfx_DecideCaps, whose lookups fill the entry points again.
    Gfx_ResetProcs();
    // Gfx_DestroyDevice does not clear the set, so a later device in the same process reuses the
    // names of the first.
    if (!g_dev.extensions.IsBuilt()) {
        const char* extensions = (const char*)glGetString(GL_EXTENSIONS);
        if (!extensions) {
            Gfx_Log(2, "Failed to query GL_EXTENSIONS.\n");
            return false;
        }
        g_dev.extensions.Build(extensions);
    }

    SGfxProbeEnv env;
    env.extensions = &g_dev.extensions;
    env.findProc = EnvFindProc;
    env.getInt = EnvGetInt;
    env.getMaxAnisotropy = EnvGetMaxAnisotropy;
    env.buildDefaultProgram = EnvBuildDefaultProgram;
    // Decided into a local because g_dev.caps is in use during the chain: EnvBuildDefaultProgram
    // sets its shaders flag while this result is still incomplete.
    SGfxCaps caps;
    Gfx_DecideCaps(env, forceCompat, &caps);
    g_dev.caps = caps;
    // A failed build leaves an invalid pair in the slot, so it is emptied here.
    if (!caps.shaders) g_dev.defaultProgram.reset();

    if (caps.renderTargets && g_dev.hdrFormat) {
        u32 vertexLength = 0, pixelLength = 0;
        const char* vertex = Gfx_ShaderSource(kGfxText_DefaultVertex, &vertexLength);
        const char* pixel = Gfx_ShaderSource(kGfxText_HdrPixel, &pixelLength);
        // A failure here does not fail the probe; it only leaves the device without an HDR
        // program.
        if (Gfx_BuildProgram(&g_dev.hdrProgram, vertex, vertexLength, pixel, pixelLength, true)) {
            SGfxUniformProvider hdrInfo;
            hdrInfo.name = "hdrInfo";
            hdrInfo.kind = kGfxUniform_Vec4;
            hdrInfo.provider = HdrInfoProvider;
            g_dev.hdrProgram->SetUniformProviders({hdrInfo});
            g_dev.hdrTarget = std::make_shared<CGfxFBO>(kGfxTargetFormat_RGBA16F, 0, 0, false);
        } else {
            g_dev.hdrProgram.reset();
        }
    }

    if (!caps.shaders) return true;
    // One zeroed entry for each vertex attribute the driver reported.
    g_dev.attribFlags.assign((size_t)caps.vertexAttribs, 0);
    Gfx_SetCurrentProgram(g_dev.defaultProgram);
    return true;
}

namespace {

// The probe and the built-in programs on the current context.
bool StartRenderer(bool forceCompat) {
    if (!Gfx_ProbeCaps(forceCompat)) return false;
    g_dev.builtins = std::make_unique<SGfxBuiltinPrograms>();
    // Must follow the probe, since it reads g_dev.caps.shaders and builds nothing while that is
    // false.
    Gfx_CreateBuiltinPrograms(g_dev.builtins.get());
    g_dev.shaderMode = 0;
    glDepthFunc(GL_LEQUAL);
    LogCaps();
    return true;
}

}  // namespace

bool Gfx_CreateDevice(bool forceCompat, bool hdrOutput, bool forceGpuSync) {
    if (!g_dev.window) return false;
    // A second device without a teardown would strand the first context and leave this one
    // holding that context's object names.
    if (g_dev.contextReady) Gfx_DestroyDevice();
    // The probe needs the context made by the first call, and && keeps it from running without
    // one. A failure of either ends in the teardown below, which therefore also has to cope with a
    // half-made device.
    if (Gfx_SetupWindowContext(hdrOutput, forceGpuSync) && StartRenderer(forceCompat)) return true;
#if defined(KORV_GFX_D3D12)
    Gfx_Log(2, "Failed to create a graphics device context. This indicates a driver problem.\n");
#else
    Gfx_Log(2, "Failed to create an OpenGL context. This indicates a driver problem.\n");
#endif
    Gfx_DestroyDevice();
    return false;
}

// Uses whatever context the caller has made current instead of setting one up from the window, so
// the back-buffer size must be passed in.
bool Gfx_CreateDeviceOnCurrentContext(bool forceCompat, s32 width, s32 height) {
    if (g_dev.contextReady) Gfx_DestroyDevice();
    Gfx_ResetDrawCaches();
    g_dev.contextReady = true;
    g_dev.singleBuffered = false;
    // Sizes below 1 become 1, so 0 x 0 gives a 1 x 1 viewport.
    g_dev.backWidth = width < 1 ? 1 : width;
    g_dev.backHeight = height < 1 ? 1 : height;
    g_dev.scaleX = g_dev.scaleY = 1.0f;
    g_draw.matrices.ResetScale();
    glViewport(0, 0, g_dev.backWidth, g_dev.backHeight);
    if (StartRenderer(forceCompat)) return true;
    Gfx_DestroyDevice();
    return false;
}

// GL objects are released first, while the context is still there to delete them, then the
// context, then the cached state. It also runs after a failed creation, so the members it releases
// may be empty.
void Gfx_DestroyDevice() {
    Gfx_UnloadScreenEffect();
    Gfx_ReleaseSceneObjects();
    g_dev.builtins.reset();
    // The page table is only forgotten here, not freed.
    g_overlay.fontPages = nullptr;
    g_overlay.pageCount = 0;
    Gfx_ClearBatchMap();
    Gfx_FreeTriangleBatches();
    if (g_frame.screenTexture) {
        Gfx_DeleteTexture(g_frame.screenTexture);
        // Zeroed so that a second teardown does not delete the same name again.
        g_frame.screenTexture = 0;
    }
    g_dev.hdrTarget.reset();
    // Gfx_ProbeCaps made the default program current, so this reference has to go as well;
    // resetting g_dev.defaultProgram alone would leave the program alive past its context.
    g_draw.current.reset();
    g_dev.hdrProgram.reset();
    g_dev.defaultProgram.reset();
    if (g_dev.whiteTexture) {
        Gfx_DeleteTexture(g_dev.whiteTexture);
        g_dev.whiteTexture = 0;
    }
    // Still reads the flags of the last probe; this function does not reset g_dev.caps.
    if (g_dev.caps.shaders) Gfx_ReleaseStreamRing();
    Gfx_ReleaseWindowContext();
    g_dev.contextReady = false;
    g_dev.attribFlags.clear();
    Gfx_ResetFrameState();
    Gfx_ResetDrawCaches();
    // Objects the host still holds (render targets) must not reach a driver without a context.
    Gfx_ResetProcs();
}
