// The module loader over real images (test modules linked by the mingw toolchain, rewritten
// by the tests' writer) and crafted damage to them: every refusal names its reason, bad
// offsets are refused before use, and a refused image gives its memory back.
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "core/util.h"
#include "script/module_image.h"
#include "tests/common/test_paths.h"
#include "tests/script/vm_test_util.h"

using korvtest::Call;
using korvtest::LogCapture;

namespace {

// Overwrites four existing bytes, low byte first; it neither grows the vector nor checks bounds,
// so at + 4 must not exceed the size.
void Put32(std::vector<u8>& b, size_t at, u32 v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = u8(v >> (8 * i));
}
// Reads back the byte order Put32 writes. Each byte is widened to u32 before its shift, so a top
// byte of 0x80 or more does not land in the sign bit of an int.
u32 LoaderGet32(const std::vector<u8>& b, size_t at)
{
    return u32(b[at]) | (u32(b[at + 1]) << 8) | (u32(b[at + 2]) << 16) | (u32(b[at + 3]) << 24);
}
void Put16(std::vector<u8>& b, size_t at, u16 v)
{
    b[at] = u8(v);
    b[at + 1] = u8(v >> 8);
}

// The tests assume the signature stands at file offset 0x80. The optional header follows 24 bytes
// later: 4 bytes of signature and 20 of file header.
constexpr size_t kE = 0x80, kOpt = kE + 24, kTable = kVmImageHeaderBytes;

// Offset of the named section's table entry, or 0.
size_t SectionEntry(const std::vector<u8>& img, const char* name)
{
    const u32 n = img[kE + 6] | (img[kE + 7] << 8);
    // Compares only as many bytes as the name asked for has, so ".data" would also match ".data2";
    // the first matching entry in table order wins. Entries are 40 bytes apart.
    for (u32 i = 0; i < n; ++i)
        if (std::memcmp(&img[kTable + 40 * i], name, std::strlen(name)) == 0) return kTable + 40 * i;
    // 0 can stand for "not found" because the table begins after the headers, so no real entry has
    // that offset.
    return 0;
}

// Writes *out on failure as well as on success, so a caller's old pointer does not survive a
// refused load. The fixed file name is what gives the module the name "crafted".
bool TryLoad(const std::vector<u8>& img, CKorvaneVM& vm, SVmModule** out = nullptr)
{
    SVmModule* m = nullptr;
    const bool ok = vm.LoadModule(&m, img.data(), u32(img.size()), L"crafted.korvcvm");
    if (out) *out = m;
    return ok;
}

}  // namespace

TEST(VmLoader, ExportsEntryAndContentHash)
{
    LogCapture log;
    const std::vector<u8> img = korvtest::TestModuleImage("basic");
    if (img.empty()) GTEST_SKIP() << "test modules not built";
    CKorvaneVM vm;
    SVmModule* m = nullptr;
    ASSERT_TRUE(TryLoad(img, vm, &m));
    EXPECT_EQ(m->name, L"crafted");
    // No exported dllmain: the entry point ran with (handle, 1, 0) and stands as "dllmain".
    EXPECT_EQ(Call(vm, m, "handle"), m->handle);
    EXPECT_EQ(Call(vm, m, "attached"), 1u);
    // FindExport reports a missing name as -1, so its result is signed and is cast before being
    // compared with the unsigned entry address.
    EXPECT_EQ(u32(VmModule_FindExport(m, "dllmain")), m->entry);
    EXPECT_EQ(VmModule_FindExport(m, "no_such_export"), -1);
    EXPECT_EQ(VmModule_FindExport(nullptr, "add"), -1);
    EXPECT_EQ(Call(vm, m, "add", {2, 3}), 5u);
    // Content hash: XOR of FNV-1a 64 over each section's stored raw bytes.
    u64 hash = 0;
    const u32 n = img[kE + 6] | (img[kE + 7] << 8);
    for (u32 i = 0; i < n; ++i) {
        const u32 raw = LoaderGet32(img, kTable + 40 * i + 16), ptr = LoaderGet32(img, kTable + 40 * i + 20);
        // Sections without stored bytes, such as .bss, must be left out: FNV-1a of zero bytes is
        // its nonzero start value, which would change the XOR. The bytes come from the file image,
        // so relocation does not affect the expected hash.
        if (raw) hash ^= Util_Fnv1a64(img.data() + ptr, raw);
    }
    EXPECT_EQ(m->contentHash, hash);
    // The image is placed at the first 4 KB boundary of its allocation, relocated.
    EXPECT_EQ(m->handle, 4096u + kVmStackBytes + kVmScratchBytes);
    vm.UnloadModule(m);
    EXPECT_TRUE(log.Has("basic: detach"));
    EXPECT_TRUE(vm.modules.empty());
}

TEST(VmLoader, ReusedMemoryStartsZeroed)
{
    LogCapture log;
    const std::vector<u8> img = korvtest::TestModuleImage("basic");
    if (img.empty()) GTEST_SKIP() << "test modules not built";
    CKorvaneVM vm;
    SVmModule* m = nullptr;
    ASSERT_TRUE(TryLoad(img, vm, &m));
    // Both values are taken before the unload, because m is then replaced by the second load.
    const u32 handle = m->handle, bytes = m->imageBytes;
    // Fills the image with a nonzero pattern. If the loader reused the range without clearing it,
    // the .bss term of run(3) would not be 0 and the sum would differ from 325.
    std::memset(vm.GuestSpan(handle, bytes), 0xAA, bytes);
    vm.UnloadModule(m);
    ASSERT_TRUE(TryLoad(img, vm, &m));
    EXPECT_EQ(m->handle, handle);  // the same range, from the free list
    EXPECT_EQ(Call(vm, m, "run", {3}), 300u + 20 + 0 + 5);  // .bss reads 0 again
}

TEST(VmLoader, DllmainAnsweringAnOldVersionIsRefused)
{
    LogCapture log;
    const std::vector<u8> img = korvtest::TestModuleImage("refuse");
    if (img.empty()) GTEST_SKIP() << "test modules not built";
    CKorvaneVM vm;
    // A non-null dummy, never dereferenced, so that finding nullptr afterwards proves the pointer
    // was overwritten.
    SVmModule* m = reinterpret_cast<SVmModule*>(1);
    EXPECT_FALSE(TryLoad(img, vm, &m));
    EXPECT_EQ(m, nullptr);
    const int attach = log.IndexOf("refuse: attach");
    const int refused = log.IndexOf("Warning: VM module is no longer binary-compatible and must be recompiled. (1 vs 2)");
    const int detach = log.IndexOf("refuse: detach");
    // The three positions fix the order: the entry point runs and logs its attach, the loader
    // refuses its answer, and the module still gets its detach call before it is dropped.
    EXPECT_GE(attach, 0);
    EXPECT_GT(refused, attach);
    EXPECT_GT(detach, refused);
    EXPECT_TRUE(vm.modules.empty());
    // An assertion that stops the test, since back() on an empty list is undefined. The address
    // checked next is the one where a fresh VM places its first module.
    ASSERT_FALSE(vm.FreeList().empty());
    EXPECT_EQ(vm.FreeList().back().first, 4096u + kVmStackBytes + kVmScratchBytes);
}

TEST(VmLoader, EveryRefusalNamesItsReason)
{
    const std::vector<u8> base = korvtest::TestModuleImage("basic");
    if (base.empty()) GTEST_SKIP() << "test modules not built";
    struct SCase {
        const char* what;
        // Edits a private copy of the intact image, so each case carries one kind of damage and
        // cannot affect the next.
        std::function<void(std::vector<u8>&)> damage;
        const char* message;  // null: loads
    };
    const size_t reloc = SectionEntry(base, ".reloc"), text = SectionEntry(base, ".text"),
                 edata = SectionEntry(base, ".edata");
    // An entry offset of 0 means the section was not found; the edits below would then hit the
    // file's first header instead of a section entry.
    ASSERT_NE(reloc, 0u);
    ASSERT_NE(text, 0u);
    ASSERT_NE(edata, 0u);
    // In a section entry, +8 is the virtual size, +12 the RVA, +16 the stored size and +20 the
    // file offset of the stored bytes.
    const u32 relocRaw = LoaderGet32(base, reloc + 20), edataRaw = LoaderGet32(base, edata + 20), edataRva = LoaderGet32(base, edata + 12);
    const u32 exportDir = LoaderGet32(base, kOpt + 96);
    // Turns an RVA into a file offset by its distance from the section start. With .edata at RVA
    // 0x5000 and file offset 0x1200, a directory at RVA 0x5010 lies at 0x1210.
    const size_t exportAt = edataRaw + (exportDir - edataRva);
    // Several values sit on a limit. A signature offset of u32(-8) is 0xFFFFFFF8; adding 24 in 32
    // bits wraps to 0x10, which would look in range. A relocation block of 4 bytes is shorter than
    // its own 8-byte header. Renaming .reloc to .relXc hides it from a search by name. Messages
    // that begin with "Warning" are refusals too: a case with a message must fail to load.
    const SCase cases[] = {
        {"64 bytes", [](auto& b) { b.resize(64); }, "Error: Bad data provided for VM module.\n"},
        {"65 bytes, wrong magic", [](auto& b) { b.resize(65); b[0] ^= 1; }, "Error: Bad magic for VM module.\n"},
        {"kind flags 3", [](auto& b) { Put32(b, 0x30, 3); },
         "Warning: Ignoring, VM module not built for new machine architecture.\n"},
        {"kind flags 2, another machine", [](auto& b) { Put32(b, 0x30, 2); Put32(b, 0x28, 1); },
         "Warning: Ignoring, VM module not built for the current machine.\n"},
        {"kind flags 2, Jaguar", [](auto& b) { Put32(b, 0x30, 2); Put32(b, 0x28, u32(kVmMachineTag)); Put32(b, 0x2C, u32(kVmMachineTag >> 32)); },
         nullptr},
        {"kind flags 0, any tag", [](auto& b) { Put32(b, 0x28, 0x12345678); }, nullptr},
        {"signature past the file", [](auto& b) { Put32(b, 0x3C, u32(b.size())); }, "Error: Bad sub-header for VM module.\n"},
        {"signature offset just below the file", [](auto& b) { Put32(b, 0x3C, u32(-8)); }, "Error: Bad sub-header for VM module.\n"},
        {"negative signature offset", [](auto& b) { Put32(b, 0x3C, 0x80000000u); }, "Error: Bad sub-header for VM module.\n"},
        {"wrong signature", [](auto& b) { b[kE] ^= 0xFF; }, "Error: Bad sub-header magic for VM module.\n"},
        {"wrong machine", [](auto& b) { Put16(b, kE + 4, 0x14C); }, "Error: Bad sub-header magic for VM module.\n"},
        {"section table ends at the file end",
         [](auto& b) { b.resize(kTable + 40 * (b[kE + 6] | (b[kE + 7] << 8))); },
         "Error: Bad section data for VM module.\n"},
        {"wrong optional magic", [](auto& b) { Put16(b, kOpt, 0x10B); }, "Error: Bad optional header magic for VM module.\n"},
        {"entry point 0", [](auto& b) { Put32(b, kOpt + 16, 0); }, "Error: Entrypoint should be explicit for every VM module.\n"},
        {"no .reloc", [reloc](auto& b) { b[reloc + 4] = 'X'; },
         "Warning: No relocation data for VM module. May not function correctly at a base of 00102000.\n"},
        {"raw data past the file", [text](auto& b) { Put32(b, text + 20, u32(b.size()) - 16); },
         "Error: Bad section data for VM module.\n"},
        {"relocation block of 4 bytes", [relocRaw](auto& b) { Put32(b, relocRaw + 4, 4); },
         "Error: Bad relocation data for VM module.\n"},
        {"relocation block past its section", [relocRaw](auto& b) { Put32(b, relocRaw + 4, 0x10000); },
         "Error: Bad relocation data for VM module.\n"},
        {"relocation target outside the image", [relocRaw](auto& b) { Put32(b, relocRaw, 0x7FFF0000); },
         "Error: Bad relocation target in VM module.\n"},
        {"export table outside the image", [exportAt](auto& b) { Put32(b, exportAt + 32, 0x7FFFFF00); },
         "Error: Bad export data for VM module.\n"},
        {"export name outside the image",
         [exportAt, edataRaw, edataRva](auto& b) { Put32(b, edataRaw + (LoaderGet32(b, exportAt + 32) - edataRva), 0x40000000); },
         "Error: Bad export data for VM module.\n"},
        {"entry point outside the image", [](auto& b) { Put32(b, kOpt + 16, 0x7FFF0000); },
         "Error: Bad entry point for VM module.\n"},
        {"zero section alignment", [](auto& b) { Put32(b, kOpt + 32, 0); }, "Error: Bad section alignment for VM module.\n"},
        {"image larger than guest memory",
         [text](auto& b) { Put32(b, text + 8, 0x7FFF0000); }, "Error: VM module is too large for guest memory.\n"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        std::vector<u8> img = base;
        c.damage(img);
        // A new VM and a new log for each case, so that a module or message left by an earlier one
        // cannot satisfy the checks.
        CKorvaneVM vm;
        const bool ok = TryLoad(img, vm);
        if (!c.message) {
            EXPECT_TRUE(ok);
            continue;
        }
        EXPECT_FALSE(ok);
        // On a mismatch, prints the last line logged, which shows the check that actually stopped
        // the load; the empty test guards back().
        EXPECT_TRUE(log.Has(c.message)) << (log.lines.empty() ? std::string("(no log)") : log.lines.back());
        EXPECT_TRUE(vm.modules.empty());
    }
}

TEST(VmLoader, UnknownRelocationTypesAreSkippedAndIdenticalSectionsCancel)
{
    // A hand-laid image: entry "mov eax, 2; ret", two sections with the same bytes, and a
    // relocation section with one empty 8-byte block, then a block with a type 5 entry.
    korvtest::SModuleLayout layout;
    // The entry returns 2, the answer the loader accepts; the "refuse" module shows 1 being turned
    // down.
    korvtest::SModuleSection code{".text", 0x1000, 6, 0x60000020, {0xB8, 2, 0, 0, 0, 0xC3}};
    korvtest::SModuleSection same1{".data", 0x2000, 16, 0xC0000040, std::vector<u8>(16, 0x5A)};
    korvtest::SModuleSection same2{".data2", 0x3000, 16, 0xC0000040, std::vector<u8>(16, 0x5A)};
    // Two blocks for page 0x1000, of 8 and 12 bytes, fill the 20. The second holds the words
    // 0x5000, whose top four bits give type 5 at offset 0, and 0 as padding. A loader that took
    // the empty first block for the end of the list would not log type 5.
    korvtest::SModuleSection reloc{".reloc", 0x4000, 20, 0x42000040,
                                   {0, 0x10, 0, 0, 8, 0, 0, 0, 0, 0x10, 0, 0, 12, 0, 0, 0, 0x00, 0x50, 0, 0}};
    layout.sections = {code, same1, same2, reloc};
    layout.entryRva = 0x1000;
    const std::vector<u8> img = korvtest::WriteModuleImage(layout);
    LogCapture log;
    CKorvaneVM vm;
    SVmModule* m = nullptr;
    // The unsupported type is logged as an error, yet the load must still succeed.
    ASSERT_TRUE(TryLoad(img, vm, &m));
    EXPECT_TRUE(log.Has("Error: VM module relocation type is unsupported: 5\n"));
    std::vector<u8> codeRaw = code.data, relocRaw = reloc.data;
    // The writer stores section data padded with zeros to 0x200 bytes, and the hash covers the
    // stored size, not the 6 or 20 meaningful bytes.
    codeRaw.resize(0x200);
    relocRaw.resize(0x200);
    // .data and .data2 are missing here because equal hashes XOR to 0, leaving just the code and
    // relocation sections.
    EXPECT_EQ(m->contentHash, Util_Fnv1a64(codeRaw.data(), 0x200) ^ Util_Fnv1a64(relocRaw.data(), 0x200));
}

TEST(VmLoader, WrittenImagesReadAsPeFilesWithPefile)
{
#ifdef _WIN32
    GTEST_SKIP() << "the outside check runs in the native build";
#else
    const std::vector<u8> img = korvtest::TestModuleImage("basic");
    if (img.empty()) GTEST_SKIP() << "test modules not built";
    // Tries the import first, so a machine without the Python package skips the test instead of
    // failing it.
    if (std::system(KORV_PYTHON3 " -c 'import pefile' 2>/dev/null") != 0) GTEST_SKIP() << "python3-pefile missing";
    const std::string dir = korvtest::ScratchDir("script_pefile");
    const std::string path = dir + "/basic.korvcvm";
    ASSERT_TRUE(korvtest::WriteFileBytes(path, std::string(img.begin(), img.end())));
    // The check prints the exports and the number of 32-bit relocations it read.
    const std::string out = dir + "/check.txt";
    const std::string cmd = KORV_PYTHON3 " " KORV_SCRIPT_TEST_DIR "/check_module_image.py " + path + " > " + out;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string text;
    ASSERT_TRUE(korvtest::ReadFileBytes(out, text));
    // Our loader's view of the same image.
    LogCapture log;
    CKorvaneVM vm;
    SVmModule* m = nullptr;
    ASSERT_TRUE(TryLoad(img, vm, &m));
    // The image sits at its handle with its lowest RVA (0x1000) there.
    std::string expected = "checksum ok\n";
    // Converts guest addresses back to RVAs: an export 0x40 bytes past the handle is printed as
    // 4160 (0x1040). "dllmain" is left out because the loader adds that name itself when the image
    // does not export it.
    for (const auto& e : m->exports)
        if (e.first != "dllmain") expected += "export " + e.first + " " + std::to_string(e.second - m->handle + 0x1000) + "\n";
    // Looks for one unbroken block, so the script must print the exports straight after the
    // checksum line and in the order of m->exports.
    EXPECT_NE(text.find(expected), std::string::npos) << text << "\nexpected:\n" << expected;
    // Checks only that the script reported a relocation count, not its value.
    EXPECT_NE(text.find("relocations "), std::string::npos) << text;
#endif
}
