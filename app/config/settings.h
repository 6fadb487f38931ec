#pragma once
#include "core/host_only.h"
// The settings record: every numeric setting of the program in one global object. Menus, the shell, the
// audio path, netplay, the UI and the script host read and write its members directly; the configuration
// file is copied into it and out of it by the readers and writers of settings_keys.cpp. String settings
// other than the few fixed texts below live only in the configuration document (app/config/config.h).
//
// Every member is 32 bits unless stated: s32 integers, s32 flags (0 or 1) and f32 floats. Member names are
// the keys of the configuration file. Fixed texts hold UTF-16 code units, one per wchar_t, terminated.
#include <string>
#include <vector>

#include "core/types.h"

struct SKorvSystemSettings {
    s32 FFSpeed;
    s32 ResetMode;
    s32 StateSlot;
    s32 StateUndoCount;
    s32 PerGameSlots;
    s32 SaveAutoIncr;
    s32 RewindCount;
    s32 RewindSkip;
    s32 ShowTitleInfo;
    s32 RunAhead;
    s32 RunForward;
    s32 LowEnergyMode;
    s32 FullImageCache;
    s32 LoopbackMute;
    f32 SysAudSampleScale;
    s32 RISCClock;
    s32 M68KClock;
    s32 LockMode;
    s32 PipelineEnabled;
    s32 BlitterSpeed;
    s32 BlitterOverlapMode;
    s32 OPPriorityScaling;
    s32 AlwaysRunOP;
    s32 AltSched;
    s32 RandomizeStartCycle;
    s32 PreserveCDEEPROM;
    s32 PALMode;
    s32 ForceLoadAddr;
    s32 ForceRunAddr;
    s32 AttachButch;
    s32 AttachMT;
    s32 ShareMT;
    s32 CDSeekSpeed;
    s32 ForceJGD;
};

enum : u32 {
    kCfgDisplayNameUnits = 256,
    kCfgNetNameUnits = 32,
    kCfgHostNameUnits = 128,
    kCfgPasswordUnits = 128,
};

struct SKorvVideoSettings {
    s32 FirstColNTSC;
    s32 WidthNTSC;
    s32 FirstLineNTSC;
    s32 HeightNTSC;
    s32 FirstColPAL;
    s32 WidthPAL;
    s32 FirstLinePAL;
    s32 HeightPAL;
    wchar_t Display[kCfgDisplayNameUnits];
    s32 DisplayWidth;
    s32 DisplayHeight;
    s32 DisplayBitDepth;
    s32 DisplayFrequency;
    s32 DisplayMode;
    s32 VSync;
    f32 ContentScale;
    s32 ScreenScaling;
    s32 ScreenAnchor;
    s32 ScreenAnchorPort;
    s32 ScreenAnchorLand;
    f32 ScreenXOffset;
    f32 ScreenYOffset;
    f32 ScreenXZoom;
    f32 ScreenYZoom;
    s32 ScreenIgnoreSafeArea;
    s32 ScreenFilter;
    s32 ScreenEffectForceHDR;
    f32 UIScale;
    s32 ScreenAspect;
    s32 LockAspect;
    s32 HDROutput;
    f32 HDRGamma;
    f32 HDRScale;
    s32 ForceHorizontalOverscan;
    s32 DisableScreensaver;
    s32 ShowStatusBar;
    s32 ShittyFreqWarn;
    s32 ForceGPUSync;
    s32 MSAAPref;
    s32 DispVer;
    s32 EnableVR;
    s32 VRSubCount;
    s32 YawOffset;
    f32 EyeOffsetX;
    f32 EyeOffsetY;
    f32 EyeSpaceImageSize;
    s32 AnaFilter;
    s32 SwapEyes;
    s32 SwapEyeColors;
    f32 LeftRed;
    f32 LeftGreen;
    f32 LeftBlue;
    f32 RightRed;
    f32 RightGreen;
    f32 RightBlue;
};

// One sensitive area of a touch overlay element.
struct SKorvTouchHotSpot {
    f32 posX, posY, posZ;
    f32 sizeX, sizeY, sizeZ;
    f32 scaleX, scaleY, scaleZ;
};

enum : u32 {
    kTouchHotSpotsPerElement = 4,
    kTouchLayoutElements = 31,
    kTouchStoredElements = 23,  // only elements 0 to 22 are kept in the file
};

// One element of a touch overlay: 50 words in all.
struct SKorvTouchElement {
    f32 posX, posY, posZ;
    f32 sizeX, sizeY, sizeZ;
    f32 scaleX, scaleY, scaleZ;
    f32 alpha;
    f32 angle;
    s32 kind;
    SKorvTouchHotSpot hotSpots[kTouchHotSpotsPerElement];
    s32 hotSpotCount;  // 0 to 4
    s32 flag;          // default 1; never stored in the file
};

struct SKorvTouchLayout {
    SKorvTouchElement elements[kTouchLayoutElements];
    s32 TOLVersion;
    f32 TOLOffsetHStored;
    f32 TOLOffsetVStored;
    f32 TOLAspectStored;
    u8 HasDefaultPos;
};

enum : u32 { kCfgInputDevices = 8 };

struct SKorvInputDevice {
    s32 DeviceType;  // 0 to 5
    s32 reserved;    // -1, not used
    s32 InvertAnally;
    f32 RotaryScale;
    f32 HeadTrackerScale;
    s32 HeadTrackerSpring;
};

struct SKorvInputSettings {
    s32 DeviceCount;
    SKorvInputDevice devices[kCfgInputDevices];
    f32 AnalDeadMice;
    f32 AnalToDigi;
    f32 AnalExpo;
    s32 XboxAnus;
    s32 AutoAssign;
    s32 TouchUI;
    s32 TouchOverlay;
    s32 TouchSwipe;
    f32 SwipeSens;
    s32 AcceptOnTap;
    f32 SwipeFriction;
    f32 SwipeExponent;
    f32 ScrollFriction;
    f32 TOLScale;
    f32 TOLOffsetH;
    f32 TOLOffsetV;
    s32 TouchOLDeviceIndex;
    s32 SystemGestures;
    s32 TouchOLShowLabels;
    s32 TouchOLShadows;
    f32 TouchOLOpacityPort;
    f32 TouchOLOpacityLand;
    f32 TouchOLShadowSize;
    s32 TouchOLShadowPasses;
    s32 TouchOLShadowBorder;
    f32 TouchOLShadowRed;
    f32 TouchOLShadowGreen;
    f32 TouchOLShadowBlue;
    f32 TouchOLShadowAlpha;
    f32 TouchOLHighlightRed;
    f32 TouchOLHighlightGreen;
    f32 TouchOLHighlightBlue;
    SKorvTouchLayout portraitLayout;
    SKorvTouchLayout landscapeLayout;
    f32 IdleTouchHideTime;
    f32 ConnTouchHideTime;
    f32 DefaultBgGammaCurve;
    f32 TouchScale;
    f32 TapRadius;
    s32 HapticFeedback;
    f32 PadDown_Int, PadDown_Shrp, PadUp_Int, PadUp_Shrp;
    f32 BigDown_Int, BigDown_Shrp, BigUp_Int, BigUp_Shrp;
    f32 LilDown_Int, LilDown_Shrp, LilUp_Int, LilUp_Shrp;
    s32 GyroPitch;
    s32 GyroRoll;
    f32 GyroPitchEx;
    f32 GyroRollEx;
    f32 GyroPitchDead;
    f32 GyroRollDead;
    s32 ConflictingPad;
    s32 OLAnchor;
    f32 OLScale;
    s32 PWAnchor;
    f32 PWScale;
    f32 PWOpacity;
    s32 MouseInput;
    f32 MouseSens;
    f32 MouseThresh;
    s32 AutoConflictResDisabled;
    s32 InputVer;
    s32 InputPluginVer;
};

struct SKorvAudioSettings {
    s32 VolumeAtten;
    s32 BufferSize;
    s32 BufferCatchUp;
    s32 LowPassCutoff;
    s32 AudioCat;
    s32 AudioInterpolation;
    s32 AudioSpatial;
};

struct SKorvNetSettings {
    s32 NetDevice;
    s32 reserved;  // -1, not used
    s32 SockMode;
    wchar_t NetName[kCfgNetNameUnits];
    f32 NameRed, NameGreen, NameBlue;
    s32 NetNoPause;
    s32 NetRewind;
    s32 NetSvFilter;
    s32 NetStateSyncDelay;
    s32 NetStateSyncRemap;
    s32 MaxClientCount;
    s32 AdvertiseServer;
    s32 RichPresence;
    wchar_t HostName[kCfgHostNameUnits];
    s32 Port;
    wchar_t Password[kCfgPasswordUnits];
};

struct SKorvDevSettings {
    s32 LocalEEPROM;
    s32 SaveWindowPos;
    s32 AlwaysOnTop;
    s32 LaunchPaused;
    s32 FTDisp;
    s32 ScriptsAutoReload;
    s32 ScriptsPreserveState;
    s32 PreserveState;
    s32 PreserveSubChannel;
    s32 CompPrePass;
    s32 AppIntro;  // the only member without a key in the configuration file
    s32 GeneralFlags;
    s32 DefaultAssetsVer;
    s32 WindowX;
    s32 WindowY;
};

struct SKorvSettings {
    SKorvSystemSettings System;
    SKorvVideoSettings Video;
    SKorvInputSettings Input;
    SKorvAudioSettings Audio;
    SKorvNetSettings Network;
    SKorvDevSettings DevMode;
    std::vector<std::wstring> RecentFiles;     // stored in the main configuration file only
    std::vector<std::wstring> ScriptsEnabled;  // enabled script names
};

// The one record of the program. It holds the defaults from start-up on (Cfg_InitDefaults runs before
// anything reads a setting) and is written only on the main thread.
extern SKorvSettings g_settings;

// Zeroes the groups of a record (the lists are left alone); the state Cfg_InitDefaults expects.
void Cfg_ClearSettings(SKorvSettings* settings);
void Cfg_InitDefaults(SKorvSettings* settings);
void Cfg_InitSystemDefaults(SKorvSystemSettings* system);
void Cfg_InitVideoDefaults(SKorvVideoSettings* video);
void Cfg_InitInputDefaults(SKorvInputSettings* input);
void Cfg_InitAudioDefaults(SKorvAudioSettings* audio);
void Cfg_InitNetDefaults(SKorvNetSettings* net);
void Cfg_InitDevDefaults(SKorvDevSettings* dev);
void Cfg_InitTouchLayout(SKorvTouchLayout* layout);
void Cfg_InitTouchHotSpot(SKorvTouchHotSpot* hotSpot);

void Cfg_CopyInputSettings(SKorvInputSettings* dst, const SKorvInputSettings* src);
void Cfg_CopyTouchLayout(SKorvTouchLayout* dst, const SKorvTouchLayout* src);
void Cfg_CopyTouchElement(SKorvTouchElement* dst, const SKorvTouchElement* src);

// Restores every setting and the main string settings, rebuilds the default bindings, saves the current
// configuration and asks the shell for a full restart.
void Cfg_FactoryDefault();

// Copies a UTF-16 text into a fixed buffer of `units` (terminator included), cut to fit.
void Cfg_CopyFixedText(wchar_t* dst, u32 units, const wchar_t* src);
