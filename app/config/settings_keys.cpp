// The key tables of the settings groups and the writer and reader that walk them.
#include "app/config/settings_keys.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "core/log.h"

namespace {

// Label keys of values 0, 1, 2, ... A key the string table lacks is shown itself, which is how the
// addresses, sample counts and aspect ratios appear.
const wchar_t* const kOnOff[] = {L"STR_DISABLED", L"STR_ENABLED"};
// The settings hold the position in the list, not the figure shown: a stored FFSpeed of 3 means
// the fourth label, STR_8X. Saved files carry these positions, so inserting or reordering entries
// in a label list changes what existing files mean, while adding one at the end only widens the
// accepted range.
const wchar_t* const kFastForward[] = {L"STR_2X", L"STR_3X", L"STR_4X", L"STR_8X"};
const wchar_t* const kResetMode[] = {L"STR_HARD", L"STR_SOFT"};
const wchar_t* const kRunAhead[] = {L"STR_NONE", L"STR_LEVEL_LOW", L"STR_LEVEL_MED", L"STR_LEVEL_HIGH"};
// Shared by RISCClock and M68KClock, so a change here moves the range and the labels of both.
// STR_DEFAULT stands at position 2, not 0.
const wchar_t* const kClock[] = {L"STR_05X", L"STR_075X", L"STR_DEFAULT", L"STR_125X",
                                 L"STR_15X", L"STR_175X", L"STR_2X",      L"STR_3X"};
const wchar_t* const kLockMode[] = {L"STR_CLOSEST", L"STR_CLOSE", L"STR_DEFAULT", L"STR_FAR", L"STR_FARTHEST"};
// BlitterSpeed and CDSeekSpeed both use this list. Its six entries make 0 to 5 the legal values of
// each.
const wchar_t* const kSpeed[] = {L"STR_SLOWEST", L"STR_SLOW", L"STR_DEFAULT", L"STR_FAST", L"STR_FASTEST", L"STR_FREE"};
const wchar_t* const kOverlap[] = {L"STR_DEFAULT", L"STR_NONE", L"STR_STACK"};
const wchar_t* const kOpPriority[] = {L"STR_DISABLED", L"STR_2X", L"STR_3X", L"STR_4X"};
// A chosen entry is kept as its position: 3 stands for the label 004000, so code that needs the
// number itself has to map the position back.
const wchar_t* const kAddress[] = {L"STR_NONE", L"000000", L"002000", L"004000", L"800000", L"802000", L"804000"};
// The value kept for MSAAPref is the position and not the sample count; 8 samples are stored as 3.
const wchar_t* const kMsaa[] = {L"0", L"2", L"4", L"8", L"16"};
const wchar_t* const kAnaglyph[] = {L"STR_VR_ANA_LIGHTNESS", L"STR_VR_ANA_COLOR", L"STR_VR_ANA_HALFRC",
                                    L"STR_VR_ANA_DUBRC",     L"STR_VR_ANA_HALFGM", L"STR_VR_ANA_DUBGM",
                                    L"STR_VR_ANA_HALFBY",    L"STR_VR_ANA_DUBBY",  L"STR_NONE",
                                    L"STR_VR_ANA_LIGHTNESSQ"};
const wchar_t* const kScaling[] = {L"STR_SCALING_INTMUL", L"STR_1X", L"STR_2X", L"STR_3X",
                                   L"STR_4X", L"STR_SCALING_FITTOAX", L"STR_SCALING_STRETCH"};
// ScreenAnchor, its two orientation variants, OLAnchor and PWAnchor all index this list, so its
// order is tied to five saved values at once.
const wchar_t* const kAlign[] = {L"STR_ALIGN_CENTER", L"STR_ALIGN_UL", L"STR_ALIGN_LL", L"STR_ALIGN_UR", L"STR_ALIGN_LR",
                                 L"STR_ALIGN_CL",     L"STR_ALIGN_CR", L"STR_ALIGN_CU", L"STR_ALIGN_CD"};
const wchar_t* const kFilter[] = {L"STR_FILTER_POINT", L"STR_FILTER_BILINEAR"};
// The stored aspect is a position too: 2 selects 1.333 and 8 selects 1.777.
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


using SCfgKeyRow = SCfgSettingDesc;

// G is looked up where the row macro expands, not here, so each table has to define G as its own
// record type first and undefine it afterwards. With the wrong G a row either fails to compile or
// gets an offset into another record.
#define OFF(m) (u32) offsetof(G, m)
// #m turns the member's name into the JSON key, so renaming a struct member also renames the key
// and values saved under the old one are no longer found. A row of this kind has no limits: the
// number is written and read as it stands.
#define KINT(m) {#m, kCfgSetting_Int, OFF(m), 0, 0, 0, 0, 0, nullptr, 0, 0, nullptr, 0}
// Gives the limits applied both on writing and on reading, but no preference name, step or labels.
// DisplayMode uses it to hold 0 to 2.
#define KRANGE(m, l, h) {#m, kCfgSetting_IntRange, OFF(m), l, h, 0, 0, 0, nullptr, 0, 0, nullptr, 0}
#define KURANGE(m, l, h) {#m, kCfgSetting_UIntRange, OFF(m), l, h, 0, 0, 0, nullptr, 0, 0, nullptr, 0}
#define KFLAG(m) {#m, kCfgSetting_Flag, OFF(m), 0, 1, 0, 0, 0, nullptr, 0, 0, nullptr, 0}
#define KFLOAT(m) {#m, kCfgSetting_Float, OFF(m), 0, 0, 0, 0, 0, nullptr, 0, 0, nullptr, 0}
#define KFRANGE(m, l, h) {#m, kCfgSetting_FloatRange, OFF(m), 0, 0, l, h, 0, nullptr, 0, 0, nullptr, 0}
// n is the capacity of the member in wchar_t units, terminator included. It has to match the
// array's declared length, because the writer and the reader both take their bounds from it.
#define KTEXT(m, n) {#m, kCfgSetting_Text, OFF(m), 0, 0, 0, 0, n, nullptr, 0, 0, nullptr, 0}
// Laid out like a text row, but the separate kind sends the value through Cfg_ProtectPassword and
// Cfg_UnprotectPassword. Using KTEXT for such a member would put it in the file as readable text.
#define KPASSWORD(m, n) {#m, kCfgSetting_Password, OFF(m), 0, 0, 0, 0, n, nullptr, 0, 0, nullptr, 0}
// Written like a plain integer, but read back only when the caller asks for input, so a read
// without input leaves the version already in the record.
#define KVERSION(m) {#m, kCfgSetting_InputVersion, OFF(m), 0, 0, 0, 0, 0, nullptr, 0, 0, nullptr, 0}
// Such a row is bound to no single field. The walkers act on its kind alone and reach into
// g_settings themselves, without using the offset.
#define KSPECIAL(kind) {"", kind, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, nullptr, 0}
// Settings the menu edits: the preference's name, then the range and the step (labelled values: the labels,
// whose count gives the range).
#define MFLAG(m, name) {#m, kCfgSetting_Flag, OFF(m), 0, 1, 0, 0, 0, name, 1, 0, kOnOff, 2}
// Has the same labels and range as a flag, so it can be edited like one, while its kind makes both
// walkers pass over it. The value therefore lasts only as long as the record in memory.
#define MNOTSTORED(m, name) {#m, kCfgSetting_NotStored, OFF(m), 0, 1, 0, 0, 0, name, 1, 0, kOnOff, 2}
// The upper limit follows from the list: nine labels in kAlign give the range 0 to 8. std::size
// accepts only a real array, so a list passed as a bare pointer does not compile instead of giving
// a wrong count.
#define MLAB(m, name, labels)                                                                                  \
    {#m, kCfgSetting_IntRange, OFF(m), 0, (s32)std::size(labels) - 1, 0, 0, 0, name, 1, 0, labels,            \
     (u32)std::size(labels)}
// Differs from MLAB in how a negative number is treated: the unsigned comparison takes it for a
// very large one, so it ends at the last label rather than the first.
#define MULAB(m, name, labels)                                                                                 \
    {#m, kCfgSetting_UIntRange, OFF(m), 0, (s32)std::size(labels) - 1, 0, 0, 0, name, 1, 0, labels,           \
     (u32)std::size(labels)}
// name is kept apart from the JSON key, and the two can differ: FirstLineNTSC is the key in the
// file while FirstRowNTSC is the preference's name. Changing name does not affect saved files.
#define MNUM(m, name, l, h, step) {#m, kCfgSetting_IntRange, OFF(m), l, h, 0, 0, 0, name, step, 0, nullptr, 0}
#define MUNUM(m, name, l, h, step) {#m, kCfgSetting_UIntRange, OFF(m), l, h, 0, 0, 0, name, step, 0, nullptr, 0}
// Float limits and the float step have slots of their own in the row; the integer limits and step
// stay 0. The kind tells a reader of the row which set counts.
#define MFLT(m, name, l, h, step) {#m, kCfgSetting_FloatRange, OFF(m), 0, 0, l, h, 0, name, 0, step, nullptr, 0}

#define G SKorvSystemSettings
// Row order is the order in which fields are written and read. The limits hold for hand-edited
// files too: a StateSlot of 150 is read as 99, and a RewindCount of -5 as 0.
const SCfgKeyRow kSystemKeys[] = {
    MLAB(FFSpeed, "FastForwardSpeed", kFastForward),
    MFLAG(LoopbackMute, "LoopbackMute"),
    MFLT(SysAudSampleScale, "SysAudSampleScale", 0.0f, 32.0f, 0.01f),
    MFLAG(ResetMode, "ResetMode"),
    MNUM(StateSlot, "StateSlot", 0, 99, 1),
    MNUM(StateUndoCount, "StateUndoCount", 0, 100, 1),
    MFLAG(PerGameSlots, "PerGameState"),
    MFLAG(SaveAutoIncr, "SaveAutoIncr"),
    MNUM(RewindCount, "RewindCount", 0, 250, 1),
    MNUM(RewindSkip, "RewindSkip", 0, 1000, 1),
    MFLAG(ShowTitleInfo, "ShowTitleInfo"),
    MLAB(RunAhead, "RunAhead", kRunAhead),
    MNUM(RunForward, "RunForward", 0, 5, 1),
    MFLAG(LowEnergyMode, "LowEnergyMode"),
    MFLAG(FullImageCache, "FullImageCache"),
    MLAB(RISCClock, "RISCClock", kClock),
    MLAB(M68KClock, "M68KClock", kClock),
    MLAB(LockMode, "LockMode", kLockMode),
    MFLAG(PipelineEnabled, "PipelineEmu"),
    MLAB(BlitterSpeed, "BlitterSpeed", kSpeed),
    MLAB(BlitterOverlapMode, "BlitterOverlapMode", kOverlap),
    MLAB(OPPriorityScaling, "OPPriorityScaling", kOpPriority),
    MFLAG(AlwaysRunOP, "AlwaysRunOP"),
    MFLAG(AltSched, "AltSched"),
    MFLAG(RandomizeStartCycle, "RandomizeStartCycle"),
    MFLAG(PreserveCDEEPROM, "PreserveCDEEPROM"),
    MFLAG(PALMode, "PALMode"),
    MLAB(ForceLoadAddr, "ForceLoadAddr", kAddress),
    MLAB(ForceRunAddr, "ForceRunAddr", kAddress),
    MFLAG(AttachButch, "AttachButch"),
    MFLAG(AttachMT, "AttachMT"),
    MFLAG(ShareMT, "ShareMT"),
    MLAB(CDSeekSpeed, "CDSeekSpeed", kSpeed),
    MFLAG(ForceJGD, "ForceJGD"),
};
#undef G

#define G SKorvVideoSettings
// The Display rows and DispVer have no limits, while the picture geometry is clamped: a WidthNTSC
// of 2000 in the file becomes 1690 in the record. The zoom factors start at 0.01, so a stored 0
// cannot reach the record as a zero zoom.
const SCfgKeyRow kVideoKeys[] = {
    KTEXT(Display, kCfgDisplayNameUnits),
    KINT(DisplayWidth),
    KINT(DisplayHeight),
    KINT(DisplayBitDepth),
    KINT(DisplayFrequency),
    MNUM(FirstColNTSC, "FirstColNTSC", 0, 400, 1),
    MNUM(WidthNTSC, "WidthNTSC", 960, 1690, 1),
    MNUM(FirstLineNTSC, "FirstRowNTSC", 0, 100, 1),
    MNUM(HeightNTSC, "HeightNTSC", 0, 262, 1),
    MNUM(FirstColPAL, "FirstColPAL", 0, 400, 1),
    MNUM(WidthPAL, "WidthPAL", 960, 1702, 1),
    MNUM(FirstLinePAL, "FirstRowPAL", 0, 100, 1),
    MNUM(HeightPAL, "HeightPAL", 0, 312, 1),
    KRANGE(DisplayMode, 0, 2),
    MFLAG(VSync, "VSync"),
    MFLT(ContentScale, "ContentScale", 0.5f, 4.0f, 0.25f),
    MLAB(ScreenScaling, "ScreenScaling", kScaling),
    MLAB(ScreenAnchor, "ScreenAnchor", kAlign),
    MLAB(ScreenAnchorPort, "ScreenAnchorPort", kAlign),
    MLAB(ScreenAnchorLand, "ScreenAnchorLand", kAlign),
    MFLAG(ScreenFilter, "ScreenFilter"),
    MLAB(ScreenAspect, "SignalAspect", kAspect),
    MFLAG(LockAspect, "LockAspect"),
    MFLT(UIScale, "UIScale", 0.5f, 2.0f, 0.25f),
    MFLT(ScreenXOffset, "ScreenXOffset", 0.0f, 1.0f, 0.01f),
    MFLT(ScreenYOffset, "ScreenYOffset", 0.0f, 1.0f, 0.01f),
    MFLT(ScreenXZoom, "ScreenXZoom", 0.01f, 8.0f, 0.01f),
    MFLT(ScreenYZoom, "ScreenYZoom", 0.01f, 8.0f, 0.01f),
    MFLAG(ScreenIgnoreSafeArea, "ScreenIgnoreSafeArea"),
    MFLAG(ScreenEffectForceHDR, "ScreenEffectForceHDR"),
    MFLAG(HDROutput, "HDROutput"),
    MFLT(HDRGamma, "HDRGamma", 0.1f, 32.0f, 0.01f),
    MFLT(HDRScale, "HDRScale", 0.1f, 32.0f, 0.01f),
    MFLAG(EnableVR, "EnableVR"),
    MNUM(VRSubCount, "VRSubCount", 1, 8, 1),
    MNUM(YawOffset, "YawOffset", -180, 180, 1),
    MFLT(EyeOffsetX, "EyeOffsetX", -1.0f, 1.0f, 0.01f),
    MFLT(EyeOffsetY, "EyeOffsetY", -1.0f, 1.0f, 0.01f),
    MFLT(EyeSpaceImageSize, "EyeSpaceImageSize", 0.01f, 2.0f, 0.01f),
    MLAB(AnaFilter, "AnaFilter", kAnaglyph),
    MFLAG(SwapEyes, "SwapEyes"),
    MFLAG(SwapEyeColors, "SwapEyeColors"),
    MFLT(LeftRed, "LeftRed", 0.0f, 32.0f, 0.01f),
    MFLT(LeftGreen, "LeftGreen", 0.0f, 32.0f, 0.01f),
    MFLT(LeftBlue, "LeftBlue", 0.0f, 32.0f, 0.01f),
    MFLT(RightRed, "RightRed", 0.0f, 32.0f, 0.01f),
    MFLT(RightGreen, "RightGreen", 0.0f, 32.0f, 0.01f),
    MFLT(RightBlue, "RightBlue", 0.0f, 32.0f, 0.01f),
    MFLAG(ForceHorizontalOverscan, "ForceHorizontalOverscan"),
    MFLAG(DisableScreensaver, "DisableScreensaver"),
    MFLAG(ShowStatusBar, "ShowStatusBar"),
    MFLAG(ShittyFreqWarn, "ShittyFreqWarn"),
    MFLAG(ForceGPUSync, "ForceGPUSync"),
    MLAB(MSAAPref, "MSAAPref", kMsaa),
    KINT(DispVer),
};
#undef G

#define G SKorvAudioSettings
// VolumeAtten runs from -100 up to 0, so a positive value in a file is read as 0. Several
// preference names differ from the member, and with it from the JSON key, as with BufferSize and
// AudioBuffer.
const SCfgKeyRow kAudioKeys[] = {
    MNUM(VolumeAtten, "VolumeAtten", -100, 0, 1),
    MLAB(BufferSize, "AudioBuffer", kBufferSize),
    MLAB(BufferCatchUp, "AudioCatchup", kCatchUp),
    MNUM(LowPassCutoff, "AudioLowPass", 0, 48000, 100),
    MLAB(AudioCat, "AudioCat", kAudioCat),
    MLAB(AudioInterpolation, "AudioInterpolation", kInterpolation),
    MFLAG(AudioSpatial, "AudioSpatial"),
};
#undef G

#define G SKorvInputSettings
// Order matters here. TouchOverlay has to come before the touch layouts row, because that row
// tests the TouchOverlay value just read to decide whether to load the layouts. Moved below it,
// the layouts would depend on the value held before the read.
const SCfgKeyRow kInputKeys[] = {
    MUNUM(DeviceCount, "InputDevCount", 1, 8, 1),
    MFLT(AnalDeadMice, "AnalogDeadzone", 0.0f, 1.0f, 0.01f),
    MFLT(AnalToDigi, "AnalogToDigi", 0.0f, 1.0f, 0.01f),
    MFLT(AnalExpo, "AnalogExponent", 0.0f, 16.0f, 0.1f),
    MFLAG(ConflictingPad, "ConflictingPad"),
    MFLAG(XboxAnus, "XboxAnus"),
    MFLAG(AutoAssign, "AutoAssign"),
    MFLAG(TouchUI, "TouchUI"),
    MFLAG(TouchOverlay, "TouchOverlay"),
    MFLAG(TouchSwipe, "TouchSwipe"),
    MFLT(SwipeSens, "SwipeSens", 0.0f, 90.0f, 0.1f),
    MFLAG(AcceptOnTap, "AcceptOnTap"),
    MFLT(SwipeFriction, "SwipeFriction", 0.1f, 128.0f, 0.1f),
    MFLT(SwipeExponent, "SwipeExponent", 0.01f, 64.0f, 0.01f),
    MFLT(ScrollFriction, "ScrollFriction", 0.1f, 128.0f, 0.1f),
    MNUM(TouchOLDeviceIndex, "TouchOLDeviceIndex", 1, 8, 1),
    MFLAG(SystemGestures, "SystemGestures"),
    MFLAG(TouchOLShowLabels, "TouchOLShowLabels"),
    MFLAG(TouchOLShadows, "TouchOLShadows"),
    MFLT(TouchOLOpacityPort, "TouchOLOpacityPort", 0.0f, 1.0f, 0.01f),
    MFLT(TouchOLOpacityLand, "TouchOLOpacityLand", 0.0f, 1.0f, 0.01f),
    MFLT(IdleTouchHideTime, "IdleTouchHideTime", 0.0f, 3600.0f, 1.0f),
    MFLT(ConnTouchHideTime, "ConnTouchHideTime", 0.0f, 3600.0f, 1.0f),
    MFLT(DefaultBgGammaCurve, "DefaultBgGammaCurve", 0.01f, 16.0f, 0.01f),
    MFLT(TouchOLShadowSize, "TouchOLShadowSize", 0.0f, 1.0f, 0.1f),
    MNUM(TouchOLShadowPasses, "TouchOLShadowPasses", 0, 4, 1),
    MNUM(TouchOLShadowBorder, "TouchOLShadowBorder", 0, 8, 1),
    MFLT(TouchOLShadowRed, "TouchOLShadowRed", 0.0f, 1.0f, 0.01f),
    MFLT(TouchOLShadowGreen, "TouchOLShadowGreen", 0.0f, 1.0f, 0.01f),
    MFLT(TouchOLShadowBlue, "TouchOLShadowBlue", 0.0f, 1.0f, 0.01f),
    MFLT(TouchOLShadowAlpha, "TouchOLShadowAlpha", 0.0f, 3.0f, 0.01f),
    MFLT(TouchOLHighlightRed, "TouchOLHighlightRed", 0.0f, 1.0f, 0.01f),
    MFLT(TouchOLHighlightGreen, "TouchOLHighlightGreen", 0.0f, 1.0f, 0.01f),
    MFLT(TouchOLHighlightBlue, "TouchOLHighlightBlue", 0.0f, 1.0f, 0.01f),
    MFLT(TOLScale, "TOLScale", 0.01f, 32.0f, 0.01f),
    MFLT(TOLOffsetH, "TOLOffsetH", -1.0f, 1.0f, 0.01f),
    MFLT(TOLOffsetV, "TOLOffsetV", -1.0f, 1.0f, 0.01f),
    MFLT(TouchScale, "TouchScale", 0.1f, 4.0f, 0.01f),
    MFLT(TapRadius, "TapRadius", 3.0f, 32.0f, 1.0f),
    MFLT(PadDown_Int, "PadDown_Int", 0.0f, 1.0f, 0.01f),
    MFLT(PadDown_Shrp, "PadDown_Shrp", 0.0f, 1.0f, 0.01f),
    MFLT(PadUp_Int, "PadUp_Int", 0.0f, 1.0f, 0.01f),
    MFLT(PadUp_Shrp, "PadUp_Shrp", 0.0f, 1.0f, 0.01f),
    MFLT(BigDown_Int, "BigDown_Int", 0.0f, 1.0f, 0.01f),
    MFLT(BigDown_Shrp, "BigDown_Shrp", 0.0f, 1.0f, 0.01f),
    MFLT(BigUp_Int, "BigUp_Int", 0.0f, 1.0f, 0.01f),
    MFLT(BigUp_Shrp, "BigUp_Shrp", 0.0f, 1.0f, 0.01f),
    MFLT(LilDown_Int, "LilDown_Int", 0.0f, 1.0f, 0.01f),
    MFLT(LilDown_Shrp, "LilDown_Shrp", 0.0f, 1.0f, 0.01f),
    MFLT(LilUp_Int, "LilUp_Int", 0.0f, 1.0f, 0.01f),
    MFLT(LilUp_Shrp, "LilUp_Shrp", 0.0f, 1.0f, 0.01f),
    MFLAG(HapticFeedback, "HapticFeedback"),
    KSPECIAL(kCfgSetting_TouchLayouts),
    MFLAG(GyroPitch, "GyroPitch"),
    MFLAG(GyroRoll, "GyroRoll"),
    MFLT(GyroPitchEx, "GyroPitchEx", 1.0f, 90.0f, 1.0f),
    MFLT(GyroRollEx, "GyroRollEx", 1.0f, 90.0f, 1.0f),
    MFLT(GyroPitchDead, "GyroPitchDead", 0.0f, 90.0f, 1.0f),
    MFLT(GyroRollDead, "GyroRollDead", 0.0f, 90.0f, 1.0f),
    MLAB(OLAnchor, "OLScreenAlign", kAlign),
    MFLT(OLScale, "OLScale", 0.01f, 1.0f, 0.01f),
    MLAB(PWAnchor, "PWScreenAlign", kAlign),
    MFLT(PWScale, "PWScale", 0.01f, 2.0f, 0.01f),
    MFLT(PWOpacity, "PWOpacity", 0.01f, 1.0f, 0.01f),
    MFLAG(MouseInput, "MouseInput"),
    MFLT(MouseSens, "MouseSens", 0.1f, 90.0f, 0.1f),
    MFLT(MouseThresh, "MouseThresh", 0.1f, 90.0f, 0.1f),
    KFLAG(AutoConflictResDisabled),
    KSPECIAL(kCfgSetting_Devices),
    KVERSION(InputVer),
    KVERSION(InputPluginVer),
};
#undef G

#define G SKorvNetSettings
// Port is held within 1 to 65535, so 0 becomes 1 and 70000 becomes 65535. The text and password
// capacities come from shared constants that have to agree with the arrays in the record.
const SCfgKeyRow kNetworkKeys[] = {
    MLAB(NetDevice, "NetDevice", kNetDevice),
    MLAB(SockMode, "SockMode", kSockMode),
    KTEXT(NetName, kCfgNetNameUnits),
    MFLT(NameRed, "NameRed", 0.0f, 1.0f, 0.01f),
    MFLT(NameGreen, "NameGreen", 0.0f, 1.0f, 0.01f),
    MFLT(NameBlue, "NameBlue", 0.0f, 1.0f, 0.01f),
    MFLAG(NetNoPause, "NetNoPause"),
    MFLAG(NetRewind, "NetRewind"),
    KRANGE(NetSvFilter, 0, 2),
    MNUM(NetStateSyncDelay, "NetStateSyncDelay", 1, 100, 1),
    MNUM(NetStateSyncRemap, "NetStateSyncRemap", 0, 8, 1),
    MNUM(MaxClientCount, "MaxClientCount", 2, 128, 1),
    KFLAG(AdvertiseServer),
    KFLAG(RichPresence),
    KTEXT(HostName, kCfgHostNameUnits),
    MNUM(Port, "NetPort", 1, 65535, 1),
    KPASSWORD(Password, kCfgPasswordUnits),
};
#undef G

#define G SKorvDevSettings
// AppIntro is listed so that it has a row with a name and labels, yet it neither reaches the file
// nor changes on a read.
const SCfgKeyRow kDevModeKeys[] = {
    MFLAG(LocalEEPROM, "LocalEEPROM"),
    MFLAG(SaveWindowPos, "SaveWindowPos"),
    MFLAG(AlwaysOnTop, "AlwaysOnTop"),
    MFLAG(LaunchPaused, "LaunchPaused"),
    MFLAG(FTDisp, "FTDisp"),
    MFLAG(ScriptsAutoReload, "ScriptsAutoReload"),
    MFLAG(ScriptsPreserveState, "ScriptsPreserveState"),
    MFLAG(PreserveState, "PreserveState"),
    MFLAG(PreserveSubChannel, "PreserveSubChannel"),
    MFLAG(CompPrePass, "CompPrePass"),
    KINT(GeneralFlags),
    KINT(DefaultAssetsVer),
    KINT(WindowX),
    KINT(WindowY),
    MNOTSTORED(AppIntro, "AppIntro"),
};
#undef G

// Each device's record, inside its "Device%i" object (the bindings follow them there).
#define G SKorvInputDevice
// The offsets count from the start of one device's record, so one table serves all devices; the
// caller picks the device by passing the matching base address.
const SCfgKeyRow kDeviceKeys[] = {
    MULAB(DeviceType, "DeviceType", kDeviceType),
    MFLAG(InvertAnally, "InvertAnalogY"),
    MFLT(RotaryScale, "RotaryScale", 0.0f, 1.0f, 0.01f),
    MFLT(HeadTrackerScale, "HeadTrackerScale", 0.0f, 90.0f, 0.1f),
    MFLAG(HeadTrackerSpring, "HeadTrackerSpring"),
};
#undef G

#define GROUP(name, rows) {name, rows, (u32)std::size(rows)}
// The position in this array is the group number. The walks pair kGroups[g] with
// Cfg_SettingGroupBase(g), so a group out of step with its enumerator would have its offsets
// applied to another group's record. The device group comes after the root groups because it is
// walked once per device, not as an object of the root.
const SCfgSettingGroup kGroups[kCfgGroupCount] = {
    GROUP("System", kSystemKeys),   GROUP("Video", kVideoKeys),     GROUP("Audio", kAudioKeys),
    GROUP("Input", kInputKeys),     GROUP("Network", kNetworkKeys), GROUP("DevMode", kDevModeKeys),
    GROUP("", kDeviceKeys),
};
#undef GROUP

// The groups the writer and reader walk as objects of the root, in file order.
constexpr u32 kRootGroups = kCfgGroup_DevMode + 1;

// The offset is in bytes, hence the step through u8*. Nothing checks the type: the row's kind has
// to match the member, and base has to be the start of the record that the table's G named.
s32* IntAt(void* base, const SCfgKeyRow& row) { return reinterpret_cast<s32*>(static_cast<u8*>(base) + row.offset); }
f32* FloatAt(void* base, const SCfgKeyRow& row) { return reinterpret_cast<f32*>(static_cast<u8*>(base) + row.offset); }
// The member is an array inside the record, so the address of its first character is the text
// itself and no pointer is loaded.
wchar_t* TextAt(void* base, const SCfgKeyRow& row) {
    return reinterpret_cast<wchar_t*>(static_cast<u8*>(base) + row.offset);
}

s32 ClampInt(s32 v, s32 lo, s32 hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Compares as unsigned but keeps the signed type of the field. With limits 1 and 8, 0 gives 1,
// while -1 is seen as 4294967295 and gives 8.
s32 ClampUInt(s32 v, u32 lo, u32 hi) { return (u32)v < lo ? (s32)lo : ((u32)v > hi ? (s32)hi : v); }
// A NaN fails both comparisons and comes back unchanged, so a caller that may hold one has to test
// for it first, as Cfg_WriteFloatClamped does.
f32 ClampFloat(f32 v, f32 lo, f32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

void WriteText(CKorvaneConfigDoc* doc, CfgJsonValue& object, const SCfgKeyRow& row, const wchar_t* text) {
    // The buffer may have been filled without a terminator; never read past its end.
    std::wstring bounded;
    // Takes at most units - 1 characters, so a capacity of 4 yields no more than 3 and the text
    // fits again, with its terminator, when read back. Adding 1 to i, rather than taking 1 from
    // units, keeps a capacity of 0 from wrapping round.
    for (u32 i = 0; i + 1 < row.units && text[i] != 0; ++i) bounded.push_back(text[i]);
    Cfg_SetWideStringMember(doc, bounded.c_str(), row.key, object);
}

// The key is written in every case: with the protected form, or as an empty string when there is
// no password or protecting it failed. The record in memory keeps its password either way.
void WritePassword(CKorvaneConfigDoc* doc, CfgJsonValue& object, const SCfgKeyRow& row, const wchar_t* text) {
    std::wstring bounded;
    for (u32 i = 0; i + 1 < row.units && text[i] != 0; ++i) bounded.push_back(text[i]);
    std::string stored;
    // An empty password skips the protection call, so having none is not reported as an error.
    if (!bounded.empty() && !Cfg_ProtectPassword(bounded.c_str(), stored)) {
        // Never fall back to the clear text: the password is then not kept in the file.
        Log_Print(kLogLevel_Error, "Could not protect the netplay password; it is not saved.\n");
        // Drops whatever the failed call may have left in the string, so no partial result is
        // stored.
        stored.clear();
    }
    // Passing the length keeps the whole string even if it holds zero bytes. Passing the allocator
    // makes rapidjson copy the characters into the document, which is needed because stored goes
    // away when this function returns.
    CfgJsonValue value(stored.data(), (rapidjson::SizeType)stored.size(), doc->dom.GetAllocator());
    doc->SetMember(object, row.key, value);
}

// Writes one group's rows into object, taking each value from base plus the row's offset. Limits
// are applied to the written copy only, so a field out of range in memory stays so while the file
// gets the clamped number. A new kind needs a case here and in ReadRows, since there is no default
// to catch it.
void WriteRows(CKorvaneConfigDoc* doc, CfgJsonValue& object, const SCfgSettingGroup& group, void* base) {
    for (u32 i = 0; i < group.count; ++i) {
        const SCfgKeyRow& row = group.rows[i];
        switch (row.kind) {
        case kCfgSetting_NotStored: break;
        case kCfgSetting_Int:
        // Versions are written unconditionally; only the reader treats them differently from plain
        // integers.
        case kCfgSetting_InputVersion: Cfg_WriteInt(doc, IntAt(base, row), row.key, object); break;
        case kCfgSetting_IntRange: Cfg_WriteIntClamped(doc, IntAt(base, row), row.key, object, row.lo, row.hi); break;
        case kCfgSetting_UIntRange:
            Cfg_WriteUIntClamped(doc, IntAt(base, row), row.key, object, (u32)row.lo, (u32)row.hi);
            break;
        case kCfgSetting_Flag: Cfg_WriteFlag(doc, IntAt(base, row), row.key, object); break;
        case kCfgSetting_Float: Cfg_WriteFloat(doc, FloatAt(base, row), row.key, object); break;
        case kCfgSetting_FloatRange:
            Cfg_WriteFloatClamped(doc, FloatAt(base, row), row.key, object, row.flo, row.fhi);
            break;
        case kCfgSetting_Text: WriteText(doc, object, row, TextAt(base, row)); break;
        case kCfgSetting_Password: WritePassword(doc, object, row, TextAt(base, row)); break;
        case kCfgSetting_TouchLayouts:
            // Layouts are saved only while the overlay is switched on. They are taken from
            // g_settings directly, so this kind belongs in the Input table and ignores base.
            if (g_settings.Input.TouchOverlay == 1) {
                Cfg_WriteTouchLayout(doc, object, &g_settings.Input.portraitLayout, "TouchPort_");
                Cfg_WriteTouchLayout(doc, object, &g_settings.Input.landscapeLayout, "TouchLand_");
            }
            break;
        case kCfgSetting_Devices:
            // Goes through all the device slots, not just the first DeviceCount of them, so the
            // settings of a device beyond the current count are written too.
            for (u32 d = 0; d < kCfgInputDevices; ++d) Cfg_WriteDevice(doc, object, d);
            break;
        }
    }
}

// Leaves text as it was when the key is missing, the value is not a string or the conversion
// fails, so the value held before the read acts as the default.
void ReadText(const CfgJsonValue& object, const SCfgKeyRow& row, wchar_t* text, bool password) {
    auto it = object.FindMember(row.key);
    if (it == object.MemberEnd() || !it->value.IsString()) return;
    if (password) {
        // The stored length is handed over with the data, and row.units tells the callee how much
        // room the destination has.
        Cfg_UnprotectPassword(it->value.GetString(), it->value.GetStringLength(), text, row.units);
        return;
    }
    std::wstring wide;
    if (!Cfg_Utf8ToWide(it->value.GetString(), it->value.GetStringLength(), wide)) {
        Log_Print(kLogLevel_Error, "UTF-8 to UTF-16 encoding error.");
        return;
    }
    // A longer string from the file is bounded here by the capacity of the field, which the
    // conversion to wide text knows nothing about.
    Cfg_CopyFixedText(text, row.units, wide.c_str());
}

// Fills the record under base from object, row by row in table order. A missing key keeps the
// present value, so defaults have to be in place beforehand. withInput holds back only the version
// rows and is passed on to the device reader; the other rows of the Input group are read whatever
// it says.
void ReadRows(const CfgJsonValue& object, const SCfgSettingGroup& group, void* base, bool withInput) {
    for (u32 i = 0; i < group.count; ++i) {
        const SCfgKeyRow& row = group.rows[i];
        switch (row.kind) {
        case kCfgSetting_NotStored: break;
        case kCfgSetting_Int: Cfg_ReadInt(object, row.key, IntAt(base, row)); break;
        case kCfgSetting_InputVersion:
            // Without input the version stays as it was, so it goes on describing the input data
            // already in memory rather than that of the file.
            if (withInput) Cfg_ReadInt(object, row.key, IntAt(base, row));
            break;
        case kCfgSetting_IntRange: {
            s32* v = IntAt(base, row);
            // The result is ignored on purpose: the clamp that follows runs whether or not the key
            // was found, so even a value left over from before ends up in range. A stored
            // 5000000000 first becomes INT32_MAX and then the row's upper limit.
            Cfg_ReadInt(object, row.key, v);
            *v = ClampInt(*v, row.lo, row.hi);
            break;
        }
        case kCfgSetting_UIntRange: {
            s32* v = IntAt(base, row);
            // Negative input ends at the upper limit here: a DeviceCount of -1 is read as 8,
            // whereas 0 becomes 1.
            Cfg_ReadInt(object, row.key, v);
            *v = ClampUInt(*v, (u32)row.lo, (u32)row.hi);
            break;
        }
        // Needs no clamp, since Cfg_ReadFlag stores nothing but 0 or 1.
        case kCfgSetting_Flag: Cfg_ReadFlag(object, row.key, IntAt(base, row)); break;
        case kCfgSetting_Float: Cfg_ReadFloat(object, row.key, FloatAt(base, row)); break;
        case kCfgSetting_FloatRange: {
            f32* v = FloatAt(base, row);
            // As with the integers, a missing key still leads to the clamp. A ContentScale of 5.0
            // in the file becomes 4.0.
            Cfg_ReadFloat(object, row.key, v);
            *v = ClampFloat(*v, row.flo, row.fhi);
            break;
        }
        case kCfgSetting_Text: ReadText(object, row, TextAt(base, row), false); break;
        case kCfgSetting_Password: ReadText(object, row, TextAt(base, row), true); break;
        case kCfgSetting_TouchLayouts:
            // Tests the field that an earlier row of the same walk has just filled. If the file
            // has no TouchOverlay key, the value from before the read decides.
            if (g_settings.Input.TouchOverlay == 1) {
                Cfg_ReadTouchLayout(object, &g_settings.Input.portraitLayout, "TouchPort_");
                Cfg_ReadTouchLayout(object, &g_settings.Input.landscapeLayout, "TouchLand_");
            }
            break;
        case kCfgSetting_Devices:
            // Visits every slot like the writer, and lets Cfg_ReadDevice know whether input was
            // asked for.
            for (u32 d = 0; d < kCfgInputDevices; ++d) Cfg_ReadDevice(object, d, withInput);
            break;
        }
    }
}

// Treats a missing key and a value that is not an object alike, so callers need only one null
// test. The pointer leads into the document and must not be kept across changes to it.
const CfgJsonValue* FindObject(const CfgJsonValue& parent, const char* key) {
    auto it = parent.FindMember(key);
    return (it != parent.MemberEnd() && it->value.IsObject()) ? &it->value : nullptr;
}

// A float that JSON can carry: NaN and infinities (which only a direct change of the record can make)
// are written as 0 so that the file stays readable.
double FiniteOrZero(f32 v) { return std::isfinite(v) ? (double)v : 0.0; }

}  // namespace

// A group number out of range yields the first group instead of reading past the table, so callers
// get a usable reference in every case.
const SCfgSettingGroup& Cfg_SettingGroup(u32 group) { return kGroups[group < kCfgGroupCount ? group : 0]; }

// Returns the record that the offsets of the same group's rows count from. device matters only for
// the device group.
u8* Cfg_SettingGroupBase(u32 group, u32 device) {
    void* base = nullptr;
    switch (group) {
    case kCfgGroup_System: base = &g_settings.System; break;
    case kCfgGroup_Video: base = &g_settings.Video; break;
    case kCfgGroup_Audio: base = &g_settings.Audio; break;
    case kCfgGroup_Input: base = &g_settings.Input; break;
    case kCfgGroup_Network: base = &g_settings.Network; break;
    case kCfgGroup_DevMode: base = &g_settings.DevMode; break;
    // The device group is reached through the default branch. An index beyond the last slot falls
    // back to device 0, so the address stays inside the array.
    default: base = &g_settings.Input.devices[device < kCfgInputDevices ? device : 0]; break;
    }
    return static_cast<u8*>(base);
}

void Cfg_WriteDeviceSettings(CKorvaneConfigDoc* doc, CfgJsonValue& object, u32 device) {
    WriteRows(doc, object, kGroups[kCfgGroup_Device], Cfg_SettingGroupBase(kCfgGroup_Device, device));
}

// Passing false for withInput holds nothing back, because the device table has no version, layout
// or device rows for it to act on.
void Cfg_ReadDeviceSettings(const CfgJsonValue& object, u32 device) {
    ReadRows(object, kGroups[kCfgGroup_Device], Cfg_SettingGroupBase(kCfgGroup_Device, device), false);
}

// Stores the number without limits, for values such as window positions that have no range in
// their row.
void Cfg_WriteInt(CKorvaneConfigDoc* doc, const s32* value, const char* key, CfgJsonValue& object) {
    CfgJsonValue v(*value);
    doc->SetMember(object, key, v);
}

void Cfg_WriteFloat(CKorvaneConfigDoc* doc, const f32* value, const char* key, CfgJsonValue& object) {
    CfgJsonValue v(FiniteOrZero(*value));
    doc->SetMember(object, key, v);
}

// Any positive number counts as on: 7 is written as 1, and both 0 and -1 as 0. The file therefore
// holds a number, which is what Cfg_ReadFlag expects, not a JSON boolean.
void Cfg_WriteFlag(CKorvaneConfigDoc* doc, const s32* value, const char* key, CfgJsonValue& object) {
    CfgJsonValue v(*value > 0 ? 1 : 0);
    doc->SetMember(object, key, v);
}

void Cfg_WriteIntClamped(CKorvaneConfigDoc* doc, const s32* value, const char* key, CfgJsonValue& object, s32 low,
                         s32 high) {
    CfgJsonValue v(ClampInt(*value, low, high));
    doc->SetMember(object, key, v);
}

// The field is signed while the limits are unsigned, so a negative value is written as high, not
// low.
void Cfg_WriteUIntClamped(CKorvaneConfigDoc* doc, const s32* value, const char* key, CfgJsonValue& object, u32 low,
                          u32 high) {
    CfgJsonValue v(ClampUInt(*value, low, high));
    doc->SetMember(object, key, v);
}

void Cfg_WriteFloatClamped(CKorvaneConfigDoc* doc, const f32* value, const char* key, CfgJsonValue& object, f32 low,
                           f32 high) {
    // NaN has to be caught first because ClampFloat would let it through. Infinities need no such
    // test, as the comparisons bring them to low or high.
    f32 clamped = std::isnan(*value) ? low : ClampFloat(*value, low, high);
    CfgJsonValue v((double)clamped);
    doc->SetMember(object, key, v);
}

// Returns false and leaves value alone when nothing usable is found. Whole numbers too large for
// 32 bits are pulled to the nearest end rather than cut off: 3000000000 gives INT32_MAX and
// -3000000000 gives INT32_MIN. The IsInt64 branch can rely on this, since anything that fits in an
// int was taken before it.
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
    // Reads into a local first, so the caller's flag changes only on success. Any positive number
    // becomes 1 and the rest 0.
    s32 raw = 0;
    if (!Cfg_ReadInt(object, key, &raw)) return false;
    *value = raw > 0 ? 1 : 0;
    return true;
}

// Accepts whole numbers as well as fractions, so a file with 1 instead of 1.0 still sets the
// value.
bool Cfg_ReadFloat(const CfgJsonValue& object, const char* key, f32* value) {
    auto it = object.FindMember(key);
    if (it == object.MemberEnd() || !it->value.IsNumber()) return false;
    double d = it->value.GetDouble();
    // Converting a double beyond the range of a float is undefined in C++, so it is limited first:
    // 1e300 becomes FLT_MAX. The row's own range is applied later by ReadRows.
    if (d > FLT_MAX) d = FLT_MAX;
    if (d < -FLT_MAX) d = -FLT_MAX;
    *value = (f32)d;
    return true;
}

// Takes only JSON true or false; the numbers 0 and 1 written for flags count as missing here.
bool Cfg_ReadBool(const CfgJsonValue& object, const char* key, bool* value) {
    auto it = object.FindMember(key);
    if (it == object.MemberEnd() || !it->value.IsBool()) return false;
    *value = it->value.GetBool();
    return true;
}

// Builds the root's members from g_settings: the groups first, then the string lists, then the
// groups handled by Cfg_WriteOwnedGroups. With perTitle set the list of recent files is left out.
void Cfg_WriteSettings(CKorvaneConfigDoc* doc, bool withInput, bool perTitle) {
    (void)withInput;  // the input part is always written
    if (doc == nullptr || doc->root == nullptr) return;
    for (u32 g = 0; g < kRootGroups; ++g) {
        // A rapidjson object can move its members when one is added, so this reference holds only
        // until the root next grows. Each group is therefore filled completely before the next is
        // created.
        CfgJsonValue& object = Cfg_SetEmptyObject(doc, kGroups[g].name, *doc->root);
        WriteRows(doc, object, kGroups[g], Cfg_SettingGroupBase(g));
    }
    if (!perTitle) {
        CfgJsonValue& recent = Cfg_SetEmptyArray(doc, "RecentFiles", *doc->root);
        Cfg_WriteStringArray(doc, g_settings.RecentFiles, recent);
    }
    CfgJsonValue& scripts = Cfg_SetEmptyArray(doc, "ScriptsEnabled", *doc->root);
    Cfg_WriteStringArray(doc, g_settings.ScriptsEnabled, scripts);
    Cfg_WriteOwnedGroups(doc);
}

// Loads the document over the present contents of g_settings. A group missing from the root is
// skipped whole, so its fields are not even clamped.
void Cfg_ReadSettings(CKorvaneConfigDoc* doc, bool withInput, bool perTitle) {
    if (doc == nullptr || doc->root == nullptr) return;
    const CfgJsonValue& root = *doc->root;
    for (u32 g = 0; g < kRootGroups; ++g) {
        const CfgJsonValue* object = FindObject(root, kGroups[g].name);
        if (object != nullptr) ReadRows(*object, kGroups[g], Cfg_SettingGroupBase(g), withInput);
    }
    // Applies only when the group itself is missing. If Video is there but lacks DispVer, the
    // number already in the record stays.
    if (FindObject(root, "Video") == nullptr) g_settings.Video.DispVer = 1;
    // The same rule for the input version, but only when input was asked for, in line with the
    // version rows in ReadRows.
    if (FindObject(root, "Input") == nullptr && withInput) g_settings.Input.InputVer = 2;
    // Mirrors the writer: with perTitle set, the recent files in memory are left untouched even if
    // the document has such a list.
    if (!perTitle) {
        auto it = root.FindMember("RecentFiles");
        if (it != root.MemberEnd()) Cfg_ReadStringArray(g_settings.RecentFiles, it->value);
    }
    auto scripts = root.FindMember("ScriptsEnabled");
    if (scripts != root.MemberEnd()) Cfg_ReadStringArray(g_settings.ScriptsEnabled, scripts->value);
    // The writer stores these groups every time, but here they are taken over only together with
    // the input part.
    if (withInput) Cfg_ReadOwnedGroups(doc);
}
