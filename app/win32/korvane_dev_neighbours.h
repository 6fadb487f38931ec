#pragma once
// Opening software: the program's answers to the session (audio stop at boot,
// recent files, notices), "-mountarc", the disc mount's capture table and restart; the disc options taken
// from the command line once it is read; the physical-disc notice (once, by the overlay pass); the notice of
// a file that did not open.
#include <string>

void App_InstallProgramNeighbours();
void App_ApplyDiscOptions();
void App_ShowPhysicalDiscNotice();
void App_NotifyOpenFailed(const std::wstring& path);
// The disc swap command: a disc image chosen in the file chooser becomes "SetDisc" and goes into the running
// machine; an empty choice leaves everything as it was.
void App_SwapDisc();
