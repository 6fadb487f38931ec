#pragma once
// Command-line values that opening and booting software and the user-data set-up read. The command-line
// parser fills them; until it does they hold the defaults (nothing forced).
#include "core/types.h"

struct SAppOptions {
    bool localData = false;         // "-localdata": user data beside the program
    u32 eepromBits = 0;             // "-eeprombits": 0 = not given
    bool hasForceLoadAddr = false;  // "-forceloadaddr"
    u32 forceLoadAddr = 0;
    bool hasForceRunAddr = false;   // "-forcerunaddr"
    u32 forceRunAddr = 0;
};

extern SAppOptions g_appOptions;
