/*
 * Turns a disc name into a ready image object and its hash. Exact names starting with '*' select
 * the empty tray, system audio capture or a physical drive; other names are taken as paths, tried
 * first as a parsed description and then as a ".korvimg" file. The host table supplies the capture
 * API, the restart hook and the caching choice, while two global indexes select the devices. The
 * outputs are written only once a mount has succeeded, so a failed one leaves the caller's values
 * alone.
 */
#include "cd/disc_mount.h"

#include <cwchar>

#include "cd/disc_description.h"
#include "cd/image_cache.h"
#include "cd/image_generic.h"
#include "cd/image_kvi.h"
#include "cd/image_physical.h"
#include "cd/image_sysaudio.h"
#include "core/file.h"
#include "core/log.h"

namespace {
const SMMDevAPI* NoCaptureApi() { return nullptr; }
void NoRestart() {}
bool NoImageCache() { return false; }
f32 UnitScale() { return 1.0f; }

std::shared_ptr<CKorvaneCDImageBase> MaybeCached(std::shared_ptr<CKorvaneCDImageBase> image) {
    if (g_discMountHost.CachesWholeImages()) return CKorvaneCDImageCache::Create(std::move(image));
    return image;
}

bool MountSystemAudio(std::shared_ptr<CKorvaneCDImageBase>* outImage, u64* outHash) {
    const SMMDevAPI* api = g_discMountHost.GetCaptureApi();
    if (!api) {
        Log_Print(kLog_Error, "GetMMDevAPI failed, can't create a SystemAudio image.\n");
        return false;
    }
    // Reached only once a capture API exists, so a missing one fails before the restart hook runs.
    g_discMountHost.RestartRunningMachine();
    auto image = std::make_shared<CJaguarButchImageSysAudio>(api, g_discCaptureDeviceIndex);
    if (!image->DeviceOpen()) {
        // Both the function pointer and the name it returns may be null; the message then prints
        // an empty name.
        const wchar_t* name = api->GetDeviceName ? api->GetDeviceName(g_discCaptureDeviceIndex) : nullptr;
        Log_PrintW(kLog_Error, L"Failed to start audio capture for device %i, '%ls'.\n", g_discCaptureDeviceIndex,
                   name ? name : L"");
        return false;
    }
    *outImage = std::move(image);
    *outHash = 0;
    return true;
}

bool MountPhysical(std::shared_ptr<CKorvaneCDImageBase>* outImage, u64* outHash) {
    g_discMountHost.RestartRunningMachine();
    const std::vector<SDiscPhysicalDriveRecord>& drives = Disc_ListPhysicalDrives();
    if (drives.empty()) {
        Log_Print(kLog_Error, "No eligible physical drives.\n");
        return false;
    }
    // An index outside the list, including the initial -1, falls back to the first drive, and the
    // global keeps that corrected value.
    if (g_discPhysDriveIndex < 0 || static_cast<size_t>(g_discPhysDriveIndex) >= drives.size())
        g_discPhysDriveIndex = 0;
    const std::wstring& path = drives[static_cast<size_t>(g_discPhysDriveIndex)].devicePath;
    auto drive = std::make_shared<CJaguarButchImagePhysical>(path.c_str());
    if (!drive->TableRead()) {
        Log_PrintW(kLog_Error, L"Failed to mount device path: %ls\n", path.c_str());
        return false;
    }
    u64 hash = 0, dataBytes = 0;
    // A failed hash does not fail the mount; the disc is still handed out with hash 0. The drive
    // is wrapped in the cache whatever CachesWholeImages answers, unlike images mounted from a
    // path.
    if (!Disc_ComputeHash(&hash, &dataBytes, CJaguarButchImagePhysical::ReadHashBytes, drive.get(),
                          drive->Description(), drive->Description().tracks, kDiscHashMaxBytesDrive))
        hash = 0;
    *outImage = CKorvaneCDImageCache::Create(drive, true);
    *outHash = hash;
    g_discPendingPhysicalNotice = hash;
    return true;
}

bool MountPath(std::shared_ptr<CKorvaneCDImageBase>* outImage, u64* outHash, const wchar_t* path) {
    SDiscDescription desc;
    // A false answer covers both an unknown suffix and a description that did not load, so either
    // way the path goes on to the ".korvimg" probe below.
    if (desc.LoadFromFile(path)) {
        u64 hash = 0, dataBytes = 0;
        // Without a data file there are no track bytes to hash, so the hash stays 0 and mounting
        // continues.
        if (!desc.sessions.empty() && !desc.tracks.empty() && !desc.dataFiles.empty()) {
            if (!Disc_ComputeHash(&hash, &dataBytes, Disc_ReadTrackBytes, &desc, desc, desc.tracks,
                                  kDiscHashMaxBytesFile))
                hash = 0;
        }
        auto image = std::make_shared<CKorvaneCDImageGeneric>(desc);
        // Must run before the size test below: GetBufferSize is 0 until the buffer has been
        // prepared.
        image->PrepareSectorBuffer();
        // A disc whose tracks store no bytes cannot be streamed: the controller would find no end of sector.
        if (image->GetBufferSize() == 0 || image->GetTrackCount() == 0) {
            Log_PrintW(kLog_Error, L"Disc image has no sectors to read: %ls\n", path);
            return false;
        }
        *outImage = MaybeCached(std::move(image));
        *outHash = hash;
        return true;
    }
    u64 storedHash = 0, fileSize = 0;
    // The hash comes from the probe instead of being computed from track data as it is for the
    // other formats.
    if (!DiscImg_ProbeKvi(&storedHash, &fileSize, path)) return false;
    auto file = std::make_shared<CKorvaneFile>();
    file->Open(path, 0);
    if (!file->IsOpen()) return false;
    auto image = std::make_shared<CKorvaneCDImageKVI>(file);
    image->PrepareSectorBuffer();
    // The image is checked before MaybeCached, so an unusable one never reaches the cache and the
    // outputs stay unset.
    if (!image->IsValid() || image->GetBufferSize() == 0 || image->GetTrackCount() == 0) {
        Log_PrintW(kLog_Error, L"Disc image has no sectors to read: %ls\n", path);
        return false;
    }
    *outImage = MaybeCached(std::move(image));
    *outHash = storedHash;
    return true;
}

}  // namespace

// Initialized by position, so the order must follow the fields of SDiscMountHost.
SDiscMountHost g_discMountHost = {NoCaptureApi, NoRestart, NoImageCache, UnitScale};
s32 g_discCaptureDeviceIndex = -1;
s32 g_discPhysDriveIndex = -1;
u64 g_discPendingPhysicalNotice = 0;

bool Disc_Mount(std::shared_ptr<CKorvaneCDImageBase>* outImage, u64* outHash, const wchar_t* name) {
    if (!outImage || !outHash || !name) return false;
    // The comparisons are exact, including case. A name with '*' that matches none of them falls
    // through and is tried as a path.
    if (name[0] == L'*') {
        if (std::wcscmp(name, L"*VirtualDisc_EmptyTray") == 0) {
            *outImage = std::make_shared<CKorvaneCDImageNull>();
            *outHash = 0;
            return true;
        }
        if (std::wcscmp(name, L"*VirtualDisc_SystemAudio") == 0) return MountSystemAudio(outImage, outHash);
        if (std::wcscmp(name, L"*VirtualDisc_SystemPath") == 0) return MountPhysical(outImage, outHash);
    }
    return MountPath(outImage, outHash, name);
}
