#pragma once
// What the overlay menu's actions and dynamic directories do in KorvaneDev: save states and their undo,
// movies, the fast-forward and rewind switches, resets and mounting, defaults that reach the plug-ins, the
// About page's web link, recalibration, the net mode, leaving, and the screen-effect options and script
// settings as the pages' providers. The program's menu host derives from it.
#include "ui/menu/menu_host.h"

class CProgramMenuActions : public IMenuHost {
public:
    bool SlotHoldsOtherSoftware() override;
    bool SaveState() override;
    bool LoadState() override;
    s32 UndoStateOp() override;
    bool ToggleFastForward() override;
    bool ToggleRewind() override;
    bool MovieSlotFileExists() override;
    bool ToggleRecording() override;
    bool PlayMovie() override;
    void ResetMachine() override;
    bool ReloadSoftware() override;
    void PowerOff() override;
    bool LoadSoftware(const wchar_t* cart, const wchar_t* disc) override;
    void RebuildScripts() override;
    void InputDefaultsApplied() override;
    void ApplyDisplayMode() override;
    bool InputRecalibrate() override;
    void RequestNetMode(s32 mode) override;
    bool OpenWebPage() override;
    bool DebuggerAttached() override;
    bool ExitRequested() override;
    void RequestExit() override;
    std::wstring VersionText() override;
    f64 NowMs() override;

    u64 DynDirGeneration(s32 provider) override;
    bool DynDirAvailable(s32 provider) override;
    u32 DynDirCount(s32 provider) override;
    bool DynDirEntry(s32 provider, u32 index, SMenuDynEntry* out) override;
};
