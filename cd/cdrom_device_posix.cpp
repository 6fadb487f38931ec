// Builds without the Windows CD-ROM controls see no drive.
#include "cd/cdrom_device.h"

namespace {
bool NoDrive(const wchar_t*) { return false; }
void* NoOpen(const wchar_t*) { return nullptr; }
void NoClose(void*) {}
bool NoToc(void*, u8*, u32) { return false; }
// Zeroing the count keeps it defined for a caller that looks at it after the failure; returned
// must not be null.
bool NoFullToc(void*, u8*, u32, u32* returned) {
    *returned = 0;
    return false;
}
bool NoSpeed(void*) { return false; }
bool NoRead(void*, u64, u32, u8*, u32, u32* returned) {
    *returned = 0;
    return false;
}
u32 NoError() { return 0; }
// The initialiser is positional, so the entries must keep the member order of SCdromDeviceApi.
const SCdromDeviceApi kNone = {NoDrive, NoOpen, NoClose, NoToc, NoFullToc, NoSpeed, NoRead, NoError};
}  // namespace

const SCdromDeviceApi* Cdrom_SystemDeviceApi() { return &kNone; }
