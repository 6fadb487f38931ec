// The trigger names of the menu definition and the actions they stand for: menu jumps, save states and
// their undo, the fast-forward and rewind switches, movies, resets and mounting, settings defaults, the
// About page, input recalibration, the network requests and leaving the program. Every action runs on
// the main thread inside the UI manager's input update and reaches the program through g_menuHost.
#include "ui/menu/menu_triggers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <memory>

#include "app/config/config.h"
#include "core/resources.h"
#include "app/config/settings.h"
#include "ui/menu/menu_host.h"
#include "ui/strings.h"

namespace {

const wchar_t* Text(CKorvaneUIManager* ui, const wchar_t* key)
{
    return ui && ui->strings ? ui->strings->GetString(key, true) : key;
}

// The texts stay in the string table while the prompt shows them.
void Message(CKorvaneUIManager* ui, const wchar_t* key)
{
    ui->OpenPrompt(Ui_PromptTextFromArg, Ui_PromptDismissInput, const_cast<wchar_t*>(Text(ui, key)), kPromptKind_Ok);
}

void NotifyKey(CKorvaneUIManager* ui, const wchar_t* key)
{
    ui->Notify(L"%ls", Text(ui, key));
}

// The common shape of a confirm prompt's input: Accept, Back or Leave close it, and Accept then acts. The
// prompt is closed first, so a prompt that the action opens stays open.
template <void (*Action)(CKorvaneUIManager*)>
bool ConfirmInput(CKorvaneUIManager* ui, u32, u32 pressed, void*)
{
    if (!(pressed & (kMenuInput_Accept | kMenuInput_Back | kMenuInput_Leave))) return false;
    ui->ClosePrompt();
    if (pressed & kMenuInput_Accept) Action(ui);
    return true;
}

template <void (*Action)(CKorvaneUIManager*)>
void Confirm(CKorvaneUIManager* ui, const wchar_t* questionKey)
{
    ui->OpenPrompt(Ui_PromptTextFromArg, ConfirmInput<Action>, const_cast<wchar_t*>(Text(ui, questionKey)),
                   kPromptKind_OkCancel);
}

// ---- Menu jumps ----

void Trigger_Resume(CKorvaneUIManager* ui, CKorvaneStrings*)
{
    Menu_CloseMenu(ui, false);
}

void Trigger_MainMenu(CKorvaneUIManager* ui, CKorvaneStrings*)
{
    CKorvaneMenuTree* tree = ui->tree;
    const CKorvaneMenuTree::SNode* resume = tree ? tree->Node(tree->resumeNode) : nullptr;
    if (!resume) return;
    tree->selection = resume->index;
    if (CKorvaneMenuTree::SNode* parent = tree->Node(resume->parent)) parent->rememberedChild = resume->index;
}

void Trigger_QuickMenu(CKorvaneUIManager* ui, CKorvaneStrings*)
{
    CKorvaneMenuTree* tree = ui->tree;
    if (tree && tree->quickMenuParent >= 0) tree->selection = tree->quickMenuNode;
}

// ---- Save states ----

void NotifySlot(CKorvaneUIManager* ui, const wchar_t* key)
{
    ui->Notify(L"%ls %i", Text(ui, key), g_settings.System.StateSlot);
}

void Trigger_LoadState(CKorvaneUIManager* ui, CKorvaneStrings*)
{
    if (!g_menuHost->LoadState()) {
        Message(ui, L"STR_LOADSTATE_FAILED");
        return;
    }
    NotifySlot(ui, L"STR_LOADSTATE_NOTIFY");
    Menu_CloseMenu(ui, false);
}

void SaveStateNow(CKorvaneUIManager* ui)
{
    if (!g_menuHost->SaveState()) {
        Message(ui, L"STR_SAVESTATE_FAILED");
        return;
    }
    NotifySlot(ui, L"STR_SAVESTATE_NOTIFY");
    Menu_CloseMenu(ui, false);
}

void Trigger_SaveState(CKorvaneUIManager* ui, CKorvaneStrings*)
{
    // With undo kept, an overwritten slot can be brought back: no question.
    if (g_settings.System.StateUndoCount <= 0 && g_menuHost->SlotHoldsOtherSoftware())
        Confirm<SaveStateNow>(ui, L"STR_SAVESTATE_VERIFY");
    else
        SaveStateNow(ui);
}

void UndoNow(CKorvaneUIManager* ui)
{
    switch (g_menuHost->UndoStateOp()) {
    case 0:
        NotifyKey(ui, L"STR_MENU_UNDO_STATUS_CONFS");
        Menu_CloseMenu(ui, false);
        break;
    case 1:
        NotifyKey(ui, L"STR_MENU_UNDO_STATUS_CONFL");
        Menu_CloseMenu(ui, false);
        break;
    default:
        Message(ui, L"STR_MENU_UNDO_NOGOOD");
        break;
    }
}

void Trigger_UndoStateOp(CKorvaneUIManager* ui, CKorvaneStrings*)
{
    Confirm<UndoNow>(ui, L"STR_MENU_UNDO_CONFIRM");
}

// ---- Fast forward and rewind ----

void NotifySwitch(CKorvaneUIManager* ui, const wchar_t* labelKey, bool on)
{
    ui->Notify(L"%ls: ***(color=[%ls])*%ls***(color=default)*", Text(ui, labelKey), on ? L"0.0,1.0,0.0" : L"1.0,1.0,0.0",
               Text(ui, on ? L"STR_ENABLED" : L"STR_DISABLED"));
}

void Trigger_ToggleFastFwd(CKorvaneUIManager* ui, CKorvaneStrings*)
{
    NotifySwitch(ui, L"STR_TOGGLEFASTFWD_LAB", g_menuHost->ToggleFastForward());
    Menu_CloseMenu(ui, false);
}

void Trigger_ToggleRewind(CKorvaneUIManager* ui, CKorvaneStrings*)
{
    // Without a rewind ring there is nothing to go back through.
    if (g_settings.System.RewindCount <= 0) {
        Message(ui, L"STR_REWIND_NOTAVAIL");
        return;
    }
    NotifySwitch(ui, L"STR_TOGGLEREWIND_LAB", g_menuHost->ToggleRewind());
    Menu_CloseMenu(ui, false);
}

// ---- Movies ----

void StartRecordingNow(CKorvaneUIManager* ui)
{
    if (!g_menuHost->ToggleRecording()) Message(ui, L"STR_STARTRECORD_FAILED");
}

void Trigger_StartRec(CKorvaneUIManager* ui, CKorvaneStrings*)
{
    if (g_menuHost->Recording()) return;
    if (g_menuHost->MovieSlotFileExists())
        Confirm<StartRecordingNow>(ui, L"STR_STARTRECORD_VERIFY");
    else
        StartRecordingNow(ui);
}

void Trigger_StopRec(CKorvaneUIManager*, CKorvaneStrings*)
{
    if (g_menuHost->Recording()) g_menuHost->ToggleRecording();
}

void Trigger_PlayRec(CKorvaneUIManager* ui, CKorvaneStrings*)
{
    if (g_menuHost->Recording()) return;
    if (g_menuHost->PlayMovie())
        Menu_CloseMenu(ui, true);
    else
        Message(ui, L"STR_PLAYRECORD_FAILED");
}

// ---- Resets and mounting ----

void Trigger_ResetSystem(CKorvaneUIManager* ui, CKorvaneStrings*)
{
    if (!g_menuHost->SoftwareLoaded()) return;
    if (g_settings.System.ResetMode != 0) {
        g_menuHost->ResetMachine();
    } else if (!g_menuHost->ReloadSoftware()) {
        // The menu stays open over whatever the failed reload left, and says so.
        NotifyKey(ui, L"STR_RESET_RELOADFAILED");
        return;
    }
    Menu_CloseMenu(ui, true);
}

void Trigger_PowerOff(CKorvaneUIManager*, CKorvaneStrings*)
{
    if (g_menuHost->SoftwareLoaded()) g_menuHost->PowerOff();
}

void Trigger_RunMount(CKorvaneUIManager* ui, CKorvaneStrings*)
{
    auto read = [](const char* key) {
        const wchar_t* text = nullptr;
        CKorvaneConfigDoc* doc = g_currentConfig ? g_currentConfig->document : nullptr;
        if (!doc || !Cfg_GetString(&text, doc, key, L"") || !text) return std::wstring();
        return std::wstring(text);
    };
    const std::wstring cartSetting = read("SetCart"), discSetting = read("SetDisc"), bios = read("CDBIOS");
    std::wstring cart, disc;
    if (!Menu_ChooseMount(cartSetting.c_str(), discSetting.c_str(), bios.c_str(), &cart, &disc)) return;
    if (g_menuHost->LoadSoftware(cart.empty() ? nullptr : cart.c_str(), disc.empty() ? nullptr : disc.c_str()))
        Menu_CloseMenu(ui, true);
    else
        NotifyKey(ui, L"STR_MOUNTERROR");
}

// ---- Settings defaults ----

void SystemDefaults(CKorvaneUIManager*)
{
    Cfg_InitSystemDefaults(&g_settings.System);
}

void InputDefaults(CKorvaneUIManager*)
{
    std::unique_ptr<SKorvInputSettings> fresh(new SKorvInputSettings());
    Cfg_InitInputDefaults(fresh.get());
    Cfg_CopyInputSettings(&g_settings.Input, fresh.get());
    g_settings.Input.InputPluginVer = 0;
    g_menuHost->InputDefaultsApplied();
}

void VideoDefaults(CKorvaneUIManager*)
{
    Cfg_InitVideoDefaults(&g_settings.Video);
    g_menuHost->ApplyDisplayMode();
}

void AudioDefaults(CKorvaneUIManager*)
{
    Cfg_InitAudioDefaults(&g_settings.Audio);
}

// The network page's settings; the server-list filter, advertising and presence keep their values.
void NetDefaults(CKorvaneUIManager*)
{
    SKorvNetSettings fresh;
    Cfg_InitNetDefaults(&fresh);
    SKorvNetSettings& n = g_settings.Network;
    n.NetDevice = fresh.NetDevice;
    n.SockMode = fresh.SockMode;
    std::memcpy(n.NetName, fresh.NetName, sizeof(n.NetName));
    n.NameRed = fresh.NameRed;
    n.NameGreen = fresh.NameGreen;
    n.NameBlue = fresh.NameBlue;
    n.NetNoPause = fresh.NetNoPause;
    n.NetRewind = fresh.NetRewind;
    n.NetStateSyncDelay = fresh.NetStateSyncDelay;
    n.NetStateSyncRemap = fresh.NetStateSyncRemap;
    n.MaxClientCount = fresh.MaxClientCount;
    std::memcpy(n.HostName, fresh.HostName, sizeof(n.HostName));
    n.Port = fresh.Port;
    std::memcpy(n.Password, fresh.Password, sizeof(n.Password));
}

void DevDefaults(CKorvaneUIManager*)
{
    Cfg_InitDevDefaults(&g_settings.DevMode);
}

void FactoryDefaults(CKorvaneUIManager*)
{
    Cfg_FactoryDefault();
}

void Trigger_ResetSystemSettings(CKorvaneUIManager* ui, CKorvaneStrings*) { Confirm<SystemDefaults>(ui, L"STR_DEFAULTS_CONFIRM"); }
void Trigger_ResetInputSettings(CKorvaneUIManager* ui, CKorvaneStrings*) { Confirm<InputDefaults>(ui, L"STR_DEFAULTS_INPUT_CONFIRM"); }
void Trigger_ResetVideoSettings(CKorvaneUIManager* ui, CKorvaneStrings*) { Confirm<VideoDefaults>(ui, L"STR_DEFAULTS_VIDEO_CONFIRM"); }
void Trigger_ResetAudioSettings(CKorvaneUIManager* ui, CKorvaneStrings*) { Confirm<AudioDefaults>(ui, L"STR_DEFAULTS_AUDIO_CONFIRM"); }
// The network question, not the developer one: the user is told which settings go.
void Trigger_ResetNetSettings(CKorvaneUIManager* ui, CKorvaneStrings*) { Confirm<NetDefaults>(ui, L"STR_DEFAULTS_NET_CONFIRM"); }
void Trigger_ResetDevSettings(CKorvaneUIManager* ui, CKorvaneStrings*) { Confirm<DevDefaults>(ui, L"STR_DEFAULTS_DEV_CONFIRM"); }
void Trigger_FactoryDefault(CKorvaneUIManager* ui, CKorvaneStrings*) { Confirm<FactoryDefaults>(ui, L"STR_FACTORYDEFAULT_CONF"); }

// ---- About ----

SMenuCodeMatch g_aboutCodes[] = {{"q7vx3mp", 1, 0}, {"plinthorex", 2, 0}};
wchar_t g_aboutText[kUiTextBufferChars];

bool Menu_AboutInput(CKorvaneUIManager* ui, u32, u32 pressed, void*)
{
    if (pressed & (kMenuInput_Accept | kMenuInput_Back | kMenuInput_Leave)) {
        for (SMenuCodeMatch& c : g_aboutCodes) c.position = 0;
        ui->ClosePrompt();
        // Back is the prompt's second choice here: the maker's web page.
        if (pressed & kMenuInput_Back) g_menuHost->OpenWebPage();
        return true;
    }
    if (ui->trackKind != 0) return false;
    for (SMenuCodeMatch& c : g_aboutCodes) {
        const u32 track = Menu_MatchCode(&c, ui->textInputQueue.data(), ui->textInputQueue.size());
        if (track) {
            ui->PlayHiddenTrack(track);
            break;
        }
    }
    return false;
}

void Trigger_About(CKorvaneUIManager* ui, CKorvaneStrings*)
{
    SResTextHolder about;
    const u32 bytes = Res_LoadScrambledText(&about, Res_GetAboutText0);
    const std::wstring text = Menu_FormatAbout(about.data, bytes, g_menuHost->VersionText().c_str());
    std::wcsncpy(g_aboutText, text.c_str(), kUiTextBufferChars - 1);
    g_aboutText[kUiTextBufferChars - 1] = 0;
    ui->OpenPrompt(Ui_PromptTextFromArg, Menu_AboutInput, g_aboutText, kPromptKind_OkWeb);
}

// ---- Small actions ----

void Trigger_RebuildScripts(CKorvaneUIManager*, CKorvaneStrings*)
{
    g_menuHost->RebuildScripts();
}

void Trigger_CheckForUpdates(CKorvaneUIManager* ui, CKorvaneStrings*)
{
    // No build looks for updates on its own; the answer names the reason only when it is the reason.
    Message(ui, g_menuHost->DebuggerAttached() ? L"STR_DEV_NOUPDATEDEBUGGER" : L"STR_DEV_NOUPDATECHECK");
}

// ---- Input recalibration: a three-second countdown, then the input plug-in measures its centres ----

constexpr f64 kRecalibrateMs = 3000.0;
f64 g_recalibrateStart = 0.0;
bool g_recalibrateCancelled = false;
bool g_recalibrateDone = false;

void Menu_RecalibrateText(wchar_t* out, CKorvaneUIManager* ui, void*)
{
    const f64 remaining = std::max(0.0, kRecalibrateMs - (g_menuHost->NowMs() - g_recalibrateStart));
    std::swprintf(out, kUiTextBufferChars, L"%ls\n***(color=[0.0,1.0,0.0])*%i***(color=default)*",
                  Text(ui, L"STR_RECALIBRATE_MESSAGE"), static_cast<int>(std::ceil(remaining / 1000.0)));
    if (!g_recalibrateCancelled) {
        if (g_recalibrateDone || remaining > 0.0) return;
        g_recalibrateDone = true;
        if (g_menuHost->InputRecalibrate()) NotifyKey(ui, L"STR_RECALIBRATE_CONFIRM");
    }
    // A cancelled countdown is over too: the prompt's closing frames must not recalibrate.
    if (g_recalibrateCancelled) g_recalibrateDone = true;
    g_recalibrateCancelled = false;
    ui->ClosePrompt();
}

bool Menu_RecalibrateInput(CKorvaneUIManager*, u32, u32 pressed, void*)
{
    // Accept does not cancel: the pad's buttons may be pressed while it is held still.
    if (!(pressed & (kMenuInput_Back | kMenuInput_Leave))) return false;
    g_recalibrateCancelled = true;
    return true;
}

void Trigger_InputRecalibrate(CKorvaneUIManager* ui, CKorvaneStrings*)
{
    g_recalibrateCancelled = g_recalibrateDone = false;
    g_recalibrateStart = g_menuHost->NowMs();
    ui->OpenPrompt(Menu_RecalibrateText, Menu_RecalibrateInput, nullptr, kPromptKind_Cancel);
}

// ---- Network and leaving ----

void Trigger_NetConnect(CKorvaneUIManager*, CKorvaneStrings*) { g_menuHost->RequestNetMode(2); }
void Trigger_NetListen(CKorvaneUIManager*, CKorvaneStrings*) { g_menuHost->RequestNetMode(1); }
void Trigger_NetDisconnect(CKorvaneUIManager*, CKorvaneStrings*) { g_menuHost->RequestNetMode(0); }

void Trigger_Exit(CKorvaneUIManager*, CKorvaneStrings*)
{
    if (!g_menuHost->ExitRequested()) g_menuHost->RequestExit();
}

// The sixteen import and custom-image items exist only on mobile platforms, where they are shown; here
// they are never reachable and accepting one does nothing.
void Menu_TriggerNothing(CKorvaneUIManager*, CKorvaneStrings*) {}

}  // namespace

void Menu_CloseMenu(CKorvaneUIManager* ui, bool atOnce)
{
    if (!(ui->stateFlags & kUiState_MenuOpen) || (ui->stateFlags & kUiState_Closing)) return;
    ui->stateFlags |= kUiState_Closing;
    // A close timer already at the fade's length ends the menu on the next frame.
    ui->closeTime = atOnce ? kUiMenuFadeMs : 0.0;
}

bool Menu_ChooseMount(const wchar_t* setCart, const wchar_t* setDisc, const wchar_t* cdBios, std::wstring* cart,
                      std::wstring* disc)
{
    auto set = [](const wchar_t* s) { return s && s[0]; };
    cart->clear();
    disc->clear();
    if (set(setCart)) *cart = setCart;
    else if (!set(setDisc) && !set(cdBios)) *cart = L"*VirtualCart_BootStub";
    if (set(setDisc)) *disc = setDisc;
    else if (set(cdBios)) *disc = L"*VirtualDisc_EmptyTray";
    return !cart->empty() || !disc->empty();
}

u32 Menu_MatchCode(SMenuCodeMatch* code, const wchar_t* typed, size_t count)
{
    const size_t length = std::strlen(code->code);
    for (size_t i = 0; i < count; ++i) {
        u32 c = static_cast<u32>(typed[i]);
        if (c < 1 || c > 127) c = 0;
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
        if (code->position < length && c == static_cast<u8>(code->code[code->position])) {
            if (++code->position == length) {
                code->position = 0;
                return code->track;
            }
        } else {
            // A wrong character starts the code again; it does not count as its first character.
            code->position = 0;
        }
    }
    return 0;
}

std::wstring Menu_FormatAbout(const u8* utf16le, u32 bytes, const wchar_t* version)
{
    // The text is UTF-16 (little-endian) behind a byte-order mark, with the version at its one "%ls".
    std::wstring text;
    for (u32 i = 2; i + 1 < bytes; i += 2) {
        u32 unit = utf16le[i] | (static_cast<u32>(utf16le[i + 1]) << 8);
        if (!unit) break;
        if (sizeof(wchar_t) == 4 && (unit & 0xFC00u) == 0xD800u && i + 3 < bytes) {
            const u32 low = utf16le[i + 2] | (static_cast<u32>(utf16le[i + 3]) << 8);
            if ((low & 0xFC00u) == 0xDC00u) {
                unit = 0x10000u + ((unit - 0xD800u) << 10) + (low - 0xDC00u);
                i += 2;
            }
        }
        text += static_cast<wchar_t>(unit);
    }
    // Never a format: any other percent sign stays as it is.
    const size_t at = text.find(L"%ls");
    if (at != std::wstring::npos) text.replace(at, 3, version ? version : L"");
    if (text.size() >= kUiTextBufferChars) text.resize(kUiTextBufferChars - 1);
    return text;
}

void Menu_RegisterTriggers(std::map<std::string, CKorvaneMenuTree::TriggerFn>* triggers)
{
    static const struct {
        const char* name;
        CKorvaneMenuTree::TriggerFn fn;
    } kActions[] = {
        {"Resume", Trigger_Resume},
        {"MainMenu", Trigger_MainMenu},
        {"QuickMenu", Trigger_QuickMenu},
        {"LoadState", Trigger_LoadState},
        {"SaveState", Trigger_SaveState},
        {"UndoStateOp", Trigger_UndoStateOp},
        {"ToggleFastFwd", Trigger_ToggleFastFwd},
        {"ToggleRewind", Trigger_ToggleRewind},
        {"StartRec", Trigger_StartRec},
        {"StopRec", Trigger_StopRec},
        {"PlayRec", Trigger_PlayRec},
        {"ResetSystem", Trigger_ResetSystem},
        {"PowerOff", Trigger_PowerOff},
        {"RunMount", Trigger_RunMount},
        {"ResetSystemSettings", Trigger_ResetSystemSettings},
        {"ResetInputSettings", Trigger_ResetInputSettings},
        {"ResetVideoSettings", Trigger_ResetVideoSettings},
        {"ResetAudioSettings", Trigger_ResetAudioSettings},
        {"ResetNetSettings", Trigger_ResetNetSettings},
        {"ResetDevSettings", Trigger_ResetDevSettings},
        {"FactoryDefault", Trigger_FactoryDefault},
        {"About", Trigger_About},
        {"RebuidScripts", Trigger_RebuildScripts},
        {"CheckForUpdates", Trigger_CheckForUpdates},
        {"InputRecalibrate", Trigger_InputRecalibrate},
        {"NetConnect", Trigger_NetConnect},
        {"NetListen", Trigger_NetListen},
        {"NetDisconnect", Trigger_NetDisconnect},
        {"Exit", Trigger_Exit},
    };
    static const char* const kNoAction[] = {
        "ImportFiles",        "ClearImports",     "CustomFaceImport", "CustomFaceReset",
        "CustomFaceHiImport", "CustomFaceHiReset", "CustomNumImport", "CustomNumReset",
        "CustomNumHiImport",  "CustomNumHiReset", "CustomPadImport",  "CustomPadReset",
        "CustomPadHiImport",  "CustomPadHiReset", "CustomBgImport",   "CustomBgReset",
    };
    for (const auto& a : kActions) (*triggers)[a.name] = a.fn;
    for (const char* name : kNoAction) (*triggers)[name] = Menu_TriggerNothing;
}
