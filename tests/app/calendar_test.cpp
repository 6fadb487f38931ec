// Easter dates and date themes.
#include <gtest/gtest.h>

#include "app/calendar.h"

namespace {

// The anonymous Gregorian algorithm (Meeus/Jones/Butcher), an independent formulation.
void AnonymousGregorian(int year, int* day, int* month) {
    // Worked by hand for 2024: a=10, b=20, c=24, d=5, e=0, f=1, g=6, h=214%30=4, i=6, k=0,
    // l=40%7=5, m=0. The sum h+l-7m+114 is 123, and 123/31=3 with 123%31+1=31 gives 31 March, as
    // the known-dates test expects.
    const int a = year % 19, b = year / 100, c = year % 100, d = b / 4, e = b % 4;
    const int f = (b + 8) / 25, g = (b - f + 1) / 3, h = (19 * a + b - d - g + 15) % 30;
    const int i = c / 4, k = c % 4, l = (32 + 2 * e + 2 * i - h - k) % 7;
    const int m = (a + 11 * h + 22 * l) / 451;
    *month = (h + l - 7 * m + 114) / 31;
    *day = (h + l - 7 * m + 114) % 31 + 1;
}

TEST(AppCalendar, EasterMatchesTheAnonymousAlgorithmEveryYear) {
    // 1583 is the first full year of the Gregorian calendar, so the Gregorian rule holds from the
    // first pass on. The ASSERT forms stop at the first wrong year instead of reporting thousands.
    for (int y = 1583; y <= 4099; y++) {
        s32 day = 0, month = 0;
        int eday = 0, emonth = 0;
        App_ComputeEasterDate(&day, &month, y);
        AnonymousGregorian(y, &eday, &emonth);
        ASSERT_EQ(month, emonth) << y;
        ASSERT_EQ(day, eday) << y;
    }
}

TEST(AppCalendar, EasterKnownDates) {
    struct Case {
        s32 year, day, month;
    };
    // 2049: the 18 April exception; 2076: 19 April; 2326 needs the golden-number condition (not 18 April).
    const Case cases[] = {{2049, 18, 4}, {2076, 19, 4}, {2021, 4, 4}, {2024, 31, 3}, {2008, 23, 3}, {2326, 25, 4}};
    for (const Case& c : cases) {
        s32 day = 0, month = 0;
        App_ComputeEasterDate(&day, &month, c.year);
        EXPECT_EQ(day, c.day) << c.year;
        EXPECT_EQ(month, c.month) << c.year;
    }
}

TEST(AppCalendar, DateThemes) {
    struct Case {
        s32 day, month, year;
        u32 theme;
    };
    // Theme 2 follows Easter Sunday, so it needs the year: 31 March 2024 and 4 April 2021 match, 5
    // April 2021 does not. The December rows pin both ends of a range: the 16th gives 0, the 17th
    // and 24th give 6, the 25th and 26th give 7.
    const Case cases[] = {{1, 1, 2025, 8},  {25, 12, 2025, 7}, {26, 12, 2025, 7}, {17, 12, 2025, 6},
                          {24, 12, 2025, 6}, {16, 12, 2025, 0}, {4, 12, 2025, 4},  {4, 7, 2025, 5},
                          {19, 6, 2025, 3},  {20, 3, 2025, 1},  {31, 3, 2024, 2},  {4, 4, 2021, 2},
                          {5, 4, 2021, 0},   {2, 1, 2025, 0}};
    for (const Case& c : cases) EXPECT_EQ(App_DateTheme(c.day, c.month, c.year), c.theme) << c.day << "/" << c.month;
}

}  // namespace
