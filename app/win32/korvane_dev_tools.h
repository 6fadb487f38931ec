#pragma once
// Tools commands on the machine: RAM stomp (a chosen file copied to address 0 up) and RAM dump (the 2 MB of DRAM
// written to a chosen file). Free blits is the runner's own command (its control's ToggleInstantBlits).
void App_RamStomp();
void App_RamDump();
