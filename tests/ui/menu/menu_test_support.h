#pragma once
// Shared pieces of the menu tests: the log lines a test produced, fresh settings, and a tree over a
// definition of the test's own.
#include <memory>
#include <string>
#include <vector>

#include "core/settings.h"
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
