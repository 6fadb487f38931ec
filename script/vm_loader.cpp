// Placing a module image in guest memory: header checks, section copy and content hash,
// base relocations, exports and the "dllmain" handshake. Every offset inside the image is
// checked before use; a bad image is refused with a message and never read out of bounds.
#include <cstring>

#include "core/log.h"
#include "core/util.h"
#include "script/module_image.h"
#include "script/vm.h"
#include "script/vm_internal.h"

namespace {

// Assembling from bytes works at unaligned offsets and does not depend on host byte order: 34 12
// reads as 0x1234.
u16 Rd16(const u8* p) { return u16(p[0] | (p[1] << 8)); }
u32 Rd32(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24); }
u64 Rd64(const u8* p) { return u64(Rd32(p)) | (u64(Rd32(p + 4)) << 32); }

struct SSection {
    const u8* entry;  // the 40-byte table entry
    u32 virtualSize, virtualAddress, rawSize, rawPointer;
};

// The module's name: the file-name part of the path without its extension.
std::wstring ModuleNameFromPath(const wchar_t* path)
{
    std::wstring s = path ? path : L"";
    // The folder is cut before the dot is searched, so "v1.2/test" gives "test". Only the last
    // extension goes: "a.b.bin" gives "a.b".
    const size_t slash = s.find_last_of(L"\\/");
    if (slash != std::wstring::npos) s = s.substr(slash + 1);
    const size_t dot = s.find_last_of(L'.');
    if (dot != std::wstring::npos) s = s.substr(0, dot);
    return s;
}

bool Refuse(s32 level, const char* message)
{
    Log_Print(level, "%s", message);
    return false;
}

}  // namespace

// Both blocks or neither: the members are set only after the two allocations succeed, so a failed
// attempt can be repeated by the next load.
bool CKorvaneVM::ReserveStack()
{
    if (m_stackBlock != 0) return true;
    const u32 stack = GuestAlloc(kVmStackBytes);
    if (stack == kVmAllocFailed) return false;
    const u32 scratch = GuestAlloc(kVmScratchBytes);
    if (scratch == kVmAllocFailed) {
        GuestFree(stack, kVmStackBytes);
        return false;
    }
    m_stackBlock = stack;
    m_scratchBlock = scratch;
    // The stack grows down from its last 32-bit word; CallGuest lowers ESP before each push.
    cpu.ESP = stack + kVmStackBytes - 4;
    return true;
}

// Header and section-table checks run on the host copy before the image gets any guest memory.
// From then on a refusal must give the range back: fail does so until the module enters the table,
// and UnloadModule takes over after that. On success the modules map owns the module and *out only
// borrows it.
bool CKorvaneVM::LoadModule(SVmModule** out, const u8* data, u32 size, const wchar_t* name)
{
    if (out) *out = nullptr;
    // Module lock before execution lock, the order CallGuest uses. Both stay held through dllmain,
    // where CallGuest takes them again, so they must be re-entrant.
    SKorvLockGuard tableGuard(&moduleLock);
    SKorvLockGuard execGuard(&execLock);
    if (!ReserveStack()) return Refuse(kLog_Error, "No guest memory for the script stack.\n");

    if (!data || size <= 64) return Refuse(kLog_Error, "Bad data provided for VM module.\n");
    if (Rd32(data) != kVmImageMagic) return Refuse(kLog_Error, "Bad magic for VM module.\n");
    const u32 kindFlags = Rd32(data + kVmImg_KindFlags);
    if (kindFlags & kVmModuleFlag_NewArch)
        return Refuse(kLog_Warning, "Ignoring, VM module not built for new machine architecture.\n");
    if ((kindFlags & kVmModuleFlag_MachineTagged) && Rd64(data + kVmImg_MachineTag) != kVmMachineTag)
        return Refuse(kLog_Warning, "Ignoring, VM module not built for the current machine.\n");

    // The offset is read as signed and widened: 0xFFFFFFF0 becomes -16 and is refused, and e + 24
    // cannot overflow.
    const s64 e = s32(Rd32(data + kVmImg_SignatureOffset));
    if (e < 0 || e + 24 >= s64(size)) return Refuse(kLog_Error, "Bad sub-header for VM module.\n");
    const u8* pe = data + e;
    if (Rd32(pe) != kVmImageSignature || Rd16(pe + kVmPe_Machine) != kVmImageMachine)
        return Refuse(kLog_Error, "Bad sub-header magic for VM module.\n");
    const u32 sectionCount = Rd16(pe + kVmPe_NumberOfSections);
    // The section table follows the optional header, whose size the file gives. With e = 128, a
    // 224-byte optional header and three 40-byte entries, the table runs from 376 to 496, and the
    // file must be longer than that.
    const s64 tableStart = e + 24 + Rd16(pe + kVmPe_SizeOfOptionalHeader);
    const s64 tableEnd = tableStart + s64(kVmSec_Bytes) * sectionCount;
    if (s32(tableEnd) <= 0 || tableEnd >= s64(size) || s32(tableEnd) != tableEnd)
        return Refuse(kLog_Error, "Bad section data for VM module.\n");
    // The fixed optional-header fields (up to the data directories) must lie in the file too.
    if (e + kVmPe_FixedEnd > s64(size)) return Refuse(kLog_Error, "Bad sub-header for VM module.\n");
    if (Rd16(pe + kVmPe_OptMagic) != kVmImageOptionalMagic)
        return Refuse(kLog_Error, "Bad optional header magic for VM module.\n");
    const u32 entryRva = Rd32(pe + kVmPe_EntryPoint);
    if (entryRva == 0) return Refuse(kLog_Error, "Entrypoint should be explicit for every VM module.\n");

    // Sections: placement bounds and the relocation section (the last one named ".reloc").
    const u32 align = Rd32(pe + kVmPe_SectionAlignment);
    // The rounding masks below work only for a power of two: 0x1000 & 0xFFF is 0, while 0x1800 &
    // 0x17FF leaves 0x1000 and is refused.
    if (align < 16 || align > 0x100000 || (align & (align - 1)) != 0)
        return Refuse(kLog_Error, "Bad section alignment for VM module.\n");
    std::vector<SSection> sections(sectionCount);
    u64 lowest = ~0ull, highest = 0;
    s32 relocIndex = -1;
    for (u32 i = 0; i < sectionCount; ++i) {
        SSection& s = sections[i];
        s.entry = data + tableStart + u64(i) * kVmSec_Bytes;
        s.virtualSize = Rd32(s.entry + kVmSec_VirtualSize);
        s.virtualAddress = Rd32(s.entry + kVmSec_VirtualAddress);
        s.rawSize = Rd32(s.entry + kVmSec_SizeOfRawData);
        s.rawPointer = Rd32(s.entry + kVmSec_PointerToRawData);
        if (s.rawSize > 0 && u64(s.rawPointer) + s.rawSize > size)
            return Refuse(kLog_Error, "Bad section data for VM module.\n");
        // The larger size counts, since rawSize bytes are copied even when virtualSize is smaller.
        // Address 0x2000 with sizes 0x1234 and 0x1400 ends at 0x3400, rounded up to 0x4000 for an
        // alignment of 0x1000.
        const u64 end = (u64(s.virtualAddress) + (s.virtualSize > s.rawSize ? s.virtualSize : s.rawSize) + align - 1) &
                        ~u64(align - 1);
        if (s.virtualAddress < lowest) lowest = s.virtualAddress;
        if (end > highest) highest = end;
        if (std::memcmp(s.entry, ".reloc", 6) == 0) relocIndex = s32(i);
    }
    if (sectionCount == 0) lowest = highest = 0;
    // The extra align is room for rounding the handle up. Sections from 0x1000 to 0x5000 with
    // align 0x1000 ask for 0x5000 bytes, of which 0x4000 hold content.
    const u64 imageBytes64 = align + highest - lowest;
    // Script modules are small; a header claiming more is damaged (and would cost a long clear).
    if (imageBytes64 > kVmMaxImageBytes) return Refuse(kLog_Error, "VM module is too large for guest memory.\n");
    const u32 imageBytes = u32(imageBytes64);
    // GuestAlloc may move the whole block, so pointers made from m_block are formed only after
    // this call.
    const u32 handle = GuestAlloc(imageBytes);
    if (handle == kVmAllocFailed) {
        Log_Print(kLog_Error, "Not enough guest memory for VM module (%u bytes).\n", imageBytes);
        return false;
    }
    if (relocIndex < 0) {
        Log_Print(kLog_Warning, "No relocation data for VM module. May not function correctly at a base of %08X.\n",
                  handle);
        GuestFree(handle, imageBytes);
        return false;
    }
    // The whole range starts zeroed: uninitialised data reads 0 even when the range was reused.
    std::memset(m_block + handle, 0, imageBytes);
    // With lowest 0x1000 and align 0x1000, a handle of 0x12340 is placed at 0x13000 and bias is
    // 0x12000, so a section at 0x2000 lands at 0x14000.
    const u32 placed = (handle + align - 1) & ~(align - 1);
    const u32 bias = placed - u32(lowest);
    const u64 imageEnd = u64(handle) + imageBytes;
    // True when [address, address + bytes) lies in the placed image.
    auto inImage = [&](u64 address, u64 bytes) { return address >= handle && address + bytes <= imageEnd; };
    auto fail = [&](const char* message) {
        GuestFree(handle, imageBytes);
        return Refuse(kLog_Error, message);
    };

    u64 contentHash = 0;
    for (const SSection& s : sections) {
        if (s.rawSize == 0) continue;
        const u64 at = u64(bias) + s.virtualAddress;
        if (!inImage(at, s.rawSize)) return fail("Bad section data for VM module.\n");
        std::memcpy(m_block + at, data + s.rawPointer, s.rawSize);
        // Hashing the file bytes, not the placed ones, keeps the hash independent of the load
        // address; XOR makes section order irrelevant.
        contentHash ^= Util_Fnv1a64(data + s.rawPointer, s.rawSize);
    }

    // Base relocations, read from the placed copy of the relocation section.
    const SSection& rs = sections[relocIndex];
    const u64 relocStart = u64(bias) + rs.virtualAddress;
    if (!inImage(relocStart, rs.virtualSize)) return fail("Bad relocation data for VM module.\n");
    const u32 imageBase = Rd32(pe + kVmPe_ImageBase);
    // The difference wraps modulo 2^32: bias 0x12000 less image base 0x400000 is 0xFFC12000, and
    // adding that to a stored 0x401010 gives 0x13010.
    const u32 delta = bias - imageBase;
    for (u64 pos = 0; pos < rs.virtualSize;) {
        if (rs.virtualSize - pos < 8) return fail("Bad relocation data for VM module.\n");
        const u8* block = m_block + relocStart + pos;
        const u32 pageRva = Rd32(block), blockBytes = Rd32(block + 4);
        // A block of at least 8 bytes covers its own header and keeps pos moving; a size of 0
        // would loop forever.
        if (blockBytes < 8 || blockBytes > rs.virtualSize - pos) return fail("Bad relocation data for VM module.\n");
        for (u32 k = 8; k + 2 <= blockBytes; k += 2) {
            // The top four bits are the type and the low twelve the offset in the page: 0x3010 is
            // type 3 at offset 0x010.
            const u16 entry = Rd16(block + k);
            const u32 type = entry >> 12;
            if (type == kVmReloc_Absolute) continue;
            if (type != kVmReloc_HighLow) {
                Log_Print(kLog_Error, "VM module relocation type is unsupported: %i\n", s32(type));
                continue;
            }
            const u64 target = u64(bias) + pageRva + (entry & 0xFFF);
            if (!inImage(target, 4)) return fail("Bad relocation target in VM module.\n");
            u8* p = m_block + target;
            const u32 v = Rd32(p) + delta;
            std::memcpy(p, &v, 4);
        }
        pos += blockBytes;
    }

    // The entry point and the exports must lie in the image; names must end inside it.
    const u64 entry = u64(bias) + entryRva;
    if (!inImage(entry, 1)) return fail("Bad entry point for VM module.\n");
    std::map<std::string, u32> exports;
    // Entered first, so a module that also exports the name dllmain replaces this address in the
    // loop below.
    exports["dllmain"] = u32(entry);
    const u32 exportRva = Rd32(pe + kVmPe_DataDirectories + kVmDir_Export * 8);
    const u32 exportSize = Rd32(pe + kVmPe_DataDirectories + kVmDir_Export * 8 + 4);
    if (exportRva != 0 && exportSize != 0) {
        const u64 dir = u64(bias) + exportRva;
        if (!inImage(dir, 40)) return fail("Bad export data for VM module.\n");
        const u32 functionCount = Rd32(m_block + dir + 20), nameCount = Rd32(m_block + dir + 24);
        const u64 functions = u64(bias) + Rd32(m_block + dir + 28), names = u64(bias) + Rd32(m_block + dir + 32);
        if (nameCount >= functionCount) {
            if (!inImage(functions, u64(functionCount) * 4) || !inImage(names, u64(functionCount) * 4))
                return fail("Bad export data for VM module.\n");
            for (u32 i = 0; i < functionCount; ++i) {
                const u64 nameAt = u64(bias) + Rd32(m_block + names + u64(i) * 4);
                const u64 address = u64(bias) + Rd32(m_block + functions + u64(i) * 4);
                if (!inImage(nameAt, 1) || !inImage(address, 1)) return fail("Bad export data for VM module.\n");
                // The search stops at the image end, so the string built below is known to end
                // inside the image.
                const void* nul = std::memchr(m_block + nameAt, 0, size_t(imageEnd - nameAt));
                if (!nul) return fail("Bad export data for VM module.\n");
                exports[std::string(reinterpret_cast<const char*>(m_block + nameAt))] = u32(address);
            }
        }
    }

    auto module = std::make_unique<SVmModule>();
    module->handle = handle;
    module->imageBytes = imageBytes;
    module->entry = u32(entry);
    module->contentHash = contentHash;
    module->exports = std::move(exports);
    module->name = ModuleNameFromPath(name);
    SVmModule* m = module.get();
    // The module is in the table before dllmain runs, so guest code can already use the handle it
    // gets as first argument, for instance to register events.
    modules[handle] = std::move(module);
    if (out) *out = m;

    const s32 dllmain = VmModule_FindExport(m, "dllmain");
    if (u32(dllmain) != 0xFFFFFFFFu) {
        const u32 args[3] = {handle, 1, 0};
        const u32 r = CallGuest(u32(dllmain), args, sizeof(args), nullptr);
        if (r != kVmModuleInterfaceVersion) {
            Log_Print(kLog_Warning, "VM module is no longer binary-compatible and must be recompiled. (%i vs %i)\n",
                      s32(r), s32(kVmModuleInterfaceVersion));
            // *out was set before the call, so it has to be cleared along with the unload.
            UnloadModule(m);
            if (out) *out = nullptr;
            return false;
        }
    }
    return true;
}
