// Host functions on the console's address space: single values read and written like a bus master
// of their own (the debugger's read and write breakpoints honoured, register pages through the
// 68000's bus view), raw blocks of the address-space image, 68000 PC hooks, RISC hook sequences
// and memory hooks on the register pages.
#include <cstdio>

#include "core/log.h"
#include "cpu68k/m68k.h"
#include "machine/debug_iface.h"
#include "machine/links.h"
#include "machine/system.h"
#include "script/host_internal.h"

using namespace vmhost;

namespace {

// Gives scripts two ways into the console's address space. Single values go through ReadValue and
// WriteValue, which test the breakpoints first and then choose by address between mirrored DRAM,
// ROM, wrapped addresses and register pages. Block functions ask ImageRange for a pointer into the
// image and work on its bytes directly, with no mirroring, breakpoints or register handlers. Hook
// functions hand their work to the 68000 link or the VM, or plant bytes in the image.
// VmHost_FillMemory enters them in the host table.
constexpr u32 kMirrorEnd = 0x800000;   // DRAM is mirrored below this
// Works as a mask because the DRAM size is a power of two; it folds a mirrored address back onto
// the one stored copy.
constexpr u32 kDramMask = kDramSize - 1;

void DebugText(CJaguarSystem* s, const char* fmt, u32 a, u32 b)
{
    // The format must take exactly two u32 values; snprintf cuts longer text to the buffer, and
    // without a debug server the text is dropped.
    char text[96];
    std::snprintf(text, sizeof(text), fmt, a, b);
    if (s->debugServer) s->debugServer->Print(text);
}

// The breakpoint shadow of the bytes an access touches (bit 1 read, bit 2 write); the debugger
// decides on a set flag whether a listed breakpoint matches, and parks this thread on a hit.
void TestBreakpoint(CJaguarSystem* s, u32 address, u32 width, bool write)
{
    u32 at = address & 0xFFFFFF;
    // Pulls an access that would run off the image back to its last bytes, so the flag lookup
    // stays in range: width 4 at 0xFFFFFE is tested at 0xFFFFFC.
    if (width > 1 && at > kImageSize - width) at = kImageSize - width;
    const u8 bit = write ? 4 : 2;
    for (u32 i = 0; i < width; ++i) {
        if (s->breakpointFlags[at + i] & bit) {
            Dbg_StopOnMemBreakpoint(s, address, width, write);
            // One stop per access is enough, even when several of its bytes are flagged.
            return;
        }
    }
}

u64 ImageRead(const u8* image, u32 at, u32 width)
{
    u64 v = 0;
    // Builds the value big-endian, whatever the host's byte order: bytes 12 34 give 0x1234.
    for (u32 i = 0; i < width; ++i) v = (v << 8) | image[at + i];
    return v;
}

void ImageWrite(u8* image, u32 at, u32 width, u64 value)
{
    for (u32 i = 0; i < width; ++i) image[at + i] = u8(value >> (8 * (width - 1 - i)));
}

u64 ReadValue(CJaguarSystem* s, u32 address, u32 width)
{
    // Comes before the access, so a hit parks the thread while memory and registers are still
    // untouched.
    TestBreakpoint(s, address, width, false);
    // Computed in 64 bits, so an address near 0xFFFFFFFF cannot wrap to a small end and pass for
    // DRAM.
    const u64 end = u64(address) + width;
    if (end <= kMirrorEnd) return ImageRead(s->image, address & kDramMask, width);
    if (end <= kBusIoBase) return ImageRead(s->image, address, width);
    // Must precede the register case, which would otherwise look up a page for an address beyond
    // the image. The top address byte is dropped: 0x01000010 becomes 0x10.
    if (end > kImageSize) {
        u32 at = address & 0xFFFFFF;
        if (width > 1 && at > kImageSize - width) at = kImageSize - width;
        switch (width) {
        case 1: return Bus_Read8Masked(s, at);
        case 2: return Bus_Read16Masked(s, at);
        case 4: return Bus_Read32Masked(s, at);
        // Recurses once at most, since the adjusted address plus 8 no longer exceeds the image
        // size.
        default: return ReadValue(s, at, 8);  // the wrapped 64-bit read, with its own breakpoint test
        }
    }
    if (address >= kBusIoBase) {
        const SJaguarBusReadPage& page = s->readViews[kBusView_M68K][Bus_PageOf(address)];
        switch (width) {
        case 1: return page.read8 ? page.read8(s, address) : 0;
        case 2: return page.read16 ? page.read16(s, address) : 0;
        case 4:
            // A page without a 32-bit handler is read as two 16-bit halves, the high half at the
            // lower address; a page with neither reads as 0.
            if (page.read32) return page.read32(s, address);
            if (!page.read16) return 0;
            return (u32(page.read16(s, address)) << 16) | page.read16(s, address + 2);
        default: return 0;  // no 64-bit register access
        }
    }
    // Reached when an access starts below the register area and ends inside it; no single handler
    // covers that, so nothing is read.
    DebugText(s, "Read straddles regions: %08X -> %08X", address, u32(end));
    return 0;
}

void WriteValue(CJaguarSystem* s, u32 address, u32 width, u64 value)
{
    TestBreakpoint(s, address, width, true);
    const u64 end = u64(address) + width;
    if (end <= kMirrorEnd) return ImageWrite(s->image, address & kDramMask, width, value);
    if (end <= kBusIoBase) return;  // cartridge and boot ROM stay as they are
    if (end > kImageSize) {
        u32 at = address & 0xFFFFFF;
        if (width > 1 && at > kImageSize - width) at = kImageSize - width;
        switch (width) {
        case 1: return Bus_Write8Masked(s, at, u8(value));
        case 2: return Bus_Write16Masked(s, at, u16(value));
        case 4: return Bus_Write32Masked(s, at, u32(value));
        default: return WriteValue(s, at, 8, value);
        }
    }
    if (address >= kBusIoBase) {
        const SJaguarBusWritePage& page = s->writeViews[kBusView_M68K][Bus_PageOf(address)];
        switch (width) {
        case 1:
            if (page.write8) page.write8(s, address, u8(value));
            return;
        case 2:
            if (page.write16) page.write16(s, address, u16(value));
            return;
        case 4:
            if (page.write32) {
                page.write32(s, address, u32(value));
            } else if (page.write16) {
                // The high half goes out first, at the lower address, so a handler that acts on
                // the second write sees both halves in place.
                page.write16(s, address, u16(value >> 16));
                page.write16(s, address + 2, u16(value));
            }
            return;
        default: return;
        }
    }
    DebugText(s, "Write straddles regions: %08X -> %08X", address, u32(end));
}

template <u32 W>
u32 Api_MemRead(SX86Cpu* c, void*, u32 a, u32)
{
    CJaguarSystem* s = Machine(c);
    return s ? u32(ReadValue(s, a, W)) : 0;
}

template <u32 W>
u32 Api_MemWrite(SX86Cpu* c, void*, u32 a, u32 b)
{
    if (CJaguarSystem* s = Machine(c)) WriteValue(s, a, W, b);
    return 0;
}

u32 Api_MemRead64(SX86Cpu* c, void* p, u32 a, u32)
{
    CJaguarSystem* s = Machine(c);
    // Checked before the read, so a bad result pointer triggers no breakpoint. The 64-bit value
    // travels through guest memory because a host function returns 32 bits.
    if (!PtrSpan(c, 64, p, 8)) return 0;
    WritePtr<u64>(c, 64, p, s ? ReadValue(s, a, 8) : 0);
    return 0;
}

u32 Api_MemWrite64(SX86Cpu* c, void* p, u32 a, u32)
{
    u64 v;
    CJaguarSystem* s = Machine(c);
    if (s && ReadPtr(c, 68, p, &v)) WriteValue(s, a, 8, v);
    return 0;
}

// The image bytes [address, address + count), or null (logged once) when they leave the 16 MB.
u8* ImageRange(CJaguarSystem* s, u32 index, u32 address, u32 count)
{
    if (!s) {
        RefuseOnce(index, "Script host function %u: no machine is running\n", index);
        return nullptr;
    }
    // The sum is taken in 64 bits so that a huge count cannot wrap. A range ending exactly at the
    // image size is accepted.
    if (u64(address) + count > kImageSize) {
        RefuseOnce(index, "Script host function %u: console range %08X+%u lies outside the address space\n", index,
                   address, count);
        return nullptr;
    }
    return s->image + address;
}

u32 Api_MemCompare(SX86Cpu* c, void* p, u32 a, u32 b)
{
    if (b == 0) return 0;
    const u8* buffer = PtrSpan(c, 69, p, b);
    const u8* image = ImageRange(Machine(c), 69, a, b);
    // A range that cannot be reached counts as different; an empty one, handled above, counts as
    // equal.
    if (!buffer || !image) return 0xFFFFFFFFu;
    return u32(std::memcmp(buffer, image, b));
}

u32 Api_MemFill(SX86Cpu* c, void* p, u32 a, u32 b)
{
    // Here the pointer argument carries the console address and a carries the fill byte, of which
    // the low 8 bits count. A zero length skips the range check and so logs nothing.
    if (u8* image = b ? ImageRange(Machine(c), 70, GuestOf(c, p), b) : nullptr) std::memset(image, int(a & 0xFF), b);
    return 0;
}

u32 Api_MemCopyFromMachine(SX86Cpu* c, void* p, u32 a, u32 b)
{
    if (b == 0) return 0;
    u8* dst = PtrSpan(c, 71, p, b);
    const u8* image = ImageRange(Machine(c), 71, a, b);
    if (dst && image) std::memcpy(dst, image, b);
    return 0;
}

u32 Api_MemCopyToMachine(SX86Cpu* c, void* p, u32 a, u32 b)
{
    if (b == 0) return 0;
    const u8* src = PtrSpan(c, 72, p, b);
    u8* image = ImageRange(Machine(c), 72, a, b);
    if (src && image) std::memcpy(image, src, b);
    return 0;
}

u32 Api_AddM68KPcHook(SX86Cpu* c, void*, u32 a, u32 b)
{
    CJaguarSystem* s = Machine(c);
    if (!s || !s->m68k) return 0;
    // The script's value b rides in the callback's user pointer as a plain number and is not
    // dereferenced here.
    if (!Link68K_AddPcHook(s, a, Vm_M68KHookCallback, reinterpret_cast<void*>(uintptr_t(b))))
        RefuseOnce(73, "Script host function 73: no 68000 PC hook left for %08X\n", a);
    return 0;
}

u32 Api_RemoveM68KPcHook(SX86Cpu* c, void*, u32 a, u32)
{
    CJaguarSystem* s = Machine(c);
    if (s && s->m68k) Link68K_RemovePcHook(s, a);
    return 0;
}

u32 Api_PlaceRiscHook(SX86Cpu* c, void*, u32 a, u32 b)
{
    if (u8* at = ImageRange(Machine(c), 135, a, 8)) {
        const u8 sequence[4] = {0x4F, 0xFF, 0xC4, 0x77};
        std::memcpy(at, sequence, 4);
        // The argument follows the four fixed bytes in big-endian order: 0x12345678 is stored as
        // 12 34 56 78 from a + 4. Both writes go straight to the image.
        ImageWrite(at, 4, 4, b);
    }
    return 0;
}

u32 Api_InstallMemoryHooks(SX86Cpu* c, void*, u32 a, u32 b)
{
    u32 record[3];
    if (!ReadGuest(c, 249, b, &record)) return 0;
    const u32 first = record[0], last = record[1], flags = record[2];
    // A page is named by its first address, so the low 8 bits must be zero, and it must lie in the
    // register area.
    auto pageOk = [](u32 v) { return (v & 0xFF) == 0 && v >= kBusIoBase && v <= 0xFFFFFF; };
    CKorvaneVM* vm = Vm(c);
    // Guest code inside the machine's step runs on the runner thread under its lock and hooks at
    // once; guest code of another thread asks the runner, which installs at its next frame start.
    const bool runner = vm->currentMachine != nullptr || g_vmShellHooks.lockMachine != nullptr;
    if (!pageOk(first) || !pageOk(last) || first > last || !(flags & 3) || !runner) {
        RefuseOnce(249, "Memory hooks refused: pages %08X-%08X, flags %u\n", first, last, flags);
        return 0;
    }
    // The last page is inclusive in the record but the VM takes an exclusive end: 0xF02100 becomes
    // 0xF02200.
    const u32 end = last + 0x100;
    if (CJaguarSystem* s = vm->currentMachine) {
        if ((flags & 1) && !vm->InstallReadHooks(s, s32(a), first, end)) return 0;
        if ((flags & 2) && !vm->InstallWriteHooks(s, s32(a), first, end)) return 0;
    } else {
        vm->RequestMemoryHooks(s32(a), first, end, (flags & 1) != 0, (flags & 2) != 0);
    }
    // On the deferred path 1 means that the request was handed over, not that the hooks are in
    // place yet.
    return 1;
}

}  // namespace

void VmHost_FillMemory(SVmHostFn* t)
{
    // Each slot number is also the index its function passes to the pointer checks and log lines,
    // so the two must change together.
    t[61] = Api_MemRead<1>;
    t[62] = Api_MemRead<2>;
    t[63] = Api_MemRead<4>;
    t[64] = Api_MemRead64;
    t[65] = Api_MemWrite<1>;
    t[66] = Api_MemWrite<2>;
    t[67] = Api_MemWrite<4>;
    t[68] = Api_MemWrite64;
    t[69] = Api_MemCompare;
    t[70] = Api_MemFill;
    t[71] = Api_MemCopyFromMachine;
    t[72] = Api_MemCopyToMachine;
    t[73] = Api_AddM68KPcHook;
    t[74] = Api_RemoveM68KPcHook;
    t[135] = Api_PlaceRiscHook;
    t[249] = Api_InstallMemoryHooks;
}
