#pragma once
// Pixel engines built for the commands the sample programs start thousands of times a field, each with
// every test of a command bit decided when it is compiled: the code of the mode key's engine, so they
// draw exactly what it draws.
#include <array>

#include "blitter/blitter.h"

namespace blit {

// Lines and points of one colour: the pattern written pixel by pixel, nothing read (the edges of a
// wire frame, window 1 moving by a fractional increment).
constexpr u32 kCmdPatternPoints = kBlitCmd_PATDSEL;
// Text: each bit of a source pixel selects the pattern or the destination's own pixel (BCOMPEN with the
// background write), both pointers stepping to the next line.
constexpr u32 kCmdGlyphs = kBlitCmd_SRCENX | kBlitCmd_DSTEN | kBlitCmd_UPDA1 | kBlitCmd_UPDA2 | kBlitCmd_PATDSEL |
                           kBlitCmd_BCOMPEN | kBlitCmd_BKGWREN;

// The engines of one command, with DSTA2 as key bit 0 says, by the low nine bits of the mode key (window
// roles, depths, phrase modes; the command fixes the rest). Empty where the key is never selected or the
// destination has fewer than 8 bits per pixel: those keys keep the engine that reads the command.
using CommandEngines = std::array<FnBlitPixelEngine, 512>;
extern const CommandEngines kPatternPointEngines;
extern const CommandEngines kGlyphEngines;

}  // namespace blit

// The engine built for the blit's command (DSTA2 either way) and mode key, or nullptr when there is none.
FnBlitPixelEngine Blit_CommandEngine(u32 cmd, u32 key);
