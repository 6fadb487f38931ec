#pragma once
// Shared pieces of the menu tests: the log lines a test produced, fresh settings, and a tree over a
// definition of the test's own.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/config/settings.h"
#include "ui/font_cache.h"
#include "ui/strings.h"
#include "ui/menu/menu_host.h"
#include "ui/menu/menu_tree.h"

namespace menutest {

// Collects the log lines (prefix and text) from construction until destruction.
class CLogCapture {
public:
    CLogCapture();
    ~CLogCapture();
    const std::vector<std::string>& Lines() const;
    // Lines that contain the text.
    size_t Count(const std::string& text) const;
};

// Settings back to their defaults for each test.
void ResetSettings();

// The program state the enable rules read, set by the test.
class CFakeHost : public IMenuHost {
public:
    bool SoftwareLoaded() override { return loaded; }
    bool Recording() override { return recording; }
    bool ScreenEffectHasOptions() override { return fxOptions; }
    bool DevMode() override { return devMode; }
    bool ScriptSettingsExist() override { return scriptSettings; }
    bool NetSessionActive() override { return netActive; }
    bool NetHosting() override { return netHosting; }
    void StopTouchMomentum() override { ++momentumStops; }

    bool loaded = false, recording = false, fxOptions = false, devMode = false, scriptSettings = false;
    bool netActive = false, netHosting = false;
    int momentumStops = 0;

    // The actions: each call is counted by name; answers come from the fields below.
    bool SlotHoldsOtherSoftware() override { return Called("SlotHoldsOtherSoftware"), otherSoftware; }
    bool SaveState() override { return Called("SaveState"), answer; }
    bool LoadState() override { return Called("LoadState"), answer; }
    s32 UndoStateOp() override { return Called("UndoStateOp"), undoKind; }
    bool ToggleFastForward() override { return Called("ToggleFastForward"), fastForward = !fastForward; }
    bool ToggleRewind() override { return Called("ToggleRewind"), rewind = !rewind; }
    bool MovieSlotFileExists() override { return Called("MovieSlotFileExists"), movieFile; }
    bool ToggleRecording() override { return Called("ToggleRecording"), answer; }
    bool PlayMovie() override { return Called("PlayMovie"), answer; }
    void ResetMachine() override { Called("ResetMachine"); }
    bool ReloadSoftware() override { return Called("ReloadSoftware"), answer; }
    void PowerOff() override { Called("PowerOff"); }
    bool LoadSoftware(const wchar_t* cart, const wchar_t* disc) override
    {
        mountedCart = cart ? cart : L"(none)";
        mountedDisc = disc ? disc : L"(none)";
        return Called("LoadSoftware"), answer;
    }
    void InputDefaultsApplied() override { Called("InputDefaultsApplied"); }
    void ApplyDisplayMode() override { Called("ApplyDisplayMode"); }
    bool InputRecalibrate() override { return Called("InputRecalibrate"), answer; }
    void RequestNetMode(s32 mode) override { netMode = mode; }
    bool OpenWebPage() override { return Called("OpenWebPage"), answer; }
    bool debuggerAttached = false;
    bool DebuggerAttached() override { return debuggerAttached; }
    bool ExitRequested() override { return exitRequested; }
    void RequestExit() override
    {
        // The shell's seam: the flag and one WM_CLOSE per request.
        exitRequested = true;
        ++closeMessages;
    }
    std::wstring VersionText() override { return L"9.87-TEST"; }
    f64 NowMs() override { return now; }

    // The providers: a list per provider with its generation.
    struct SList {
        std::vector<SMenuDynEntry> entries;
        u64 generation = 1;
        bool available = true;
    };
    u64 DynDirGeneration(s32 p) override { return List(p) ? List(p)->generation : 0; }
    bool DynDirAvailable(s32 p) override { return List(p) && List(p)->available; }
    u32 DynDirCount(s32 p) override { return List(p) ? static_cast<u32>(List(p)->entries.size()) : 0; }
    bool DynDirEntry(s32 p, u32 index, SMenuDynEntry* out) override
    {
        if (!List(p) || index >= List(p)->entries.size()) return false;
        *out = List(p)->entries[index];
        return true;
    }
    SList* List(s32 p) { return p == kMenuProvider_ScreenFXOpts ? &fx : p == kMenuProvider_ScriptSettings ? &scripts : nullptr; }

    int Calls(const std::string& name) const
    {
        const auto it = calls.find(name);
        return it == calls.end() ? 0 : it->second;
    }
    void Called(const std::string& name) { ++calls[name]; }

    bool answer = true, otherSoftware = false, movieFile = false, fastForward = false, rewind = false;
    bool exitRequested = false;
    s32 undoKind = -1, netMode = -1;
    int closeMessages = 0;
    f64 now = 0.0;
    std::wstring mountedCart, mountedDisc;
    std::map<std::string, int> calls;
    SList fx, scripts;
};

// Installs a host for the test's life.
class CHostScope {
public:
    explicit CHostScope(IMenuHost* host) : m_previous(g_menuHost) { g_menuHost = host; }
    ~CHostScope() { g_menuHost = m_previous; }

private:
    IMenuHost* m_previous;
};

// A tree (with the shipped registries) whose nodes are built from the given definition text.
std::unique_ptr<CKorvaneMenuTree> TreeFrom(const std::string& json, CKorvaneStrings* strings = nullptr);
// The shipped English strings file (from its UTF-8 source) as a table, with a font from glyphs.
std::unique_ptr<CKorvaneStrings> ShippedStrings(IGlyphSource* glyphs);
// The index of the first node whose definition text key resolved to this value, or -1.
s32 FindByText(CKorvaneMenuTree& tree, const wchar_t* text);

}  // namespace menutest
