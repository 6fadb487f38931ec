#pragma once
// The disc image writer: turns any disc image into a ".korvimg" file on a thread of its
// own, with a modal progress prompt. One job exists at a time.
#include <memory>
#include <string>
#include <vector>

#include "cd/disc_description.h"
#include "cd/disc_image.h"
#include "cd/ui_iface.h"
#include "core/app_thread.h"

class CKorvaneBrowserInterface;

// Menu browser action "RipImage": converts a cue sheet or ".cdi" file beside itself.
// Answers true.
bool Disc_ConvertImage(IDiscUiManager* ui, CKorvaneBrowserInterface* browser, const wchar_t* path);
// Menu browser action "RipPhysDrive": rips the selected drive into the user-data directory
// as "phys_disc_%016llX.korvimg". Answers 0x2001 when no entry is selected, else 1.
u32 Disc_RipPhysicalDrive(IDiscUiManager* ui, CKorvaneBrowserInterface* browser, s32 selectedIndex);

// Starts a job: refuses an existing output path, opens the output, starts the writer thread
// and opens the progress prompt.
void DiscImg_StartWrite(IDiscUiManager* ui, std::shared_ptr<CKorvaneCDImageBase> source, u64 discHash,
                        const wchar_t* outputPath);
// The writer thread's procedure.
void DiscImg_WriterThread(SAppThread* record, void* user);

// The prompt callbacks of a job.
void DiscImg_PromptText(wchar_t* text, u32 capacity, void* user);
bool DiscImg_PromptInput(IDiscUiManager* ui, void* node, u32 inputFlags, void* user);

// Job state as the prompt sees it.
bool DiscImg_IsFinished();
bool DiscImg_HasFailed();
void DiscImg_GetProgress(u64* progress, u64* total);
bool DiscImg_IsJobActive();

// What the writer needs of a physical drive (the drive image itself is built by the drive
// support): the image to read, and the reader, description and tracks to hash it with.
struct SDiscPhysicalDrive {
    std::shared_ptr<CKorvaneCDImageBase> image;  // null when the drive did not open
    FnDiscReadTrackBytes reader = nullptr;
    void* readerUser = nullptr;                  // kept alive by image
    const SDiscDescription* description = nullptr;
    const std::vector<SDiscTrack>* tracks = nullptr;
};

struct SDiscPhysicalDriveHooks {
    // Number of entries of the drive list.
    u32 (*getDriveCount)();
    // Opens the drive of a list entry; false or a null image when it cannot be opened.
    bool (*openDrive)(u32 index, SDiscPhysicalDrive* out);
};

// The drive support's hooks; tests may install others.
extern SDiscPhysicalDriveHooks g_discPhysicalHooks;

// What a job needs of the application: whether the image keeps each sector's subchannel
// ("PreserveSubChannel"), whether the compressor first looks for repeated sectors ("CompPrePass"), and the
// user-data directory joined with a file name (where a ripped drive's image goes). The application installs
// its hooks; the defaults keep no subchannel, make no pre-pass and answer the name unchanged.
struct SDiscWriterHost {
    bool (*KeepsSubchannel)();
    bool (*CompressionPrePass)();
    std::wstring (*UserDataPath)(const wchar_t* name);
};
extern SDiscWriterHost g_discWriterHost;
// The drive support: the entries of Disc_ListPhysicalDrives, and a drive image opened from one of them.
u32 Disc_PhysicalDriveCount();
bool Disc_OpenPhysicalDrive(u32 index, SDiscPhysicalDrive* out);

// The path with the text from its last '.' removed, unless a separator follows that dot.
std::wstring Disc_PathWithoutExtension(const std::wstring& path);
// The part after the last '/' or '\'.
std::wstring Disc_PathFileName(const std::wstring& path);
