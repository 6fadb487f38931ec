#pragma once
// Layout of a compiled script module image: a 32-bit PE dynamic library with the program's
// own magic numbers in the places that identify a PE file.
#include "core/types.h"

constexpr u32 kVmImageMagic = 0x7A2E4C61;       // offset 0 (in place of "MZ")
constexpr u32 kVmImageSignature = 0x2C6B93E5;   // in place of "PE\0\0"
constexpr u16 kVmImageMachine = 0x6666;
constexpr u16 kVmImageOptionalMagic = 0x0666;
constexpr u32 kVmImageHeaderBytes = 376;        // the header template, signature at 0x80
constexpr u64 kVmMachineTag = 0x94312A7C171131C7ull;  // FNV-1a 64 of "Jaguar"
constexpr u32 kVmMaxImageBytes = 0x10000000;     // 256 MB of placed image at most
constexpr u32 kVmModuleFlag_NewArch = 1;
constexpr u32 kVmModuleFlag_MachineTagged = 2;

// Offsets in the file header.
enum : u32 {
    kVmImg_MachineTag = 0x28,
    kVmImg_KindFlags = 0x30,
    kVmImg_SignatureOffset = 0x3C,
};
// Offsets from the signature (e).
enum : u32 {
    kVmPe_Machine = 4,
    kVmPe_NumberOfSections = 6,
    kVmPe_SizeOfOptionalHeader = 20,
    kVmPe_Optional = 24,
    kVmPe_OptMagic = 24,
    kVmPe_EntryPoint = 40,
    kVmPe_ImageBase = 52,
    kVmPe_SectionAlignment = 56,
    kVmPe_CheckSum = 88,
    kVmPe_DataDirectories = 120,  // 16 x {RVA, size}
    kVmPe_FixedEnd = kVmPe_DataDirectories + 16 * 8,
};
enum : u32 {
    kVmDir_Export = 0,
    kVmDir_BaseReloc = 5,
};
// One section table entry (40 bytes).
enum : u32 {
    kVmSec_Bytes = 40,
    kVmSec_VirtualSize = 8,
    kVmSec_VirtualAddress = 12,
    kVmSec_SizeOfRawData = 16,
    kVmSec_PointerToRawData = 20,
    kVmSec_Characteristics = 36,
};
// Base relocation entry types the loader knows.
enum : u32 {
    kVmReloc_Absolute = 0,
    kVmReloc_HighLow = 3,
};
