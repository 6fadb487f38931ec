// Object-processor dumps, blitter captures and prints, and the object-list walk.
#include "debug/dbg_dumps.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "blitter/blitter.h"
#include "blitter/blitter_host.h"
#include "core/file.h"
#include "core/numparse.h"
#include "debug/dbg_console.h"
#include "debug/dbg_machine.h"
#include "machine/links.h"
#include "machine/system.h"
#include "machine/tom.h"

namespace {

// Size of the machine's 16 MB address space and the upper bound for each direct access to the
// image in this file. Valid offsets run from 0 to 0xFFFFFF.
constexpr u32 kSpaceSize = 0x1000000;

// The open sprite set shared by object dumps and captures.
struct SDumpSpriteSet {
    CKorvaneFile file;
    std::wstring path;
};
// At most one set is open at a time. A producer that finds it closed opens and names it, later
// pictures add entries, and FinishSpriteSet closes it.
SDumpSpriteSet g_spriteSet;

// Bit 0 keeps the series number after a dump. The number is part of each file name, so keeping it
// makes the next dump reuse the same names.
s32 g_opDumpFlags = 0;
u32 g_opSeries = 0;

// Cmd_BlitCap fills this in, and the blitter callbacks use it until the end call. The target range
// has already been cut to the image, so the callbacks can index memory from it without checking
// again.
struct SBlitCaptureState {
    u32 target = 0, width = 0, height = 0, mode = 0;
    u32 targetLength = 0;
    u32 series = 0;
    u32 writesLogged = 0;
    bool log = false, keepSeries = false;
    u32 skip = 0;
    bool captured = false;
    std::vector<u32> pixels;
};
SBlitCaptureState g_cap;

std::wstring ExePath(const wchar_t* name) {
    std::wstring path = File_GetExeDir();
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
    return path + name;
}

void OpenSpriteSet(const std::wstring& path) {
    // A set still open is closed before its path is replaced, so the stored path belongs to the
    // file opened last.
    g_spriteSet.file.Close();
    g_spriteSet.path = path;
    g_spriteSet.file.Open(path.c_str(), kFileMode_Write);
    static const char kHeader[] = "TEXT_SPRITE_SET_PNG\nversion 1\n\n";
    // The literal's terminating zero is left out; the file is plain text.
    if (g_spriteSet.file.IsOpen()) g_spriteSet.file.Write(kHeader, sizeof(kHeader) - 1);
}

bool SpriteSetOpen() { return g_spriteSet.file.IsOpen(); }

void AddSpriteEntry(const char* imageName, int frameDelay) {
    char entry[512];
    const int n = std::snprintf(entry, sizeof(entry),
                                "frame\n{\n\tpic\t\t\t\"%s\"\n\tframeDelay\t\"%i\"\n\tfilterType\t\"1\"\n}\n\n",
                                imageName, frameDelay);
    // Limits the write to what the buffer holds, since snprintf reports the full length even when
    // it had to cut the entry.
    if (n > 0 && SpriteSetOpen()) g_spriteSet.file.Write(entry, std::min<size_t>(n, sizeof(entry) - 1));
}

// Closes the open sprite set and tells the machine's client that it is finished.
void FinishSpriteSet(CJaguarSystem* sys) {
    // With no set open nothing is sent, so an end call that produced no pictures stays silent.
    if (!SpriteSetOpen()) return;
    g_spriteSet.file.Close();
    if (auto* server = sys ? dynamic_cast<CKorvaneDebugServer*>(sys->debugServer) : nullptr)
        server->SendFileWritten(g_spriteSet.path.c_str());
}

std::wstring Widen(const char* ascii) {
    std::wstring w;
    // Going through unsigned char keeps a byte from 0x80 up from being sign-extended into a huge
    // wide character.
    for (const char* p = ascii; *p; p++) w.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
    return w;
}

// Builds the value byte by byte with the first byte on top, so the result does not depend on the
// host's byte order or on alignment.
u64 Be64(const u8* p) {
    u64 v = 0;
    for (int i = 0; i < 8; i++) v = v << 8 | p[i];
    return v;
}

// Where the object processor really reads an address from.
u32 BackingAddress(u32 a) {
    if (a < 0x800000) return a & 0x1FFFFF;
    if ((a >= 0xF0B000 && a <= 0xF0BFFF) || (a >= 0xF23000 && a <= 0xF24FFF)) return a ^ 0x8000;
    return a;
}

const char* Bool(u64 bit) { return bit ? "true" : "false"; }

// Bounds of the printed walk: nested branches and total objects.
constexpr u32 kMaxWalkDepth = 64;
// Bounds the whole walk across all branches, since the counter lives in the shared SWalk.
constexpr u32 kMaxWalkObjects = 65536;

// One instance is passed by reference through the recursion. A part of the list reached by two
// branches is therefore printed once, under the branch that gets there first.
struct SWalk {
    const u8* image;
    std::set<u32> visited;
    u32 objects = 0;
};

// Follows the list in a loop and recurses only for the taken side of a branch object, one tab
// deeper. That side is printed completely before the loop goes on with the object behind the
// branch. An address of 0 ends the walk.
void Walk(SWalk& w, u32 address, u32 depth) {
    const std::string indent(std::min<u32>(depth, 256), '\t');
    const char* in = indent.c_str();
    while (address != 0) {
        // Objects start on 8-byte boundaries, so the low three bits are dropped. The visited set
        // then sees one address for each object.
        const u32 a = address & ~7u;
        if (a + 8 > kSpaceSize) return;
        // An object already shown (a list that loops back) ends this branch of the walk.
        if (!w.visited.insert(a).second || ++w.objects > kMaxWalkObjects) return;
        // The first phrase has the type in bits 0-2, y in 3-13, the height in 14-23, the link in
        // 24-42 and the data address in 43-63. Link and data count 8-byte phrases, hence the
        // factor: a link field of 0x200 means address 0x1000.
        const u64 p = Be64(w.image + a);
        const u32 type = static_cast<u32>(p & 7);
        const u32 ypos = static_cast<u32>((p >> 3) & 0x7FF);
        const u32 height = static_cast<u32>((p >> 14) & 0x3FF);
        const u32 link = static_cast<u32>((p >> 24) & 0x7FFFF) * 8;
        const u32 data = static_cast<u32>((p >> 43) & 0x1FFFFF) * 8;
        // The default successor is the next phrase, used by GPU objects and by a branch that is
        // not taken. Bitmap objects replace it with their link.
        u32 next = a + 8;
        switch (type) {
            case 0:
            case 1: {
                // A plain bitmap object has two phrases and a scaled one three. The check above
                // covered just the first, so the rest is tested before it is read.
                if (a + (type == 0 ? 16u : 24u) > kSpaceSize) return;
                const u64 q = Be64(w.image + a + 8);
                const int x = static_cast<int>(q & 0xFFF), dep = static_cast<int>((q >> 12) & 7),
                          pitch = static_cast<int>((q >> 15) & 7), dw = static_cast<int>((q >> 18) & 0x3FF),
                          iw = static_cast<int>((q >> 28) & 0x3FF), idx = static_cast<int>((q >> 38) & 0x7F),
                          fp = static_cast<int>((q >> 49) & 0x3F);
                if (type == 0) {
                    Dbg_ConsolePrint("%sBITOBJ: %08X (y:%i height:%i link:%08X data:%08X, x:%i depth:%i pitch:%i "
                                     "dw:%i iw:%i idx:%i ref:%s rmw:%s trn:%s rel:%s fp:%i - %016llX, %016llX)",
                                     in, a, ypos, height, link, data, x, dep, pitch, dw, iw, idx, Bool((q >> 45) & 1),
                                     Bool((q >> 46) & 1), Bool((q >> 47) & 1), Bool((q >> 48) & 1), fp,
                                     static_cast<unsigned long long>(p), static_cast<unsigned long long>(q));
                } else {
                    const u64 r = Be64(w.image + a + 16);
                    Dbg_ConsolePrint(
                        "%sSCBITOBJ: %08X (y:%i height:%i link:%08X data:%08X, x:%i depth:%i pitch:%i dw:%i iw:%i "
                        "idx:%i ref:%s rmw:%s trn:%s rel:%s fp:%i, hscale:%i, vscale:%i, rem:%i - %016llX, %016llX, "
                        "%016llX)",
                        in, a, ypos, height, link, data, x, dep, pitch, dw, iw, idx, Bool((q >> 45) & 1),
                        Bool((q >> 46) & 1), Bool((q >> 47) & 1), Bool((q >> 48) & 1), fp,
                        static_cast<int>(r & 0xFF), static_cast<int>((r >> 8) & 0xFF),
                        static_cast<int>((r >> 16) & 0xFF), static_cast<unsigned long long>(p),
                        static_cast<unsigned long long>(q), static_cast<unsigned long long>(r));
                }
                // The link keeps the object's address bits above bit 21.
                next = BackingAddress((a & ~0x3FFFFFu) | link);
                break;
            }
            case 2:
                Dbg_ConsolePrint("%sGPUOBJ: %08X (y:%i - %016llX)", in, a, ypos, static_cast<unsigned long long>(p));
                break;
            case 3: {
                static const char* const kConditions[8] = {"BREQ",      "BRGT",      "BRLT",      "BROP",
                                                           "BRHALF",    "<invalid>", "<invalid>", "<invalid>"};
                Dbg_ConsolePrint("%sBRANCHOBJ: %08X (y:%i cc:%s link:%08X - %016llX)", in, a, ypos,
                                 kConditions[(p >> 14) & 7], link, static_cast<unsigned long long>(p));
                // Both outcomes are shown because the condition is not evaluated here. At the
                // depth limit the taken side is left out, while the loop still continues behind
                // the branch.
                if (depth + 1 < kMaxWalkDepth) Walk(w, BackingAddress(link), depth + 1);
                break;
            }
            case 4:
                Dbg_ConsolePrint("%sSTOPOBJ: %08X (int:%s - %016llX)", in, a, Bool((p >> 3) & 1),
                                 static_cast<unsigned long long>(p));
                return;
            default:
                Dbg_ConsolePrint("%sInvalid object: %08X (%016llX)", in, a, static_cast<unsigned long long>(p));
                return;
        }
        address = next;
    }
}

// Same choice of machine as the console commands make: the runner's first, then the server's own.
// Null means there is nothing to inspect, and callers have to handle it.
CJaguarSystem* DumpMachine(CKorvaneDebugServer* server) {
    if (IDbgRunner* r = Dbg_Runner())
        if (CJaguarSystem* sys = r->Machine()) return sys;
    return server && dynamic_cast<CKorvaneMachineDebugServer*>(server) ? Dbg_System(server) : nullptr;
}

}  // namespace

u32 Dump_OpSeries() { return g_opSeries; }
u32 Dump_CaptureSeries() { return g_cap.series; }

// ---- TGA ----

std::vector<u8> Dump_EncodeTga(const u32* pixels, u32 width, u32 height, bool alpha) {
    const u32 bpp = alpha ? 4 : 3;
    std::vector<u8> out(18 + static_cast<size_t>(width) * height * bpp);
    out[2] = 2;
    // Sizes are stored low byte first in 16 bits: a width of 320 (0x140) becomes 0x40, 0x01.
    // Larger values than 65535 have no room in the format.
    out[12] = static_cast<u8>(width);
    out[13] = static_cast<u8>(width >> 8);
    out[14] = static_cast<u8>(height);
    out[15] = static_cast<u8>(height >> 8);
    out[16] = static_cast<u8>(alpha ? 32 : 24);
    u8* dst = out.data() + 18;
    // The last row goes first, because the zero descriptor byte places the image origin at the
    // bottom left. The countdown also copes with a height of 0. TGA stores blue first, so bits
    // 16-23 of a pixel are its blue and the low byte its red.
    for (u32 y = height; y-- > 0;) {
        const u32* row = pixels + static_cast<size_t>(y) * width;
        for (u32 x = 0; x < width; x++) {
            const u32 c = row[x];
            *dst++ = static_cast<u8>(c >> 16);
            *dst++ = static_cast<u8>(c >> 8);
            *dst++ = static_cast<u8>(c);
            if (alpha) *dst++ = static_cast<u8>(c >> 24);
        }
    }
    return out;
}

void Dump_WriteTga(CKorvaneFile* file, const u32* pixels, u32 width, u32 height, bool alpha) {
    // A file that failed to open or was opened for reading is passed over silently, so callers
    // need not test it themselves.
    if (!file || !file->IsOpen() || (file->GetMode() != kFileMode_Write && file->GetMode() != kFileMode_Update))
        return;
    const std::vector<u8> bytes = Dump_EncodeTga(pixels, width, height, alpha);
    file->Write(bytes.data(), bytes.size());
}

// ---- Object-processor dump ----

void Dump_OpObject(CJaguarSystem* sys, const u32* pixels, u32 width, u32 height, u32 objectAddress,
                   u32 dataAddress, u32 objectIndex, u32 bitsPerPixel, u8 alpha) {
    // The call without pixels marks the end of the dump: the set is closed and reported, and the
    // series moves on unless flag 1 was given. The number must change after the closing, so that
    // the pictures and their set share one number.
    if (!pixels) {
        FinishSpriteSet(sys);
        if (!(g_opDumpFlags & 1)) g_opSeries++;
        return;
    }
    // The set is opened by the first object, so a frame without any bitmap objects leaves no empty
    // set behind.
    if (!SpriteSetOpen()) {
        char name[64];
        std::snprintf(name, sizeof(name), "op_series%03u.tspr", g_opSeries);
        OpenSpriteSet(ExePath(Widen(name).c_str()));
    }
    char image[128];
    std::snprintf(image, sizeof(image), "op_series%03u_i%03u_addr%08X_%ubpp.tga", g_opSeries, objectIndex, dataAddress,
                  bitsPerPixel);
    AddSpriteEntry(image, 500);
    const std::wstring path = ExePath(Widen(image).c_str());
    Dbg_ConsolePrintW(L"Writing OP data for object %08X: %ls", objectAddress, path.c_str());
    CKorvaneFile file;
    file.Open(path.c_str(), kFileMode_Write);
    Dump_WriteTga(&file, pixels, width, height, alpha != 0);
}

bool Cmd_OpDump(CKorvaneDebugServer*, const std::vector<std::string>& args) {
    // The flags are reset to 0 when no argument is given, so a keep-series request does not carry
    // over from an earlier command.
    g_opDumpFlags = args.size() >= 2 ? static_cast<s32>(std::strtol(args[1].c_str(), nullptr, 10)) : 0;
    IDbgRunner* runner = Dbg_Runner();
    if (!runner) return true;
    Dbg_ConsolePrint("Set OP to dump on next frame.");
    // Held until return, so the hook is installed while the runner can't be in the middle of work
    // under the same lock.
    CDbgRunnerLock lock(runner);
    runner->SetPendingOpDump(Dump_OpObject);
    return true;
}

// ---- Blitter state ----

u32 Dump_FormatBlitterFlags(char* text, u32 capacity, u32 f) {
    const int n = std::snprintf(text, capacity, "PITCH:%i, PSIZE:%i, ZOFS:%i, WIDTH:%i, MASK:%i, XADD:%i, YADD:%i, XS:%i, YS:%i",
                                static_cast<int>(f & 3), static_cast<int>((f >> 3) & 7), static_cast<int>((f >> 6) & 7),
                                static_cast<int>((f >> 9) & 0x3F), static_cast<int>((f >> 15) & 1),
                                static_cast<int>((f >> 16) & 3), static_cast<int>((f >> 18) & 1),
                                static_cast<int>((f >> 19) & 1), static_cast<int>((f >> 20) & 1));
    // Returns the number of characters stored and not the number wanted, so it never exceeds
    // capacity - 1; an error or a zero capacity gives 0.
    return n < 0 ? 0 : std::min<u32>(static_cast<u32>(n), capacity ? capacity - 1 : 0);
}

// Lists the names of the set bits from low to high. For 0x201 the result is "SRCEN | UPDA1". Bit 7
// has no name and is left out, and bit 31 is not looked at, so a command with just these gives
// "None".
std::string Dump_FormatBlitterCommand(u32 command) {
    static const char* const kNames[31] = {
        "SRCEN",   "SRCENZ",  "SRCENX",  "DSTEN",   "DSTENZ",  "DSTWRZ",  "CLIP_A1", nullptr,
        "UPDA1F",  "UPDA1",   "UPDA2",   "DSTA2",   "GOURD",   "ZBUFF",   "TOPBEN",  "TOPNEN",
        "PATDSEL", "ADDDSEL", "ZMODELT", "ZMODEEQ", "ZMODEGT", "LFU_NAN", "LFU_NA",  "LFU_AN",
        "LFU_A",   "CMPDST",  "BCOMPEN", "DCOMPEN", "BKGWREN", "BUSHI",   "SRCSHADE"};
    std::string text;
    for (u32 bit = 0; bit < 31; bit++) {
        if (!(command & (1u << bit)) || !kNames[bit]) continue;
        if (!text.empty()) text += " | ";
        text += kNames[bit];
    }
    return text.empty() ? "None" : text;
}

void Dump_PrintBlitterState(CJaguarSystem* sys, const char* prefix) {
    if (!sys || !sys->blitter) return;
    const SJaguarBlitter& b = *sys->blitter;
    // One buffer serves both flag registers, so each must be printed before the next is formatted
    // into it.
    char flags[160];
    auto u64x = [](u64 v) { return static_cast<unsigned long long>(v); };
    Dbg_ConsolePrint("%sA1_BASE - %08X", prefix, b.A1_BASE);
    Dump_FormatBlitterFlags(flags, sizeof(flags), b.A1_FLAGS);
    Dbg_ConsolePrint("%sA1_FLAGS - %08X (%s)", prefix, b.A1_FLAGS, flags);
    Dbg_ConsolePrint("%sA1_CLIP - %08X", prefix, b.A1_CLIP);
    Dbg_ConsolePrint("%sA1_PIXEL - %08X", prefix, b.A1_PIXEL);
    Dbg_ConsolePrint("%sA1_STEP - %08X", prefix, b.A1_STEP);
    Dbg_ConsolePrint("%sA1_FSTEP - %08X", prefix, b.A1_FSTEP);
    Dbg_ConsolePrint("%sA1_FPIXEL - %08X", prefix, b.A1_FPIXEL);
    Dbg_ConsolePrint("%sA1_INC - %08X", prefix, b.A1_INC);
    Dbg_ConsolePrint("%sA1_FINC - %08X", prefix, b.A1_FINC);
    Dbg_ConsolePrint("%sA2_BASE - %08X", prefix, b.A2_BASE);
    Dump_FormatBlitterFlags(flags, sizeof(flags), b.A2_FLAGS);
    Dbg_ConsolePrint("%sA2_FLAGS - %08X (%s)", prefix, b.A2_FLAGS, flags);
    Dbg_ConsolePrint("%sA2_MASK - %08X", prefix, b.A2_MASK);
    Dbg_ConsolePrint("%sA2_PIXEL - %08X", prefix, b.A2_PIXEL);
    Dbg_ConsolePrint("%sA2_STEP - %08X", prefix, b.A2_STEP);
    Dbg_ConsolePrint("%sB_CMD - %08X (%s)", prefix, b.B_CMD, Dump_FormatBlitterCommand(b.B_CMD).c_str());
    Dbg_ConsolePrint("%sB_COUNT - %08X", prefix, b.B_COUNT);
    Dbg_ConsolePrint("%sB_SRCD - %016llX", prefix, u64x(b.B_SRCD));
    Dbg_ConsolePrint("%sB_DSTD - %016llX", prefix, u64x(b.B_DSTD));
    Dbg_ConsolePrint("%sB_DSTZ - %016llX", prefix, u64x(b.B_DSTZ));
    Dbg_ConsolePrint("%sB_SRCZ1 - %016llX", prefix, u64x(b.B_SRCZ1));
    Dbg_ConsolePrint("%sB_SRCZ2 - %016llX", prefix, u64x(b.B_SRCZ2));
    Dbg_ConsolePrint("%sB_PATD - %016llX", prefix, u64x(b.B_PATD));
    Dbg_ConsolePrint("%sB_IINC - %08X", prefix, b.B_IINC);
    Dbg_ConsolePrint("%sB_ZINC - %08X", prefix, b.B_ZINC);
    Dbg_ConsolePrint("%sB_STOP - %08X", prefix, b.B_STOP);
}

bool Cmd_BlitState(CKorvaneDebugServer* server, const std::vector<std::string>&) {
    Dump_PrintBlitterState(DumpMachine(server), "");
    return true;
}

// ---- Blitter capture ----

bool Cmd_BlitCap(CKorvaneDebugServer* server, const std::vector<std::string>& args) {
    // Six arguments are required after the command name, which is args[0]; the skip count in
    // args[7] is optional.
    if (args.size() < 7) {
        Dbg_ConsolePrint("Required arguments not provided.");
        return false;
    }
    const u32 target = Dbg_ParseNumberUtf8(args[1].c_str());
    const u32 width = Dbg_ParseNumberUtf8(args[2].c_str());
    u32 height = Dbg_ParseNumberUtf8(args[3].c_str());
    const u32 mode = Dbg_ParseNumberUtf8(args[4].c_str());
    if (mode >= 4) {
        Dbg_ConsolePrint("Invalid color mode.");
        return false;
    }
    CJaguarSystem* sys = DumpMachine(server);
    if (!sys) return true;
    // The target must lie inside the 16 MB image: rows past its end are cut off.
    const u64 rowBytes = static_cast<u64>(width) * (mode == 3 ? 4 : 2);
    // These limits come before the division and the 32-bit casts below. They rule out a division
    // by zero, and target below 16 MB keeps the subtraction from wrapping.
    if (target >= kSpaceSize || rowBytes == 0 || rowBytes > kSpaceSize || height == 0) {
        Dbg_ConsolePrint("Invalid capture target.");
        return false;
    }
    // With target 0xFFF000, width 320 and mode 0, a row takes 640 bytes and 4096 bytes remain, so
    // at most 6 rows are kept. If not even one row fits, the height becomes 0 and the command is
    // refused.
    height = static_cast<u32>(std::min<u64>(height, (kSpaceSize - target) / rowBytes));
    if (height == 0) {
        Dbg_ConsolePrint("Invalid capture target.");
        return false;
    }
    g_cap.target = target;
    g_cap.width = width;
    g_cap.height = height;
    g_cap.mode = mode;
    g_cap.writesLogged = 0;
    // Fits 32 bits and ends inside the image, because the height was cut first. The clearing below
    // and the overlap test in Dump_OnBlit depend on this.
    g_cap.targetLength = static_cast<u32>(rowBytes * height);
    const f64 ms = std::strtod(args[5].c_str(), nullptr);
    const u32 flags = static_cast<u32>(std::strtol(args[6].c_str(), nullptr, 10));
    g_cap.log = (flags & 1) != 0;
    g_cap.keepSeries = (flags & 4) != 0;
    g_cap.skip = args.size() >= 8 ? static_cast<u32>(std::strtol(args[7].c_str(), nullptr, 10)) : 0;
    // Changes the running machine's memory itself, not a copy of it.
    if (flags & 2) std::memset(sys->image + target, 0, g_cap.targetLength);
    g_cap.pixels.assign(static_cast<size_t>(width) * height, 0);
    g_cap.captured = false;
    SJaguarBlitCapture* cap = LinkBlit_Capture(sys);
    // The settings are complete before the callbacks are installed, since these read g_cap without
    // any check that it is ready. The time argument is in milliseconds and is scaled by 1000 to
    // the unit of the system clock.
    cap->begin = Dump_OnBlit;
    cap->end = Dump_OnBlitDone;
    cap->deadline = Blit_GetSystemTime(sys->blitter) + ms * 1000.0;
    return true;
}

// Called before a blit. It decides whether the destination touches the target and leaves the
// answer in captured for Dump_OnBlitDone, which takes the picture afterwards.
void Dump_OnBlit(CJaguarSystem* sys) {
    g_cap.captured = false;
    u32 srcFirst, srcLast, dstFirst, dstLast;
    Blit_GetAddressRange(&srcFirst, &srcLast, &dstFirst, &dstLast, sys->blitter);
    // Tests two ranges for overlap: dstLast counts as part of the blit, while target plus length
    // is the first byte behind the area. A blit that covers more than the area still counts.
    if (!(dstLast >= g_cap.target && dstFirst < g_cap.target + g_cap.targetLength)) return;
    if (g_cap.log) {
        Dbg_ConsolePrint("Capture write %i (%08X - %08X):", static_cast<int>(g_cap.writesLogged), dstFirst, dstLast);
        Dump_PrintBlitterState(sys, "\t");
    }
    g_cap.captured = true;
    if (g_cap.writesLogged == 0) Dump_WriteBlitCapture(sys);  // the picture before the first write
    // Raised after the first picture, so that one is number 0 and the result of the first blit is
    // number 1.
    g_cap.writesLogged++;
}

void Dump_OnBlitDone(CJaguarSystem* sys, u8 end) {
    if (end) {
        Dbg_ConsolePrint("Blitter capture complete. Write(s) logged: %i", static_cast<int>(g_cap.writesLogged));
        // Swapping with an empty vector gives the memory back, which clear would not promise.
        // Dump_WriteBlitCapture then finds the size wrong and does nothing until a new capture is
        // set up.
        std::vector<u32>().swap(g_cap.pixels);
        FinishSpriteSet(sys);
        // Raised after the set is closed, so the next capture gets fresh names. With the keep flag
        // the number stays and the names are used again.
        if (!g_cap.keepSeries) g_cap.series++;
        return;
    }
    if (g_cap.captured) {
        Dump_WriteBlitCapture(sys);
        // Cleared so that one matching blit gives one picture, even if another done call follows
        // without a new begin.
        g_cap.captured = false;
    }
}

void Dump_WriteBlitCapture(CJaguarSystem* sys) {
    // Keeps each skip-th picture: with a skip of 3, numbers 0, 3 and 6 are written. Zero is tested
    // first, both to mean no skipping and to avoid a remainder by zero.
    if (g_cap.skip != 0 && g_cap.writesLogged % g_cap.skip != 0) return;
    if (g_cap.pixels.size() != static_cast<size_t>(g_cap.width) * g_cap.height || g_cap.pixels.empty()) return;
    // Indexed by the color mode, so the order must match the mode numbers in the command's help.
    // Cmd_BlitCap has already refused modes from 4 up.
    static const FnTomConvert kConverters[4] = {Tom_ConvertCry16, Tom_ConvertRgb16, Tom_ConvertVariable,
                                                Tom_ConvertRgb24};
    const u32 rowBytes = g_cap.width * (g_cap.mode == 3 ? 4 : 2);
    // Converts the target area from the machine's current memory row by row. Rows lie directly
    // behind each other, rowBytes apart, with no extra pitch, so the width given must match the
    // buffer's real row length.
    for (u32 y = 0; y < g_cap.height; y++)
        kConverters[g_cap.mode](g_cap.pixels.data() + static_cast<size_t>(y) * g_cap.width,
                                sys->image + g_cap.target + static_cast<size_t>(y) * rowBytes, g_cap.width);
    for (u32& p : g_cap.pixels) p |= 0xFF000000u;
    if (!SpriteSetOpen()) {
        char name[64];
        std::snprintf(name, sizeof(name), "blitcap%03u.tspr", g_cap.series);
        OpenSpriteSet(ExePath(Widen(name).c_str()));
    }
    char image[64];
    std::snprintf(image, sizeof(image), "blitcap%03u_writei%03u.tga", g_cap.series, g_cap.writesLogged);
    AddSpriteEntry(image, 16);
    CKorvaneFile file;
    file.Open(ExePath(Widen(image).c_str()).c_str(), kFileMode_Write);
    Dump_WriteTga(&file, g_cap.pixels.data(), g_cap.width, g_cap.height, false);
}

// ---- Object-list walk ----

void Dump_WalkOpList(const u8* image, u32 address, u32 depth) {
    SWalk w;
    w.image = image;
    Walk(w, address, depth);
}

bool Cmd_OpTree(CKorvaneDebugServer* server, const std::vector<std::string>& args) {
    CJaguarSystem* sys = DumpMachine(server);
    if (!sys) return true;
    // Without an argument the list pointer is put together from two 16-bit TOM registers, the one
    // at F00022 supplying the upper half.
    const u32 start = args.size() >= 2 ? Dbg_ParseNumberUtf8(args[1].c_str())
                                        : (static_cast<u32>(sys->tom.regs[kTom_F00022]) << 16 | sys->tom.regs[kTom_F00020]);
    Dbg_ConsolePrint("Starting OP tree from: %08X", start);
    const u32 address = BackingAddress(start);
    // The sum is made in 64 bits because the address may come straight from the user: 0xFFFFFFF8 +
    // 8 would wrap to 0 in 32 bits and pass the test.
    if (static_cast<u64>(address) + 8 <= kSpaceSize) Dump_WalkOpList(sys->image, address, 0);
    return true;
}
