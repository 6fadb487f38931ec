// The machine's side of the CD unit: its own controller, Butch.
#include "cd/butch.h"
#include "machine/links.h"

IJaguarCdUnit* LinkCd_Create(CJaguarSystem* sys) { return new CJaguarButch(sys); }
