#pragma once
// Tools commands on the machine: free blits toggled with the clocks recomputed; RAM
// stomp (a chosen file copied to address 0 up) and RAM dump (the 2 MB of DRAM written to a chosen file).
void App_ToggleFreeBlits();
void App_RamStomp();
void App_RamDump();
