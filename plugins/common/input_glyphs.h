#pragma once
// The glyph texts of the standard controller elements 0..25 (inline icon markup of the overlay's text),
// shared by every input plug-in that names mapped controller elements.
inline constexpr const wchar_t* kInputElementGlyphs[26] = {
    L"Default",          L"***(cglyph=0)*",  L"***(cglyph=1)*",  L"***(cglyph=4)*",  L"***(cglyph=5)*",
    L"***(cglyph=11)*",  L"***(cglyph=10)*", L"***(cglyph=9)*",  L"***(cglyph=6)*",  L"***(cglyph=7)*",
    L"***(cglyph=8)*",   L"***(cglyph=2)*",  L"***(cglyph=3)*",  L"***(cglyph=24)*", L"***(cglyph=25)*",
    L"***(cglyph=14)*",  L"***(cglyph=13)*", L"***(cglyph=15)*", L"***(cglyph=21)*", L"***(cglyph=19)*",
    L"***(cglyph=17)*",  L"***(cglyph=16)*", L"***(cglyph=22)*", L"***(cglyph=20)*", L"***(cglyph=18)*",
    L"Default",
};
