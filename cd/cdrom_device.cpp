/*
 * Hands out one global control table, kept by pointer and not copied, with the system's table as
 * fallback.
 */
#include "cd/cdrom_device.h"

namespace {
const SCdromDeviceApi* g_installed = nullptr;
}

const SCdromDeviceApi* Cdrom_DeviceApi() { return g_installed ? g_installed : Cdrom_SystemDeviceApi(); }

void Cdrom_SetDeviceApi(const SCdromDeviceApi* api) { g_installed = api; }
