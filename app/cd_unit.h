#pragma once
// The machine's own CD unit as the shell's CD neighbour: discs are mounted by the image readers and
// inserted into the machine's CD controller.
#include "app/neighbours.h"

IAppCdUnit* App_MachineCdUnit();
