#pragma once
// The one way Windows and DirectSound headers enter the DirectSound plug-in.
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>
