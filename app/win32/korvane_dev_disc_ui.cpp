// The disc writer's notices and progress prompt through the overlay UI, for the menu's conversion lists.
#include <cstring>

#include "app/plugin_host/plugin_shell.h"
#include "app/win32/korvane_dev_browsers.h"
#include "cd/disc_writer.h"
#include "cd/ui_iface.h"
#include "core/log.h"

namespace {

// Carries the disc writer's callbacks across to the overlay prompt. OpenPrompt stores them in the
// one static object and passes that object as the prompt's user pointer, from which the static
// Text and Input find them again. There is room for one prompt at a time, as a second OpenPrompt
// replaces the first one's callbacks.
class CDiscUi final : public IDiscUiManager {
public:
    void Notify(const wchar_t* text) override
    {
        Log_PrintW(kLog_Info, L"Notify: [%ls]\n", text);
        if (g_pluginShell.uiNotify) g_pluginShell.uiNotify(text);
    }
    std::wstring GetString(const char* key) override
    {
        const wchar_t* text = g_pluginShell.localise ? g_pluginShell.localise(key) : nullptr;
        // Without a translation the key itself is shown, widened char by char, which suits plain
        // ASCII keys.
        return text ? std::wstring(text) : std::wstring(key, key + std::strlen(key));
    }
    void OpenPrompt(PromptTextFn textFn, PromptInputFn inputFn, void* user, s32 hint) override
    {
        // Stored before the prompt opens, so Text and Input find them from their first call.
        m_text = textFn;
        m_input = inputFn;
        m_user = user;
        App_OpenUiPrompt(Text, Input, this, static_cast<u32>(hint));
    }
    void DismissPrompt() override { App_CloseUiPrompt(); }

private:
    static void Text(wchar_t* out, u32 capacity, void* self)
    {
        auto* me = static_cast<CDiscUi*>(self);
        if (me->m_text) me->m_text(out, capacity, me->m_user);
    }
    static bool Input(u32 pressed, void* self)
    {
        auto* me = static_cast<CDiscUi*>(self);
        return me->m_input && me->m_input(me, nullptr, pressed, me->m_user);
    }
    PromptTextFn m_text = nullptr;
    PromptInputFn m_input = nullptr;
    void* m_user = nullptr;
};
CDiscUi g_discUi;

}  // namespace

bool App_ConvertDiscImage(const wchar_t* path) { return Disc_ConvertImage(&g_discUi, nullptr, path); }

// Any result other than 1 counts as failure.
bool App_RipPhysicalDrive(s32 index) { return Disc_RipPhysicalDrive(&g_discUi, nullptr, index) == 1; }
