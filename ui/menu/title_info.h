#pragma once
#include "core/host_only.h"
// Title information of the file under a browser cursor: its name, 64-bit FNV-1a hash and size, and, from the
// files beside it, the title metadata and picture of a ".mrq" file and a ".png" picture. Gathering it reads
// and hashes whole files, so it runs on the menu tree's worker thread (Menu_LoadTitleInfo is its task); the
// menu draw shows it in a panel once the record is ready.
#include <atomic>
#include <memory>
#include <string>

#include "core/types.h"

enum : u32 {
    kTitleMaxSoftwareBytes = 0x3FFFFFF,      // larger software files are not hashed (64 MiB - 1)
    kTitleMaxDiscHashBytes = 0x800000,       // bytes of a disc the hash covers
    kMrqShortLayoutBytes = 31788,            // the one file size that means the short layout
    kMrqShortLayoutMinBytes = 21932,         // the short layout up to the end of its picture
    kMrqLongLayoutMinBytes = 21938,          // the other layout up to the end of its picture
    kMrqPictureWidth = 88,
    kMrqPictureHeight = 124,
    kTitlePictureMaxFileBytes = 16u << 20,   // a larger ".png" beside the software is not read
    kTitlePictureMaxSide = 2048,             // nor one wider or taller than this (the panel's texture)
};

struct SKorvTitleInfo {
    SKorvTitleInfo() = default;
    SKorvTitleInfo(const SKorvTitleInfo&) = delete;
    SKorvTitleInfo& operator=(const SKorvTitleInfo&) = delete;

    // Written last by the worker (release) and read first by the main thread (acquire): the other fields
    // are complete whenever it reads true.
    std::atomic<bool> ready{false};
    std::wstring path;
    u64 hash = 0;
    u32 size = 0;
    std::wstring name;
    std::wstring title, developer, publisher, year;
    bool hasMetadata = false;
    std::unique_ptr<u8[]> picture;  // RGBA8, rows top to bottom
    u32 width = 0, height = 0;
};

// The worker's task: fills the record for the file at its path; ready stays false when the file cannot be
// identified (missing, unreadable, too large, a disc image without a usable description).
void Menu_LoadTitleInfo(void* info);
// Readers of the two ".mrq" layouts; bytes holds the first size bytes of the file. Below the layout's
// minimum nothing is taken.
void Menu_ReadMrqA(SKorvTitleInfo* info, const u8* bytes, u64 size);
void Menu_ReadMrqB(SKorvTitleInfo* info, const u8* bytes, u64 size);
// One picture pixel of a ".mrq" file (16 bits, big-endian: red 15-11, blue 10-6, green 5-0) as R, G, B, A.
void Menu_MrqPixelToRgba(u16 pixel, u8 out[4]);
// The panel's text for a ready record (with colour markup; names and metadata cannot open markup).
std::wstring Menu_TitleInfoText(const SKorvTitleInfo& info, const wchar_t* const labels[6]);
// The text with every markup span "***(" ... ")*" removed (what Ctrl+C copies).
std::wstring Menu_StripMarkup(const std::wstring& text);
