#pragma once
// A video plug-in with a window of its own. The flag: the main window is the
// plug-in's. Adoption makes the plug-in's window the main window (the host's destroyed, the other plug-ins told);
// the release forgets it once the plug-in's device has closed, making the host's window again when asked;
// placement goes through the plug-in (a refusal asks for a restart); the pump goes through the plug-in and
// answers false when its window was closed (the program then has shut down).
extern bool g_pluginOwnsWindow;
void App_InstallPluginWindowHooks();
bool Plugin_AdoptPluginWindow();
void Plugin_ReleaseHostWindow();
void App_ForgetPluginWindow(bool createHostWindow);
bool App_PlacePluginWindow();
bool App_VideoPumpsEvents();
bool App_PumpPluginEvents();
// Closes the program from outside the main loop: destroys the host's window, or shuts down directly when the
// main window is a plug-in's.
void App_CloseMainWindow();
