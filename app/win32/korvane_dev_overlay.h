#pragma once
// The status overlay: the program's notices drawn with the string table's font
// between the video plug-in's BeginOverlay and EndOverlay. The overlay is installed at start-up.
#include "core/types.h"

struct SPluginInterface;

void App_InstallOverlay();
// The UI manager on the current string table: at start-up, and after a new string table (reopen: the menu
// opens at once, without the intro). Freed at shutdown.
void App_CreateUi(bool reopen);
// The date theme chosen at start-up (the intro reads it).
extern u32 g_dateTheme;
void App_FreeUi();
// The menu at start-up without software: with an auto-state kept from the last run it asks whether to go on
// from there.
void App_OpenStartMenu(bool autoState);
// The display's refresh rate does not suit the machine: a prompt over the open menu, else a notice.
void App_WarnLowRefreshRate();
// Opens the menu over the running software (held once the frame that opened it was presented).
void App_OpenMenu();
// The turn's menu input (under the runner's machine lock): the closed signal and the UI's emulator functions.
void App_UiInputTurn(u32* closed, u64* functions, bool inputActive);
// The menu pause: true when the machine is to be held after this turn's frame was presented (which the turn
// then tells with what this answered); a closed menu lets the machine run again.
bool App_MenuPauseTurn();
void App_MenuPauseFrameShown(bool take);
// The end of the turn: the typed characters were the UI's for this turn.
void App_UiTurnEnd();
// The UI's textures: released before the video device closes, made again once a new one is up.
void App_ReleaseUiTextures();
void App_LoadUiTextures();
void Present_DrawStatusOverlay(SPluginInterface* video, f64 timeMs);
