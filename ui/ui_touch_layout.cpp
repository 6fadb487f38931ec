// The touch overlay's layout: the roster of its elements, the default positions for portrait and landscape
// screens computed from the UI size, and the check that keeps a stored (possibly edited) layout usable.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/plugin_host/host_services.h"
#include "core/log.h"
#include "app/config/settings.h"
#include "ui/strings.h"
#include "ui/ui_manager.h"

namespace {

// The aspect (width / height) of the portrait screen the portrait layout was designed on: 480 x 854.
constexpr f32 kReferenceAspect = 0.5620609f;
// 48 cos 30 degrees: the step between the face buttons of the portrait layout.
constexpr f32 kFaceStep = 41.569f;

// Labels of elements 0 to 18. The face buttons are named after the bits they press: element 1 gives the
// controller's C (0x2), element 3 its A (0x800), so the rightmost button reads "C" as on the controller.
const wchar_t* const kLabels[kTouchBuiltInElements] = {
    nullptr, L"C", L"B", L"A", L"!STR_EMUBUTTON3", L"!STR_EMUBUTTON4", L"1", L"2", L"3", L"4", L"5", L"6",
    L"7", L"8", L"9", L"*", L"0", L"#", L"!STR_EMUBUTTON37",
};

void SetPos(SKorvTouchElement* e, f32 x, f32 y) {
    e->posX = x;
    e->posY = y;
}

void SetHotSpot(SKorvTouchHotSpot* h, f32 x, f32 y, f32 w, f32 hh) {
    h->posX = x;
    h->posY = y;
    h->posZ = 0.0f;
    h->sizeX = w;
    h->sizeY = hh;
    h->sizeZ = 0.0f;
}

bool Inside(f32 x, f32 y, f32 w, f32 h) { return x >= -0.1f && x <= w + 0.1f && y >= -0.1f && y <= h + 0.1f; }

// Every element centre (and the menu button's hot-spot centres) lies on the screen.
bool LayoutFits(const SKorvTouchLayout& layout, f32 orientation, f32 w, f32 h) {
    const u32 n = Touch_ActiveElementCount();
    for (u32 i = 0; i < n; ++i) {
        const SKorvTouchElement& e = layout.elements[i];
        if (e.sizeX == 0.0f || e.sizeY == 0.0f) continue;
        const f32 cx = e.posX + e.sizeX / 2.0f, cy = e.posY + e.sizeY / 2.0f;
        if (!Inside(cx, cy, w, h)) return false;
        if (i != kTouchElem_Menu) continue;
        f32 sx, sy;
        Touch_ElementScale(e, orientation, &sx, &sy);
        const f32 a = e.angle * static_cast<f32>(M_PI / 180.0);
        const f32 ca = std::cos(a), sa = std::sin(a);
        for (u32 j = 0; j < Touch_HotSpotCount(e); ++j) {
            const SKorvTouchHotSpot& hs = e.hotSpots[j];
            const f32 hx = cx + hs.posX * sx * ca + hs.posY * sy * sa;
            const f32 hy = cy + hs.posX * sx * sa - hs.posY * sy * ca;
            if (!Inside(hx, hy, w, h)) return false;
        }
    }
    return true;
}

}  // namespace

const wchar_t* Touch_RosterLabel(u32 element) { return element < kTouchBuiltInElements ? kLabels[element] : nullptr; }

u32 Touch_ActiveElementCount() { return kTouchBuiltInElements + std::min<u32>(App_GetModuleButtonCount(), 4); }

SKorvTouchLayout* Touch_CurrentLayout(CKorvaneUIManager* ui, f32* orientation) {
    if (orientation) *orientation = ui->portrait ? 1.0f : 2.0f;
    return ui->portrait ? &g_settings.Input.portraitLayout : &g_settings.Input.landscapeLayout;
}

void Touch_ElementScale(const SKorvTouchElement& e, f32 orientation, f32* sx, f32* sy) {
    const f32 k = orientation * g_settings.Input.TOLScale;
    *sx = e.scaleX * k;
    *sy = e.scaleY * k;
}

u32 Touch_HotSpotCount(const SKorvTouchElement& e) {
    return static_cast<u32>(std::clamp<s32>(e.hotSpotCount, 0, kTouchHotSpotsPerElement));
}

void CKorvaneUIManager::BuildTouchLayout(SPluginInterface* vid, SKorvTouchLayout* layout, bool portraitLayout) {
    const SKorvInputSettings& in = g_settings.Input;
    layout->TOLOffsetHStored = in.TOLOffsetH;
    layout->TOLOffsetVStored = in.TOLOffsetV;
    layout->TOLVersion = 1;
    f32 W = 0.0f, H = 0.0f;
    if (vid && vid->GetUISize) vid->GetUISize(&W, &H);
    const f32 f = H > 0.0f ? W / H : 0.0f;
    layout->TOLAspectStored = f;
    const f32 t = W * in.TOLOffsetH, o = H * in.TOLOffsetV;
    SKorvTouchElement* e = layout->elements;

    f32 s = 1.0f, shrink = 1.0f;
    if (!portraitLayout) {
        SetPos(&e[0], t + 73.0f, H - o - 230.0f);
        SetPos(&e[1], W - t - 107.0f, H - o - 290.0f);
        SetPos(&e[2], e[1].posX - 68.0f, e[1].posY + 68.0f);
        SetPos(&e[3], e[1].posX - 136.0f, e[1].posY + 136.0f);
        SetPos(&e[4], W - t - 90.0f, o / 2.0f + 40.0f);
        SetPos(&e[5], W - t - 90.0f, o / 2.0f + 80.0f);
        for (u32 j = 0; j < 6; ++j) {
            const f32 x = (W - 540.0f) / 2.0f + 15.0f + 90.0f * static_cast<f32>(j);
            SetPos(&e[6 + j], x, o + 5.0f);
            SetPos(&e[12 + j], x, H - o - 65.0f);
        }
        SetPos(&e[18], t + 30.0f, o / 2.0f + 40.0f);
        SetPos(&e[19], t + 30.0f, o / 2.0f + 90.0f);
        SetPos(&e[20], t + 120.0f, o / 2.0f + 90.0f);
        SetPos(&e[21], t + 30.0f, o / 2.0f + 130.0f);
        SetPos(&e[22], t + 120.0f, o / 2.0f + 130.0f);
        for (u32 i = 1; i <= 3; ++i) e[i].angle = 315.0f;
    } else {
        s = f / kReferenceAspect;
        SetPos(&e[0], s * (t + 15.0f) - 4.0f * s, H - o - 270.0f * s);
        SetPos(&e[1], W - (40.0f * s + 4.0f + (t + 23.0f) * s), e[0].posY);
        SetPos(&e[2], e[1].posX - kFaceStep * s, e[1].posY + 24.0f * s);
        SetPos(&e[3], e[2].posX - kFaceStep * s, e[2].posY + 24.0f * s);
        SetPos(&e[4], t + 10.0f, H - o - 144.0f * s);
        SetPos(&e[5], t + 10.0f, e[4].posY + 36.0f * s);
        for (u32 r = 0; r < 4; ++r)
            for (u32 j = 0; j < 3; ++j)
                SetPos(&e[6 + 3 * r + j], W - 180.0f * s - t - 10.0f + 60.0f * s * static_cast<f32>(j),
                       e[0].posY + 100.0f * s + 36.0f * s * static_cast<f32>(r));
        SetPos(&e[18], t + 10.0f, e[15].posY);
        for (u32 i = 1; i <= 3; ++i) e[i].angle = 330.0f;

        if (s < 0.999f) {
            // A narrower screen: the scaled offsets would lift the pad less; the clusters move back up.
            const f32 g = (1.0f - s) * 270.0f;
            for (u32 i = 0; i <= 3; ++i) e[i].posY -= g;
            for (u32 i = 6; i <= 17; ++i) e[i].posY -= g / 2.0f;
        } else if (f > kReferenceAspect) {
            // A wider screen: everything shrinks towards the bottom edge, each element keeping its centre column.
            shrink = (kReferenceAspect / f) * (kReferenceAspect / f);
            for (u32 i = 0; i < kTouchBuiltInElements; ++i) {
                e[i].posY = H - (H - e[i].posY) * shrink;
                e[i].posX += (1.0f - shrink) * (i == 0 ? 50.0f * s : 30.0f * s);
            }
            e[2].posX = e[1].posX - kFaceStep * s * shrink;
            e[3].posX = e[2].posX - kFaceStep * s * shrink;
            for (u32 r = 0; r < 4; ++r) {
                const f32 right = e[8 + 3 * r].posX;
                e[7 + 3 * r].posX = right - 60.0f * s * shrink;
                e[6 + 3 * r].posX = right - 120.0f * s * shrink;
            }
        }
        for (u32 j = 0; j < 4; ++j)
            SetPos(&e[19 + j], e[8].posX - 60.0f * s * static_cast<f32>(j), e[0].posY - 45.0f * s * shrink);
    }

    const f32 k = 60.0f * s, c = 100.0f * s;
    e[0].sizeX = e[0].sizeY = c;
    e[0].sizeZ = 0.0f;
    const f32 d = 32.5f * s;
    SetHotSpot(&e[0].hotSpots[0], -d, 0.0f, 0.3f * c, 0.6f * c);
    SetHotSpot(&e[0].hotSpots[1], 0.0f, d, 0.6f * c, 0.3f * c);
    SetHotSpot(&e[0].hotSpots[2], d, 0.0f, 0.3f * c, 0.6f * c);
    SetHotSpot(&e[0].hotSpots[3], 0.0f, -d, 0.6f * c, 0.3f * c);
    for (u32 i = 1; i <= 22; ++i) {
        e[i].sizeX = e[i].sizeY = k;
        e[i].sizeZ = 0.0f;
        SetHotSpot(&e[i].hotSpots[0], 0.0f, 0.0f, 0.6f * k, i <= 3 ? 0.6f * k : 0.24f * k);
    }
    e[18].hotSpots[0].sizeX = 1.2f * k;
    e[18].hotSpots[0].sizeY = 0.48f * k;

    if (shrink != 1.0f) {
        for (u32 i = 0; i < kTouchLayoutElements; ++i) {
            e[i].sizeX *= shrink;
            e[i].sizeY *= shrink;
            for (u32 j = 0; j < Touch_HotSpotCount(e[i]); ++j) {
                SKorvTouchHotSpot& h = e[i].hotSpots[j];
                h.posX *= shrink;
                h.posY *= shrink;
                h.sizeX *= shrink;
                h.sizeY *= shrink;
            }
        }
    }
    layout->HasDefaultPos = 1;
}

void Touch_CheckLayout(CKorvaneUIManager* ui, SPluginInterface* video) {
    f32 orientation;
    SKorvTouchLayout* layout = Touch_CurrentLayout(ui, &orientation);
    f32 W = 0.0f, H = 0.0f;
    if (video && video->GetUISize) video->GetUISize(&W, &H);
    SKorvInputSettings& in = g_settings.Input;
    if (layout->HasDefaultPos && !LayoutFits(*layout, orientation, W, H)) {
        // A window too small for even the default layout would reset it (and say so) every frame: the
        // default computed for this screen is left as it is, and only a layout that differs from it is reset.
        SKorvTouchLayout fresh;
        Cfg_CopyTouchLayout(&fresh, layout);
        ui->BuildTouchLayout(video, &fresh, ui->portrait != 0);
        const bool isDefault = std::memcmp(fresh.elements, layout->elements, sizeof(fresh.elements)) == 0 &&
                               fresh.TOLAspectStored == layout->TOLAspectStored;
        if (!isDefault) {
            const wchar_t* text = ui->strings ? ui->strings->GetString(L"STR_TOUCHLAY_NOTIFYRESET2", true) : nullptr;
            ui->Notify(L"%ls", text ? text : L"STR_TOUCHLAY_NOTIFYRESET2");
            SKorvTouchLayout defaults;
            Cfg_InitTouchLayout(&defaults);
            Cfg_CopyTouchLayout(layout, &defaults);
            in.TOLOffsetH = 0.0f;
            in.TOLOffsetV = 0.0f;
        }
    }
    const f32 aspect = H > 0.0f ? W / H : 0.0f;
    if (!layout->HasDefaultPos || in.TOLOffsetH != layout->TOLOffsetHStored ||
        in.TOLOffsetV != layout->TOLOffsetVStored || std::fabs(layout->TOLAspectStored - aspect) > 0.001f ||
        layout->TOLVersion != 1) {
        ui->BuildTouchLayout(video, layout, ui->portrait != 0);
        Log_Print(kLog_Info, "Touch layout built for a %s screen of %.0f x %.0f UI units.\n",
                  ui->portrait ? "portrait" : "landscape", W, H);
    }
}
