// Script layers and the scene layer pass: the scripts' draw batches and image layers, composed
// before the emulated screen, with depth, blending, multisampling, and the console's CRY colour
// space (with its additive blending) emulated through two ping-pong targets.
#include <cstring>

#include "core/cry.h"
#include "plugins/common/script_layers.h"
#include "plugins/gl_renderer/gfx_formats.h"
#include "plugins/gl_renderer/gfx_internal.h"
#include "plugins/gl_renderer/gfx_texdata.h"

namespace {

// Draws the scripts' triangle batches of a frame. Gfx_SetScriptLayers copies the batches and
// readies the image layers' textures in g_scene; Gfx_DrawSceneLayers then walks the batches,
// gathering vertices in an SPass and flushing them before a state change. They go to the main
// target, or to an offscreen scene target for multisampling and effects. Where the programs can be
// built, CRY batches detour through the ping-pong targets: SetCryMode picks one and FinishCry
// turns its picture into RGB. g_scene lasts from pass to pass, while SPass mirrors the GL state of
// one run.
struct SLayerTexture {
    SGfxTexture* texture = nullptr;
    u8 alphaTest = 0;
    // Set when the image layer brought a ready texture. Gfx_SetScriptLayers releases only the
    // textures it created itself, those with 0 here.
    u8 borrowed = 0;
    u8 cry = 0;
};

struct SSceneState {
    std::vector<SGfxDrawBatch> batches;
    // Indexed by a batch's layer number, so the order and count must match the host's list.
    std::vector<SLayerTexture> layers;
    bool scissor = false;
    u32 samples = 0;
    PGfxFBO sceneTarget, postEffectTarget, pingPong[2];
    SGfxCryPrograms cry;
    bool cryPrograms = false;
    bool cryObjects = false;
    // The sample count the CRY objects were made for; SetCryMode releases and rebuilds them when a
    // pass uses another.
    u32 cryObjectSamples = 0;
    u32 lookupTexture = 0;
};
SSceneState g_scene;

// What one run of the pass has set and recorded.
struct SPass {
    u32 samples = 0;
    bool sceneUsed = false, sceneMultisampled = false;
    // These starting values have to agree with the GL state Gfx_DrawSceneLayers sets before its
    // loop, because a batch that matches them sets no state of its own.
    bool textured = false, depthTest = true, depthWrite = true, alphaTest = false;
    s32 layer = -1;
    s32 blend = 0;
    u32 cryMode = 0;
    u32 addMode = 0;  // the add part of the CRY mode while an add program is set up
    bool pingBound = false;
    bool cleared[2] = {};
    u32 pingIndex = 0;
    std::vector<u16> indices;
    std::vector<f32> positions, uvs, colours;
};

void Resolve(CGfxFBO* target) {
    // Without multisampling there is no second framebuffer to resolve from.
    if (!target || !target->multisampled) return;
#if defined(KORV_GFX_D3D12)
    // The layer resolves in place of a blit and changes no binding.
    Gl_ResolveFramebuffer(target->framebuffer, target->msFramebuffer);
#else
    g_gl.BindFramebufferEXT(GL_READ_FRAMEBUFFER_EXT, target->msFramebuffer);
    g_gl.BindFramebufferEXT(GL_DRAW_FRAMEBUFFER_EXT, target->framebuffer);
    // Both rectangles have the same size, as a multisample resolve requires. Only colour is
    // copied; depth is not read afterwards.
    g_gl.BlitFramebufferEXT(0, 0, target->width, target->height, 0, 0, target->width, target->height,
                            GL_COLOR_BUFFER_BIT, GL_LINEAR);
    // Leaves the window's framebuffer bound, so a caller has to bind its next target after the
    // resolve, not before.
    g_gl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
#endif
}

// The pending vertices are drawn with whatever state is current, so this must run before a change
// of target, program, texture, blending or depth.
void FlushPending(SPass& p) {
    if (p.indices.empty()) return;
    Gfx_DrawIndexed((s32)p.indices.size(), p.indices.data(), (s32)(p.positions.size() / 3), p.positions.data(),
                    p.uvs.data(), p.colours.data());
    p.indices.clear();
    p.positions.clear();
    p.uvs.clear();
    p.colours.clear();
}

void AlphaBlendOn() {
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
}

// Binds ping-pong target `index`, clearing it the first time in this pass.
bool BindPingPong(SPass& p, u32 index) {
    if (!g_scene.pingPong[index]->Bind(g_dev.backWidth, g_dev.backHeight, (s32)p.samples)) return false;
    if (!p.cleared[index]) {
        glClearColor(0, 0, 0, 0);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        p.cleared[index] = true;
    }
    return true;
}

void BindSceneOrMain(const SPass& p) {
    // A scene target that was used is bound again without a clear, so what was drawn before stays.
    if (p.sceneUsed && g_scene.sceneTarget->Bind(g_dev.backWidth, g_dev.backHeight, (s32)p.samples)) return;
    Gfx_BindMainTarget();
}

// Sets up a flat full-target draw and records the same values in the pass. The blend field is left
// alone: the batch loop sets blending again after each call of SetCryMode.
void CompositionState(SPass& p) {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    AlphaBlendOn();
    glDepthMask(GL_FALSE);
    p.depthTest = false;
    p.alphaTest = false;
    p.depthWrite = false;
    p.textured = true;
    // The quad drawn next puts its own texture on unit 0, so forgetting the layer makes the next
    // textured batch bind again.
    p.layer = -1;
}

void UnbindUnitOne() {
    Gfx_BindTexture(1, 0);
    Gfx_EnableTexturing(1, false);
    // Later plain GL texture calls act on the selected unit, so unit 0 is selected again before
    // its texturing is switched on.
    Gfx_SelectUnit(0);
    Gfx_EnableTexturing(0, true);
}

void ReleaseCryObjects() {
    if (g_scene.lookupTexture) Gfx_DeleteTexture(g_scene.lookupTexture);
    // Cleared after the delete so that a second release does nothing and MakeCryObjects builds the
    // table anew.
    g_scene.lookupTexture = 0;
    g_scene.cry = SGfxCryPrograms{};
    g_scene.cryPrograms = false;
    g_scene.pingPong[0].reset();
    g_scene.pingPong[1].reset();
    g_scene.cryObjects = false;
    g_scene.cryObjectSamples = 0;
}

void MakeCryObjects(u32 samples) {
    // Returning here leaves cryPrograms false, and the pass then converts CRY colours on the CPU
    // in AppendBatch.
    if (!g_dev.caps.renderTargets || !g_dev.caps.shaders) return;
    for (PGfxFBO& t : g_scene.pingPong) {
        if (t) continue;
        t = std::make_shared<CGfxFBO>(kGfxTargetFormat_RGBA8, kGfxTargetFormat_DepthStencil,
                                      kGfxTargetFormat_DepthStencil, false);
        t->colour.filter = 0;
    }
    g_scene.cryPrograms = Gfx_BuildCryPrograms(&g_scene.cry);
    if (g_scene.cryPrograms && !g_scene.lookupTexture) {
        // Column: the CRY word's high byte; row: its intensity.
        std::vector<u32> texels(256 * 256);
        // The word 0x1280, for example, lands in column 18 of row 128.
        for (u32 y = 0; y < 256; ++y)
            for (u32 x = 0; x < 256; ++x) texels[y * 256 + x] = kCryToRgbTable[(x << 8) | y];
        glGenTextures(1, &g_scene.lookupTexture);
        Gfx_BindTexture(0, g_scene.lookupTexture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        // Each texel is a separate table entry, so filtering would mix colours of different codes.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    g_scene.cryObjectSamples = samples;
    // Set even when the programs failed to build, so that SetCryMode does not try again for each
    // CRY batch.
    g_scene.cryObjects = true;
}

// Converts the CRY picture of the current ping-pong target into RGB over the scene or main target.
void FinishCry(SPass& p) {
    CGfxFBO* ping = g_scene.pingPong[p.pingIndex].get();
    // The resolve comes first because it may change the framebuffer binding; the destination is
    // bound right after it.
    Resolve(ping);
    BindSceneOrMain(p);
    CompositionState(p);
    // This debug flag shows the raw CRY values by leaving out the lookup.
    if (g_overlay.debugFlags & 1) {
        Gfx_SetCurrentProgram(g_dev.defaultProgram);
        Gfx_DrawFullTargetQuad(ping->colourTexture, false);
    } else {
        Gfx_SetCurrentProgram(g_scene.cry.lookup);
        Gfx_EnableTexturing(1, true);
        Gfx_BindTexture(1, g_scene.lookupTexture);
        Gfx_DrawFullTargetQuad(ping->colourTexture, false);
    }
    UnbindUnitOne();
    Gfx_SetCurrentProgram(g_dev.defaultProgram);
    p.pingBound = false;
}

// J holds 4 for CRY colours, 2 for saturating add and 1 for add; A is the add part. CRY with a
// wrapping add gives J = 5 and A = 1, plain CRY gives J = 4 and A = 0. The caller must flush
// first, since target and program change here.
void SetCryMode(SPass& p, u32 J) {
    const u32 A = J & 3;
    if (g_scene.cryObjects && g_scene.cryObjectSamples != p.samples) {
        // The picture drawn so far has to be converted before its target is released.
        if (p.pingBound) FinishCry(p);
        ReleaseCryObjects();
    }
    if (J != 0) {
        if (!g_scene.cryObjects) {
            MakeCryObjects(p.samples);
            // Building the lookup table bound it on unit 0 in place of the batch's texture.
            p.layer = -1;
        }
        if (g_scene.cryPrograms) {
            // Plain CRY batches draw into target 0 and adding ones into target 1, which lets the
            // add program read target 0 as the background. A texture cannot be read reliably while
            // it is being drawn into.
            const u32 want = A != 0 ? 1 : 0;
            if (want != p.pingIndex) {
                // On a switch the old picture is resolved and copied across, so drawing goes on
                // over what is already there.
                Resolve(g_scene.pingPong[p.pingIndex].get());
                const u32 previous = p.pingIndex;
                p.pingIndex = want;
                BindPingPong(p, p.pingIndex);
                p.pingBound = true;
                CompositionState(p);
                Gfx_SetCurrentProgram(g_dev.defaultProgram);
                Gfx_DrawFullTargetQuad(g_scene.pingPong[previous]->colourTexture, false);
            }
            if (!p.pingBound) p.pingBound = BindPingPong(p, p.pingIndex);
        }
    } else if (p.pingBound) {
        FinishCry(p);
    }
    if (A != 0) {
        if (p.pingBound) {
            if (!(g_overlay.debugFlags & 2)) {
                Gfx_EnableTexturing(1, true);
                Gfx_BindTexture(1, g_scene.pingPong[0]->colourTexture);
                Gfx_SetCurrentProgram((J & 2) ? g_scene.cry.addSaturate : g_scene.cry.addWrap);
            }
            p.addMode = A;
        } else {
            // A zero here makes the batch loop skip the adding batch, because the add needs the
            // ping-pong targets.
            p.addMode = 0;
        }
    } else if (p.addMode != 0) {
        // Going from an adding batch to a plain CRY one, say J = 5 to J = 4, the add program must
        // go, or it would draw the plain batch too.
        UnbindUnitOne();
        Gfx_SetCurrentProgram(g_dev.defaultProgram);
        p.addMode = 0;
    }
    p.cryMode = J;
}

// Appends one batch as a fan; the pending draw is flushed whenever the next vertex would pass
// what 16-bit indices reach (a fan piece then starts again from vertex 0 and the last vertex).
void AppendBatch(SPass& p, const SGfxDrawBatch& b, f32 x, f32 y, f32 w, f32 h, bool cpuCry) {
    const std::vector<SGfxDrawVertex>& v = b.vertices;
    auto push = [&](const SGfxDrawVertex& s) {
        // Vertex positions are fractions of the picture rectangle: with x = 100 and w = 640, 0.5
        // becomes 420.
        p.positions.push_back(w * s.x + x);
        p.positions.push_back(h * s.y + y);
        p.positions.push_back(s.z);
        p.uvs.push_back(s.u);
        p.uvs.push_back(s.v);
        u32 c = s.colour;
        if (cpuCry) {
            // Packs the colour back into a CRY word: the low byte is the intensity, bits 12-15
            // stay in place and bits 20-23 move to 8-11. For example 0xA05080 becomes 0x5A80.
            const u32 word = (c & 0xFF) | (((c >> 12) & 15) << 12) | (((c >> 20) & 15) << 8);
            c = kCryToRgbTable[word];
        }
        p.colours.push_back((f32)(c & 255) / 255.0f);
        p.colours.push_back((f32)((c >> 8) & 255) / 255.0f);
        p.colours.push_back((f32)((c >> 16) & 255) / 255.0f);
        // The vertex's own alpha byte is not used; each vertex is opaque before texturing.
        p.colours.push_back(1.0f);
        return (u16)(p.positions.size() / 3 - 1);
    };
    // Room for three vertices means the first triangle always completes before a split.
    // FlushPending relies on that, as it leaves vertices without indices in place.
    if (p.positions.size() / 3 + 3 > kGfxMaxBatchVertices) FlushPending(p);
    u16 first = push(v[0]);
    u16 prev = push(v[1]);
    for (size_t i = 2; i < v.size(); ++i) {
        if (p.positions.size() / 3 + 1 > kGfxMaxBatchVertices) {
            FlushPending(p);
            first = push(v[0]);
            // A fan split before v[6], for example, goes on with v[0], v[5], v[6], so no triangle
            // is lost or drawn twice.
            prev = push(v[i - 1]);
        }
        const u16 cur = push(v[i]);
        p.indices.push_back(first);
        p.indices.push_back(prev);
        p.indices.push_back(cur);
        prev = cur;
    }
}

}  // namespace

// ---- Script layers ----

void Gfx_SetScriptLayers(const void* drawBatches, const void* imageLayers, bool scissor) {
    // The old list goes first, along with the textures made for it. Null lists simply empty the
    // scene, which Gfx_ReleaseSceneObjects uses.
    for (const SLayerTexture& l : g_scene.layers) {
        if (!l.borrowed && l.texture) Gfx_ReleaseTexture(l.texture);
    }
    g_scene.layers.clear();
    g_scene.batches.clear();
    g_scene.scissor = scissor;
    if (drawBatches) g_scene.batches = *static_cast<const std::vector<SGfxDrawBatch>*>(drawBatches);
    if (!imageLayers) return;
    for (const SGfxImageLayer& layer : *static_cast<const std::vector<SGfxImageLayer>*>(imageLayers)) {
        if (layer.texture) {
            // Only the pointer is kept, so this texture must stay alive until the layers are next
            // replaced.
            g_scene.layers.push_back({layer.texture, layer.alphaTest, 1, layer.cry});
            continue;
        }
        SGfxTexture* texture = nullptr;
        // Negative sizes become 0, and the layer then gets no texture.
        const u32 width = layer.width > 0 ? (u32)layer.width : 0, height = layer.height > 0 ? (u32)layer.height : 0;
        if (layer.pixels && width && height && g_dev.contextReady) {
            const u32* pixels = layer.pixels.get();
            u32 w = width, h = height;
            std::vector<u32> resized;
            // Without support for free sizes, a 320 x 240 picture is stretched to 512 x 256. It
            // still fills the whole texture, so the batches' coordinates hold.
            if (!g_dev.caps.npot && (Gfx_NextPow2(width) != width || Gfx_NextPow2(height) != height)) {
                w = Gfx_NextPow2(width);
                h = Gfx_NextPow2(height);
                resized = Gfx_ResizeNearest(pixels, width, height, w, h);
                pixels = resized.data();
            }
            const u32 flags = layer.linear ? 0u : (u32)kGfxCreate_Point;
            if (!Gfx_CreateTexture(&texture, pixels, kGfxFormat_RGBA8, w, h, 1, flags))
                texture = nullptr;
        }
        // A layer whose texture could not be made still takes its place, otherwise later layers
        // would slip to wrong numbers.
        g_scene.layers.push_back({texture, layer.alphaTest, 0, layer.cry});
    }
}

// Only stored here; the pass takes its sample count as an argument.
void Gfx_SetMultisample(u32 samples) { g_scene.samples = samples; }

u32 Gfx_GetMultisample() { return g_scene.samples; }

// Deletes GL textures, so it has to run while the context is still current.
void Gfx_ReleaseSceneObjects() {
    Gfx_SetScriptLayers(nullptr, nullptr, false);
    ReleaseCryObjects();
    g_scene.sceneTarget.reset();
    g_scene.postEffectTarget.reset();
    g_scene.samples = 0;
}

// ---- The pass ----

CGfxFBO* Gfx_DrawSceneLayers(bool* blendLeftOn, f32 x, f32 y, f32 w, f32 h, u32 samples, bool effectPath) {
    if (g_scene.batches.empty()) return nullptr;
    SPass p;
    const bool useScissor = g_scene.scissor;
    if (useScissor) {
        glEnable(GL_SCISSOR_TEST);
#if defined(KORV_GFX_D3D12)
        // The layer's scissor rectangle has a top-left origin, as the rectangle has.
        glScissor((GLint)x, (GLint)y, (GLsizei)w, (GLsizei)h);
#else
        // GL counts scissor rows from the bottom: for a back buffer of 1080, y = 100 and h = 800
        // give 180.
        s32 sy = (s32)((f32)g_dev.backHeight - (y + h) + 0.5f);
        glScissor((GLint)x, sy < 0 ? 0 : sy, (GLsizei)w, (GLsizei)h);
#endif
    }

    // An effect needs the scene as a texture, so it goes offscreen even without multisampling.
    if ((samples >= 1 && g_dev.caps.multisample) || effectPath) {
        p.samples = g_dev.caps.multisample ? samples : 0;
        if (!g_scene.sceneTarget) {
            g_scene.sceneTarget = std::make_shared<CGfxFBO>(kGfxTargetFormat_RGBA8, kGfxTargetFormat_DepthStencil,
                                                            kGfxTargetFormat_DepthStencil, false);
        }
        if (effectPath && !g_scene.postEffectTarget) {
            g_scene.postEffectTarget = std::make_shared<CGfxFBO>(kGfxTargetFormat_RGBA8, 0, 0, false);
        }
        if (g_scene.sceneTarget->Bind(g_dev.backWidth, g_dev.backHeight, (s32)p.samples)) {
            // A clear obeys the scissor, so it is off while the whole target is cleared and the
            // backdrop drawn; the depth mask must be on for the depth clear.
            if (useScissor) glDisable(GL_SCISSOR_TEST);
            glClearColor(0, 0, 0, 0);
            glClearDepth(1.0);
            glDepthMask(GL_TRUE);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            if (Gfx_Host().renderUi) Gfx_Host().renderUi();
            if (useScissor) glEnable(GL_SCISSOR_TEST);
            p.sceneUsed = true;
            p.sceneMultisampled = g_scene.sceneTarget->multisampled;
        } else {
            Gfx_BindMainTarget();
        }
    }
    // Drawing straight to the main target has no extra samples, and the ping-pong targets are then
    // made to match.
    if (!p.sceneUsed) p.samples = 0;

    // Set after the host's backdrop callback, which may have changed the state.
    Gfx_SetOverlayProjection();
    Gfx_EnableTexturing(0, false);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glClearDepth(1.0);
    glClear(GL_DEPTH_BUFFER_BIT);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    if (g_dev.caps.shaders) Gfx_SetCurrentProgram(g_dev.defaultProgram);

    const s32 layerCount = (s32)g_scene.layers.size();
    for (const SGfxDrawBatch& b : g_scene.batches) {
        // A layer number outside the list makes the batch untextured instead of reading past the
        // end.
        const bool textured = b.layer >= 0 && b.layer < layerCount;
        const bool alphaTest = textured && g_scene.layers[b.layer].alphaTest;
        const u32 J = ((b.cryColours || (textured && g_scene.layers[b.layer].cry)) ? 4u : 0u) |
                      (b.cryAdd ? 1u : 0u) | (b.crySaturate ? 2u : 0u);
        const bool depthTest = !b.noDepthTest, depthWrite = !b.noDepthWrite;
        const s32 layer = textured ? b.layer : -1;
        // Neighbouring batches with the same state share one draw; a difference in any of these
        // flushes first.
        if (textured != p.textured || layer != p.layer || alphaTest != p.alphaTest || depthTest != p.depthTest ||
            depthWrite != p.depthWrite || b.blend != p.blend || J != p.cryMode) {
            FlushPending(p);
            if (J != p.cryMode) SetCryMode(p, J);
            Gfx_EnableTexturing(0, textured);
            p.textured = textured;
            if (depthTest) {
                glEnable(GL_DEPTH_TEST);
            } else {
                glDisable(GL_DEPTH_TEST);
            }
            p.depthTest = depthTest;
            // Compared after SetCryMode, which may have switched the alpha test off and recorded
            // that.
            if (alphaTest != p.alphaTest) {
                if (alphaTest) {
                    glAlphaFunc(GL_GREATER, 0.5f);
                    glEnable(GL_ALPHA_TEST);
                } else {
                    glDisable(GL_ALPHA_TEST);
                }
                p.alphaTest = alphaTest;
            }
            // Blend 1 mixes by alpha, 2 adds, and other values draw opaque.
            if (b.blend == 1) {
                AlphaBlendOn();
            } else if (b.blend == 2) {
                glBlendFunc(GL_ONE, GL_ONE);
                glEnable(GL_BLEND);
            } else {
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                glDisable(GL_BLEND);
            }
            p.blend = b.blend;
            glDepthMask(depthWrite ? GL_TRUE : GL_FALSE);
            p.depthWrite = depthWrite;
            if (layer != p.layer && textured) {
                Gfx_BindTexture(0, (u32)Gfx_GetTextureHandle(g_scene.layers[layer].texture));
            }
            p.layer = layer;
        }
        if ((J & 3) != 0 && p.addMode == 0) continue;
        // Fewer than three vertices make no triangle, and AppendBatch reads the first two without
        // checking.
        if (b.vertices.size() < 3) continue;
        // With a ping-pong target bound the lookup converts the picture later; without one the
        // vertex colours are converted here.
        AppendBatch(p, b, x, y, w, h, J >= 4 && !p.pingBound);
    }

    // The last vertices must reach the ping-pong target before FinishCry converts it.
    FlushPending(p);
    if (p.pingBound) FinishCry(p);
    p.pingIndex = 0;
    if (p.addMode != 0) {
        Gfx_BindTexture(1, 0);
        Gfx_EnableTexturing(1, false);
        Gfx_SelectUnit(0);
        p.addMode = 0;
    }
    Gfx_EnableTexturing(0, true);

    if (p.alphaTest) glDisable(GL_ALPHA_TEST);
    // Leaves alpha blending on and depth off for the 2-D drawing that follows, and tells the
    // caller through blendLeftOn.
    if (p.blend != 1) AlphaBlendOn();
    if (blendLeftOn) *blendLeftOn = true;
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    // Has to be off before the quad below, which covers the full target and not just the picture
    // rectangle.
    if (useScissor) glDisable(GL_SCISSOR_TEST);

    CGfxFBO* answer = nullptr;
    if (p.sceneUsed) {
        // Resolved before the next bind, since the quad reads the target's plain colour texture.
        Resolve(g_scene.sceneTarget.get());
        if (effectPath && g_scene.postEffectTarget->Bind(g_dev.backWidth, g_dev.backHeight, 0)) {
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            answer = g_scene.postEffectTarget.get();
        } else {
            Gfx_BindMainTarget();
        }
        if (g_dev.caps.shaders) Gfx_SetCurrentProgram(g_dev.defaultProgram);
        Gfx_DrawFullTargetQuad(g_scene.sceneTarget->colourTexture, effectPath);
    }
    return answer;
}
