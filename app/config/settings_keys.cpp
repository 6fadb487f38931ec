// The key tables of the settings groups and the writer and reader that walk them.
#include "app/config/settings_keys.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/log.h"

namespace {

enum : u8 {
    kKey_Int,          // integer, stored unchanged
    kKey_IntRange,     // integer clamped to lo..hi
    kKey_UIntRange,    // integer clamped to lo..hi, compared unsigned
    kKey_Flag,         // 0 or 1
    kKey_Float,        // number, stored unchanged
    kKey_FloatRange,   // number clamped to flo..fhi
    kKey_Text,         // UTF-8 string of a fixed UTF-16 buffer of `units`
    kKey_Password,     // a text stored protected
    kKey_InputVersion, // integer read only together with the bindings
    kKey_TouchLayouts, // the two touch layouts, only while TouchOverlay is 1
    kKey_Devices,      // the objects "Device0" .. "Device7"
};

struct SCfgKeyRow {
    const char* key;
    u8 kind;
    u32 offset;
    s32 lo, hi;
    f32 flo, fhi;
    u32 units;
};

#define KINT(m) {#m, kKey_Int, (u32)offsetof(G, m), 0, 0, 0, 0, 0}
#define KRANGE(m, l, h) {#m, kKey_IntRange, (u32)offsetof(G, m), l, h, 0, 0, 0}
#define KURANGE(m, l, h) {#m, kKey_UIntRange, (u32)offsetof(G, m), l, h, 0, 0, 0}
#define KFLAG(m) {#m, kKey_Flag, (u32)offsetof(G, m), 0, 0, 0, 0, 0}
#define KFLOAT(m) {#m, kKey_Float, (u32)offsetof(G, m), 0, 0, 0, 0, 0}
#define KFRANGE(m, l, h) {#m, kKey_FloatRange, (u32)offsetof(G, m), 0, 0, l, h, 0}
#define KTEXT(m, n) {#m, kKey_Text, (u32)offsetof(G, m), 0, 0, 0, 0, n}
#define KPASSWORD(m, n) {#m, kKey_Password, (u32)offsetof(G, m), 0, 0, 0, 0, n}
#define KVERSION(m) {#m, kKey_InputVersion, (u32)offsetof(G, m), 0, 0, 0, 0, 0}
#define KSPECIAL(kind) {"", kind, 0, 0, 0, 0, 0, 0}

#define G SKorvSystemSettings
const SCfgKeyRow kSystemKeys[] = {
    KRANGE(FFSpeed, 0, 3),        KFLAG(LoopbackMute),          KFLOAT(SysAudSampleScale),
    KFLAG(ResetMode),             KRANGE(StateSlot, 0, 99),     KRANGE(StateUndoCount, 0, 100),
    KFLAG(PerGameSlots),          KFLAG(SaveAutoIncr),          KINT(RewindCount),
    KINT(RewindSkip),             KFLAG(ShowTitleInfo),         KRANGE(RunAhead, 0, 3),
    KINT(RunForward),             KFLAG(LowEnergyMode),         KFLAG(FullImageCache),
    KRANGE(RISCClock, 0, 7),      KRANGE(M68KClock, 0, 7),      KRANGE(LockMode, 0, 4),
    KFLAG(PipelineEnabled),       KRANGE(BlitterSpeed, 0, 5),   KRANGE(BlitterOverlapMode, 0, 2),
    KRANGE(OPPriorityScaling, 0, 3), KFLAG(AlwaysRunOP),        KFLAG(AltSched),
    KFLAG(RandomizeStartCycle),   KFLAG(PreserveCDEEPROM),      KFLAG(PALMode),
    KRANGE(ForceLoadAddr, 0, 6),  KRANGE(ForceRunAddr, 0, 6),   KFLAG(AttachButch),
    KFLAG(AttachMT),              KFLAG(ShareMT),               KRANGE(CDSeekSpeed, 0, 5),
    KFLAG(ForceJGD),
};
#undef G

#define G SKorvVideoSettings
const SCfgKeyRow kVideoKeys[] = {
    KTEXT(Display, kCfgDisplayNameUnits),
    KINT(DisplayWidth),           KINT(DisplayHeight),          KINT(DisplayBitDepth),
    KINT(DisplayFrequency),       KINT(FirstColNTSC),           KINT(WidthNTSC),
    KINT(FirstLineNTSC),          KINT(HeightNTSC),             KINT(FirstColPAL),
    KINT(WidthPAL),               KINT(FirstLinePAL),           KINT(HeightPAL),
    KRANGE(DisplayMode, 0, 2),    KFLAG(VSync),                 KFLOAT(ContentScale),
    KRANGE(ScreenScaling, 0, 6),  KRANGE(ScreenAnchor, 0, 8),   KRANGE(ScreenAnchorPort, 0, 8),
    KRANGE(ScreenAnchorLand, 0, 8), KFLAG(ScreenFilter),        KRANGE(ScreenAspect, 0, 12),
    KFLAG(LockAspect),            KFLOAT(UIScale),              KFLOAT(ScreenXOffset),
    KFLOAT(ScreenYOffset),        KFLOAT(ScreenXZoom),          KFLOAT(ScreenYZoom),
    KFLAG(ScreenIgnoreSafeArea),  KFLAG(ScreenEffectForceHDR),  KFLAG(HDROutput),
    KFLOAT(HDRGamma),             KFLOAT(HDRScale),             KFLAG(EnableVR),
    KINT(VRSubCount),             KINT(YawOffset),              KFLOAT(EyeOffsetX),
    KFLOAT(EyeOffsetY),           KFLOAT(EyeSpaceImageSize),    KRANGE(AnaFilter, 0, 9),
    KFLAG(SwapEyes),              KFLAG(SwapEyeColors),         KFLOAT(LeftRed),
    KFLOAT(LeftGreen),            KFLOAT(LeftBlue),             KFLOAT(RightRed),
    KFLOAT(RightGreen),           KFLOAT(RightBlue),            KFLAG(ForceHorizontalOverscan),
    KFLAG(DisableScreensaver),    KFLAG(ShowStatusBar),         KFLAG(ShittyFreqWarn),
    KFLAG(ForceGPUSync),          KRANGE(MSAAPref, 0, 4),       KINT(DispVer),
};
#undef G

#define G SKorvAudioSettings
const SCfgKeyRow kAudioKeys[] = {
    KINT(VolumeAtten),   KRANGE(BufferSize, 0, 4),         KRANGE(BufferCatchUp, 0, 3), KINT(LowPassCutoff),
    KRANGE(AudioCat, 0, 2), KRANGE(AudioInterpolation, 0, 5), KFLAG(AudioSpatial),
};
#undef G

#define G SKorvInputSettings
const SCfgKeyRow kInputKeys[] = {
    KURANGE(DeviceCount, 1, 8),
    KFRANGE(AnalDeadMice, 0.0f, 1.0f),
    KFRANGE(AnalToDigi, 0.0f, 1.0f),
    KFLOAT(AnalExpo),
    KFLAG(ConflictingPad),
    KFLAG(XboxAnus),
    KFLAG(AutoAssign),
    KFLAG(TouchUI),
    KFLAG(TouchOverlay),
    KFLAG(TouchSwipe),
    KFRANGE(SwipeSens, 0.0f, 90.0f),
    KFLAG(AcceptOnTap),
    KFRANGE(SwipeFriction, 0.1f, 128.0f),
    KFRANGE(SwipeExponent, 0.01f, 64.0f),
    KFRANGE(ScrollFriction, 0.1f, 128.0f),
    KRANGE(TouchOLDeviceIndex, 1, 8),
    KFLAG(SystemGestures),
    KFLAG(TouchOLShowLabels),
    KFLAG(TouchOLShadows),
    KFRANGE(TouchOLOpacityPort, 0.0f, 1.0f),
    KFRANGE(TouchOLOpacityLand, 0.0f, 1.0f),
    KFRANGE(IdleTouchHideTime, 0.0f, 3600.0f),
    KFRANGE(ConnTouchHideTime, 0.0f, 3600.0f),
    KFRANGE(DefaultBgGammaCurve, 0.01f, 16.0f),
    KFRANGE(TouchOLShadowSize, 0.0f, 1.0f),
    KRANGE(TouchOLShadowPasses, 0, 4),
    KRANGE(TouchOLShadowBorder, 0, 8),
    KFRANGE(TouchOLShadowRed, 0.0f, 1.0f),
    KFRANGE(TouchOLShadowGreen, 0.0f, 1.0f),
    KFRANGE(TouchOLShadowBlue, 0.0f, 1.0f),
    KFRANGE(TouchOLShadowAlpha, 0.0f, 3.0f),
    KFRANGE(TouchOLHighlightRed, 0.0f, 1.0f),
    KFRANGE(TouchOLHighlightGreen, 0.0f, 1.0f),
    KFRANGE(TouchOLHighlightBlue, 0.0f, 1.0f),
    KFRANGE(TOLScale, 0.01f, 32.0f),
    KFRANGE(TOLOffsetH, -1.0f, 1.0f),
    KFRANGE(TOLOffsetV, -1.0f, 1.0f),
    KFRANGE(TouchScale, 0.1f, 4.0f),
    KFRANGE(TapRadius, 3.0f, 32.0f),
    KFRANGE(PadDown_Int, 0.0f, 1.0f),
    KFRANGE(PadDown_Shrp, 0.0f, 1.0f),
    KFRANGE(PadUp_Int, 0.0f, 1.0f),
    KFRANGE(PadUp_Shrp, 0.0f, 1.0f),
    KFRANGE(BigDown_Int, 0.0f, 1.0f),
    KFRANGE(BigDown_Shrp, 0.0f, 1.0f),
    KFRANGE(BigUp_Int, 0.0f, 1.0f),
    KFRANGE(BigUp_Shrp, 0.0f, 1.0f),
    KFRANGE(LilDown_Int, 0.0f, 1.0f),
    KFRANGE(LilDown_Shrp, 0.0f, 1.0f),
    KFRANGE(LilUp_Int, 0.0f, 1.0f),
    KFRANGE(LilUp_Shrp, 0.0f, 1.0f),
    KFLAG(HapticFeedback),
    KSPECIAL(kKey_TouchLayouts),
    KFLAG(GyroPitch),
    KFLAG(GyroRoll),
    KFLOAT(GyroPitchEx),
    KFLOAT(GyroRollEx),
    KFLOAT(GyroPitchDead),
    KFLOAT(GyroRollDead),
    KRANGE(OLAnchor, 0, 8),
    KFLOAT(OLScale),
    KRANGE(PWAnchor, 0, 8),
    KFLOAT(PWScale),
    KFLOAT(PWOpacity),
    KFLAG(MouseInput),
    KFLOAT(MouseSens),
    KFLOAT(MouseThresh),
    KFLAG(AutoConflictResDisabled),
    KSPECIAL(kKey_Devices),
    KVERSION(InputVer),
    KVERSION(InputPluginVer),
};
#undef G

#define G SKorvNetSettings
const SCfgKeyRow kNetworkKeys[] = {
    KRANGE(NetDevice, 0, 3),      KRANGE(SockMode, 0, 2),       KTEXT(NetName, kCfgNetNameUnits),
    KFRANGE(NameRed, 0.0f, 1.0f), KFRANGE(NameGreen, 0.0f, 1.0f), KFRANGE(NameBlue, 0.0f, 1.0f),
    KFLAG(NetNoPause),            KFLAG(NetRewind),             KRANGE(NetSvFilter, 0, 2),
    KINT(NetStateSyncDelay),      KINT(NetStateSyncRemap),      KINT(MaxClientCount),
    KFLAG(AdvertiseServer),       KFLAG(RichPresence),          KTEXT(HostName, kCfgHostNameUnits),
    KINT(Port),                   KPASSWORD(Password, kCfgPasswordUnits),
};
#undef G

#define G SKorvDevSettings
const SCfgKeyRow kDevModeKeys[] = {
    KFLAG(LocalEEPROM),     KFLAG(SaveWindowPos),        KFLAG(AlwaysOnTop),   KFLAG(LaunchPaused),
    KFLAG(FTDisp),          KFLAG(ScriptsAutoReload),    KFLAG(ScriptsPreserveState),
    KFLAG(PreserveState),   KFLAG(PreserveSubChannel),   KFLAG(CompPrePass),   KINT(GeneralFlags),
    KINT(DefaultAssetsVer), KINT(WindowX),               KINT(WindowY),
};
#undef G

struct SCfgGroup {
    const char* name;
    const SCfgKeyRow* rows;
    u32 count;
    void* base;
};

#define GROUP(name, rows, member) {name, rows, (u32)(sizeof(rows) / sizeof(rows[0])), &g_settings.member}

s32* IntAt(void* base, const SCfgKeyRow& row) { return reinterpret_cast<s32*>(static_cast<u8*>(base) + row.offset); }
f32* FloatAt(void* base, const SCfgKeyRow& row) { return reinterpret_cast<f32*>(static_cast<u8*>(base) + row.offset); }
wchar_t* TextAt(void* base, const SCfgKeyRow& row) {
    return reinterpret_cast<wchar_t*>(static_cast<u8*>(base) + row.offset);
}

s32 ClampInt(s32 v, s32 lo, s32 hi) { return v < lo ? lo : (v > hi ? hi : v); }
s32 ClampUInt(s32 v, u32 lo, u32 hi) { return (u32)v < lo ? (s32)lo : ((u32)v > hi ? (s32)hi : v); }
f32 ClampFloat(f32 v, f32 lo, f32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

void WriteText(CKorvaneConfigDoc* doc, CfgJsonValue& object, const SCfgKeyRow& row, const wchar_t* text) {
    // The buffer may have been filled without a terminator; never read past its end.
    std::wstring bounded;
    for (u32 i = 0; i + 1 < row.units && text[i] != 0; ++i) bounded.push_back(text[i]);
    Cfg_SetWideStringMember(doc, bounded.c_str(), row.key, object);
}

void WritePassword(CKorvaneConfigDoc* doc, CfgJsonValue& object, const SCfgKeyRow& row, const wchar_t* text) {
    std::wstring bounded;
    for (u32 i = 0; i + 1 < row.units && text[i] != 0; ++i) bounded.push_back(text[i]);
    std::string stored;
    if (!bounded.empty() && !Cfg_ProtectPassword(bounded.c_str(), stored)) {
        // Never fall back to the clear text: the password is then not kept in the file.
        Log_Print(kLogLevel_Error, "Could not protect the netplay password; it is not saved.\n");
        stored.clear();
    }
    CfgJsonValue value(stored.data(), (rapidjson::SizeType)stored.size(), doc->dom.GetAllocator());
    doc->SetMember(object, row.key, value);
}

void WriteGroup(CKorvaneConfigDoc* doc, const SCfgGroup& group) {
    CfgJsonValue& object = Cfg_SetEmptyObject(doc, group.name, *doc->root);
    for (u32 i = 0; i < group.count; ++i) {
        const SCfgKeyRow& row = group.rows[i];
        switch (row.kind) {
        case kKey_Int:
        case kKey_InputVersion: Cfg_WriteInt(doc, IntAt(group.base, row), row.key, object); break;
        case kKey_IntRange: Cfg_WriteIntClamped(doc, IntAt(group.base, row), row.key, object, row.lo, row.hi); break;
        case kKey_UIntRange:
            Cfg_WriteUIntClamped(doc, IntAt(group.base, row), row.key, object, (u32)row.lo, (u32)row.hi);
            break;
        case kKey_Flag: Cfg_WriteFlag(doc, IntAt(group.base, row), row.key, object); break;
        case kKey_Float: Cfg_WriteFloat(doc, FloatAt(group.base, row), row.key, object); break;
        case kKey_FloatRange:
            Cfg_WriteFloatClamped(doc, FloatAt(group.base, row), row.key, object, row.flo, row.fhi);
            break;
        case kKey_Text: WriteText(doc, object, row, TextAt(group.base, row)); break;
        case kKey_Password: WritePassword(doc, object, row, TextAt(group.base, row)); break;
        case kKey_TouchLayouts:
            if (g_settings.Input.TouchOverlay == 1) {
                Cfg_WriteTouchLayout(doc, object, &g_settings.Input.portraitLayout, "TouchPort_");
                Cfg_WriteTouchLayout(doc, object, &g_settings.Input.landscapeLayout, "TouchLand_");
            }
            break;
        case kKey_Devices:
            for (u32 d = 0; d < kCfgInputDevices; ++d) Cfg_WriteDevice(doc, object, d);
            break;
        }
    }
}

void ReadText(const CfgJsonValue& object, const SCfgKeyRow& row, wchar_t* text, bool password) {
    auto it = object.FindMember(row.key);
    if (it == object.MemberEnd() || !it->value.IsString()) return;
    if (password) {
        Cfg_UnprotectPassword(it->value.GetString(), it->value.GetStringLength(), text, row.units);
        return;
    }
    std::wstring wide;
    if (!Cfg_Utf8ToWide(it->value.GetString(), it->value.GetStringLength(), wide)) {
        Log_Print(kLogLevel_Error, "UTF-8 to UTF-16 encoding error.");
        return;
    }
    Cfg_CopyFixedText(text, row.units, wide.c_str());
}

void ReadGroup(const CfgJsonValue& object, const SCfgGroup& group, bool withInput) {
    for (u32 i = 0; i < group.count; ++i) {
        const SCfgKeyRow& row = group.rows[i];
        switch (row.kind) {
        case kKey_Int: Cfg_ReadInt(object, row.key, IntAt(group.base, row)); break;
        case kKey_InputVersion:
            if (withInput) Cfg_ReadInt(object, row.key, IntAt(group.base, row));
            break;
        case kKey_IntRange: {
            s32* v = IntAt(group.base, row);
            Cfg_ReadInt(object, row.key, v);
            *v = ClampInt(*v, row.lo, row.hi);
            break;
        }
        case kKey_UIntRange: {
            s32* v = IntAt(group.base, row);
            Cfg_ReadInt(object, row.key, v);
            *v = ClampUInt(*v, (u32)row.lo, (u32)row.hi);
            break;
        }
        case kKey_Flag: Cfg_ReadFlag(object, row.key, IntAt(group.base, row)); break;
        case kKey_Float: Cfg_ReadFloat(object, row.key, FloatAt(group.base, row)); break;
        case kKey_FloatRange: {
            f32* v = FloatAt(group.base, row);
            Cfg_ReadFloat(object, row.key, v);
            *v = ClampFloat(*v, row.flo, row.fhi);
            break;
        }
        case kKey_Text: ReadText(object, row, TextAt(group.base, row), false); break;
        case kKey_Password: ReadText(object, row, TextAt(group.base, row), true); break;
        case kKey_TouchLayouts:
            if (g_settings.Input.TouchOverlay == 1) {
                Cfg_ReadTouchLayout(object, &g_settings.Input.portraitLayout, "TouchPort_");
                Cfg_ReadTouchLayout(object, &g_settings.Input.landscapeLayout, "TouchLand_");
            }
            break;
        case kKey_Devices:
            for (u32 d = 0; d < kCfgInputDevices; ++d) Cfg_ReadDevice(object, d, withInput);
            break;
        }
    }
}

const CfgJsonValue* FindObject(const CfgJsonValue& parent, const char* key) {
    auto it = parent.FindMember(key);
    return (it != parent.MemberEnd() && it->value.IsObject()) ? &it->value : nullptr;
}

// A float that JSON can carry: NaN and infinities (which only a direct change of the record can make)
// are written as 0 so that the file stays readable.
double FiniteOrZero(f32 v) { return std::isfinite(v) ? (double)v : 0.0; }

}  // namespace

void Cfg_WriteInt(CKorvaneConfigDoc* doc, const s32* value, const char* key, CfgJsonValue& object) {
    CfgJsonValue v(*value);
    doc->SetMember(object, key, v);
}

void Cfg_WriteFloat(CKorvaneConfigDoc* doc, const f32* value, const char* key, CfgJsonValue& object) {
    CfgJsonValue v(FiniteOrZero(*value));
    doc->SetMember(object, key, v);
}

void Cfg_WriteFlag(CKorvaneConfigDoc* doc, const s32* value, const char* key, CfgJsonValue& object) {
    CfgJsonValue v(*value > 0 ? 1 : 0);
    doc->SetMember(object, key, v);
}

void Cfg_WriteIntClamped(CKorvaneConfigDoc* doc, const s32* value, const char* key, CfgJsonValue& object, s32 low,
                         s32 high) {
    CfgJsonValue v(ClampInt(*value, low, high));
    doc->SetMember(object, key, v);
}

void Cfg_WriteUIntClamped(CKorvaneConfigDoc* doc, const s32* value, const char* key, CfgJsonValue& object, u32 low,
                          u32 high) {
    CfgJsonValue v(ClampUInt(*value, low, high));
    doc->SetMember(object, key, v);
}

void Cfg_WriteFloatClamped(CKorvaneConfigDoc* doc, const f32* value, const char* key, CfgJsonValue& object, f32 low,
                           f32 high) {
    f32 clamped = std::isnan(*value) ? low : ClampFloat(*value, low, high);
    CfgJsonValue v((double)clamped);
    doc->SetMember(object, key, v);
}

bool Cfg_ReadInt(const CfgJsonValue& object, const char* key, s32* value) {
    auto it = object.FindMember(key);
    if (it == object.MemberEnd()) return false;
    const CfgJsonValue& v = it->value;
    // A number with a fraction, a boolean or a string is not an integer setting; it counts as missing.
    if (v.IsInt()) {
        *value = v.GetInt();
    } else if (v.IsInt64()) {
        *value = v.GetInt64() < 0 ? INT32_MIN : INT32_MAX;
    } else if (v.IsUint64()) {
        *value = INT32_MAX;
    } else {
        return false;
    }
    return true;
}

bool Cfg_ReadFlag(const CfgJsonValue& object, const char* key, s32* value) {
    s32 raw = 0;
    if (!Cfg_ReadInt(object, key, &raw)) return false;
    *value = raw > 0 ? 1 : 0;
    return true;
}

bool Cfg_ReadFloat(const CfgJsonValue& object, const char* key, f32* value) {
    auto it = object.FindMember(key);
    if (it == object.MemberEnd() || !it->value.IsNumber()) return false;
    double d = it->value.GetDouble();
    if (d > FLT_MAX) d = FLT_MAX;
    if (d < -FLT_MAX) d = -FLT_MAX;
    *value = (f32)d;
    return true;
}

bool Cfg_ReadBool(const CfgJsonValue& object, const char* key, bool* value) {
    auto it = object.FindMember(key);
    if (it == object.MemberEnd() || !it->value.IsBool()) return false;
    *value = it->value.GetBool();
    return true;
}

void Cfg_WriteSettings(CKorvaneConfigDoc* doc, bool withInput, bool perTitle) {
    (void)withInput;  // the input part is always written
    if (doc == nullptr || doc->root == nullptr) return;
    const SCfgGroup groups[] = {
        GROUP("System", kSystemKeys, System), GROUP("Video", kVideoKeys, Video),
        GROUP("Audio", kAudioKeys, Audio),    GROUP("Input", kInputKeys, Input),
        GROUP("Network", kNetworkKeys, Network), GROUP("DevMode", kDevModeKeys, DevMode),
    };
    for (const SCfgGroup& group : groups) WriteGroup(doc, group);
    if (!perTitle) {
        CfgJsonValue& recent = Cfg_SetEmptyArray(doc, "RecentFiles", *doc->root);
        Cfg_WriteStringArray(doc, g_settings.RecentFiles, recent);
    }
    CfgJsonValue& scripts = Cfg_SetEmptyArray(doc, "ScriptsEnabled", *doc->root);
    Cfg_WriteStringArray(doc, g_settings.ScriptsEnabled, scripts);
    Cfg_WriteOwnedGroups(doc);
}

void Cfg_ReadSettings(CKorvaneConfigDoc* doc, bool withInput, bool perTitle) {
    if (doc == nullptr || doc->root == nullptr) return;
    const CfgJsonValue& root = *doc->root;
    const SCfgGroup groups[] = {
        GROUP("System", kSystemKeys, System), GROUP("Video", kVideoKeys, Video),
        GROUP("Audio", kAudioKeys, Audio),    GROUP("Input", kInputKeys, Input),
        GROUP("Network", kNetworkKeys, Network), GROUP("DevMode", kDevModeKeys, DevMode),
    };
    for (const SCfgGroup& group : groups) {
        const CfgJsonValue* object = FindObject(root, group.name);
        if (object != nullptr) ReadGroup(*object, group, withInput);
    }
    if (FindObject(root, "Video") == nullptr) g_settings.Video.DispVer = 1;
    if (FindObject(root, "Input") == nullptr && withInput) g_settings.Input.InputVer = 2;
    if (!perTitle) {
        auto it = root.FindMember("RecentFiles");
        if (it != root.MemberEnd()) Cfg_ReadStringArray(g_settings.RecentFiles, it->value);
    }
    auto scripts = root.FindMember("ScriptsEnabled");
    if (scripts != root.MemberEnd()) Cfg_ReadStringArray(g_settings.ScriptsEnabled, scripts->value);
    if (withInput) Cfg_ReadOwnedGroups(doc);
}
