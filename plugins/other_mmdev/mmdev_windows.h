#pragma once
// The one way Windows and Core Audio headers enter the audio-capture extension.
#include <windows.h>
#include <objbase.h>
#include <mmreg.h>
#include <mmdeviceapi.h>
#include <audioclient.h>
#include <propidl.h>
