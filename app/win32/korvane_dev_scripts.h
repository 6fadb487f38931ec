#pragma once
// The script host.
void App_StartScriptHost();
// Installed at start-up before the runner: the script events the rest of the program raises and the
// script machine's hooks into the shell.
void App_InstallScriptEvents();
void App_FreeScriptHost();
void App_RebuildScripts();
// The enabled modules loaded again from their files (the machine reset first when software runs).
void App_ReloadScripts();
void App_ScriptMainUpdate();
// Around a restart: the script settings written to the configuration and the modules unloaded, then the
// enabled modules loaded and their settings read back.
void App_UnloadScriptsForRestart();
void App_ReloadScriptsAfterRestart();
