// Easter and the date themes.
#include "app/calendar.h"

void App_ComputeEasterDate(s32* day, s32* month, s32 year) {
    const s32 y = year;
    // Gauss's method: k is the century, q and p its leap-day and lunar corrections. For 2024:
    // k=20, q=5, p=6, m=24, d=4, n7=5, e=5, so n=4+22+5=31, which is 31 March.
    const s32 k = y / 100, q = k / 4, p = (8 * k + 13) / 25;
    const s32 m = ((15 - p + k - q) % 30 + 30) % 30;
    const s32 d = (m + 19 * (y % 19)) % 30;
    const s32 n7 = (k + 4 - q) % 7;
    const s32 e = (2 * (y % 4) + 4 * (y % 7) + 6 * d + n7) % 7;
    const s32 n = d + 22 + e;
    if (d == 29 && e == 6) {
        *day = 19;
        *month = 4;
    } else if (d == 28 && e == 6 && (11 * m + 11) % 30 < 19) {
        // The 18 April exception only holds when the golden number puts the full moon there.
        *day = 18;
        *month = 4;
    } else if (n > 31) {
        *day = n - 31;
        *month = 4;
    } else {
        *day = n;
        *month = 3;
    }
}

u32 App_DateTheme(s32 day, s32 month, s32 year) {
    if (month == 1 && day == 1) return 8;
    if (month == 12 && (day == 25 || day == 26)) return 7;
    if (month == 12 && day >= 17 && day <= 24) return 6;
    if (month == 12 && day == 4) return 4;
    if (month == 7 && day == 4) return 5;
    if (month == 6 && day == 19) return 3;
    if (month == 3 && day == 20) return 1;
    if (month == 3 || month == 4) {
        s32 ed = 0, em = 0;
        // Easter falls between 22 March and 25 April, so other months skip the computation and the
        // fixed 20 March theme above cannot hide it.
        App_ComputeEasterDate(&ed, &em, year);
        if (ed == day && em == month) return 2;
    }
    return 0;
}
