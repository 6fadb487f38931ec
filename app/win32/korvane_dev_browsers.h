#pragma once
// What the overlay menu's lists reach in KorvaneDev: opening software, plug-in and screen-effect choices
// with the restart they need, the display list, capture devices and CD-ROM drives, disc conversion, and the
// hosted netplay session's peers. The program's menu host derives from it.
#include "app/win32/korvane_dev_menu_actions.h"

class CProgramBrowserActions : public CProgramMenuActions {
public:
    std::wstring LoadedSoftwarePath() override;
    s32 OpenSoftware(const wchar_t* path) override;
    void RemountDisc() override;
    void ReloadScripts() override;
    void SetPluginSetting(const char* key, const wchar_t* name) override;
    void RequestRestart(s32 level) override;
    void ScreenEffectChosen(const wchar_t* name) override;
    u32 DisplayCount() override;
    std::wstring DisplayName(u32 display) override;
    s32 ConfiguredDisplay() override;
    u32 DisplayModeCount(u32 display) override;
    bool DisplayModeAt(u32 display, u32 mode, s32 out[4]) override;
    u32 CaptureDeviceCount() override;
    std::wstring CaptureDeviceName(u32 index) override;
    s32 DefaultCaptureDevice() override;
    std::vector<std::wstring> PhysicalDriveLabels() override;
    void SetSysAudioDevice(s32 index) override;
    s32 SetPhysicalDrive(s32 index) override;
    bool ConvertDiscImage(const wchar_t* path) override;
    bool RipPhysicalDrive(s32 index) override;
    std::vector<std::wstring> NetPeerLabels() override;
    bool NetKickPeer(const std::wstring& label, bool ban) override;
};

// The overlay's modal prompt for the parts whose own input words cannot meet the UI manager's header (the
// disc writer's progress): text and input callbacks with their user pointer, and a prompt kind.
typedef void (*FnUiPromptText)(wchar_t* out, u32 capacity, void* user);
typedef bool (*FnUiPromptInput)(u32 pressed, void* user);
void App_OpenUiPrompt(FnUiPromptText text, FnUiPromptInput input, void* user, u32 kind);
void App_CloseUiPrompt();
// Disc conversion from the menu's lists, with its progress prompt (korvane_dev_disc_ui.cpp).
bool App_ConvertDiscImage(const wchar_t* path);
bool App_RipPhysicalDrive(s32 index);
