#pragma once
// The Data Finder window (dialog 129): Win32 only; the search itself is datafinder.h.
#include <windows.h>

INT_PTR CALLBACK Dbg_DataFinderDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
// Opens the dialog modeless (once; an open window is brought to the front) and keeps its handle.
HWND Dbg_OpenDataFinder(HINSTANCE instance, HWND parent);
// The open Data Finder window, or null.
HWND Dbg_DataFinderWindow();
// Closes the window and destroys the search (shutdown).
void Dbg_CloseDataFinder();
