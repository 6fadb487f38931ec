// Shared trivial functions.
#include "core/util.h"

// Keeps no state, so many table slots can share it.
void Util_DoNothing() {}
u32 Util_ReturnZero() { return 0; }
bool Util_ReturnFalse() { return false; }
u32 Util_ReturnOne() { return 1; }
bool Util_ReturnTrue() { return true; }
