// The Windows CD-ROM controls of the physical drive image.
#include <windows.h>
#include <winioctl.h>
#include <ntddcdrm.h>

#include "cd/cdrom_device.h"

namespace {

// TRACK_MODE_TYPE RawWithSubCode: 2,352 data bytes followed by the 96 raw P-W bytes (not named by every
// SDK's headers).
constexpr int kRawWithSubCode = 5;

// Only the first character of root is used. GetDriveTypeW wants a root with its trailing
// backslash, so "D:" is asked about as "D:\".
bool IsCdrom(const wchar_t* root) {
    wchar_t path[4] = {root[0], L':', L'\\', 0};
    return GetDriveTypeW(path) == DRIVE_CDROM;
}

void* OpenDevice(const wchar_t* path) {
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, which is not null; it is translated
    // here so that callers can test for null.
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

void CloseDevice(void* device) { CloseHandle(static_cast<HANDLE>(device)); }

bool ReadToc(void* device, u8* out, u32 capacity) {
    // DeviceIoControl needs somewhere to put the byte count when no OVERLAPPED is given, even
    // though this call does not pass it on.
    DWORD got = 0;
    return DeviceIoControl(static_cast<HANDLE>(device), IOCTL_CDROM_READ_TOC, nullptr, 0, out, capacity, &got,
                           nullptr) != 0;
}

bool ReadFullToc(void* device, u8* out, u32 capacity, u32* returned) {
    CDROM_READ_TOC_EX in = {};
    in.Format = CDROM_READ_TOC_EX_FORMAT_FULL_TOC;
    // Asks for addresses as minutes, seconds and frames instead of logical block numbers.
    in.Msf = 1;
    in.SessionTrack = 0;
    DWORD got = 0;
    const BOOL ok = DeviceIoControl(static_cast<HANDLE>(device), IOCTL_CDROM_READ_TOC_EX, &in, sizeof(in), out,
                                    capacity, &got, nullptr);
    *returned = ok ? got : 0;
    return ok != 0;
}

bool SetMaxSpeed(void* device) {
    CDROM_SET_SPEED in = {};
    in.RequestType = CdromSetSpeed;
    // 0xFFFF asks for the fastest speed the drive has.
    in.ReadSpeed = 0xFFFF;
    in.WriteSpeed = 0xFFFF;
    in.RotationControl = CdromDefaultRotation;
    DWORD got = 0;
    return DeviceIoControl(static_cast<HANDLE>(device), IOCTL_CDROM_SET_SPEED, &in, sizeof(in), nullptr, 0, &got,
                           nullptr) != 0;
}

bool RawRead(void* device, u64 diskOffset, u32 sectorCount, u8* out, u32 capacity, u32* returned) {
    RAW_READ_INFO in = {};
    // The offset counts 2,048 bytes a block although 2,448 are returned for each: block 100 is
    // offset 204,800, and ten sectors need 24,480 bytes of capacity.
    in.DiskOffset.QuadPart = static_cast<LONGLONG>(diskOffset);
    in.SectorCount = sectorCount;
    in.TrackMode = static_cast<TRACK_MODE_TYPE>(kRawWithSubCode);
    DWORD got = 0;
    const BOOL ok = DeviceIoControl(static_cast<HANDLE>(device), IOCTL_CDROM_RAW_READ, &in, sizeof(in), out,
                                    capacity, &got, nullptr);
    *returned = ok ? got : 0;
    return ok != 0;
}

// The code belongs to the calling thread and later system calls may replace it, so it has to be
// fetched right after the failure.
u32 LastError() { return GetLastError(); }

const SCdromDeviceApi kWin32 = {IsCdrom, OpenDevice, CloseDevice, ReadToc, ReadFullToc, SetMaxSpeed, RawRead, LastError};

}  // namespace

const SCdromDeviceApi* Cdrom_SystemDeviceApi() { return &kWin32; }
