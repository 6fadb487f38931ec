#pragma once
// What the program's neighbours do when the configuration switches to other software (or back to none):
// netplay and the plug-ins leave the title, the script host loads the title's own compiled module (".korvcvm"
// beside the software) or the enabled modules again, unless a netplay session runs, and the VR plug-in gets
// the lens the title's configuration names. They reach the neighbours through g_appNeighbours.

// Registers the reactions with the configuration's switch; once, at start-up.
void App_InstallTitleSwitch();
