#pragma once
// The disc mount: a name (a cue sheet, ".cdi" or ".korvimg" path, or one of the virtual names
// "*VirtualDisc_EmptyTray", "*VirtualDisc_SystemAudio", "*VirtualDisc_SystemPath") becomes a disc image
// for the CD unit and the disc's 64-bit identity hash.
#include <memory>

#include "cd/capture_api.h"
#include "cd/disc_image.h"
#include "core/types.h"

// What the mount needs of the application: the capture table (the cached or newly loaded capture
// extension; null when there is none), the restart of a running machine before a virtual disc of the
// computer's own takes its place (script event 2, then a reload without cartridge or disc), and the two
// preferences the disc images follow, read where they apply so a change in the menu takes effect at once.
// The application installs its hooks; the defaults have no capture table, restart nothing, cache nothing
// and leave captured samples at their level.
struct SDiscMountHost {
    const SMMDevAPI* (*GetCaptureApi)();
    void (*RestartRunningMachine)();
    // Whole-image caching of mounted disc images ("FullImageCache").
    bool (*CachesWholeImages)();
    // The factor applied to captured samples of the system-audio disc ("SysAudSampleScale").
    f32 (*SystemAudioScale)();
};
extern SDiscMountHost g_discMountHost;

// The capture device of "*VirtualDisc_SystemAudio" (-1: default) and the drive of "*VirtualDisc_SystemPath"
// (an index into Disc_ListPhysicalDrives; out of range selects the first drive and is stored back).
extern s32 g_discCaptureDeviceIndex;
extern s32 g_discPhysDriveIndex;
// The hash of a newly mounted physical disc, for the one-time notice; 0 = none.
extern u64 g_discPendingPhysicalNotice;

// On success *outImage holds the new image and *outHash the hash; on failure both are left as they were.
bool Disc_Mount(std::shared_ptr<CKorvaneCDImageBase>* outImage, u64* outHash, const wchar_t* name);
