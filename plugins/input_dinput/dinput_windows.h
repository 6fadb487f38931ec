#pragma once
// The one way Windows and DirectInput headers enter the DirectInput plug-in.
#ifndef DIRECTINPUT_VERSION
#define DIRECTINPUT_VERSION 0x0800
#endif
#include <windows.h>
#include <dinput.h>
