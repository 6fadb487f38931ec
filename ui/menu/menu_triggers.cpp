// The trigger names of the menu definition and the actions they stand for.
#include "ui/menu/menu_tree.h"

namespace {

// The sixteen import and custom-image items exist only on mobile platforms, where they are shown; here
// they are never reachable and accepting one does nothing.
void Menu_TriggerNothing(CKorvaneUIManager*, CKorvaneStrings*) {}

}  // namespace

void Menu_RegisterTriggers(std::map<std::string, CKorvaneMenuTree::TriggerFn>* triggers)
{
    // The actions of these names come with the menu's actions and the shell's save states; until they are
    // registered here the name resolves, the item shows and accepting it does nothing.
    static const char* const kOwnActions[] = {
        "Resume", "MainMenu", "QuickMenu", "LoadState", "SaveState", "UndoStateOp", "ToggleFastFwd",
        "ToggleRewind", "StartRec", "StopRec", "PlayRec", "ResetSystem", "PowerOff", "ResetSystemSettings",
        "ResetInputSettings", "ResetVideoSettings", "ResetAudioSettings", "ResetNetSettings", "ResetDevSettings",
        "FactoryDefault", "About", "RebuidScripts", "CheckForUpdates", "Exit", "RunMount", "InputRecalibrate",
        "NetConnect", "NetListen", "NetDisconnect",
    };
    static const char* const kNoAction[] = {
        "ImportFiles",        "ClearImports",     "CustomFaceImport", "CustomFaceReset",
        "CustomFaceHiImport", "CustomFaceHiReset", "CustomNumImport", "CustomNumReset",
        "CustomNumHiImport",  "CustomNumHiReset", "CustomPadImport",  "CustomPadReset",
        "CustomPadHiImport",  "CustomPadHiReset", "CustomBgImport",   "CustomBgReset",
    };
    for (const char* name : kOwnActions) (*triggers)[name] = nullptr;
    for (const char* name : kNoAction) (*triggers)[name] = Menu_TriggerNothing;
}
