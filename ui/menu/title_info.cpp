// Title information of a software file: identity (hash and size), ".mrq" metadata and picture, ".png" picture.
#include "ui/menu/title_info.h"

#include <cstdio>
#include <cwchar>
#include <vector>

#include "app/paths.h"
#include "app/session.h"
#include "cd/disc_description.h"
#include "cd/image_kvi.h"
#include "core/file.h"
#include "core/png.h"
#include "core/util.h"
#include "ui/text_layout.h"

namespace {

// Offsets of one ".mrq" layout: four text fields, then the picture.
struct SMrqLayout {
    // titleBytes is a length among offsets: the title is 42 bytes in one layout and 48 in the
    // other, while the remaining text fields have the same lengths in both.
    u32 title, titleBytes;
    u32 developer, publisher, year;
    u32 picture;
    // The fewest bytes ReadMrq accepts; the asserts below tie it to the picture's end, so one size
    // check covers every field.
    u32 minimum;
};
constexpr u32 kMrqCompanyBytes = 24;
constexpr u32 kMrqYearBytes = 4;
constexpr u32 kMrqPictureBytes = kMrqPictureWidth * kMrqPictureHeight * 2;
// The text fields follow each other without a gap: 4 + 42 = 46, 46 + 24 = 70, 70 + 24 = 94. The
// year ends at 98, and the ten bytes before the picture at 108 are not read.
constexpr SMrqLayout kMrqShort = {4, 42, 46, 70, 94, 108, kMrqShortLayoutMinBytes};
constexpr SMrqLayout kMrqLong = {4, 48, 52, 76, 100, 114, kMrqLongLayoutMinBytes};
static_assert(kMrqShort.picture + kMrqPictureBytes == kMrqShortLayoutMinBytes, "short layout ends with its picture");
static_assert(kMrqLong.picture + kMrqPictureBytes == kMrqLongLayoutMinBytes, "long layout ends with its picture");

// UTF-8 of a zero-padded field as UTF-16 units; stops at the first zero byte, the field's end or an invalid
// sequence, keeping what came before.
std::wstring DecodeField(const u8* p, u32 bytes)
{
    std::wstring out;
    u32 i = 0;
    while (i < bytes && p[i]) {
        const u8 lead = p[i];
        u32 extra, cp;
        if (lead < 0x80) {
            extra = 0;
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            cp = lead & 0x07;
        } else {
            break;
        }
        // A sequence cut off by the field's end is dropped whole. In a 42-byte title, a three-byte
        // character may start at 39 (39 + 2 = 41) but not at 40.
        if (i + extra >= bytes && extra) break;
        bool ok = true;
        for (u32 k = 1; k <= extra; ++k) {
            const u8 c = p[i + k];
            if ((c & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not characters.
        static const u32 kMinimum[4] = {0, 0x80, 0x800, 0x10000};
        // kMinimum is indexed by the number of continuation bytes: C0 80 decodes to 0, below the
        // 0x80 a two-byte form must reach, so decoding stops there.
        if (!ok || cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) break;
        // Values above 0xFFFF become a surrogate pair, whatever the width of wchar_t: U+1F600
        // leaves 0xF600, which gives D83D and DE00.
        if (cp > 0xFFFF) {
            cp -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(cp));
        }
        i += extra + 1;
    }
    return out;
}

void ReadMrq(SKorvTitleInfo* info, const u8* bytes, u64 size, const SMrqLayout& layout)
{
    // The only bounds check for the reads below. The size must be the count of bytes really held,
    // so a short read is refused before info is touched.
    if (!info || !bytes || size < layout.minimum) return;
    info->hasMetadata = true;
    info->title = DecodeField(bytes + layout.title, layout.titleBytes);
    info->developer = DecodeField(bytes + layout.developer, kMrqCompanyBytes);
    info->publisher = DecodeField(bytes + layout.publisher, kMrqCompanyBytes);
    info->year = DecodeField(bytes + layout.year, kMrqYearBytes);
    if (info->picture) return;  // the ".png" picture beside the file wins
    const u32 pixels = kMrqPictureWidth * kMrqPictureHeight;
    info->picture.reset(new u8[pixels * 4]);
    const u8* src = bytes + layout.picture;
    // Each pixel is stored high byte first, so the bytes F8 00 form 0xF800, which comes out as
    // pure red.
    for (u32 i = 0; i < pixels; ++i)
        Menu_MrqPixelToRgba(static_cast<u16>(src[i * 2] << 8 | src[i * 2 + 1]), info->picture.get() + i * 4);
    info->width = kMrqPictureWidth;
    info->height = kMrqPictureHeight;
}

std::wstring Sibling(const std::wstring& path, const wchar_t* extension)
{
    std::wstring out;
    App_GetPathWithoutExtension(&out, path.c_str());
    return out + extension;
}

// Reads at most maxBytes of the file; the count read, 0 when it does not open.
u64 ReadHead(std::vector<u8>* out, const std::wstring& path, u64 maxBytes)
{
    CKorvaneFile file;
    file.Open(path.c_str(), kFileMode_Read);
    if (!file.IsOpen()) return 0;
    const u64 size = file.GetSize();
    out->resize(static_cast<size_t>(size < maxBytes ? size : maxBytes));
    // An empty buffer may have no data pointer, so Read is skipped for it. The second resize then
    // trims the buffer to what arrived, keeping its size equal to the returned count.
    const u64 got = out->empty() ? 0 : file.Read(out->data(), out->size());
    out->resize(static_cast<size_t>(got));
    return got;
}

// The picture beside the software: a PNG of sane size whose header names a size the panel's texture can take.
void LoadPicture(SKorvTitleInfo* info, const std::wstring& pngPath)
{
    if (!File_Exists(pngPath.c_str())) return;
    const u64 fileBytes = File_GetSize(pngPath.c_str());
    if (fileBytes == 0 || fileBytes > kTitlePictureMaxFileBytes) return;
    std::vector<u8> bytes;
    // The size was capped above, so this reads the whole file; a differing count means a failed or
    // partial read, or a file that changed in between.
    if (ReadHead(&bytes, pngPath, kTitlePictureMaxFileBytes) != fileBytes) return;
    // The first chunk of a PNG is IHDR: width and height, big-endian, at 16 and 20.
    if (bytes.size() < 24) return;
    const u32 w = static_cast<u32>(bytes[16]) << 24 | bytes[17] << 16 | bytes[18] << 8 | bytes[19];
    const u32 h = static_cast<u32>(bytes[20]) << 24 | bytes[21] << 16 | bytes[22] << 8 | bytes[23];
    // The sides are checked from the header before decoding, so an oversized picture is turned
    // away without being unpacked.
    if (w == 0 || h == 0 || w > kTitlePictureMaxSide || h > kTitlePictureMaxSide) return;
    u8* pixels = nullptr;
    u32 width = 0, height = 0;
    if (!Png_LoadRgba(&pixels, bytes.data(), static_cast<s32>(bytes.size()), 4, &width, &height)) return;
    // From here info owns the decoded pixels. Every earlier return leaves the picture empty, which
    // lets ReadMrq supply its own.
    info->picture.reset(pixels);
    info->width = width;
    info->height = height;
}

// The identity of a disc image: the hash of its description's first data, or the one a ".korvimg" stores.
bool IdentifyDisc(SKorvTitleInfo* info)
{
    SDiscDescription desc;
    if (desc.LoadFromFile(info->path.c_str())) {
        // A description that loads but lacks sessions, tracks or data files fails here; the
        // stored-hash probe below is only for files that do not load as a description.
        if (desc.sessions.empty() || desc.tracks.empty() || desc.dataFiles.empty()) return false;
        u64 hash = 0, bytes = 0;
        if (!Disc_ComputeHash(&hash, &bytes, Disc_ReadTrackBytes, &desc, desc, desc.tracks, kTitleMaxDiscHashBytes))
            return false;
        info->hash = hash;
        info->size = static_cast<u32>(bytes);
        return true;
    }
    u64 hash = 0, size = 0;
    if (!DiscImg_ProbeKvi(&hash, &size, info->path.c_str())) return false;
    info->hash = hash;
    // Sizes beyond 32 bits are clamped, not wrapped: 5 GiB would otherwise show as 1 GiB.
    info->size = size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(size);
    return true;
}

bool IdentifySoftware(SKorvTitleInfo* info)
{
    // The file's size only decides whether to read it. The hash and size that are kept describe
    // the image Session_ReadCartImage hands back.
    const u64 fileBytes = File_GetSize(info->path.c_str());
    if (fileBytes == 0 || fileBytes > kTitleMaxSoftwareBytes) return false;
    std::unique_ptr<u8[]> image;
    u32 size = 0;
    if (!Session_ReadCartImage(&image, &size, info->path.c_str())) return false;
    info->hash = Util_Fnv1a64(image.get(), size);
    info->size = size;
    return true;
}

}  // namespace

void Menu_MrqPixelToRgba(u16 v, u8 out[4])
{
    // The channels lie in the order red, blue, green: bits 15-11, 10-6 and 5-0. So 0x07C0 is pure
    // blue.
    const u32 r5 = v >> 11, b5 = (v >> 6) & 0x1F, g6 = v & 0x3F;
    // Repeating the top bits in the low ones stretches the range to a full 0-255: 31 becomes 248 |
    // 7 = 255, and 16 becomes 128 | 4 = 132.
    out[0] = static_cast<u8>(r5 << 3 | r5 >> 2);
    out[1] = static_cast<u8>(g6 << 2 | g6 >> 4);
    out[2] = static_cast<u8>(b5 << 3 | b5 >> 2);
    out[3] = 255;
}

void Menu_ReadMrqA(SKorvTitleInfo* info, const u8* bytes, u64 size) { ReadMrq(info, bytes, size, kMrqShort); }
void Menu_ReadMrqB(SKorvTitleInfo* info, const u8* bytes, u64 size) { ReadMrq(info, bytes, size, kMrqLong); }

// Runs on the menu's worker thread as the task RequestTitleInfo pushes, with the tree's titleInfo
// as its argument.
void Menu_LoadTitleInfo(void* arg)
{
    SKorvTitleInfo* info = static_cast<SKorvTitleInfo*>(arg);
    if (!info || !File_Exists(info->path.c_str())) return;
    const bool identified = Disc_IsImagePath(info->path.c_str()) ? IdentifyDisc(info) : IdentifySoftware(info);
    // Both identify functions write the hash and size only on success, so a failure leaves info,
    // including its ready flag, as it was.
    if (!identified) return;

    // The same info is filled again for each file. The old picture must go first, because ReadMrq
    // keeps any picture it finds.
    info->picture.reset();
    info->width = info->height = 0;
    info->hasMetadata = false;
    info->title.clear();
    info->developer.clear();
    info->publisher.clear();
    info->year.clear();
    // Loaded before the metadata, since that order is what gives the PNG precedence.
    LoadPicture(info, Sibling(info->path, L".png"));

    const std::wstring mrqPath = Sibling(info->path, L".mrq");
    const u64 mrqBytes = File_Exists(mrqPath.c_str()) ? File_GetSize(mrqPath.c_str()) : 0;
    if (mrqBytes > 107) {
        // Only the layout's fields are read, whatever the file's size.
        const bool shortLayout = mrqBytes == kMrqShortLayoutBytes;
        // One exact file size selects the short layout; every other size is read as the long one,
        // and ReadMrq then refuses it if too few bytes arrived.
        std::vector<u8> head;
        const u64 got = ReadHead(&head, mrqPath, shortLayout ? kMrqShortLayoutMinBytes : kMrqLongLayoutMinBytes);
        if (shortLayout) Menu_ReadMrqA(info, head.data(), got);
        else Menu_ReadMrqB(info, head.data(), got);
    }

    const size_t cut = info->path.find_last_of(L"/\\");
    info->name = cut == std::wstring::npos ? info->path : info->path.substr(cut + 1);
    // Must stay the last write: the release store publishes all the fields above to a thread that
    // sees the flag with an acquire load.
    info->ready.store(true, std::memory_order_release);
}

std::wstring Menu_TitleInfoText(const SKorvTitleInfo& info, const wchar_t* const labels[6])
{
    // Names and metadata come from outside files: they must not open markup of their own.
    auto safe = [](std::wstring s) {
        // Works on a by-value copy, so info keeps its original text. The colour tags are added
        // around the result afterwards and stay live.
        Ui_DefuseMarkup(s);
        return s;
    };
    std::wstring block;
    if (info.hasMetadata) {
        // The order matches labels 0 to 3; label 4 introduces the hash and label 5 the size. The
        // labels are inserted without being defused.
        const std::wstring* values[4] = {&info.title, &info.developer, &info.publisher, &info.year};
        for (int i = 0; i < 4; ++i)
            block += std::wstring(labels[i]) + L": ***(color=[1.0,1.0,0.0])*" + safe(*values[i]) +
                     L"***(color=default)*\n";
    }
    wchar_t numbers[256];
    // The text starts in mid-line because label 4 is put before it. A size of 1572864 bytes prints
    // as 1.50 MB.
    std::swprintf(numbers, 256,
                  L" (FNV-1a): ***(color=[1.0,1.0,0.0])*%016llX***(color=default)*\n%ls: "
                  L"***(color=[1.0,1.0,0.0])*%.02f MB***(color=default)*",
                  static_cast<unsigned long long>(info.hash), labels[5], info.size / 1024.0 / 1024.0);
    return safe(info.name) + L"\n" + block + labels[4] + numbers;
}

// Removes each tag from "***(" through the next ")*" and keeps the text between:
// "A***(color=default)*B" becomes "AB".
std::wstring Menu_StripMarkup(const std::wstring& text)
{
    std::wstring out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find(L"***(", at);
        if (open == std::wstring::npos) break;
        const size_t close = text.find(L")*", open + 4);
        if (close == std::wstring::npos) break;
        out.append(text, at, open - at);
        at = close + 2;
    }
    // Adds what follows the last complete tag; an opening without its ")*" is therefore kept as
    // plain text.
    out.append(text, at, std::wstring::npos);
    return out;
}
