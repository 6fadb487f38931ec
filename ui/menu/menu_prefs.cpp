// The settings that the menu's preference items edit: one descriptor for each, registered by name, with
// step and describe callbacks made from five shapes. Integer callbacks carry their field, step and limits
// as constants; float callbacks carry their field and read step and limits from the descriptor.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <algorithm>
#include <iterator>

#include "app/config/settings.h"
#include "ui/menu/menu_prefs.h"
#include "ui/strings.h"

using SPref = CKorvaneMenuTree::SPref;
using SNode = CKorvaneMenuTree::SNode;

void Menu_WrapInt(s32* field, s32 delta, s32 lo, s32 hi)
{
    // Widened, so that a hand-edited value near the s32 limits cannot overflow.
    const s64 v = static_cast<s64>(*field) + delta;
    if (v < lo) *field = hi;
    else if (v > hi) *field = lo;
    else *field = static_cast<s32>(v);
}

void Menu_WrapFloat(f32* field, f32 delta, f32 lo, f32 hi)
{
    const f32 v = *field + delta;
    if (v < lo) *field = hi;
    else if (v > hi) *field = lo;
    else *field = v;
}

u32 Menu_PrefDevice(const SNode* node)
{
    return node ? Menu_PrefDeviceIndex(node->inheritedContext) : 0;
}

u32 Menu_PrefDeviceIndex(s32 index)
{
    // The device directory's index reaches its items; anything else edits device 0. An index past the
    // last record would write beyond the settings, so it edits device 0 too.
    if (index <= 0 || index >= static_cast<s32>(kCfgInputDevices)) return 0;
    return static_cast<u32>(index);
}

static void DescribeNumber(wchar_t* out, s32 value)
{
    std::swprintf(out, kMenuValueTextUnits, L"%i", value);
}

static void DescribeFloat(wchar_t* out, f32 value)
{
    std::swprintf(out, kMenuValueTextUnits, L"%.02f", static_cast<double>(value));
}

static void DescribeLabel(wchar_t* out, const SPref* pref, s32 value, s32 hi, CKorvaneStrings* strings)
{
    // A value outside the label table (a hand-edited configuration) is shown as its number instead of
    // reading past the table.
    if (!pref || !pref->labels || value < 0 || value > hi) {
        DescribeNumber(out, value);
        return;
    }
    const wchar_t* key = pref->labels[value];
    const wchar_t* text = strings ? strings->GetString(key, true) : key;
    if (!text) text = key;
    const size_t n = std::min(std::wcslen(text), static_cast<size_t>(kMenuValueTextUnits - 1));
    std::wmemcpy(out, text, n);
    out[n] = 0;
}

namespace {

template <auto Group, auto Member>
s32* IntField()
{
    return &(g_settings.*Group.*Member);
}
template <auto Group, auto Member>
f32* FloatField()
{
    return &(g_settings.*Group.*Member);
}

template <auto Group, auto Member, s32 Step, s32 Lo, s32 Hi>
void IntIncrement(const SPref*, const SNode*)
{
    Menu_WrapInt(IntField<Group, Member>(), Step, Lo, Hi);
}
template <auto Group, auto Member, s32 Step, s32 Lo, s32 Hi>
void IntDecrement(const SPref*, const SNode*)
{
    Menu_WrapInt(IntField<Group, Member>(), -Step, Lo, Hi);
}
template <auto Group, auto Member>
void IntDescribeNumber(wchar_t* out, const SPref*, const SNode*, CKorvaneStrings*)
{
    DescribeNumber(out, *IntField<Group, Member>());
}
template <auto Group, auto Member, s32 Hi>
void IntDescribeLabel(wchar_t* out, const SPref* pref, const SNode*, CKorvaneStrings* strings)
{
    DescribeLabel(out, pref, *IntField<Group, Member>(), Hi, strings);
}

template <auto Group, auto Member>
void FloatIncrement(const SPref* pref, const SNode*)
{
    Menu_WrapFloat(FloatField<Group, Member>(), pref->floatStep, pref->floatMin, pref->floatMax);
}
template <auto Group, auto Member>
void FloatDecrement(const SPref* pref, const SNode*)
{
    Menu_WrapFloat(FloatField<Group, Member>(), -pref->floatStep, pref->floatMin, pref->floatMax);
}
template <auto Group, auto Member>
void FloatDescribe(wchar_t* out, const SPref*, const SNode*, CKorvaneStrings*)
{
    DescribeFloat(out, *FloatField<Group, Member>());
}

// Per-device records: the field of the device that the item's directory names.
template <auto Member>
auto* DeviceField(const SNode* node)
{
    return &(g_settings.Input.devices[Menu_PrefDevice(node)].*Member);
}
template <auto Member, s32 Step, s32 Lo, s32 Hi>
void DeviceIntIncrement(const SPref*, const SNode* node)
{
    Menu_WrapInt(DeviceField<Member>(node), Step, Lo, Hi);
}
template <auto Member, s32 Step, s32 Lo, s32 Hi>
void DeviceIntDecrement(const SPref*, const SNode* node)
{
    Menu_WrapInt(DeviceField<Member>(node), -Step, Lo, Hi);
}
template <auto Member, s32 Hi>
void DeviceIntDescribe(wchar_t* out, const SPref* pref, const SNode* node, CKorvaneStrings* strings)
{
    DescribeLabel(out, pref, *DeviceField<Member>(node), Hi, strings);
}
template <auto Member>
void DeviceFloatIncrement(const SPref* pref, const SNode* node)
{
    Menu_WrapFloat(DeviceField<Member>(node), pref->floatStep, pref->floatMin, pref->floatMax);
}
template <auto Member>
void DeviceFloatDecrement(const SPref* pref, const SNode* node)
{
    Menu_WrapFloat(DeviceField<Member>(node), -pref->floatStep, pref->floatMin, pref->floatMax);
}
template <auto Member>
void DeviceFloatDescribe(wchar_t* out, const SPref*, const SNode* node, CKorvaneStrings*)
{
    DescribeFloat(out, *DeviceField<Member>(node));
}

// Label keys of values 0, 1, 2, ... A key the string table lacks is shown itself, which is how the
// addresses, sample counts and aspect ratios appear.
const wchar_t* const kOnOff[] = {L"STR_DISABLED", L"STR_ENABLED"};
const wchar_t* const kFastForward[] = {L"STR_2X", L"STR_3X", L"STR_4X", L"STR_8X"};
const wchar_t* const kResetMode[] = {L"STR_HARD", L"STR_SOFT"};
const wchar_t* const kRunAhead[] = {L"STR_NONE", L"STR_LEVEL_LOW", L"STR_LEVEL_MED", L"STR_LEVEL_HIGH"};
const wchar_t* const kClock[] = {L"STR_05X", L"STR_075X", L"STR_DEFAULT", L"STR_125X",
                                 L"STR_15X", L"STR_175X", L"STR_2X",      L"STR_3X"};
const wchar_t* const kLockMode[] = {L"STR_CLOSEST", L"STR_CLOSE", L"STR_DEFAULT", L"STR_FAR", L"STR_FARTHEST"};
const wchar_t* const kSpeed[] = {L"STR_SLOWEST", L"STR_SLOW", L"STR_DEFAULT", L"STR_FAST", L"STR_FASTEST", L"STR_FREE"};
const wchar_t* const kOverlap[] = {L"STR_DEFAULT", L"STR_NONE", L"STR_STACK"};
const wchar_t* const kOpPriority[] = {L"STR_DISABLED", L"STR_2X", L"STR_3X", L"STR_4X"};
const wchar_t* const kAddress[] = {L"STR_NONE", L"000000", L"002000", L"004000", L"800000", L"802000", L"804000"};
const wchar_t* const kMsaa[] = {L"0", L"2", L"4", L"8", L"16"};
const wchar_t* const kAnaglyph[] = {L"STR_VR_ANA_LIGHTNESS", L"STR_VR_ANA_COLOR", L"STR_VR_ANA_HALFRC",
                                    L"STR_VR_ANA_DUBRC",     L"STR_VR_ANA_HALFGM", L"STR_VR_ANA_DUBGM",
                                    L"STR_VR_ANA_HALFBY",    L"STR_VR_ANA_DUBBY",  L"STR_NONE",
                                    L"STR_VR_ANA_LIGHTNESSQ"};
const wchar_t* const kScaling[] = {L"STR_SCALING_INTMUL", L"STR_1X", L"STR_2X", L"STR_3X",
                                   L"STR_4X", L"STR_SCALING_FITTOAX", L"STR_SCALING_STRETCH"};
const wchar_t* const kAlign[] = {L"STR_ALIGN_CENTER", L"STR_ALIGN_UL", L"STR_ALIGN_LL", L"STR_ALIGN_UR", L"STR_ALIGN_LR",
                                 L"STR_ALIGN_CL",     L"STR_ALIGN_CR", L"STR_ALIGN_CU", L"STR_ALIGN_CD"};
const wchar_t* const kFilter[] = {L"STR_FILTER_POINT", L"STR_FILTER_BILINEAR"};
const wchar_t* const kAspect[] = {L"1",   L"1.111", L"1.333", L"1.383", L"1.483", L"1.555", L"1.6",
                                  L"1.66", L"1.777", L"1.85", L"2",     L"2.333", L"2.666"};
const wchar_t* const kBufferSize[] = {L"STR_SIZE_VSMALL", L"STR_SIZE_SMALL", L"STR_SIZE_MED", L"STR_SIZE_LARGE",
                                      L"STR_SIZE_VLARGE"};
const wchar_t* const kCatchUp[] = {L"STR_NONE", L"STR_SIZE_SMALL", L"STR_SIZE_MED", L"STR_SIZE_LARGE"};
const wchar_t* const kAudioCat[] = {L"STR_SETTING_AUDIOCAT_AMB", L"STR_SETTING_AUDIOCAT_PLAYB",
                                    L"STR_SETTING_AUDIOCAT_SAMB"};
const wchar_t* const kInterpolation[] = {L"STR_AUDIOINT_T0", L"STR_AUDIOINT_T1", L"STR_AUDIOINT_T2",
                                         L"STR_AUDIOINT_T3", L"STR_AUDIOINT_T4", L"STR_AUDIOINT_T5"};
const wchar_t* const kSpatial[] = {L"STR_DEFAULT", L"STR_AUDIOSPATIAL_HRTF"};
const wchar_t* const kDeviceType[] = {L"STR_DEVICETYPE_STANDARD", L"STR_DEVICETYPE_ROTARY",
                                      L"STR_DEVICETYPE_ANALOG",   L"STR_DEVICETYPE_DRIVING",
                                      L"STR_DEVICETYPE_ANALOGADC", L"STR_DEVICETYPE_HEADTRACKER"};
const wchar_t* const kNetDevice[] = {L"STR_NONE", L"STR_NETDEV_JL", L"STR_NETDEV_STATESYNC", L"STR_NETDEV_SCRIPTSOCK"};
const wchar_t* const kSockMode[] = {L"STR_NETSOCK_SYNC", L"STR_NETSOCK_ASYNC", L"STR_NETSOCK_ASYNCBUF"};

}  // namespace

SPref Menu_FillPref(CKorvaneMenuTree::PrefStepFn increment, CKorvaneMenuTree::PrefStepFn decrement,
                    CKorvaneMenuTree::PrefDescribeFn describe, const wchar_t* const* labels, f32 floatStep,
                    f32 floatMin, f32 floatMax, s32 intStep, s32 intMin, s32 intMax, void* setting,
                    s32 settingBytes, s32 deviceStride)
{
    SPref p;
    p.increment = increment;
    p.decrement = decrement;
    p.describe = describe;
    p.labels = labels;
    p.floatStep = floatStep;
    p.floatMin = floatMin;
    p.floatMax = floatMax;
    p.intStep = intStep;
    p.intMin = intMin;
    p.intMax = intMax;
    p.setting = setting;
    p.settingBytes = settingBytes;
    p.deviceStride = deviceStride;
    p.userData = 0;
    return p;
}

void Menu_RegisterPrefs(std::map<std::string, SPref>* prefs)
{
    using S = SKorvSettings;
    using Sys = SKorvSystemSettings;
    using Vid = SKorvVideoSettings;
    using Aud = SKorvAudioSettings;
    using In = SKorvInputSettings;
    using Dev = SKorvInputDevice;
    using Net = SKorvNetSettings;
    using Dm = SKorvDevSettings;
    constexpr s32 kStride = static_cast<s32>(sizeof(SKorvInputDevice));

// An integer shown as a number: name, group, member, lowest, highest, step.
#define PREF_NUM(name, G, T, m, lo, hi, step)                                                                         \
    (*prefs)[name] = Menu_FillPref(IntIncrement<&S::G, &T::m, step, lo, hi>, IntDecrement<&S::G, &T::m, step, lo, hi>, \
                                   IntDescribeNumber<&S::G, &T::m>, nullptr, 0, 0, 0, step, lo, hi, &g_settings.G.m, 4, 0)
// An integer from 0 whose values have label keys.
#define PREF_LAB(name, G, T, m, labels)                                                                                \
    do {                                                                                                               \
        constexpr s32 hi = static_cast<s32>(std::size(labels)) - 1;                                                    \
        (*prefs)[name] = Menu_FillPref(IntIncrement<&S::G, &T::m, 1, 0, hi>, IntDecrement<&S::G, &T::m, 1, 0, hi>,     \
                                       IntDescribeLabel<&S::G, &T::m, hi>, labels, 0, 0, 0, 1, 0, hi,                  \
                                       &g_settings.G.m, 4, 0);                                                         \
    } while (0)
#define PREF_FLT(name, G, T, m, lo, hi, step)                                                                          \
    (*prefs)[name] = Menu_FillPref(FloatIncrement<&S::G, &T::m>, FloatDecrement<&S::G, &T::m>,                         \
                                   FloatDescribe<&S::G, &T::m>, nullptr, step, lo, hi, 0, 0, 0, &g_settings.G.m, 4, 0)
#define PREF_DEV_LAB(name, m, labels)                                                                                  \
    do {                                                                                                               \
        constexpr s32 hi = static_cast<s32>(std::size(labels)) - 1;                                                    \
        (*prefs)[name] = Menu_FillPref(DeviceIntIncrement<&Dev::m, 1, 0, hi>, DeviceIntDecrement<&Dev::m, 1, 0, hi>,   \
                                       DeviceIntDescribe<&Dev::m, hi>, labels, 0, 0, 0, 1, 0, hi,                      \
                                       &g_settings.Input.devices[0].m, 4, kStride);                                    \
    } while (0)
#define PREF_DEV_FLT(name, m, lo, hi, step)                                                                            \
    (*prefs)[name] = Menu_FillPref(DeviceFloatIncrement<&Dev::m>, DeviceFloatDecrement<&Dev::m>,                       \
                                   DeviceFloatDescribe<&Dev::m>, nullptr, step, lo, hi, 0, 0, 0,                       \
                                   &g_settings.Input.devices[0].m, 4, kStride)

    // System.
    PREF_NUM("StateSlot", System, Sys, StateSlot, 0, 99, 1);
    PREF_NUM("StateUndoCount", System, Sys, StateUndoCount, 0, 100, 1);
    PREF_LAB("PerGameState", System, Sys, PerGameSlots, kOnOff);
    PREF_LAB("SaveAutoIncr", System, Sys, SaveAutoIncr, kOnOff);
    PREF_LAB("ShowTitleInfo", System, Sys, ShowTitleInfo, kOnOff);
    PREF_LAB("LowEnergyMode", System, Sys, LowEnergyMode, kOnOff);
    PREF_LAB("FullImageCache", System, Sys, FullImageCache, kOnOff);
    PREF_LAB("PipelineEmu", System, Sys, PipelineEnabled, kOnOff);
    PREF_LAB("AlwaysRunOP", System, Sys, AlwaysRunOP, kOnOff);
    PREF_LAB("AltSched", System, Sys, AltSched, kOnOff);
    PREF_LAB("RandomizeStartCycle", System, Sys, RandomizeStartCycle, kOnOff);
    PREF_LAB("PreserveCDEEPROM", System, Sys, PreserveCDEEPROM, kOnOff);
    PREF_LAB("PALMode", System, Sys, PALMode, kOnOff);
    PREF_LAB("AttachButch", System, Sys, AttachButch, kOnOff);
    PREF_LAB("AttachMT", System, Sys, AttachMT, kOnOff);
    PREF_LAB("ShareMT", System, Sys, ShareMT, kOnOff);
    PREF_LAB("ForceJGD", System, Sys, ForceJGD, kOnOff);
    PREF_LAB("LoopbackMute", System, Sys, LoopbackMute, kOnOff);
    PREF_NUM("RewindCount", System, Sys, RewindCount, 0, 250, 1);
    PREF_NUM("RewindSkip", System, Sys, RewindSkip, 0, 1000, 1);
    PREF_LAB("FastForwardSpeed", System, Sys, FFSpeed, kFastForward);
    PREF_LAB("ResetMode", System, Sys, ResetMode, kResetMode);
    PREF_LAB("RunAhead", System, Sys, RunAhead, kRunAhead);
    PREF_NUM("RunForward", System, Sys, RunForward, 0, 5, 1);
    PREF_LAB("RISCClock", System, Sys, RISCClock, kClock);
    PREF_LAB("M68KClock", System, Sys, M68KClock, kClock);
    PREF_LAB("LockMode", System, Sys, LockMode, kLockMode);
    PREF_LAB("BlitterSpeed", System, Sys, BlitterSpeed, kSpeed);
    PREF_LAB("CDSeekSpeed", System, Sys, CDSeekSpeed, kSpeed);
    PREF_LAB("BlitterOverlapMode", System, Sys, BlitterOverlapMode, kOverlap);
    PREF_LAB("OPPriorityScaling", System, Sys, OPPriorityScaling, kOpPriority);
    PREF_LAB("ForceLoadAddr", System, Sys, ForceLoadAddr, kAddress);
    PREF_LAB("ForceRunAddr", System, Sys, ForceRunAddr, kAddress);
    PREF_FLT("SysAudSampleScale", System, Sys, SysAudSampleScale, 0.0f, 32.0f, 0.01f);

    // Video.
    PREF_LAB("VSync", Video, Vid, VSync, kOnOff);
    PREF_LAB("DisableScreensaver", Video, Vid, DisableScreensaver, kOnOff);
    PREF_LAB("ShowStatusBar", Video, Vid, ShowStatusBar, kOnOff);
    PREF_LAB("ShittyFreqWarn", Video, Vid, ShittyFreqWarn, kOnOff);
    PREF_LAB("ForceGPUSync", Video, Vid, ForceGPUSync, kOnOff);
    PREF_LAB("HDROutput", Video, Vid, HDROutput, kOnOff);
    PREF_LAB("EnableVR", Video, Vid, EnableVR, kOnOff);
    PREF_LAB("SwapEyes", Video, Vid, SwapEyes, kOnOff);
    PREF_LAB("SwapEyeColors", Video, Vid, SwapEyeColors, kOnOff);
    PREF_LAB("ScreenEffectForceHDR", Video, Vid, ScreenEffectForceHDR, kOnOff);
    PREF_LAB("LockAspect", Video, Vid, LockAspect, kOnOff);
    PREF_LAB("ScreenIgnoreSafeArea", Video, Vid, ScreenIgnoreSafeArea, kOnOff);
    PREF_LAB("ForceHorizontalOverscan", Video, Vid, ForceHorizontalOverscan, kOnOff);
    PREF_FLT("ContentScale", Video, Vid, ContentScale, 0.5f, 4.0f, 0.25f);
    PREF_LAB("MSAAPref", Video, Vid, MSAAPref, kMsaa);
    PREF_FLT("HDRGamma", Video, Vid, HDRGamma, 0.1f, 32.0f, 0.01f);
    PREF_FLT("HDRScale", Video, Vid, HDRScale, 0.1f, 32.0f, 0.01f);
    PREF_NUM("VRSubCount", Video, Vid, VRSubCount, 1, 8, 1);
    PREF_NUM("YawOffset", Video, Vid, YawOffset, -180, 180, 1);
    PREF_FLT("EyeOffsetX", Video, Vid, EyeOffsetX, -1.0f, 1.0f, 0.01f);
    PREF_FLT("EyeOffsetY", Video, Vid, EyeOffsetY, -1.0f, 1.0f, 0.01f);
    PREF_FLT("EyeSpaceImageSize", Video, Vid, EyeSpaceImageSize, 0.01f, 2.0f, 0.01f);
    PREF_LAB("AnaFilter", Video, Vid, AnaFilter, kAnaglyph);
    PREF_FLT("LeftRed", Video, Vid, LeftRed, 0.0f, 32.0f, 0.01f);
    PREF_FLT("LeftGreen", Video, Vid, LeftGreen, 0.0f, 32.0f, 0.01f);
    PREF_FLT("LeftBlue", Video, Vid, LeftBlue, 0.0f, 32.0f, 0.01f);
    PREF_FLT("RightRed", Video, Vid, RightRed, 0.0f, 32.0f, 0.01f);
    PREF_FLT("RightGreen", Video, Vid, RightGreen, 0.0f, 32.0f, 0.01f);
    PREF_FLT("RightBlue", Video, Vid, RightBlue, 0.0f, 32.0f, 0.01f);
    PREF_LAB("ScreenScaling", Video, Vid, ScreenScaling, kScaling);
    PREF_LAB("ScreenAnchor", Video, Vid, ScreenAnchor, kAlign);
    PREF_LAB("ScreenAnchorPort", Video, Vid, ScreenAnchorPort, kAlign);
    PREF_LAB("ScreenAnchorLand", Video, Vid, ScreenAnchorLand, kAlign);
    PREF_LAB("ScreenFilter", Video, Vid, ScreenFilter, kFilter);
    PREF_LAB("SignalAspect", Video, Vid, ScreenAspect, kAspect);
    PREF_FLT("UIScale", Video, Vid, UIScale, 0.5f, 2.0f, 0.25f);
    PREF_FLT("ScreenXOffset", Video, Vid, ScreenXOffset, 0.0f, 1.0f, 0.01f);
    PREF_FLT("ScreenYOffset", Video, Vid, ScreenYOffset, 0.0f, 1.0f, 0.01f);
    PREF_FLT("ScreenXZoom", Video, Vid, ScreenXZoom, 0.01f, 8.0f, 0.01f);
    PREF_FLT("ScreenYZoom", Video, Vid, ScreenYZoom, 0.01f, 8.0f, 0.01f);
    PREF_NUM("FirstRowNTSC", Video, Vid, FirstLineNTSC, 0, 100, 1);
    PREF_NUM("FirstRowPAL", Video, Vid, FirstLinePAL, 0, 100, 1);
    PREF_NUM("FirstColNTSC", Video, Vid, FirstColNTSC, 0, 400, 1);
    PREF_NUM("FirstColPAL", Video, Vid, FirstColPAL, 0, 400, 1);
    PREF_NUM("WidthNTSC", Video, Vid, WidthNTSC, 960, 1690, 1);
    PREF_NUM("HeightNTSC", Video, Vid, HeightNTSC, 0, 262, 1);
    PREF_NUM("WidthPAL", Video, Vid, WidthPAL, 960, 1702, 1);
    PREF_NUM("HeightPAL", Video, Vid, HeightPAL, 0, 312, 1);

    // Audio.
    PREF_NUM("VolumeAtten", Audio, Aud, VolumeAtten, -100, 0, 1);
    PREF_LAB("AudioBuffer", Audio, Aud, BufferSize, kBufferSize);
    PREF_LAB("AudioCatchup", Audio, Aud, BufferCatchUp, kCatchUp);
    PREF_NUM("AudioLowPass", Audio, Aud, LowPassCutoff, 0, 48000, 100);
    PREF_LAB("AudioCat", Audio, Aud, AudioCat, kAudioCat);
    PREF_LAB("AudioInterpolation", Audio, Aud, AudioInterpolation, kInterpolation);
    PREF_LAB("AudioSpatial", Audio, Aud, AudioSpatial, kSpatial);

    // Input.
    PREF_NUM("InputDevCount", Input, In, DeviceCount, 1, 8, 1);
    PREF_NUM("TouchOLDeviceIndex", Input, In, TouchOLDeviceIndex, 1, 8, 1);
    PREF_FLT("AnalogDeadzone", Input, In, AnalDeadMice, 0.01f, 0.9f, 0.01f);
    PREF_FLT("AnalogToDigi", Input, In, AnalToDigi, 0.01f, 0.9f, 0.01f);
    PREF_FLT("AnalogExponent", Input, In, AnalExpo, 0.0f, 16.0f, 0.1f);
    PREF_LAB("ConflictingPad", Input, In, ConflictingPad, kOnOff);
    PREF_LAB("XboxAnus", Input, In, XboxAnus, kOnOff);
    PREF_LAB("AutoAssign", Input, In, AutoAssign, kOnOff);
    PREF_LAB("TouchUI", Input, In, TouchUI, kOnOff);
    PREF_LAB("TouchOverlay", Input, In, TouchOverlay, kOnOff);
    PREF_LAB("TouchSwipe", Input, In, TouchSwipe, kOnOff);
    PREF_LAB("AcceptOnTap", Input, In, AcceptOnTap, kOnOff);
    PREF_LAB("SystemGestures", Input, In, SystemGestures, kOnOff);
    PREF_LAB("TouchOLShowLabels", Input, In, TouchOLShowLabels, kOnOff);
    PREF_LAB("TouchOLShadows", Input, In, TouchOLShadows, kOnOff);
    PREF_LAB("HapticFeedback", Input, In, HapticFeedback, kOnOff);
    PREF_LAB("GyroPitch", Input, In, GyroPitch, kOnOff);
    PREF_LAB("GyroRoll", Input, In, GyroRoll, kOnOff);
    PREF_LAB("MouseInput", Input, In, MouseInput, kOnOff);
    PREF_FLT("SwipeSens", Input, In, SwipeSens, 0.0f, 30.0f, 0.1f);
    PREF_FLT("SwipeFriction", Input, In, SwipeFriction, 0.1f, 128.0f, 0.1f);
    PREF_FLT("ScrollFriction", Input, In, ScrollFriction, 0.1f, 128.0f, 0.1f);
    PREF_FLT("SwipeExponent", Input, In, SwipeExponent, 0.01f, 64.0f, 0.01f);
    PREF_FLT("TouchOLOpacityPort", Input, In, TouchOLOpacityPort, 0.0f, 1.0f, 0.01f);
    PREF_FLT("TouchOLOpacityLand", Input, In, TouchOLOpacityLand, 0.0f, 1.0f, 0.01f);
    PREF_FLT("TouchOLShadowRed", Input, In, TouchOLShadowRed, 0.0f, 1.0f, 0.01f);
    PREF_FLT("TouchOLShadowGreen", Input, In, TouchOLShadowGreen, 0.0f, 1.0f, 0.01f);
    PREF_FLT("TouchOLShadowBlue", Input, In, TouchOLShadowBlue, 0.0f, 1.0f, 0.01f);
    PREF_FLT("TouchOLShadowAlpha", Input, In, TouchOLShadowAlpha, 0.0f, 1.0f, 0.01f);
    PREF_FLT("TouchOLHighlightRed", Input, In, TouchOLHighlightRed, 0.0f, 1.0f, 0.01f);
    PREF_FLT("TouchOLHighlightGreen", Input, In, TouchOLHighlightGreen, 0.0f, 1.0f, 0.01f);
    PREF_FLT("TouchOLHighlightBlue", Input, In, TouchOLHighlightBlue, 0.0f, 1.0f, 0.01f);
    PREF_FLT("PadDown_Int", Input, In, PadDown_Int, 0.0f, 1.0f, 0.01f);
    PREF_FLT("PadDown_Shrp", Input, In, PadDown_Shrp, 0.0f, 1.0f, 0.01f);
    PREF_FLT("PadUp_Int", Input, In, PadUp_Int, 0.0f, 1.0f, 0.01f);
    PREF_FLT("PadUp_Shrp", Input, In, PadUp_Shrp, 0.0f, 1.0f, 0.01f);
    PREF_FLT("BigDown_Int", Input, In, BigDown_Int, 0.0f, 1.0f, 0.01f);
    PREF_FLT("BigDown_Shrp", Input, In, BigDown_Shrp, 0.0f, 1.0f, 0.01f);
    PREF_FLT("BigUp_Int", Input, In, BigUp_Int, 0.0f, 1.0f, 0.01f);
    PREF_FLT("BigUp_Shrp", Input, In, BigUp_Shrp, 0.0f, 1.0f, 0.01f);
    PREF_FLT("LilDown_Int", Input, In, LilDown_Int, 0.0f, 1.0f, 0.01f);
    PREF_FLT("LilDown_Shrp", Input, In, LilDown_Shrp, 0.0f, 1.0f, 0.01f);
    PREF_FLT("LilUp_Int", Input, In, LilUp_Int, 0.0f, 1.0f, 0.01f);
    PREF_FLT("LilUp_Shrp", Input, In, LilUp_Shrp, 0.0f, 1.0f, 0.01f);
    PREF_FLT("IdleTouchHideTime", Input, In, IdleTouchHideTime, 0.0f, 3600.0f, 1.0f);
    PREF_FLT("ConnTouchHideTime", Input, In, ConnTouchHideTime, 0.0f, 3600.0f, 1.0f);
    PREF_FLT("DefaultBgGammaCurve", Input, In, DefaultBgGammaCurve, 0.01f, 16.0f, 0.01f);
    PREF_FLT("TouchOLShadowSize", Input, In, TouchOLShadowSize, 0.0f, 3.0f, 0.1f);
    PREF_NUM("TouchOLShadowPasses", Input, In, TouchOLShadowPasses, 0, 4, 1);
    PREF_NUM("TouchOLShadowBorder", Input, In, TouchOLShadowBorder, 0, 8, 1);
    PREF_FLT("TOLScale", Input, In, TOLScale, 0.01f, 32.0f, 0.01f);
    PREF_FLT("TOLOffsetH", Input, In, TOLOffsetH, -1.0f, 1.0f, 0.01f);
    PREF_FLT("TOLOffsetV", Input, In, TOLOffsetV, -1.0f, 1.0f, 0.01f);
    PREF_FLT("TouchScale", Input, In, TouchScale, 0.1f, 4.0f, 0.01f);
    PREF_FLT("TapRadius", Input, In, TapRadius, 3.0f, 32.0f, 1.0f);
    PREF_LAB("OLScreenAlign", Input, In, OLAnchor, kAlign);
    PREF_LAB("PWScreenAlign", Input, In, PWAnchor, kAlign);
    PREF_FLT("OLScale", Input, In, OLScale, 0.01f, 1.0f, 0.01f);
    PREF_FLT("PWOpacity", Input, In, PWOpacity, 0.01f, 1.0f, 0.01f);
    PREF_FLT("GyroPitchEx", Input, In, GyroPitchEx, 1.0f, 90.0f, 1.0f);
    PREF_FLT("GyroRollEx", Input, In, GyroRollEx, 1.0f, 90.0f, 1.0f);
    PREF_FLT("GyroPitchDead", Input, In, GyroPitchDead, 0.0f, 90.0f, 1.0f);
    PREF_FLT("GyroRollDead", Input, In, GyroRollDead, 0.0f, 90.0f, 1.0f);
    PREF_FLT("PWScale", Input, In, PWScale, 0.01f, 2.0f, 0.01f);
    PREF_FLT("MouseSens", Input, In, MouseSens, 0.1f, 90.0f, 0.1f);
    PREF_FLT("MouseThresh", Input, In, MouseThresh, 0.1f, 90.0f, 0.1f);

    // Input, per device.
    PREF_DEV_LAB("DeviceType", DeviceType, kDeviceType);
    PREF_DEV_LAB("InvertAnalogY", InvertAnally, kOnOff);
    PREF_DEV_LAB("HeadTrackerSpring", HeadTrackerSpring, kOnOff);
    PREF_DEV_FLT("RotaryScale", RotaryScale, 0.01f, 1.0f, 0.01f);
    PREF_DEV_FLT("HeadTrackerScale", HeadTrackerScale, 0.1f, 90.0f, 0.1f);

    // Network. A port is 1 to 65535: 65536 does not fit the 16-bit port of a socket address.
    PREF_LAB("NetDevice", Network, Net, NetDevice, kNetDevice);
    PREF_LAB("SockMode", Network, Net, SockMode, kSockMode);
    PREF_FLT("NameRed", Network, Net, NameRed, 0.0f, 1.0f, 0.01f);
    PREF_FLT("NameGreen", Network, Net, NameGreen, 0.0f, 1.0f, 0.01f);
    PREF_FLT("NameBlue", Network, Net, NameBlue, 0.0f, 1.0f, 0.01f);
    PREF_LAB("NetNoPause", Network, Net, NetNoPause, kOnOff);
    PREF_LAB("NetRewind", Network, Net, NetRewind, kOnOff);
    PREF_NUM("NetStateSyncDelay", Network, Net, NetStateSyncDelay, 1, 100, 1);
    PREF_NUM("NetStateSyncRemap", Network, Net, NetStateSyncRemap, 0, 8, 1);
    PREF_NUM("MaxClientCount", Network, Net, MaxClientCount, 2, 128, 1);
    PREF_NUM("NetPort", Network, Net, Port, 1, 65535, 1);

    // Developer.
    PREF_LAB("LocalEEPROM", DevMode, Dm, LocalEEPROM, kOnOff);
    PREF_LAB("SaveWindowPos", DevMode, Dm, SaveWindowPos, kOnOff);
    PREF_LAB("AlwaysOnTop", DevMode, Dm, AlwaysOnTop, kOnOff);
    PREF_LAB("LaunchPaused", DevMode, Dm, LaunchPaused, kOnOff);
    PREF_LAB("FTDisp", DevMode, Dm, FTDisp, kOnOff);
    PREF_LAB("ScriptsAutoReload", DevMode, Dm, ScriptsAutoReload, kOnOff);
    PREF_LAB("ScriptsPreserveState", DevMode, Dm, ScriptsPreserveState, kOnOff);
    PREF_LAB("PreserveState", DevMode, Dm, PreserveState, kOnOff);
    PREF_LAB("PreserveSubChannel", DevMode, Dm, PreserveSubChannel, kOnOff);
    PREF_LAB("CompPrePass", DevMode, Dm, CompPrePass, kOnOff);
    PREF_LAB("AppIntro", DevMode, Dm, AppIntro, kOnOff);

#undef PREF_NUM
#undef PREF_LAB
#undef PREF_FLT
#undef PREF_DEV_LAB
#undef PREF_DEV_FLT
}
