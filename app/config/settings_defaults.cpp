// Defaults of the settings record and the group copies that menus and the touch layout editor use.
#include <cstring>

#include "app/config/settings.h"

SKorvSettings g_settings;

namespace {

// The record starts with every default in place, before any configuration is read.
struct SSettingsStartup {
    // s_settingsStartup is defined after g_settings in the same source file, so the record and its
    // two lists are already constructed when this runs. Static initialisers of other source files
    // have no such guarantee and must not rely on the defaults.
    SSettingsStartup() {
        Cfg_ClearSettings(&g_settings);
        Cfg_InitDefaults(&g_settings);
    }
} s_settingsStartup;

// units must be at least 1, as the terminator is always written. The cast through u8 keeps a char
// above 127 from being sign-extended into a wrong wchar_t.
void SetFixedText(wchar_t* dst, u32 units, const char* ascii) {
    u32 i = 0;
    for (; ascii[i] != 0 && i + 1 < units; ++i) dst[i] = (wchar_t)(u8)ascii[i];
    dst[i] = 0;
}

}  // namespace

// Copies at most units - 1 characters and always terminates, so units must be at least 1; a null
// src gives an empty text. With units = 4, L"ABCDE" becomes L"ABC". If the third character is the
// first half of a surrogate pair, the copy stops at i = 3 with src[3] non-zero, i drops to 2 and
// L"AB" remains. Units after the terminator keep their old content.
void Cfg_CopyFixedText(wchar_t* dst, u32 units, const wchar_t* src) {
    u32 i = 0;
    if (src != nullptr) {
        for (; src[i] != 0 && i + 1 < units; ++i) dst[i] = src[i];
    }
    // A cut must not leave half of a surrogate pair at the end.
    if (i > 0 && src != nullptr && src[i] != 0 && ((u32)dst[i - 1] & 0xFC00u) == 0xD800u) --i;
    dst[i] = 0;
}

// The groups hold only plain numbers and fixed buffers, so they can be zeroed bytewise. The two
// lists are vectors, and a memset over the whole record would destroy their internal state.
void Cfg_ClearSettings(SKorvSettings* settings) {
    std::memset(&settings->System, 0, sizeof(settings->System));
    std::memset(&settings->Video, 0, sizeof(settings->Video));
    std::memset(&settings->Input, 0, sizeof(settings->Input));
    std::memset(&settings->Audio, 0, sizeof(settings->Audio));
    std::memset(&settings->Network, 0, sizeof(settings->Network));
    std::memset(&settings->DevMode, 0, sizeof(settings->DevMode));
}

// Everything not assigned after the memset defaults to 0, here as in the other group functions. A
// new member therefore needs a line only when its default isn't 0.
void Cfg_InitSystemDefaults(SKorvSystemSettings* s) {
    std::memset(s, 0, sizeof(*s));
    s->ShowTitleInfo = 1;
    s->RunAhead = 2;
    s->LoopbackMute = 1;
    s->SysAudSampleScale = 1.0f;
    s->RISCClock = 2;
    s->M68KClock = 2;
    s->LockMode = 2;
    s->PipelineEnabled = 1;
    s->BlitterSpeed = 2;
    s->AttachButch = 1;
    s->AttachMT = 1;
    s->CDSeekSpeed = 2;
}

void Cfg_InitVideoDefaults(SKorvVideoSettings* v) {
    std::memset(v, 0, sizeof(*v));
    v->FirstColNTSC = 176;
    v->WidthNTSC = 1280;
    v->FirstLineNTSC = 14;
    v->HeightNTSC = 240;
    v->FirstColPAL = 196;
    v->WidthPAL = 1280;
    v->FirstLinePAL = 14;
    v->HeightPAL = 288;
    v->DisplayWidth = 800;
    v->DisplayHeight = 600;
    v->DisplayBitDepth = 32;
    v->DisplayFrequency = 60;
    v->VSync = 1;
    v->ContentScale = 1.0f;
    v->ScreenAnchorPort = 7;
    v->ScreenXZoom = 1.0f;
    v->ScreenYZoom = 1.0f;
    v->UIScale = 1.0f;
    v->ScreenAspect = 2;
    v->LockAspect = 1;
    v->HDRGamma = 1.0f;
    v->HDRScale = 3.75f;
    v->ShittyFreqWarn = 1;
    v->DispVer = 1;
    v->VRSubCount = 1;
    v->EyeSpaceImageSize = 0.5f;
    // The left eye gets red alone and the right eye green and blue; the other three factors stay 0
    // from the memset.
    v->LeftRed = 1.0f;
    v->RightGreen = 1.0f;
    v->RightBlue = 1.0f;
}

void Cfg_InitTouchHotSpot(SKorvTouchHotSpot* h) { std::memset(h, 0, sizeof(*h)); }

void Cfg_InitTouchLayout(SKorvTouchLayout* layout) {
    std::memset(layout, 0, sizeof(*layout));
    // All 31 elements are set up, including 23 to 30, which the configuration file never supplies.
    for (u32 i = 0; i < kTouchLayoutElements; ++i) {
        SKorvTouchElement& e = layout->elements[i];
        e.scaleX = e.scaleY = e.scaleZ = 1.0f;
        e.alpha = 1.0f;
        // Element 0 uses the whole hot-spot array, the others one entry. The count may not exceed
        // kTouchHotSpotsPerElement, because loops use it as the array bound.
        e.hotSpotCount = (i == 0) ? 4 : 1;
        e.flag = 1;
        // Element 0 is the pad, 1 to 3 the big buttons, 4 to 22 the small ones.
        e.kind = (i >= 1 && i <= 3) ? 1 : (i >= 4 && i <= 22) ? 2 : 0;
        // Only the hot spots in use get a scale of 1. The rest stay zero, scale included, so code
        // that raises the count has to fill in the new entries.
        for (s32 h = 0; h < e.hotSpotCount; ++h) {
            Cfg_InitTouchHotSpot(&e.hotSpots[h]);
            e.hotSpots[h].scaleX = e.hotSpots[h].scaleY = e.hotSpots[h].scaleZ = 1.0f;
        }
    }
}

void Cfg_InitInputDefaults(SKorvInputSettings* in) {
    std::memset(in, 0, sizeof(*in));
    in->DeviceCount = 2;
    // All eight records get defaults although DeviceCount starts at 2, so raising the count later
    // finds initialised devices.
    for (SKorvInputDevice& d : in->devices) {
        d.DeviceType = 0;
        d.reserved = -1;
        d.InvertAnally = 0;
        d.RotaryScale = 0.5f;
        d.HeadTrackerScale = 8.0f;
        d.HeadTrackerSpring = 0;
    }
    in->AnalDeadMice = 0.25f;
    in->AnalToDigi = 0.25f;
    in->TouchSwipe = 1;
    in->AcceptOnTap = 1;
    in->SwipeFriction = 3.0f;
    in->SwipeExponent = 2.0f;
    in->ScrollFriction = 3.0f;
    in->TOLScale = 1.0f;
    in->TouchOLDeviceIndex = 1;
    in->TouchOLShowLabels = 1;
    in->TouchOLShadows = 1;
    in->TouchOLOpacityPort = 1.0f;
    in->TouchOLOpacityLand = 0.75f;
    in->TouchOLShadowSize = 1.0f;
    in->TouchOLShadowPasses = 2;
    in->TouchOLShadowBorder = 3;
    // The shadow colour members stay 0, which with this alpha makes an opaque black shadow.
    in->TouchOLShadowAlpha = 1.0f;
    in->TouchOLHighlightGreen = 0.75f;
    // Both orientations start from the same layout, with every position and size at 0 and
    // HasDefaultPos clear.
    Cfg_InitTouchLayout(&in->portraitLayout);
    Cfg_InitTouchLayout(&in->landscapeLayout);
    in->ConnTouchHideTime = 3.0f;
    in->DefaultBgGammaCurve = 1.0f;
    in->TouchScale = 1.0f;
    in->TapRadius = 8.0f;
    in->HapticFeedback = 1;
    in->PadDown_Int = 1.0f, in->PadDown_Shrp = 0.5f, in->PadUp_Int = 0.5f, in->PadUp_Shrp = 0.5f;
    in->BigDown_Int = 1.0f, in->BigDown_Shrp = 0.25f, in->BigUp_Int = 0.5f, in->BigUp_Shrp = 0.25f;
    in->LilDown_Int = 0.75f, in->LilDown_Shrp = 0.75f, in->LilUp_Int = 0.25f, in->LilUp_Shrp = 0.75f;
    in->GyroPitchEx = 30.0f;
    in->GyroRollEx = 40.0f;
    in->GyroPitchDead = 15.0f;
    in->GyroRollDead = 10.0f;
    in->OLAnchor = 3;
    in->OLScale = 0.75f;
    in->PWAnchor = 4;
    in->PWScale = 1.0f;
    in->PWOpacity = 1.0f;
    in->MouseSens = 1.0f;
    in->MouseThresh = 0.5f;
    in->InputVer = 2;
    // Stands for the binding format of the input plug-in. Cfg_FactoryDefault replaces it with the
    // format the plug-in reports and falls back to 0 without one.
    in->InputPluginVer = 0;
}

void Cfg_InitAudioDefaults(SKorvAudioSettings* a) {
    std::memset(a, 0, sizeof(*a));
    a->BufferSize = 2;
    a->BufferCatchUp = 1;
    a->AudioInterpolation = 2;
}

void Cfg_InitNetDefaults(SKorvNetSettings* n) {
    // Also clears the text buffers past their terminators, which SetFixedText doesn't do.
    std::memset(n, 0, sizeof(*n));
    n->reserved = -1;
    SetFixedText(n->NetName, kCfgNetNameUnits, "KorPlayer");
    n->NameRed = n->NameGreen = n->NameBlue = 1.0f;
    n->NetNoPause = 1;
    n->NetSvFilter = 1;
    n->NetStateSyncDelay = 5;
    n->MaxClientCount = 16;
    n->RichPresence = 1;
    SetFixedText(n->HostName, kCfgHostNameUnits, "localhost");
    n->Port = 44666;
}

void Cfg_InitDevDefaults(SKorvDevSettings* d) {
    std::memset(d, 0, sizeof(*d));
    d->AppIntro = 1;
}

// Covers the six groups only; RecentFiles and ScriptsEnabled keep their contents. Each group
// function clears its group first, so no earlier value survives.
void Cfg_InitDefaults(SKorvSettings* settings) {
    Cfg_InitSystemDefaults(&settings->System);
    Cfg_InitVideoDefaults(&settings->Video);
    Cfg_InitInputDefaults(&settings->Input);
    Cfg_InitAudioDefaults(&settings->Audio);
    Cfg_InitNetDefaults(&settings->Network);
    Cfg_InitDevDefaults(&settings->DevMode);
}

// The assert catches a changed member list: 12 words before the hot spots, 4 times 9 for them and
// 2 after make 50. The two elements must not overlap, as memcpy requires.
void Cfg_CopyTouchElement(SKorvTouchElement* dst, const SKorvTouchElement* src) {
    static_assert(sizeof(SKorvTouchElement) == 50 * 4, "a touch element is 50 words");
    std::memcpy(dst, src, sizeof(*dst));
}

// Works member by member, so a member added to SKorvTouchLayout must be added here too. dst and
// src must be different layouts.
void Cfg_CopyTouchLayout(SKorvTouchLayout* dst, const SKorvTouchLayout* src) {
    for (u32 i = 0; i < kTouchLayoutElements; ++i) Cfg_CopyTouchElement(&dst->elements[i], &src->elements[i]);
    dst->TOLVersion = src->TOLVersion;
    dst->TOLOffsetHStored = src->TOLOffsetHStored;
    dst->TOLOffsetVStored = src->TOLOffsetVStored;
    dst->TOLAspectStored = src->TOLAspectStored;
    dst->HasDefaultPos = src->HasDefaultPos;
}

// One memcpy takes everything, both touch layouts included, which works because the group holds no
// pointers or containers. The test is needed because memcpy may not be given overlapping objects.
void Cfg_CopyInputSettings(SKorvInputSettings* dst, const SKorvInputSettings* src) {
    if (dst != src) std::memcpy(dst, src, sizeof(*dst));
}
