// Draws one list of scenes through a video plug-in's record, scene after scene, so that a script can take
// an X screenshot of each: the same program runs once with Korvane_Video_OpenGL and once with
// Korvane_Video_D3D12 and compare_plugins.py compares the pictures.
//
//   video_compare_probe <marker folder> <plug-in name>
//
// The plug-in is loaded through the program's loader (with its host services and screen-effect manager)
// and given a window of kWidth x kHeight; the HDR scene runs on a device made with the HDR output
// preference and the last scene on a plain device made again after it. The probe first writes
// "<folder>\scenes": one line per scene, "<name> <samples>", samples 1 when the scene's picture depends
// on texture sampling. Then, per scene i, it presents the scene's frame over and over; once frames are
// on the screen "<folder>\scene<i>" receives the client area's screen rectangle, and the probe goes on
// to the next scene when "<folder>\scene<i>.done" appears (and gives up after 60 s).
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/plugin_host/plugin_loader.h"
#include "app/plugin_host/screen_effect_manager.h"
#include "plugins/common/script_layers.h"
#include "tests/app/plugin_host/plugin_test_support.h"
#include "tests/plugins/common/test_window.h"
#include "tests/plugins/video_opengl/present_marker.h"
#include "tests/plugins/video_d3d12/wined3d_image.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;
constexpr s32 kFormatRgba8 = 1;  // four bytes a texel: R, G, B, A
constexpr u32 kCreatePoint = 0x08;
constexpr f64 kTime = 1000.0;  // fixed: the radial outline's centre moves with the frame time

u32 Rgba(u32 r, u32 g, u32 b, u32 a = 255) { return r | g << 8 | b << 16 | a << 24; }

// A picture with a different colour at every pixel (red from x, green from y, blue from both).
std::vector<u32> Pattern(u32 w, u32 h) {
    std::vector<u32> p(w * h);
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) p[y * w + x] = Rgba((x * 7) & 255, (y * 3) & 255, (x + y * 5) & 255);
    return p;
}

struct SScene {
    const char* name;
    bool samples;
    std::function<void()> frame;  // one frame between BeginFrame and Present
    bool ownScreen = false;       // the scene draws the emulated screen itself
};

class CProbe {
public:
    explicit CProbe(const SPluginInterface& r) : m_r(r) {}

    bool Start(bool hdr) {
        if (!m_r.CreateDevice(0, hdr, false)) return false;
        m_r.SetViewport(0, 0, kWidth, kHeight, 1.0f, 1.0f, false);
        return MakeTextures();
    }
    void Stop() {
        for (SGfxTexture** t : {&m_solid, &m_source, &m_glyphs, &m_target}) {
            if (*t) m_r.ReleaseTexture(*t);
            *t = nullptr;
        }
        m_r.DestroyDevice();
    }

    // The frame as the program draws it: BeginFrame with the given HDR gamma and scale, the emulated
    // screen (a picture of zeros, black through both plug-ins whether or not textures are read, unless
    // the scene draws a screen of its own), the scene, Present.
    void Frame(const SScene& scene, f32 hdrGamma = 1.0f, f32 hdrScale = 1.0f) {
        m_r.BeginFrame(kTime, hdrGamma, hdrScale, 1.0f);
        if (!scene.ownScreen) {
            const std::vector<u32> zeros(64 * 48, 0);
            m_r.UploadScreen(zeros.data(), 64, 48, 0, 0);
            const f32 rect[4] = {0, 0, kWidth, kHeight};
            m_r.DrawScreen(rect, 0);
        }
        scene.frame();
        m_r.Present();
    }

    void TableProbe() {
        Overlay([&] {
            const f32 white[4] = {1, 1, 1, 1};
            m_r.DrawQuad(m_solid, 40, 40, 120, 90, white, nullptr);
        });
    }

    void Polylines() {
        Overlay([&] {
            const f32 white[4] = {1, 1, 1, 1}, red[4] = {1, 0.2f, 0.1f, 1}, blue[4] = {0.1f, 0.3f, 1, 1};
            const f32 zigzag[4][3] = {{30, 40, 0}, {110, 120, 0}, {190, 40, 0}, {270, 120, 0}};
            m_r.DrawPolyline(zigzag, 4, 10.0f, 100.0f, 4.0f, white, nullptr, 0.0f);
            const f32 closed[5][3] = {{40, 160, 0}, {140, 150, 0}, {150, 220, 0}, {50, 210, 0}, {40, 160, 0}};
            m_r.DrawPolyline(closed, 5, 6.0f, 3.0f, 1.0f, red, blue, 0.0f);
            const f32 thin[2][3] = {{180, 170, 0}, {300, 225, 0}};
            m_r.DrawPolyline(thin, 2, 2.0f, 1.0f, 1.0f, blue, nullptr, 0.0f);
        });
    }

    void Circles() {
        Overlay([&] {
            const f32 green[4] = {0, 1, 0, 1}, yellow[4] = {1, 1, 0, 1}, magenta[4] = {1, 0, 1, 1};
            m_r.DrawCircle(nullptr, 80, 120, 60, 10, 0.0f, green, nullptr, 1.0f);
            m_r.DrawCircle(nullptr, 230, 120, 60, 14, 45.0f, yellow, magenta, 0.8f);
        });
    }

    // Two quads and a triangle with a colour per vertex, untextured, in the given shader mode.
    void Mesh(s32 mode) {
        Overlay([&] {
            const f32 pos[11][3] = {{20, 20, 0},  {150, 20, 0},  {150, 110, 0}, {20, 110, 0},
                                    {170, 30, 0}, {300, 30, 0},  {300, 220, 0}, {170, 220, 0},
                                    {30, 130, 0}, {150, 140, 0}, {60, 225, 0}};
            const f32 uv[11][2] = {};
            f32 colours[11][4];
            for (int i = 0; i < 11; ++i) {
                colours[i][0] = (f32)((i * 5) % 11) / 10.0f;
                colours[i][1] = (f32)((i * 3) % 11) / 10.0f;
                colours[i][2] = (f32)((i * 7) % 11) / 10.0f;
                colours[i][3] = 1.0f;
            }
            const u16 indices[15] = {0, 1, 3, 3, 1, 2, 4, 5, 7, 7, 5, 6, 8, 9, 10};
            m_r.SetShaderMode(mode);
            m_r.DrawMesh(nullptr, 5, indices, 11, &pos[0][0], &uv[0][0], reinterpret_cast<const u32*>(&colours[0][0]));
            m_r.SetShaderMode(0);
        });
    }

    // Script batches over the emulated screen's rectangle (a smaller one than the window, so the scissor
    // has edges to cut): the screen itself is transparent, the batches show. cry: 0 RGB colours only,
    // 1 CRY colours with a wrapping add, 2 CRY colours with a saturating add.
    void Script(int cry) {
        std::vector<SGfxDrawBatch> batches;
        auto quad = [&](f32 x0, f32 y0, f32 x1, f32 y1, f32 z, u32 colour, s32 blend) {
            SGfxDrawBatch b = {};
            b.layer = -1;
            b.blend = blend;
            b.vertices = {{x0, y0, z, 0, 0, colour}, {x1, y0, z, 1, 0, colour}, {x1, y1, z, 1, 1, colour},
                          {x0, y1, z, 0, 1, colour}};
            batches.push_back(b);
            return &batches.back();
        };
        if (cry == 0) {
            quad(-0.2f, -0.2f, 0.6f, 0.6f, 0.5f, Rgba(200, 40, 30), 0);
            quad(0.3f, 0.3f, 1.3f, 1.3f, 0.7f, Rgba(30, 200, 60), 0);   // behind the first where they overlap
            quad(0.1f, 0.5f, 0.9f, 0.9f, 0.2f, Rgba(40, 60, 220), 2);   // additive
            quad(0.5f, -0.1f, 0.95f, 0.4f, 0.1f, Rgba(250, 250, 40), 1);
        } else {
            // CRY words packed as the batch colours carry them: red = low byte (intensity), green = the
            // word's top nibble << 4, blue = the next nibble << 4.
            auto word = [](u32 w) { return Rgba(w & 0xFF, (w >> 12 & 15) << 4, (w >> 8 & 15) << 4); };
            SGfxDrawBatch* base = quad(0.0f, 0.0f, 0.7f, 0.7f, 0.5f, word(0x88C0), 0);
            base->cryColours = 1;
            SGfxDrawBatch* add = quad(0.3f, 0.3f, 1.2f, 1.2f, 0.4f, word(0x9060), 0);
            add->cryAdd = cry == 1;
            add->crySaturate = cry == 2;
        }
        m_r.SetScriptLayers(&batches, nullptr, true);
        const std::vector<u32> transparent(64 * 48, 0);
        m_r.UploadScreen(transparent.data(), 64, 48, 0, 0);
        const f32 rect[4] = {40, 30, 240, 180};
        m_r.DrawScreen(rect, 0);
        m_r.SetScriptLayers(nullptr, nullptr, false);
    }

    void Screen() {
        m_r.UploadScreen(m_pattern.data(), 160, 120, 0, 0);
        const f32 rect[4] = {0, 0, 320, 240};
        m_r.DrawScreen(rect, 0);
    }

    // An opaque black picture in a rectangle smaller than the window.
    void BlackScreen() {
        const std::vector<u32> black(160 * 120, Rgba(0, 0, 0));
        m_r.UploadScreen(black.data(), 160, 120, 0, 0);
        const f32 rect[4] = {40, 30, 240, 180};
        m_r.DrawScreen(rect, 0);
    }

    // A line of glyphs from one page; with distanceField, the glyphs alternate between two pages, the
    // first a distance-field page drawn through the font program.
    void Text(bool distanceField) {
        SGfxTexture* pages[3] = {m_glyphs, distanceField ? m_solid : nullptr, nullptr};
        m_r.BeginOverlay(pages, distanceField ? 1 : 0, 1.0f);
        std::vector<SDrawChar> chars;
        for (int i = 0; i < 24; ++i) {
            SDrawChar c = {};
            c.x = 10.0f + (f32)(i % 12) * 25.0f;
            c.y = 20.0f + (f32)(i / 12) * 60.0f;
            c.width = 20.0f;
            c.height = 40.0f;
            // One glyph cell of the 4 x 4 page.
            c.texLeft = (f32)(i % 4) / 4.0f;
            c.texTop = (f32)((i / 4) % 4) / 4.0f;
            c.texRight = c.texLeft + 0.25f;
            c.texBottom = c.texTop + 0.25f;
            c.colour[0] = 1.0f;
            c.colour[1] = 0.9f - 0.03f * (f32)i;
            c.colour[2] = 0.3f + 0.02f * (f32)i;
            c.colour[3] = 1.0f;
            c.page = distanceField ? i % 2 : 0;
            chars.push_back(c);
        }
        m_r.DrawChars(chars.data(), (u32)chars.size());
        m_r.EndOverlay();
    }

    void RenderToTarget() {
        static const f32 kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        m_r.RenderToTarget(m_target, m_source, 128, 128, 160, 120, 0, kIdentity, 0.0f, 0.0f, 1.0f, nullptr);
        Overlay([&] {
            const f32 white[4] = {1, 1, 1, 1};
            m_r.DrawQuad(m_target, 20, 20, 256, 192, white, nullptr);
        });
    }

    void Hdr() {
        Screen();
        Polylines();
    }

private:
    void Overlay(const std::function<void()>& draw) {
        m_r.BeginOverlay(nullptr, 0, 1.0f);
        draw();
        m_r.EndOverlay();
    }

    bool MakeTextures() {
        const std::vector<u32> solid(16, Rgba(200, 100, 50));
        m_pattern = Pattern(160, 120);
        // A glyph page: 4 x 4 cells of 16 x 16 texels, each cell a different shape in alpha.
        std::vector<u32> glyphs(64 * 64);
        for (u32 y = 0; y < 64; ++y)
            for (u32 x = 0; x < 64; ++x) {
                const u32 cell = (y / 16) * 4 + x / 16, cx = x % 16, cy = y % 16;
                const bool on = cx > 1 && cx < 14 && cy > 1 && cy < 14 &&
                                ((cx + cy * (cell + 1)) % (cell % 5 + 2) == 0 || cx == 2 + cell % 10 || cy == 13);
                glyphs[y * 64 + x] = on ? Rgba(255, 255, 255) : Rgba(255, 255, 255, 0);
            }
        return m_r.CreateTexture(&m_solid, solid.data(), kFormatRgba8, 4, 4, 1, kCreatePoint) &&
               m_r.CreateTexture(&m_source, m_pattern.data(), kFormatRgba8, 160, 120, 1, kCreatePoint) &&
               m_r.CreateTexture(&m_glyphs, glyphs.data(), kFormatRgba8, 64, 64, 1, kCreatePoint) &&
               m_r.CreateRenderTarget(&m_target, 1, 128, 128);
    }

    const SPluginInterface& m_r;
    std::vector<u32> m_pattern;
    SGfxTexture* m_solid = nullptr;
    SGfxTexture* m_source = nullptr;
    SGfxTexture* m_glyphs = nullptr;
    SGfxTexture* m_target = nullptr;
};

bool WriteSceneList(const std::string& folder, const std::vector<SScene>& scenes) {
    FILE* f = std::fopen((folder + "\\scenes").c_str(), "w");
    if (!f) return false;
    for (const SScene& s : scenes) std::fprintf(f, "%s %d\n", s.name, s.samples ? 1 : 0);
    std::fclose(f);
    return true;
}

// Presents the scene until the script has taken its screenshot; false when it never does.
bool Show(const std::string& marker, HWND window, const std::function<void()>& frame) {
    bool announced = false;
    const DWORD start = GetTickCount();
    for (int i = 0; GetTickCount() - start < 60000; ++i) {
        frame();
        testwin::PumpMessages();
        if (i == 4 && !announced) announced = PresentMarker_Announce(marker, window, 0, 0, kWidth, kHeight);
        if (announced && PresentMarker_Done(marker)) return true;
        Sleep(10);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: video_compare_probe <marker folder> <plug-in name>\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::string name8 = argv[2];
    const std::wstring name(name8.begin(), name8.end());

    plugtest::FreshConfig();
    // What the plug-in logs as a warning or an error is printed with its scene (a scene drawn
    // differently often says why there).
    plugtest::CLogCapture log;
    g_pluginLoader = new CKorvanePluginLoader();
    Fx_InstallEffectManager();
    SLoadedPlugin* plugin = g_pluginLoader->Load(name.c_str(), kPluginKind_Video);
    if (!plugin) {
        std::fprintf(stderr, "%s not loaded\n", name8.c_str());
        return 1;
    }
    SPluginInterface& r = plugin->record;
    HWND window = testwin::MakeWindow(kWidth, kHeight, L"Korvane video comparison");
    r.SetWindow(window, 0, GetModuleHandleW(nullptr));
    CProbe probe(r);
    if (!probe.Start(false)) {
        std::fprintf(stderr, "no device\n");
        return 1;
    }
    if (name8 == "Korvane_Video_D3D12") d3d12test::PrintWined3dImage();

    const std::vector<SScene> scenes = {
        // The renderer's programs read texture unit 0 in their draws (untextured ones read its white
        // texture), so most pictures depend on sampling. The frame's clear, polylines (their program
        // reads no texture) and an effect that inverts a black picture (black read as 0 or as black
        // inverts to white) do not.
        {"table_probe", true, [&] { probe.TableProbe(); }},
        {"clear", false, [] {}},
        {"screen_effect_black", false, [&] { probe.BlackScreen(); }, true},
        {"polylines", false, [&] { probe.Polylines(); }},
        {"circles", true, [&] { probe.Circles(); }},
        {"mesh_mode1", true, [&] { probe.Mesh(1); }},
        {"mesh_mode2", true, [&] { probe.Mesh(2); }},
        {"script_scissor", true, [&] { probe.Script(0); }, true},
        {"script_cry_wrap", true, [&] { probe.Script(1); }, true},
        {"script_cry_saturate", true, [&] { probe.Script(2); }, true},
        {"render_to_target", true, [&] { probe.RenderToTarget(); }},
        {"ui_text", true, [&] { probe.Text(false); }},
        {"glyph_pages", true, [&] { probe.Text(true); }},
        {"screen", true, [&] { probe.Screen(); }, true},
        {"screen_effect", true, [&] { probe.Screen(); }, true},
        // The shipped effects, each through its own passes (GLSL or DXBC) over the same screen.
        {"effect_passthrough", true, [&] { probe.Screen(); }, true},
        {"effect_scanlines", true, [&] { probe.Screen(); }, true},
        {"effect_blur", true, [&] { probe.Screen(); }, true},
        // Two passes: an sRGB target with a mip chain, and an integer option.
        {"effect_options", true, [&] { probe.Screen(); }, true},
        {"hdr", true, [&] { probe.Hdr(); }, true},
        // After DestroyDevice and a new CreateDevice (the HDR device goes, a plain one comes).
        {"recreated_polylines", false, [&] { probe.Polylines(); }},
    };
    if (!WriteSceneList(folder, scenes)) {
        std::fprintf(stderr, "the scene list cannot be written in %s (errno %d)\n", folder.c_str(), errno);
        return 1;
    }

    int failures = 0;
    for (size_t i = 0; i < scenes.size(); ++i) {
        const SScene& s = scenes[i];
        const std::string scene = s.name;
        bool effect = false;
        f32 gamma = 1.0f, scale = 1.0f;
        if (scene.rfind("screen_effect", 0) == 0) {
            // The effect with GLSL and DXBC passes, from its package file as the program's folder has it.
            effect = Fx_LoadScreenEffect(g_screenEffect, L"korv_d3d12_fx\\invert.sstack");
            if (!effect) std::fprintf(stderr, "the screen effect did not load\n");
            failures += !effect;
        } else if (scene.rfind("effect_", 0) == 0) {
            const std::wstring stem(scene.begin() + 7, scene.end());
            const std::wstring file = (stem == L"options" ? L"korv_d3d12_fx\\" : L"") + stem + L".sstack";
            effect = Fx_LoadScreenEffect(g_screenEffect, file.c_str());
            if (!effect) std::fprintf(stderr, "the shipped effect %s did not load\n", s.name);
            failures += !effect;
        } else if (scene == "hdr" || scene == "recreated_polylines") {
            const bool hdr = scene == "hdr";
            probe.Stop();
            if (!probe.Start(hdr)) {
                std::fprintf(stderr, "scene %s: no device\n", s.name);
                return 1;
            }
            if (hdr) {
                gamma = 2.2f;
                scale = 0.8f;
            }
        }
        if (!Show(folder + "\\scene" + std::to_string(i), window, [&] { probe.Frame(s, gamma, scale); })) {
            std::fprintf(stderr, "scene %s: no screenshot taken\n", s.name);
            return 1;
        }
        if (effect) Fx_UnloadScreenEffect(g_screenEffect, &r);
        bool hdrWindow = false;
        for (const plugtest::SLogLine& line : log.Lines()) {
            if (line.level >= 1) std::fprintf(stderr, "scene %s: logged: %s", s.name, line.text.c_str());
            hdrWindow = hdrWindow || line.text.find("HDR window 1") != std::string::npos;
        }
        // Whether the HDR scene's device has the HDR window (its capabilities line says so): the script
        // then expects the HDR program's output of the picture.
        if (scene == "hdr") {
            if (FILE* f = std::fopen((folder + "\\hdr_window").c_str(), "w")) {
                std::fprintf(f, "%d\n", hdrWindow ? 1 : 0);
                std::fclose(f);
            }
        }
        log.Clear();
    }
    probe.Stop();
    DestroyWindow(window);
    delete g_pluginLoader;
    g_pluginLoader = nullptr;
    plugtest::ReleaseConfig();
    return failures ? 1 : 0;
}
