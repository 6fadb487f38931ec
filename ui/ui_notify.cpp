// Notifications, the status label and the modal prompt: how the UI talks to the user outside the menu items.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <initializer_list>
#include <string>

#include "app/input/input_bindings.h"
#include "app/state/movie_records.h"
#include "core/log.h"
#include "core/mathutil.h"
#include "app/config/settings.h"
#include "ui/strings.h"
#include "ui/text_layout.h"
#include "ui/ui_manager.h"

namespace {

constexpr f64 kPanelFadeMs = 200.0;
constexpr f64 kNotifyShowMs = 3000.0;
constexpr f64 kStatusFadeMs = 100.0;
constexpr f64 kPromptFadeMs = 100.0;

// Formats into a buffer of 4096 characters, always terminated; a longer text is cut.
void FormatBounded(wchar_t (&buffer)[kUiTextBufferChars], const wchar_t* format, va_list args) {
    buffer[0] = 0;
    std::vswprintf(buffer, kUiTextBufferChars, format, args);
    buffer[kUiTextBufferChars - 1] = 0;
}

void AppendFormat(std::wstring* out, const wchar_t* format, ...) {
    wchar_t buffer[kUiTextBufferChars];
    va_list args;
    va_start(args, format);
    FormatBounded(buffer, format, args);
    va_end(args);
    *out += buffer;
}

// The notification panel's text: every entry with its time stamp, older entries fainter when fading.
std::wstring PanelText(const std::vector<CKorvaneUIManager::SNotification>& list, f32 panelAlpha, bool fadeLines) {
    std::wstring text;
    const size_t n = list.size();
    for (size_t i = 0; i < n; ++i) {
        const f32 a = fadeLines ? panelAlpha * static_cast<f32>(i + 1) / static_cast<f32>(n) : 1.0f;
        AppendFormat(&text, L"***(color=[0.5,0.5,0.5,%.02f])*[", a);
        text += Movie_FormatTime(list[i].timeMs);
        AppendFormat(&text, L"]***(color=[1.0,1.0,1.0,%.02f])* ", a);
        text += list[i].text;
        text += L'\n';
    }
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
    return text;
}

}  // namespace

void CKorvaneUIManager::Notify(const wchar_t* format, ...) {
    wchar_t text[kUiTextBufferChars];
    va_list args;
    va_start(args, format);
    FormatBounded(text, format, args);
    va_end(args);
    // Any thread may notify: the frame time is the copy the main thread publishes.
    Log_PrintW(kLog_Info, L"Notify: [%ls] %ls\n", Movie_FormatTime(lastFrameStamp.load()).c_str(), text);

    const f64 now = clock();
    SKorvLockGuard lock(&uiLock);
    notifyDisplayMs = kNotifyShowMs;
    // A panel already up stays fully visible.
    panelStartMs = now - panelStartMs < kNotifyShowMs ? now - kPanelFadeMs : now;
    notifications.push_back({text, now});
    if (notifications.size() > kUiMaxNotifications) notifications.erase(notifications.begin());
    history.push_back({text, now});
    if (history.size() > kUiMaxHistory) history.erase(history.begin());
    // Long texts stay longer: the last two entries' length past 40 characters, 75 ms a character.
    size_t sum = notifications.back().text.size();
    if (notifications.size() >= 2) sum += notifications[notifications.size() - 2].text.size();
    if (sum > 40) notifyDisplayMs += std::min(static_cast<f64>(sum - 40) * 75.0, kNotifyShowMs);
}

// The panel along the bottom of the screen. The box sits above the bottom edge of the UI area, whatever its
// height.
static void DrawPanel(CKorvaneUIManager* ui, SPluginInterface* video, const std::wstring& text, f32 alpha,
                      f32 boxAlpha) {
    const f32 s = g_settings.Video.UIScale * (ui->portrait ? 0.75f : 1.0f);
    const f32 wrap = (ui->uiWidth - 24.0f) / s;
    f32 x0, y0, x1, y1;
    if (!ui->strings || !ui->strings->MeasureText(&x0, &y0, &x1, &y1, text.c_str(), s, 1.0f, 0.0f, wrap, false)) return;
    const f32 th = y1 - y0;
    const f32 boxY = ui->uiHeight - (th + 12.0f) - 4.0f;
    const f32 fill[4] = {0.0f, 0.0f, 0.0f, 0.85f * boxAlpha};
    const f32 outline[4] = {0.35f, 0.35f, 0.35f, 0.65f * boxAlpha};
    Ui_DrawFramedBox(video, 4.0f, boxY, ui->uiWidth - 8.0f, th + 12.0f, fill, outline, 1.0f, nullptr);
    const f32 colour[4] = {1.0f, 1.0f, 1.0f, alpha};
    Ui_DrawText(ui->strings, video, 12.0f - x0, boxY + 6.0f - y0, text.c_str(), s, colour, kTextAlign_Left, wrap);
}

void CKorvaneUIManager::DrawNotifications(SPluginInterface* vid) {
    SKorvLockGuard lock(&uiLock);
    if (entryOpen && chatMode) return;
    if (notifications.empty()) return;
    const f64 age = lastFrameMs - panelStartMs;
    if (age >= notifyDisplayMs) {
        notifications.clear();
        return;
    }
    f32 alpha = 1.0f;
    if (age < kPanelFadeMs)
        alpha = static_cast<f32>(age / kPanelFadeMs);
    else if (notifyDisplayMs - age < kPanelFadeMs)
        alpha = static_cast<f32>((notifyDisplayMs - age) / kPanelFadeMs);
    if (alpha <= 0.0f) return;
    Ui_SetFontStyle(vid, nullptr);
    DrawPanel(this, vid, PanelText(notifications, alpha, true), alpha, alpha);
}

void CKorvaneUIManager::DrawChatHistory(SPluginInterface* vid) {
    SKorvLockGuard lock(&uiLock);
    if (history.empty()) return;
    Ui_SetFontStyle(vid, nullptr);
    DrawPanel(this, vid, PanelText(history, 1.0f, false), 1.0f, 1.0f);
}

void CKorvaneUIManager::ShowStatusLabel(StatusTextFn text) {
    const bool showing = statusText && statusUntilMs > lastFrameMs;
    statusText = text;
    statusUser = nullptr;
    statusAnchor = 3;
    statusScale = 1.25f;
    statusMarginX = statusMarginY = 16.0f;
    if (!showing) statusFromMs = lastFrameMs;
    statusUntilMs = lastFrameMs + 1000.0;
}

void CKorvaneUIManager::DrawStatusLabel(SPluginInterface* vid) {
    const f64 t = lastFrameMs;
    if (!statusText || statusUntilMs <= t) return;
    f32 fade = 1.0f;
    if (t - statusFromMs < kStatusFadeMs)
        fade = static_cast<f32>((t - statusFromMs) / kStatusFadeMs);
    else if (statusUntilMs - t < kStatusFadeMs)
        fade = static_cast<f32>((statusUntilMs - t) / kStatusFadeMs);
    wchar_t text[kUiTextBufferChars];
    text[0] = 0;
    statusText(text, this, statusUser);
    text[kUiTextBufferChars - 1] = 0;
    if (!text[0]) return;
    const f32 s = (portrait ? 0.5f : 1.0f) * g_settings.Video.UIScale * statusScale;
    f32 x0, y0, x1, y1;
    if (!strings || !strings->MeasureText(&x0, &y0, &x1, &y1, text, s, 1.0f, 0.0f, 0.0f, false)) return;
    const f32 p = 5.0f * s;
    const f32 bw = x1 - x0 + 2.0f * p, bh = y1 - y0 + 2.0f * p;
    f32 bx = 0.0f, by = 0.0f;
    Util_ComputeDisplayOffset(&bx, &by, bw, bh, uiWidth, uiHeight, static_cast<s32>(statusAnchor), statusMarginX,
                              statusMarginY);
    const f32 fill[4] = {0.0f, 0.0f, 0.0f, 0.75f * fade};
    const f32 outline[4] = {0.35f, 0.35f, 0.35f, 0.5f * fade};
    Ui_SetFontStyle(vid, nullptr);
    Ui_DrawFramedBox(vid, bx, by, bw, bh, fill, outline, 1.0f, nullptr);
    const f32 colour[4] = {1.0f, 1.0f, 1.0f, fade};
    Ui_DrawText(strings, vid, bx + p - x0, by + p - y0, text, s, colour, kTextAlign_Left, 0.0f);
}

// ---- Modal prompt ----

void CKorvaneUIManager::OpenPrompt(PromptTextFn text, PromptInputFn input, void* user, u32 kind) {
    promptText = text;
    promptInput = input;
    promptUser = user;
    promptKind = kind;
    promptTime = menuTime;
    stateFlags = (stateFlags | kUiState_PromptOpen) & ~kUiState_PromptClosing;
}

void CKorvaneUIManager::ClosePrompt() {
    if (!(stateFlags & kUiState_PromptOpen) || (stateFlags & kUiState_PromptClosing)) return;
    stateFlags |= kUiState_PromptClosing;
    StopHiddenTrack();
    promptTime = menuTime;
}

void Ui_PromptTextFromArg(wchar_t* out, CKorvaneUIManager*, void* user) {
    const wchar_t* text = static_cast<const wchar_t*>(user);
    std::swprintf(out, kUiTextBufferChars, L"%ls", text ? text : L"");
    out[kUiTextBufferChars - 1] = 0;
}

bool Ui_PromptDismissInput(CKorvaneUIManager* ui, u32, u32 pressed, void*) {
    if (!(pressed & (kMenuInput_Accept | kMenuInput_Back | kMenuInput_Leave))) return false;
    ui->ClosePrompt();
    return true;
}

// The prompt's text with the hint lines of its kind: which controls accept and cancel.
void CKorvaneUIManager::BuildPromptText(wchar_t* out, size_t capacity) {
    out[0] = 0;
    if (promptText) promptText(out, this, promptUser);
    out[capacity - 1] = 0;
    if (g_settings.Input.TouchUI == 1 || promptKind == kPromptKind_None || !strings) return;
    std::wstring text = out;
    std::wstring acceptKeys, cancelKeys;
    const bool hasAccept = Input_DescribeSlotBindings(&acceptKeys, inputRecord, 1, 2);
    const bool hasCancel = Input_DescribeSlotBindings(&cancelKeys, inputRecord, 2, 2);
    Ui_DefuseMarkupKeepGlyphs(acceptKeys);
    Ui_DefuseMarkupKeepGlyphs(cancelKeys);
    const wchar_t* acceptLabel = strings->GetString(L"STR_MENU_INPUT_ACCEPT", true);
    const wchar_t* cancelLabel = strings->GetString(L"STR_MENU_INPUT_CANCEL", true);
    const wchar_t* webLabel = strings->GetString(L"STR_GOTOWEB", true);
    // The keys start in a column past the longest label of the hint (a language's longer label, "Open the web
    // page", must not run into them); the column is in units of the hint's scale, as its labels are.
    auto column = [this](f32 least, std::initializer_list<const wchar_t*> labels) {
        f32 widest = 0.0f;
        for (const wchar_t* label : labels) {
            f32 x0, y0, x1, y1;
            if (label && strings->MeasureText(&x0, &y0, &x1, &y1, label, 1.0f, 1.0f, 0.0f, 0.0f, false))
                widest = std::max(widest, x1 - x0);
        }
        wchar_t text[32];
        std::swprintf(text, 32, L"%.1f", std::max(least, std::ceil(widest) + 12.0f));
        return std::wstring(text);
    };
    static const wchar_t kSingle[] =
        L"\n\n***(scale=0.85)****(color=[1.0,1.0,0.0])*%ls ***(color=default)****(setx=%ls)*%ls***(scale=1.0)*";
    switch (promptKind) {
    case kPromptKind_Ok:
        if (hasAccept) AppendFormat(&text, kSingle, acceptLabel, column(60.0f, {acceptLabel}).c_str(), acceptKeys.c_str());
        break;
    case kPromptKind_Cancel:
        if (hasCancel) AppendFormat(&text, kSingle, cancelLabel, column(60.0f, {cancelLabel}).c_str(), cancelKeys.c_str());
        break;
    case kPromptKind_OkCancel:
    case kPromptKind_OkWeb: {
        if (!hasAccept) break;
        const wchar_t* second = promptKind == kPromptKind_OkCancel ? cancelLabel : webLabel;
        const std::wstring indent =
            column(promptKind == kPromptKind_OkCancel ? 80.0f : 100.0f, {acceptLabel, hasCancel ? second : nullptr});
        AppendFormat(&text,
                     L"\n\n***(scale=0.85)****(color=[1.0,1.0,0.0])*%ls ***(color=default)****(setx=%ls)*%ls",
                     acceptLabel, indent.c_str(), acceptKeys.c_str());
        if (hasCancel)
            AppendFormat(&text, L"\n***(color=[1.0,1.0,0.0])*%ls ***(color=default)****(setx=%ls)*%ls", second,
                         indent.c_str(), cancelKeys.c_str());
        text += L"***(scale=1.0)*";
        break;
    }
    default:
        break;
    }
    const size_t n = std::min(text.size(), capacity - 1);
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), out);
    out[n] = 0;
}

void CKorvaneUIManager::DrawPrompt(SPluginInterface* vid, f32 menuAlpha) {
    wchar_t text[kUiTextBufferChars];
    BuildPromptText(text, kUiTextBufferChars);

    u32 buttons = 0;
    if (g_settings.Input.TouchUI == 1 && strings) {
        // The prompt's two touch buttons (the help bar's last two): labels and the menu input bits they inject.
        const wchar_t* accept = strings->GetString(L"STR_MENU_INPUT_ACCEPT", true);
        const wchar_t* cancel = strings->GetString(L"STR_MENU_INPUT_CANCEL", true);
        const wchar_t* web = strings->GetString(L"STR_GOTOWEB", true);
        STouchMenuButton* b = &touchButtons[kTouchButton_Prompt1];
        switch (promptKind) {
        case kPromptKind_Ok:
            b[0].label = accept, promptButtonInput[0] = kMenuInput_Accept, buttons = 1;
            break;
        case kPromptKind_OkCancel:
        case kPromptKind_OkWeb:
            b[0].label = accept, promptButtonInput[0] = kMenuInput_Accept;
            b[1].label = promptKind == kPromptKind_OkCancel ? cancel : web;
            promptButtonInput[1] = kMenuInput_Back, buttons = 3;
            break;
        case kPromptKind_Cancel:
            b[0].label = cancel, promptButtonInput[0] = kMenuInput_Back, buttons = 1;
            break;
        default:
            break;
        }
        if (buttons & 1) promptTouchButtonFlags |= 0x400;
        if (buttons & 2) promptTouchButtonFlags |= 0x800;
    }

    f32 f = static_cast<f32>(std::clamp((menuTime - promptTime) / kPromptFadeMs, 0.0, 1.0));
    if (stateFlags & kUiState_PromptClosing) {
        f = 1.0f - f;
        if (f <= 0.0f) {
            stateFlags &= ~(kUiState_PromptOpen | kUiState_PromptClosing);
            return;
        }
    }
    const f32 o = portrait ? 0.6f : 1.0f;
    f32 x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    if (!strings || !strings->MeasureText(&x0, &y0, &x1, &y1, text, 1.5f * o, 1.0f, 0.0f, 300.0f * o, false))
        x0 = y0 = x1 = y1 = 0.0f;
    const f32 tw = x1 - x0, th = y1 - y0;
    const f32 boxW = std::max(tw, 450.0f * o) + 32.0f * o;
    const f32 boxH = th + 24.0f * o;
    f32 centreH = boxH;
    STouchMenuButton* button = &touchButtons[kTouchButton_Prompt1];
    for (u32 b = 0; b < 2; ++b)
        if (buttons & (1u << b)) {
            button[b].alpha = f;
            centreH += button[b].height;
        }
    f32 ox = 0.0f, oy = 0.0f;
    if (vid->GetCenteredOrigin) vid->GetCenteredOrigin(&ox, &oy, boxW, centreH);
    const f32 a = f * menuAlpha;
    // The box is opaque once faded in: the menu's texts behind it would show through its own text.
    const f32 top[4] = {0.0f, 0.0f, 0.0f, a};
    const f32 bottom[4] = {0.06f, 0.06f, 0.06f, a};
    const f32 outline[4] = {0.72f, 0.72f, 0.72f, 0.75f * a};
    Ui_SetFontStyle(vid, nullptr);
    Ui_DrawFramedBox(vid, ox, oy, boxW, boxH, top, outline, 2.0f, bottom);
    promptBox[0] = ox, promptBox[1] = oy, promptBox[2] = boxW, promptBox[3] = boxH;
    const f32 c = tw < 450.0f * o ? (450.0f * o - tw) / 2.0f : 0.0f;
    const f32 colour[4] = {1.0f, 1.0f, 1.0f, a};
    if (strings)
        Ui_DrawText(strings, vid, ox + 16.0f * o - x0 + c, oy + 12.0f * o - y0, text, 1.5f * o, colour, kTextAlign_Left,
                300.0f * o);
    if (buttons) {
        button[0].x = ox;
        button[0].y = oy + boxH + 4.0f;
        button[1].x = ox;
        button[1].y = button[0].y + button[0].height + 4.0f;
    }
}
