#pragma once
// The CD-ROM device controls behind the physical drive image: the drive type of a letter, opening a raw
// device path, and the table-of-contents, speed and raw-read controls. The Windows build serves them
// through the CD-ROM IOCTLs (cdrom_device_win32.cpp); other builds list no drive. Tests install a fake.
#include "core/types.h"

enum : u32 {
    kCdromTocBytes = 0x324,  // CDROM_TOC and the largest full table the drive returns
    kCdromFullTocDescriptorBytes = 11,
};

struct SCdromDeviceApi {
    // The two-character root "X:" names a CD-ROM drive.
    bool (*IsCdromDrive)(const wchar_t* root);
    // Opens a raw device path ("\\.\X:") for shared reading; null when it does not open.
    void* (*Open)(const wchar_t* path);
    void (*Close)(void* device);
    // The plain table of contents (kCdromTocBytes).
    bool (*ReadToc)(void* device, u8* out, u32 capacity);
    // The full table of contents in minutes, seconds and frames: a 4-byte header whose first two bytes are
    // a big-endian length, then 11-byte descriptors. *returned = bytes written.
    bool (*ReadFullToc)(void* device, u8* out, u32 capacity, u32* returned);
    // The highest read speed.
    bool (*SetMaxSpeed)(void* device);
    // sectorCount raw sectors of 2,448 bytes (2,352 data bytes and 96 raw P-W subchannel bytes) from the
    // byte offset diskOffset (block x 2048). *returned = bytes written.
    bool (*RawRead)(void* device, u64 diskOffset, u32 sectorCount, u8* out, u32 capacity, u32* returned);
    // The operating system's error code of the last failed call.
    u32 (*LastError)();
};

// The controls in use: the installed ones, else the system's.
const SCdromDeviceApi* Cdrom_DeviceApi();
// Installs other controls (tests); null goes back to the system's.
void Cdrom_SetDeviceApi(const SCdromDeviceApi* api);
// The system's own controls.
const SCdromDeviceApi* Cdrom_SystemDeviceApi();
