#pragma once
#include "core/host_only.h"
// The pieces of the menu's trigger actions that stand on their own: closing the menu, choosing what
// "RunMount" boots, the About page's code matcher and its text.
#include <string>

#include "ui/menu/menu_tree.h"

// Starts the menu's close when it is open and not closing: with the 300 ms fade, or gone on the next frame.
void Menu_CloseMenu(CKorvaneUIManager* ui, bool atOnce);

// What "RunMount" boots from the configured "SetCart", "SetDisc" and "CDBIOS" (null or empty: unset): the
// cartridge when set, else none with a disc or a CD BIOS, else the boot stub; the disc when set, else the
// empty tray with a CD BIOS. Empty outputs mean none; false when there is nothing to boot.
bool Menu_ChooseMount(const wchar_t* setCart, const wchar_t* setDisc, const wchar_t* cdBios, std::wstring* cart,
                      std::wstring* disc);

// A code typed on the About page: lowercase letters and digits, and how far the typing has matched it.
struct SMenuCodeMatch {
    const char* code;
    u32 track;
    size_t position;
};
// Walks the characters typed this frame (outside 1..127 counts as 0, letters lower-cased); answers the
// code's track when the code was completed, else 0.
u32 Menu_MatchCode(SMenuCodeMatch* code, const wchar_t* typed, size_t count);

// The About text (UTF-16LE after a byte-order mark) with the version put in at its "%ls"; no other part of
// the text is read as a format. Cut to the prompt's 4096 characters.
std::wstring Menu_FormatAbout(const u8* utf16le, u32 bytes, const wchar_t* version);
