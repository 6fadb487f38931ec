#pragma once
// The date theme the intro screen reads, chosen once at start from the UTC date.
#include "core/types.h"

// Easter Sunday of the Gregorian calendar: day of the month and month (3 or 4).
void App_ComputeEasterDate(s32* day, s32* month, s32 year);
// 0 = none, 1..8 by the table of special days.
u32 App_DateTheme(s32 day, s32 month, s32 year);
