// Keyboard tables of the DirectInput plug-in.
#include "plugins/input_dinput/dinput_keys.h"

#include <array>

namespace {

struct SScanVk {
    u8 scancode;
    u8 vk;
};

// Scancode to virtual key. Punctuation keys carry the character code of their unshifted character
// (minus 45, equals 61, brackets 91/93, semicolon 59, apostrophe 39, comma 44, full stop 46,
// slash 47, grave 96, backslash 92), so several keys share codes with Insert, Right, Delete and
// others; the reverse lookup meets the lowest scancode first.
constexpr SScanVk kScanVk[] = {
    {0x01, 27},  {0x02, 49},  {0x03, 50},  {0x04, 51},  {0x05, 52},  {0x06, 53},  {0x07, 54},  {0x08, 55},
    {0x09, 56},  {0x0A, 57},  {0x0B, 48},  {0x0C, 45},  {0x0D, 61},  {0x0E, 8},   {0x0F, 9},   {0x10, 81},
    {0x11, 87},  {0x12, 69},  {0x13, 82},  {0x14, 84},  {0x15, 89},  {0x16, 85},  {0x17, 73},  {0x18, 79},
    {0x19, 80},  {0x1A, 91},  {0x1B, 93},  {0x1C, 13},  {0x1D, 17},  {0x1E, 65},  {0x1F, 83},  {0x20, 68},
    {0x21, 70},  {0x22, 71},  {0x23, 72},  {0x24, 74},  {0x25, 75},  {0x26, 76},  {0x27, 59},  {0x28, 39},
    {0x29, 96},  {0x2A, 16},  {0x2B, 92},  {0x2C, 90},  {0x2D, 88},  {0x2E, 67},  {0x2F, 86},  {0x30, 66},
    {0x31, 78},  {0x32, 77},  {0x33, 44},  {0x34, 46},  {0x35, 47},  {0x36, 16},  {0x37, 106}, {0x38, 18},
    {0x39, 32},  {0x3A, 20},  {0x3B, 112}, {0x3C, 113}, {0x3D, 114}, {0x3E, 115}, {0x3F, 116}, {0x40, 117},
    {0x41, 118}, {0x42, 119}, {0x43, 120}, {0x44, 121}, {0x45, 144}, {0x46, 145},
    // keypad
    {0x47, 103}, {0x48, 104}, {0x49, 105}, {0x4A, 109}, {0x4B, 100}, {0x4C, 101}, {0x4D, 102}, {0x4E, 107},
    {0x4F, 97},  {0x50, 98},  {0x51, 99},  {0x52, 96},  {0x53, 110}, {0x56, 226}, {0x57, 122}, {0x58, 123},
    {0x64, 124}, {0x65, 125}, {0x66, 126},
    {0x70, 21},  {0x79, 28},  {0x7B, 29},  {0x7D, 92},  {0x8D, 146}, {0x90, 177}, {0x91, 64},  {0x92, 58},
    {0x93, 95},  {0x94, 25},  {0x95, 178}, {0x99, 176}, {0x9C, 13},  {0x9D, 17},  {0xA0, 173}, {0xA2, 179},
    {0xA4, 178}, {0xAE, 174}, {0xB0, 175}, {0xB3, 44},  {0xB5, 111}, {0xB8, 18},  {0xC5, 19},  {0xC7, 36},
    {0xC8, 38},  {0xC9, 33},  {0xCB, 37},  {0xCD, 39},  {0xCF, 35},  {0xD0, 40},  {0xD1, 34},  {0xD2, 45},
    {0xD3, 46},
};

constexpr std::array<u8, 256> BuildVkTable() {
    std::array<u8, 256> t{};
    for (const SScanVk& e : kScanVk) t[e.scancode] = e.vk;
    return t;
}
constexpr std::array<u8, 256> kVkOfScancode = BuildVkTable();

// The host's key indices (shared with the SDL2 plug-in) as scancodes. Index 23 (';') is the
// semicolon key of common keyboards (39), so that the default binding works on them.
constexpr s16 kHostKeyScancode[64] = {
    -1,                                          // 0 none
    16, 17, 18, 19, 20, 21, 22, 23, 24, 25,      // 1..10 Q W E R T Y U I O P
    26, 27, 53,                                  // 11 [  12 ]  13 /
    30, 31, 32, 33, 34, 35, 36, 37, 38,          // 14..22 A S D F G H J K L
    39, 40,                                      // 23 ;  24 '
    44, 45, 46, 47, 48, 49, 50,                  // 25..31 Z X C V B N M
    57, 203, 205, 200, 208,                      // 32 Space, 33..36 Left Right Up Down
    2, 3, 4, 5, 6, 7, 8, 9, 10, 11,              // 37..46 1..9 0
    12, 13, 41, 28, 1,                           // 47 -  48 =  49 `  50 Return  51 Escape
    59, 60, 61, 62, 63, 64, 65, 66, 67, 68,      // 52..61 F1..F10
    87, 88,                                      // 62, 63 F11, F12
};

}  // namespace

u8 DInput_VirtualKeyOfScancode(u32 scancode) {
    return scancode < 256 ? kVkOfScancode[scancode] : 0;
}

s32 DInput_ScancodeOfVirtualKey(s32 virtualKey) {
    for (u32 s = 0; s < 256; ++s)
        if (kVkOfScancode[s] == virtualKey) return static_cast<s32>(s);
    return -1;
}

s32 DInput_HostKeyScancode(s32 hostKeyIndex) {
    if (hostKeyIndex < 0 || hostKeyIndex >= 64) return -1;
    return kHostKeyScancode[hostKeyIndex];
}
