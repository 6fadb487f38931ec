// Drawing the touch overlay: its textures (the built-in pictures or PNG files beside the program, the d-pad
// mask cut into one mask a direction, a white texture and a shadow atlas blurred on the CPU, all made once
// and again only when the shadow settings change), one mesh a texture filled with the element quads and the
// pulsing highlights of pressed hot spots, and the element labels in one glyph draw.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "app/input/touch_input.h"
#include "app/plugin_host/host_services.h"
#include "app/thread_clock.h"
#include "core/file.h"
#include "core/media_neighbours.h"
#include "core/png.h"
#include "core/resources.h"
#include "app/config/settings.h"
#include "core/texture.h"
#include "ui/strings.h"
#include "ui/text_layout.h"
#include "ui/ui_manager.h"

namespace {

// Mesh (and texture) indices.
enum : u32 {
    // The values are also the draw order, since SubmitMeshes goes through the meshes by index:
    // shadows first, then bodies, with the masks from kMeshMaskLeft on last. DrawPass adds an
    // element's kind to kMeshDPad, so d-pad, face and key must keep the order of the kTouchKind
    // values.
    kMeshShadow = 0,
    kMeshDPad = 1,
    kMeshFace = 2,
    kMeshKey = 3,
    // Holds the layout editor's hot-spot quads. It must stay below kMeshMaskLeft, or those quads
    // would be blended additively.
    kMeshWhite = 4,
    kMeshMaskLeft = 5,  // up, right and down follow
    kMeshFaceMask = 9,
    kMeshKeyMask = 10,
};

struct SOverrideImage {
    const wchar_t* file;
    FnResBlob builtIn;
};

// PrepareTextures addresses these by number: 1 is the mask that gets cut, and 0, 2 and 4 also feed
// the shadow atlas. A new order here needs the same change there.
const SOverrideImage kImages[6] = {
    {L"touchui_dpad.png", Res_GetTouchTexture1},     {L"touchui_dpad_mask.png", Res_GetTouchTexture2},
    {L"touchui_facebtn.png", Res_GetTouchTexture3},  {L"touchui_facebtn_mask.png", Res_GetTouchTexture4},
    {L"touchui_numbtn.png", Res_GetTouchTexture5},   {L"touchui_numbtn_mask.png", Res_GetTouchTexture6},
};

// Each rectangle is 80 x 80 texels around the kind's 64 x 64 tile.
constexpr SShadowRect kShadowRects[3] = {
    {0.03125f, 0.03125f, 0.34375f, 0.34375f, 1.25f, 1.25f},
    {0.34375f, 0.03125f, 0.65625f, 0.34375f, 1.25f, 1.25f},
    {0.65625f, 0.03125f, 0.96875f, 0.34375f, 1.25f, 1.25f},
};

// The 13-tap blur: offsets in texels (symmetric) and weights summing to 1.
constexpr f32 kBlurOffsets[7] = {0.0f, 1.42857146f, 3.35714293f, 5.28571415f, 7.21428585f, 9.14285755f, 11.0714283f};
// The centre weight counts once and the other six twice, one for each side: 0.1757 + 2 x 0.41215 =
// 1. A blur pass therefore keeps the overall darkness of a shadow.
constexpr f32 kBlurWeights[7] = {0.175704286f, 0.266484827f, 0.114954241f, 0.0272260047f,
                                 0.00330012175f, 0.000179354436f, 3.31115893e-06f};

// A signed copy of the side, so that coordinates such as x - radius can go below zero before they
// are clamped.
constexpr s32 kSide = static_cast<s32>(kTouchShadowSide);

bool DeviceCanCreate() {
    const SMediaVideoSlots* slots = Media_GetVideoSlots();
    return g_videoDeviceReady && slots && slots->CreateTexture;
}

SGfxTexture* CreateRgba(const u8* data, u32 width, u32 height, u32 levels) {
    if (!DeviceCanCreate()) return nullptr;
    SGfxTexture* texture = nullptr;
    if (!Media_GetVideoSlots()->CreateTexture(&texture, data, kGfxTexFmt_RGBA8, width, height, levels,
                                              kGfxTexFlag_ClampToEdge))
        return nullptr;
    return texture;
}

// Null for data that is too short or fails the container check. The result points into the vector,
// so it is good only while the vector lives and is not resized.
const SKorvTexHeader* Header(const std::vector<u8>& image) {
    if (image.size() < sizeof(SKorvTexHeader)) return nullptr;
    const SKorvTexHeader* h = reinterpret_cast<const SKorvTexHeader*>(image.data());
    return Tex_IsValidContainer(h, image.size()) ? h : nullptr;
}

const u8* Pixels(const SKorvTexHeader* h) { return reinterpret_cast<const u8*>(h) + sizeof(SKorvTexHeader); }

// The textures of the overlay; false when they are not all there (nothing is drawn this frame).
bool PrepareTextures(CKorvaneUIManager* ui) {
    const SKorvInputSettings& in = g_settings.Input;
    const bool shadows = in.TouchOLShadows == 1;
    // With shadows off both values count as 0, so editing them then rebuilds nothing.
    const s32 passes = shadows ? in.TouchOLShadowPasses : 0, border = shadows ? in.TouchOLShadowBorder : 0;
    if (ui->overlayTexturesLoaded && passes == ui->loadedShadowPasses && border == ui->loadedShadowBorder)
        return true;
    // Drops what an earlier attempt left half made and clears the loaded flag. A return of false
    // below leaves the flag clear, so the next frame starts again from the image files.
    ui->ReleaseTouchImages();
    std::vector<u8> images[6];
    for (u32 i = 0; i < 6; ++i)
        if (!Touch_LoadOverrideImage(i, &images[i]) || !Header(images[i])) return false;
    const SKorvTexHeader* mask = Header(images[1]);
    // The cut reads four bytes a pixel, so a mask in another format cannot be used.
    if (mask->format != kTexFmt_RGBA8) return false;
    std::vector<u8> cut[4];
    // The pixel count comes from the data size, not from width x height, so that further levels in
    // the container are cut as well; the four textures are created with the mask's own level
    // count.
    Touch_CutDPadMask(Pixels(mask), mask->dataBytes / 4, cut);
    SGfxTexture** t = ui->overlayTextures;
    for (u32 d = 0; d < 4; ++d)
        if (!(t[kMeshMaskLeft + d] = CreateRgba(cut[d].data(), mask->width, mask->height, mask->levels))) return false;
    // Pairs of mesh index and image index. Image 1 is absent because only its four cut parts
    // become textures.
    const u32 fromImage[5][2] = {{kMeshDPad, 0}, {kMeshFace, 2}, {kMeshFaceMask, 3}, {kMeshKey, 4}, {kMeshKeyMask, 5}};
    for (const auto& m : fromImage)
        if (!Res_CreateTexture(&t[m[0]], Header(images[m[1]]), kGfxTexFlag_ClampToEdge) || !t[m[0]]) return false;
    const u8 white[4 * 4 * 4] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    if (!(t[kMeshWhite] = CreateRgba(white, 4, 4, 1))) return false;
    if (shadows) {
        // Without the atlas the shadows are drawn untextured.
        t[kMeshShadow] = Touch_BuildShadowTexture(ui, Header(images[0]), Header(images[2]), Header(images[4]));
    }
    // Set only after the required textures exist, together with the settings they were made for;
    // the test at the top compares against these.
    ui->overlayTexturesLoaded = 1;
    ui->loadedShadowPasses = passes;
    ui->loadedShadowBorder = border;
    return true;
}

// The element's frame in pixels: centre, half axes and the up axis; false when the numbers are not usable.
struct SElementFrame {
    f32 centre[3];  // pixels
    // Half axes from the centre to the right edge and to the top edge. Screen y grows downwards,
    // so at angle 0 they are (ha, 0) and (0, -hb).
    f32 axisA[3], axisB[3];
    f32 cosA, sinA;
    f32 sx, sy;  // drawn scale
};

// The centre comes from the unscaled size, so scaling grows an element about its middle. With posX
// 100, sizeX 64 and px 2 the centre is 2 x (100 + 32) = 264; the half width is 64 at scale 1 and
// 128 at scale 2.
bool ElementFrame(const SKorvTouchElement& e, f32 orientation, f32 px, f32 py, SElementFrame* f) {
    Touch_ElementScale(e, orientation, &f->sx, &f->sy);
    const f32 a = e.angle * static_cast<f32>(M_PI / 180.0);
    f->cosA = std::cos(a);
    f->sinA = std::sin(a);
    f->centre[0] = px * (e.posX + e.sizeX / 2.0f);
    f->centre[1] = py * (e.posY + e.sizeY / 2.0f);
    f->centre[2] = e.posZ + e.sizeZ / 2.0f;
    const f32 ha = px * e.sizeX * f->sx / 2.0f, hb = py * e.sizeY * f->sy / 2.0f;
    f->axisA[0] = f->cosA * ha;
    f->axisA[1] = f->sinA * ha;
    f->axisA[2] = 0.0f;
    f->axisB[0] = f->sinA * hb;
    f->axisB[1] = -f->cosA * hb;
    f->axisB[2] = 0.0f;
    // A stored layout or a setting with absurd values must not reach the plug-in as NaN or infinity.
    for (f32 v : {f->centre[0], f->centre[1], f->centre[2], ha, hb, f->cosA, f->sinA})
        if (!std::isfinite(v)) return false;
    return true;
}

void Scaled(f32 out[3], const f32 v[3], f32 k) {
    for (u32 c = 0; c < 3; ++c) out[c] = v[c] * k;
}

// The label text of element i: the roster's, or the script's for the extra buttons (never read as markup);
// "!" names a string-table key.
std::wstring ElementLabel(CKorvaneUIManager* ui, u32 i) {
    std::wstring text;
    if (i < kTouchBuiltInElements) {
        if (const wchar_t* l = Touch_RosterLabel(i)) text = l;
    } else {
        text = App_GetModuleButtonLabel(i - kTouchBuiltInElements);
        Ui_DefuseMarkup(text);
    }
    if (!text.empty() && text[0] == L'!') {
        const std::wstring key = text.substr(1);
        // Without a string table or an entry the key itself is shown, less its "!".
        const wchar_t* value = ui->strings ? ui->strings->GetString(key.c_str(), true) : nullptr;
        text = value ? value : key;
    }
    return text;
}

// Draws the filled meshes in index order and the labels on top, then leaves the meshes and label
// lists empty for the next frame, even when the plug-in lacks a draw function.
void SubmitMeshes(CKorvaneUIManager* ui, SPluginInterface* video) {
    bool additive = false;
    for (u32 m = 0; m < kTouchOverlayTextures; ++m) {
        STouchMesh& mesh = ui->touchMeshes[m];
        if (mesh.TriangleCount() == 0) {
            mesh.Clear();
            continue;
        }
        // Switched on once, at the first mask mesh that has triangles, and left on for the rest,
        // since only masks follow. A plug-in without this function gets the masks with its normal
        // blending.
        if (m >= kMeshMaskLeft && !additive && video->SetAdditiveBlend) {
            // The masks add light over the bodies.
            video->SetAdditiveBlend(true);
            additive = true;
        }
        if (video->DrawMesh)
            video->DrawMesh(ui->overlayTextures[m], mesh.TriangleCount(), mesh.indices.data(), mesh.VertexCount(),
                            mesh.positions.data(), mesh.uvs.data(), reinterpret_cast<const u32*>(mesh.colours.data()));
        mesh.Clear();
    }
    // Must come before the labels, which would otherwise be added to the picture as light.
    if (additive) video->SetAdditiveBlend(false);
    if (!ui->labelGlyphs.empty()) {
        const f32 clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        if (video->SetFontStyle) video->SetFontStyle(0.4f, 0.75f, 2.0f, 1.2f, nullptr, clear);
        if (video->DrawCharsWithOffsets)
            video->DrawCharsWithOffsets(ui->labelGlyphs.data(), ui->labelMatrices.data(),
                                        static_cast<u32>(ui->labelGlyphs.size()));
        // Sets other values after the draw so that the labels' style does not stay in force for
        // later text.
        if (video->SetFontStyle) video->SetFontStyle(0.4f, 0.75f, 0.8f, 0.7f, nullptr, clear);
    }
    ui->labelGlyphs.clear();
    ui->labelMatrices.clear();
}

// The overlay's pass; editor non-null for the layout editor's draw.
void DrawPass(CKorvaneUIManager* ui, SPluginInterface* video, const STouchEditorState* editor) {
    if (!PrepareTextures(ui)) return;
    // Runs before the layout is fetched below, because the check may reset or rebuild it.
    Touch_CheckLayout(ui, video);
    const SKorvInputSettings& in = g_settings.Input;
    const f64 now = ui->clock ? ui->clock() : App_GetTimeMs();

    if (in.IdleTouchHideTime != 0.0f) {
        // Zero means no touch has been noted yet; the idle time then counts from this first draw,
        // not from the clock's zero.
        if (ui->lastTouchTime == 0.0) ui->lastTouchTime = now;
        if (ui->MenuShown() || (in.TouchUI == 1 && g_touch.count > 0)) {
            ui->lastTouchTime = now;
            ui->overlayVisibility = 1.0f;
        } else {
            // The setting is in seconds, the clock in milliseconds, and the fade takes one second.
            // With a setting of 5, the overlay is full up to 5000 ms, at 0.75 after 5250 ms and
            // gone from 6000 ms.
            const f64 elapsed = now - ui->lastTouchTime, hide = in.IdleTouchHideTime * 1000.0;
            ui->overlayVisibility =
                elapsed > hide ? static_cast<f32>(std::clamp(1.0 - (elapsed - hide) * 0.001, 0.0, 1.0)) : 1.0f;
        }
    } else {
        ui->overlayVisibility = 1.0f;
    }

    f32 orientation;
    const SKorvTouchLayout* layout = Touch_CurrentLayout(ui, &orientation);
    // The editor leaves out the opacity settings, so that a nearly transparent overlay can still
    // be edited; the idle fade applies to both.
    const f32 V = editor ? ui->overlayVisibility
                         : (ui->portrait ? in.TouchOLOpacityPort : in.TouchOLOpacityLand) * ui->overlayVisibility;
    // Swings between 13/17 and 17/17 of the opacity, about once every 1.26 seconds (2 pi / 0.005
    // ms).
    const f32 pulse = static_cast<f32>((std::sin(now * 0.005) * 2.0 / 17.0 + 15.0 / 17.0) * V);
    // The opacity is multiplied into the colour and alpha stays 1: the masks are added as light,
    // so a darker colour is a weaker highlight.
    const f32 highlight[4] = {pulse * in.TouchOLHighlightRed, pulse * in.TouchOLHighlightGreen,
                              pulse * in.TouchOLHighlightBlue, 1.0f};
    const bool shadows = in.TouchOLShadows == 1;
    const f32 shadowColour[4] = {in.TouchOLShadowRed, in.TouchOLShadowGreen, in.TouchOLShadowBlue, 0.0f};
    f32 px = 1.0f, py = 1.0f;
    if (video->GetUIScale) video->GetUIScale(&px, &py);
    const u32 count = Touch_ActiveElementCount();
    s32 masks[kTouchLayoutElements];
    {
        // Touch_UpdatePointers rebuilds the masks under this lock. Copying them gives the whole
        // pass one consistent state without holding the lock while drawing.
        SKorvLockGuard lock(&ui->touchLock);
        std::memcpy(masks, ui->touchMasks, sizeof(masks));
    }
    for (u32 i = 0; i < count; ++i) {
        const SKorvTouchElement& e = layout->elements[i];
        // The kind is checked here because it indexes the shadow rectangles and selects the mesh
        // below. A size of zero marks an element that is not drawn.
        if (e.sizeX == 0.0f || e.sizeY == 0.0f || e.kind < kTouchKind_DPad || e.kind > kTouchKind_Key) continue;
        if (V <= 0.0f) continue;
        // One bit per element. Hidden elements still appear in the editor and while the menu is
        // shown.
        if (!editor && (ui->hiddenTouchElements >> i & 1) && !ui->MenuShown()) continue;
        SElementFrame f;
        if (!ElementFrame(e, orientation, px, py, &f)) continue;
        f32 colour[4] = {1.0f, 1.0f, 1.0f, V};
        // With no touch action active, the editor greys everything but the selected element to
        // half brightness and half opacity. While picking or placing, the elements keep their full
        // colour.
        if (editor && ui->editorTouchMode == 0 && static_cast<s32>(i) != editor->element) {
            colour[0] = colour[1] = colour[2] = 0.5f;
            colour[3] = V / 2.0f;
        }
        if (shadows) {
            const SShadowRect& r = ui->shadowRects[e.kind];
            // The factor 1.25 is 80/64: the rectangle has a margin around the 64-texel tile, so
            // the quad must be larger by the same ratio for the shape to match the body. A half
            // width of 64 pixels gives a shadow quad of 80 at size 1.
            const f32 k = in.TouchOLShadowSize;
            f32 a[3], b[3];
            Scaled(a, f.axisA, r.factorX * k);
            Scaled(b, f.axisB, r.factorY * k);
            // The opacity is squared, so shadows fade faster than the bodies: at 0.5 the body has
            // half its strength and the shadow a quarter of TouchOLShadowAlpha.
            f32 sc[4] = {shadowColour[0], shadowColour[1], shadowColour[2], colour[3] * colour[3] * in.TouchOLShadowAlpha};
            Touch_AddQuad(&ui->touchMeshes[kMeshShadow], f.centre, a, b, sc, &r);
        }
        Touch_AddQuad(&ui->touchMeshes[kMeshDPad + static_cast<u32>(e.kind)], f.centre, f.axisA, f.axisB, colour,
                      nullptr);
        if (!editor && masks[i]) {
            if (e.kind == kTouchKind_DPad) {
                // Bits 0 to 3 are left, up, right and down, the order of the mask meshes. A
                // diagonal has two bits set and lights two masks.
                for (u32 d = 0; d < 4; ++d)
                    if (masks[i] >> d & 1)
                        Touch_AddQuad(&ui->touchMeshes[kMeshMaskLeft + d], f.centre, f.axisA, f.axisB, highlight,
                                      nullptr);
            } else {
                Touch_AddQuad(&ui->touchMeshes[e.kind == kTouchKind_FaceButton ? kMeshFaceMask : kMeshKeyMask],
                              f.centre, f.axisA, f.axisB, highlight, nullptr);
            }
        }
        if (editor) {
            // Picking shows the hot spots of every drawn element faintly; otherwise only the
            // selected one is shown, and more strongly.
            const bool all = ui->editorTouchMode == kTouchEditMode_Pick;
            const f32 spotColour[4] = {1.0f, 1.0f, 0.0f, all ? 0.25f : 0.5f};
            for (u32 j = 0; j < Touch_HotSpotCount(e); ++j) {
                if (!all && (static_cast<s32>(i) != editor->element || static_cast<s32>(j) != editor->hotSpot))
                    continue;
                const SKorvTouchHotSpot& h = e.hotSpots[j];
                // A hot spot's position is an offset from the element's centre in unscaled units,
                // with positive y upwards. It is scaled and turned with the element: at angle 0
                // the point is centre x + posX x sx x px, centre y - posY x sy x py.
                const f32 c[3] = {f.centre[0] + h.posX * f.cosA * f.sx * px + h.posY * f.sinA * f.sy * py,
                                  f.centre[1] + h.posX * f.sinA * f.sx * px - h.posY * f.cosA * f.sy * py, f.centre[2]};
                // The hot spot's own scale comes on top of the element's.
                const f32 ha = px * h.sizeX * f.sx * h.scaleX / 2.0f, hb = py * h.sizeY * f.sy * h.scaleY / 2.0f;
                const f32 a[3] = {f.cosA * ha, f.sinA * ha, 0.0f}, b[3] = {f.sinA * hb, -f.cosA * hb, 0.0f};
                if (std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(ha) && std::isfinite(hb))
                    Touch_AddQuad(&ui->touchMeshes[kMeshWhite], c, a, b, spotColour, nullptr);
            }
        }
        if (in.TouchOLShowLabels == 1) {
            const std::wstring label = ElementLabel(ui, i);
            if (label.empty()) continue;
            // In UI units, unlike the frame's centre, because Touch_AddLabel expects them; px and
            // py must not be applied here.
            f32 lx = (e.posX + e.sizeX / 2.0f), ly = (e.posY + e.sizeY / 2.0f);
            // In portrait the labels from element 4 on are moved towards the element's top edge,
            // along its turned up axis. With all scales at 1 the lift is 12 units: straight up at
            // angle 0, to the right at 90 degrees.
            if (i >= 4 && ui->portrait) {
                const f32 lift = 12.0f * e.scaleY * orientation * in.TOLScale;
                lx += f.sinA * lift;
                ly -= f.cosA * lift;
            }
            // The text follows the larger of the two scales. Element 0 with scales 1 and 1.5,
            // orientation factor 2 and TOLScale 1 gets 0.75 x 1.5 x 2 = 2.25.
            const f32 size = (i <= 3 || i == 15 ? 0.75f : 0.6f) * std::max(e.scaleX, e.scaleY) * orientation *
                             in.TOLScale;
            if (std::isfinite(lx) && std::isfinite(ly) && std::isfinite(size))
                Touch_AddLabel(ui, label.c_str(), lx, ly, size, e.angle, colour, &ui->labelGlyphs, &ui->labelMatrices);
        }
    }
    SubmitMeshes(ui, video);
}

}  // namespace

void Touch_AddLabel(CKorvaneUIManager* ui, const wchar_t* text, f32 x, f32 y, f32 size, f32 angle, const f32 colour[4],
              std::vector<SDrawChar>* glyphs, std::vector<f32>* matrices) {
    CKorvaneStrings* table = ui->strings;
    if (!table || !text || !*text) return;
    f32 x0, y0, x1, y1;
    // Measured at the origin, so the box gives the offset that puts its middle on (x, y): a box
    // from 0 to 40 centred on x = 100 starts at 80.
    if (!table->MeasureText(&x0, &y0, &x1, &y1, text, size, 1.0f, 0.0f, 0.0f, false)) return;
    f32 matrix[4];
    u32 count = 0;
    const f32 pivot[2] = {x, y};
    const SDrawChar* quads = table->LayoutTextRotated(matrix, &count, x - (x0 + x1) / 2.0f, y - (y0 + y1) / 2.0f,
                                                      text, size, 1.0f, 0.0f, colour, 0.0f, angle, pivot);
    if (!quads) return;
    glyphs->insert(glyphs->end(), quads, quads + count);
    // The glyphs of one label share one matrix, repeated for each glyph. The draw call receives
    // only the glyph count, so the matrix list must hold exactly four floats per glyph.
    for (u32 i = 0; i < count; ++i) matrices->insert(matrices->end(), matrix, matrix + 4);
}

bool Touch_LoadOverrideImage(u32 index, std::vector<u8>* out) {
    if (index >= 6) return false;
    const SOverrideImage& image = kImages[index];
    const std::wstring path = Ui_ProgramFilePath(image.file);
    if (!path.empty()) {
        const u64 size = File_GetSize(path.c_str());
        // The upper bound keeps the size within the s32 that the PNG reader takes.
        if (size > 0 && size <= 0x7FFFFFFF) {
            std::vector<u8> bytes(size);
            u8* rgba = nullptr;
            u32 w = 0, h = 0;
            // A short read or a PNG that does not decode falls through to the built-in picture, so
            // a bad file does not cost the overlay its image.
            if (File_ReadAll(bytes.data(), size, path.c_str()) == size &&
                Png_LoadRgba(&rgba, bytes.data(), static_cast<s32>(size), 4, &w, &h)) {
                Touch_MakeRgbaContainer(out, rgba, w, h);
                delete[] rgba;
                return true;
            }
            delete[] rgba;
        }
    }
    u8* buffer = nullptr;
    u32 unpacked = 0, stored = 0;
    // Asks for the unpacked size first; it gives the length of the buffer that Res_Inflate
    // allocates and this function frees.
    image.builtIn(&unpacked, &stored);
    const bool ok = Res_Inflate(&buffer, image.builtIn);
    if (ok) out->assign(buffer, buffer + unpacked);
    delete[] buffer;
    return ok;
}

void Touch_MakeRgbaContainer(std::vector<u8>* out, const u8* rgba, u32 width, u32 height) {
    // Widened before multiplying, so the product is not cut to 32 bits.
    const size_t bytes = static_cast<size_t>(width) * height * 4;
    SKorvTexHeader h = {kTex_Magic, kTex_Version, kTexFmt_RGBA8, width, height, 1, static_cast<u32>(bytes), 0};
    out->resize(sizeof(h) + bytes);
    std::memcpy(out->data(), &h, sizeof(h));
    if (bytes) std::memcpy(out->data() + sizeof(h), rgba, bytes);
}

void Touch_CutDPadMask(const u8* rgba, size_t pixels, std::vector<u8> out[4]) {
    for (u32 d = 0; d < 4; ++d) {
        // Starts each mask as opaque black. Pixels that belong to another direction stay black and
        // add no light when drawn.
        out[d].assign(pixels * 4, 0);
        for (size_t p = 0; p < pixels; ++p) out[d][p * 4 + 3] = 0xFF;
    }
    // Left 0, up 1, right 2, down 3.
    for (size_t p = 0; p < pixels; ++p) {
        const u8 r = rgba[p * 4], g = rgba[p * 4 + 1], b = rgba[p * 4 + 2];
        s32 d = -1;
        u8 v = 0;
        // Tested before red alone, which would otherwise claim these pixels for left. Channels
        // count as soon as they are not zero: (200, 180, 0) goes to down with grey 200, and (3, 0,
        // 0) to left with grey 3.
        if (r && g) {
            d = 3;
            v = r;
        } else if (r) {
            d = 0;
            v = r;
        } else if (g) {
            d = 1;
            v = g;
        } else if (b) {
            d = 2;
            v = b;
        }
        // Writes the grey into red, green and blue and leaves the alpha at 255.
        if (d >= 0) std::memset(&out[d][p * 4], v, 3);
    }
}

void Touch_AlphaToFloat(f32* dst, const u8* rgba, size_t pixels) {
    for (size_t p = 0; p < pixels; ++p) dst[p] = rgba[p * 4 + 3] / 255.0f;
}

void Touch_DilateShadow(f32* image, s32 radius) {
    if (radius <= 0) return;
    // The maximum is read from a copy; reading the image being written would carry a bright texel
    // along the whole row.
    std::vector<f32> copy(image, image + kSide * kSide);
    for (s32 y = 0; y < kSide; ++y)
        for (s32 x = 0; x < kSide; ++x) {
            f32 m = image[y * kSide + x];
            for (s32 k = -radius; k <= radius; ++k) m = std::max(m, copy[y * kSide + std::clamp(x + k, 0, kSide - 1)]);
            image[y * kSide + x] = m;
        }
    // Copied again so that the column step starts from the finished rows. Together they grow a
    // single texel into a square of side 2 x radius + 1, so 5 x 5 for radius 2.
    copy.assign(image, image + kSide * kSide);
    for (s32 y = 0; y < kSide; ++y)
        for (s32 x = 0; x < kSide; ++x) {
            f32 m = image[y * kSide + x];
            for (s32 k = -radius; k <= radius; ++k) m = std::max(m, copy[std::clamp(y + k, 0, kSide - 1) * kSide + x]);
            image[y * kSide + x] = m;
        }
}

namespace {

// One blur tap along a line of 256 texels read with the given stride.
f32 Tap(const f32* line, s32 stride, f32 p) {
    // Mixes the two texels around p: 11.25 takes three quarters of texel 11 and one quarter of
    // texel 12. Both indices are clamped, so positions beyond the ends still read inside the line.
    const s32 i = std::clamp(static_cast<s32>(p), 0, kSide - 1);
    const s32 j = std::min(i + 1, kSide - 1);
    const f32 frac = p - std::floor(p);
    return line[i * stride] * (1.0f - frac) + line[j * stride] * frac;
}

// The centre tap plus six on each side. The furthest offset, 11.07, mixes in a texel 12 away, so
// one pass spreads a shape by up to 12 texels in each direction.
f32 Convolve(const f32* line, s32 stride, s32 x) {
    f32 sum = kBlurWeights[0] * Tap(line, stride, static_cast<f32>(x));
    for (u32 k = 1; k < 7; ++k) {
        sum += kBlurWeights[k] * Tap(line, stride, static_cast<f32>(x) + kBlurOffsets[k]);
        sum += kBlurWeights[k] * Tap(line, stride, static_cast<f32>(x) - kBlurOffsets[k]);
    }
    return sum;
}

}  // namespace

void Touch_BlurShadow(f32* image, s32 passes) {
    if (passes <= 0) return;
    // Rows go from the image to the scratch buffer and columns back again, so neither step reads
    // values it has already blurred.
    std::vector<f32> scratch(kSide * kSide);
    for (s32 pass = 0; pass < passes; ++pass) {
        for (s32 y = 0; y < kSide; ++y)
            for (s32 x = 0; x < kSide; ++x) scratch[y * kSide + x] = Convolve(&image[y * kSide], 1, x);
        // A column is a line that starts at texel x of the first row and advances by a whole row
        // per step.
        for (s32 x = 0; x < kSide; ++x)
            for (s32 y = 0; y < kSide; ++y) image[y * kSide + x] = Convolve(&scratch[x], kSide, y);
    }
}

SGfxTexture* Touch_BuildShadowTexture(CKorvaneUIManager* ui, const SKorvTexHeader* dpad, const SKorvTexHeader* face,
                                      const SKorvTexHeader* key) {
    // Filled before anything can fail: DrawPass sizes the shadow quads by these factors even when
    // no atlas could be made.
    std::memcpy(ui->shadowRects, kShadowRects, sizeof(kShadowRects));
    std::vector<f32> canvas(kSide * kSide, 0.0f), tile(64 * 64), alpha;
    const SKorvTexHeader* images[3] = {dpad, face, key};
    // Left edges of the 64-texel tiles, whose top edge is row 16. The rectangles start 8 texels
    // earlier (0.03125 x 256 = 8, up to 88), which leaves 8 texels on each side of a tile for the
    // border and blur.
    const u32 corners[3] = {16, 96, 176};
    for (u32 k = 0; k < 3; ++k) {
        const SKorvTexHeader* h = images[k];
        // An image that cannot be used leaves its tile empty, so that kind gets no visible shadow
        // while the others keep theirs.
        if (!h || h->format != kTexFmt_RGBA8 || h->width == 0 || h->height == 0) continue;
        alpha.resize(static_cast<size_t>(h->width) * h->height);
        Touch_AlphaToFloat(alpha.data(), Pixels(h), alpha.size());
        Util_DownscaleFloatImage64(tile.data(), alpha.data(), h->width, h->height);
        Util_CopyFloatTile64(&canvas[16 * kSide + corners[k]], tile.data());
    }
    // Widening comes before blurring: the border grows the sharp shape and the blur then softens
    // its edge.
    Touch_DilateShadow(canvas.data(), g_settings.Input.TouchOLShadowBorder);
    Touch_BlurShadow(canvas.data(), g_settings.Input.TouchOLShadowPasses);
    // The texels are white and only alpha carries the shape, so the shadow's colour comes from the
    // vertices and can change without a new atlas.
    std::vector<u8> texels(canvas.size() * 4, 0xFF);
    for (size_t p = 0; p < canvas.size(); ++p)
        texels[p * 4 + 3] = static_cast<u8>(std::clamp(canvas[p] * 255.0f, 0.0f, 255.0f));
    return CreateRgba(texels.data(), kSide, kSide, 1);
}

void Touch_AddQuad(STouchMesh* mesh, const f32 p[3], const f32 a[3], const f32 b[3], const f32 colour[4],
                   const SShadowRect* rect) {
    const u32 k = mesh->VertexCount();
    // A full mesh drops further quads, since a larger vertex number would wrap around in the u16
    // indices.
    if (k + 4 > 0xFFFF) return;  // u16 indices
    const f32 l = rect ? rect->left : 0.0f, t = rect ? rect->top : 0.0f;
    const f32 r = rect ? rect->right : 1.0f, btm = rect ? rect->bottom : 1.0f;
    // Corners in the order top left, top right, bottom right, bottom left, with +B as the top. The
    // texture coordinates below follow the same order.
    const f32 sa[4] = {-1.0f, 1.0f, 1.0f, -1.0f}, sb[4] = {1.0f, 1.0f, -1.0f, -1.0f};
    const f32 uv[4][2] = {{l, t}, {r, t}, {r, btm}, {l, btm}};
    for (u32 v = 0; v < 4; ++v) {
        for (u32 c = 0; c < 3; ++c) mesh->positions.push_back(p[c] + sa[v] * a[c] + sb[v] * b[c]);
        mesh->uvs.push_back(uv[v][0]);
        mesh->uvs.push_back(uv[v][1]);
        mesh->colours.insert(mesh->colours.end(), colour, colour + 4);
    }
    const u16 i = static_cast<u16>(k);
    // Two triangles that share a diagonal. For the second quad of a mesh, k is 4 and the indices
    // are 4 5 6 and 4 6 7.
    for (u16 v : {i, static_cast<u16>(i + 1), static_cast<u16>(i + 2), i, static_cast<u16>(i + 2),
                  static_cast<u16>(i + 3)})
        mesh->indices.push_back(v);
}

void Touch_DrawOverlay(CKorvaneUIManager* ui, SPluginInterface* video) { DrawPass(ui, video, nullptr); }

void CKorvaneUIManager::DrawTouchLayoutEditor(SPluginInterface* vid, const STouchEditorState* editor) {
    // DrawPass takes a null editor as the normal overlay, so a missing state is replaced by one
    // that selects element 0 and hot spot 0.
    static const STouchEditorState kNone;
    DrawPass(this, vid, editor ? editor : &kNone);
}

// Also lets go of the pad wheel's two textures and clears their tried flag. PrepareTextures calls
// this, so a change of the shadow settings drops the wheel's textures too.
void CKorvaneUIManager::ReleaseTouchImages() {
    for (SGfxTexture*& t : overlayTextures) Ui_ReleaseTexture(&t);
    Ui_ReleaseTexture(&wheelSliverTexture);
    Ui_ReleaseTexture(&wheelDotTexture);
    wheelTexturesTried = 0;
    overlayTexturesLoaded = 0;
    loadedShadowPasses = loadedShadowBorder = -1;
}
