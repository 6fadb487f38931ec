#pragma once
// Gives the overlay menu's enable rules the running program's state.
void App_InstallMenuHost();
