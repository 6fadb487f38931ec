#pragma once
// Netplay's work in the runner's frame hooks (runner thread, machine lock held) and the netplay neighbour the
// program installs (app/neighbours.h).
#include "app/neighbours.h"
#include "core/types.h"
#include "machine/pads.h"

class CJaguarSystem;

// The neighbour through which the runner, the frame hooks and the session loader reach netplay.
IAppNetplay* Net_Neighbour();
// Frame start, before the rewind ring: the inputs received since the last frame go to the session, and in
// serial-link mode the link hook is kept on the machine.
void Net_FrameStartReceive(CJaguarSystem* machine);
// Frame start, after the rewind ring: the players' input merged into the controller ports; false while the
// frame waits for input.
bool Net_FrameStartInput(CJaguarSystem* machine, const SJaguarPadInput* ownPads, u32 ownCount);
