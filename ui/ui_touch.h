#pragma once
#include "core/host_only.h"
// The touch overlay (an on-screen Jaguar controller: direction pad, three face buttons, Pause and Option,
// the twelve keypad keys, a menu button and up to four buttons that scripts define) and the pad wheel (the
// keypad for players whose pad has none). The layout and its check, the drawing with its textures, masks and
// shadow atlas, the hit tests, the menu button, the swipe and the pad wheel. Main thread, except where a
// function says otherwise.
#include <string>
#include <vector>

#include "app/config/settings.h"
#include "core/types.h"
#include "plugins/common/plugin_api.h"
#include "ui/ui_mesh.h"

class CKorvaneUIManager;
class CKorvaneStrings;
struct SKorvTexHeader;
struct SJaguarPadInput;

enum : s32 {
    kTouchKind_DPad = 0,
    kTouchKind_FaceButton = 1,
    kTouchKind_Key = 2,
};

enum : u32 {
    kTouchElem_Menu = 18,
    kTouchBuiltInElements = 19,  // elements 0 to 18; the script buttons follow
    kTouchOverlayTextures = 11,
    kTouchShadowSide = 256,
};

// The layout editor's touch actions: the next touch picks the element under it (the editor's draw then shows
// every hot spot), or the selected element or hot spot follows the next touch while it is held.
enum : s32 { kTouchEditMode_None = 0, kTouchEditMode_Pick = 1, kTouchEditMode_Place = 2 };

// One element kind's shadow in the atlas (texture coordinates) and the shadow quad's size factors.
struct SShadowRect {
    f32 left, top, right, bottom;
    f32 factorX, factorY;
};

// The selection of the layout editor.
struct STouchEditorState {
    s32 element = 0;
    s32 hotSpot = 0;
};

// The UI's textures beside the program (ui_backdrop.cpp): a file's path there (Windows separators, empty when
// too long), a PNG there as a texture (null when it cannot be read or no video device is ready), a release.
std::wstring Ui_ProgramFilePath(const wchar_t* name);
SGfxTexture* Ui_LoadProgramTexture(const wchar_t* name);
void Ui_ReleaseTexture(SGfxTexture** texture);

// ---- Layout ----

// The built-in label of element i ("!" names a string-table key); null for none and for the script buttons.
const wchar_t* Touch_RosterLabel(u32 element);
// Elements that take part in drawing, hit testing and the layout check: the built-in ones and the script
// buttons.
u32 Touch_ActiveElementCount();
// The layout of the manager's current orientation and its orientation factor (portrait 1, landscape 2).
SKorvTouchLayout* Touch_CurrentLayout(CKorvaneUIManager* ui, f32* orientation);
// The element's drawn scale per axis: its scale x the orientation factor x "TOLScale".
void Touch_ElementScale(const SKorvTouchElement& e, f32 orientation, f32* sx, f32* sy);
// The element's hot-spot count bounded by the hot-spot array (a stored layout may claim any number).
u32 Touch_HotSpotCount(const SKorvTouchElement& e);
// The check before every overlay or editor draw: a stored layout that no longer fits the screen is reset
// with a notice (once: a default that itself does not fit a tiny window stays), an out-of-date one rebuilt.
void Touch_CheckLayout(CKorvaneUIManager* ui, SPluginInterface* video);

// ---- Drawing ----

// Image index 0 to 5 (d-pad, its mask, face button, its mask, key, its mask) into a texture container: the
// PNG beside the program when it reads, else the built-in picture. False when neither is there.
bool Touch_LoadOverrideImage(u32 index, std::vector<u8>* out);
// An RGBA8 container of the pixels (one level).
void Touch_MakeRgbaContainer(std::vector<u8>* out, const u8* rgba, u32 width, u32 height);
// Cuts the colour-coded d-pad mask into the grey masks of left, up, right and down (alpha 255 everywhere):
// red and green -> down, red alone -> left, green alone -> up, blue alone -> right.
void Touch_CutDPadMask(const u8* rgba, size_t pixels, std::vector<u8> out[4]);
void Touch_AlphaToFloat(f32* dst, const u8* rgba, size_t pixels);
// Separable maximum over radius texels (rows, then columns) of a 256 x 256 float image.
void Touch_DilateShadow(f32* image, s32 radius);
// Passes of the 13-tap blur (horizontal, then vertical) over a 256 x 256 float image.
void Touch_BlurShadow(f32* image, s32 passes);
// The shadow atlas from the d-pad, face-button and key containers (fills the manager's shadow rectangles);
// null when it cannot be made.
SGfxTexture* Touch_BuildShadowTexture(CKorvaneUIManager* ui, const SKorvTexHeader* dpad,
                                      const SKorvTexHeader* face, const SKorvTexHeader* key);
// Appends the quad P - A + B, P + A + B, P + A - B, P - A - B with the rectangle's texture coordinates
// (the whole texture without one).
void Touch_AddQuad(STouchMesh* mesh, const f32 p[3], const f32 a[3], const f32 b[3], const f32 colour[4],
                   const SShadowRect* rect);
// Lays the text out centred on (x, y) in UI units, turned by angle degrees about that point, and appends its
// glyphs and one 2 x 2 matrix a glyph to the lists.
void Touch_AddLabel(CKorvaneUIManager* ui, const wchar_t* text, f32 x, f32 y, f32 size, f32 angle,
                    const f32 colour[4], std::vector<SDrawChar>* glyphs, std::vector<f32>* matrices);
// The overlay of this frame (texture preparation, layout check, idle fade, quads, labels, submission).
void Touch_DrawOverlay(CKorvaneUIManager* ui, SPluginInterface* video);

// ---- Input ----

// The pad bits of the pressed hot spots: the d-pad's left, up, right, down, then elements 1 to 17.
u32 Touch_MasksToPadBits(const s32 masks[kTouchLayoutElements]);
// Rebuilds the per-element hot-spot masks from the touch points (under the touch lock).
void Touch_UpdatePointers(CKorvaneUIManager* ui);

// ---- Pad wheel ----

struct SPadWheelSlice {
    f32 angle;  // degrees clockwise from straight up
    bool lower;
    u32 bits;
    const wchar_t* label;
    f32 dir[3];    // (cos c, sin c, 0)
    f32 out[3];    // (sin c, -cos c, 0): from the wheel centre towards the key
    f32 edge0[3];  // out of angle - 180/7
    f32 edge1[3];  // out of angle + 180/7
};

struct SPadWheelPlayer {
    f64 activated = 0.0;
    f32 fade = 0.0f;
    u32 nav = 0;  // the pad bits 0x87C of this read
    f32 stickX = 0.0f, stickY = 0.0f;
    u32 latched = 0;
    u32 prevNav = 0;
    s32 selected = -1;
};

enum : u32 { kPadWheelSlices = 12, kPadWheelPlayers = 8 };

const SPadWheelSlice* PadWheel_GetSlices(u32* count);
// The wheels of the players whose bit of the shown mask is set.
void Touch_DrawPadWheel(CKorvaneUIManager* ui, SPluginInterface* video);
