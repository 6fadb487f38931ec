#pragma once
// The overlay menu's hold on the machine: wanted when the menu opens over running software (not while netplay
// keeps the peers running), taken once the turn's frame has been shown, so that the menu stands over the last
// picture, taken again should a load have cleared it while the menu stays open, and let go when the menu has
// closed. The program keeps one and hands it the runner's control at each use.
#include "core/types.h"

class IRunnerControl;

class CMenuRunnerHold {
public:
    // The menu opens.
    void MenuOpened(IRunnerControl* runner, bool netKeepsRunning);
    // Once a turn after the menu's input: true when the hold is to be taken once this turn's frame has been
    // shown. A menu that has closed lets go of the hold here.
    bool Turn(IRunnerControl* runner, bool menuShown);
    // The turn's frame has been shown; take is what Turn answered.
    void FrameShown(IRunnerControl* runner, bool take);

private:
    bool m_wanted = false;  // the menu is open over running software
    bool m_asked = false;   // the hold was asked and the runner's view does not show it yet
};
