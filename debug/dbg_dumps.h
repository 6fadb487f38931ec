#pragma once
// Graphic dumps for developers: every bitmap object the object processor draws in one frame, blitter
// captures into a chosen target, the blitter's registers and a printed object-list walk. Images are TGA
// files grouped by a text sprite set (".tspr") in the program directory.
#include <string>
#include <vector>

#include "core/types.h"

class CJaguarSystem;
class CKorvaneDebugServer;
class CKorvaneFile;

// Uncompressed true-colour TGA, bottom row first; source pixels have red in bits 0-7, alpha in 24-31.
void Dump_WriteTga(CKorvaneFile* file, const u32* pixels, u32 width, u32 height, bool alpha);
// The same image as bytes (for tests and callers without a file).
std::vector<u8> Dump_EncodeTga(const u32* pixels, u32 width, u32 height, bool alpha);

// The object-processor dump hook.
void Dump_OpObject(CJaguarSystem* sys, const u32* pixels, u32 width, u32 height, u32 objectAddress,
                   u32 dataAddress, u32 objectIndex, u32 bitsPerPixel, u8 alpha);
// The blitter capture hooks.
void Dump_OnBlit(CJaguarSystem* sys);
void Dump_OnBlitDone(CJaguarSystem* sys, u8 end);

void Dump_PrintBlitterState(CJaguarSystem* sys, const char* prefix);
u32 Dump_FormatBlitterFlags(char* text, u32 capacity, u32 flags);
std::string Dump_FormatBlitterCommand(u32 command);
void Dump_WriteBlitCapture(CJaguarSystem* sys);
// Prints the object list at the address (already in backing memory); loops and deep branch chains end the
// walk instead of running forever.
void Dump_WalkOpList(const u8* image, u32 address, u32 depth);

// Text-command handlers.
bool Cmd_OpDump(CKorvaneDebugServer* server, const std::vector<std::string>& args);
bool Cmd_BlitState(CKorvaneDebugServer* server, const std::vector<std::string>& args);
bool Cmd_BlitCap(CKorvaneDebugServer* server, const std::vector<std::string>& args);
bool Cmd_OpTree(CKorvaneDebugServer* server, const std::vector<std::string>& args);

// Series numbers (for tests).
u32 Dump_OpSeries();
u32 Dump_CaptureSeries();
