// The overlay menu's hold on the machine.
#include "app/runner_menu_hold.h"

#include "app/runner_control.h"
#include "core/log.h"

// Keeps the wish for a hold apart from the request: Turn answers whether the hold is still to be
// taken, and FrameShown, called after it with that answer, queues it.
void CMenuRunnerHold::MenuOpened(IRunnerControl* runner, bool netKeepsRunning) {
    if (runner && runner->View().softwareLoaded && !netKeepsRunning) m_wanted = true;
}

bool CMenuRunnerHold::Turn(IRunnerControl* runner, bool menuShown) {
    if (!m_wanted || !runner) return false;
    if (menuShown) {
        const bool held = (runner->View().holds & kRunnerHold_Menu) != 0;
        // Clearing the mark lets a load that drops the hold be noticed and answered with a new
        // request.
        if (held) m_asked = false;
        return !held && !m_asked;
    }
    m_wanted = false;
    m_asked = false;
    runner->SetHold(kRunnerHold_Menu, false);
    Log_Print(kLog_Info, "The menu closed: the machine runs on.\n");
    return false;
}

void CMenuRunnerHold::FrameShown(IRunnerControl* runner, bool take) {
    if (!take || !runner) return;
    runner->SetHold(kRunnerHold_Menu, true);
    m_asked = true;
    Log_Print(kLog_Info, "The menu holds the machine.\n");
}
