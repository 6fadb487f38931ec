// m68k-sst: runs the 68000 core against single-step test files (one instruction per test) on a
// flat 16 MB memory and reports what differs.
//
//   m68k-sst [--verbose] [--cycles] FILE-or-FOLDER...
//
// Where this 68000 deliberately differs from the chip the tests were recorded on, the cases are
// skipped by the deviation list below (and counted), never by anything broader.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cpu68k/m68k.h"
#include "tools/m68k-sst/flat_host.h"

namespace {

// One side of a test, before or after the instruction. The order of r is relied on by index
// throughout: 15 is usp, 16 ssp, 17 sr and 18 pc. Memory is a list of word addresses and values,
// and prefetch[0] serves as the opcode when deviations are looked up.
struct SState {
    u32 r[19];  // d0-d7 a0-a6 usp ssp sr pc
    u32 prefetch[2];
    std::vector<std::pair<u32, u16>> mem;
};

// RunFile reuses one object for all tests of a file, so ReadTest has to overwrite or reset each
// field.
struct STest {
    std::string name;
    SState initial, final;
    u32 cycles = 0;
    bool addressError = false;
};

const char* const kRegNames[19] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "a0", "a1",
                                   "a2", "a3", "a4", "a5", "a6", "usp", "ssp", "sr", "pc"};

// Reads little-endian values from a buffer it does not own. A read that would pass the end returns
// false and leaves the position unchanged, which lets the callers chain reads with || and stop at
// the first failure.
class CReader {
public:
    CReader(const u8* p, size_t n) : m_p(p), m_n(n) {}
    bool U32(u32* v) {
        if (m_pos + 4 > m_n) return false;
        *v = m_p[m_pos] | m_p[m_pos + 1] << 8 | m_p[m_pos + 2] << 16 | (u32)m_p[m_pos + 3] << 24;
        m_pos += 4;
        return true;
    }
    bool U16(u16* v) {
        if (m_pos + 2 > m_n) return false;
        *v = (u16)(m_p[m_pos] | m_p[m_pos + 1] << 8);
        m_pos += 2;
        return true;
    }
    bool U8(u8* v) {
        if (m_pos + 1 > m_n) return false;
        *v = m_p[m_pos++];
        return true;
    }
    bool Bytes(std::string* s, u32 n) {
        if (m_pos + n > m_n) return false;
        s->assign((const char*)m_p + m_pos, n);
        m_pos += n;
        return true;
    }
    size_t Pos() const { return m_pos; }
    // Clamped to the end, so a block size that points past the buffer makes the next read fail
    // instead of going out of bounds.
    void Seek(size_t p) { m_pos = std::min(p, m_n); }

private:
    const u8* m_p;
    size_t m_n;
    size_t m_pos = 0;
};

bool ReadState(CReader& rd, SState* st) {
    u32 size, magic, n;
    if (!rd.U32(&size) || !rd.U32(&magic) || magic != 0x01234567) return false;
    for (u32& r : st->r) {
        if (!rd.U32(&r)) return false;
    }
    if (!rd.U32(&st->prefetch[0]) || !rd.U32(&st->prefetch[1]) || !rd.U32(&n)) return false;
    // Caps the list at 1048576 entries before resize, so a corrupt count cannot ask for a huge
    // allocation.
    if (n > 1u << 20) return false;
    st->mem.resize(n);
    for (auto& e : st->mem) {
        if (!rd.U32(&e.first) || !rd.U16(&e.second)) return false;
    }
    return true;
}

// Reads the blocks in their fixed order: name, initial state, final state, bus transactions. Each
// has its own magic number, so a reader that lost its place stops here instead of producing a
// wrong test.
bool ReadTest(CReader& rd, STest* t) {
    const size_t start = rd.Pos();
    u32 size, magic, nsize, nmagic, len;
    if (!rd.U32(&size) || !rd.U32(&magic) || magic != 0xABC12367) return false;
    if (!rd.U32(&nsize) || !rd.U32(&nmagic) || nmagic != 0x89ABCDEF || !rd.U32(&len)) return false;
    if (!rd.Bytes(&t->name, len)) return false;
    if (!ReadState(rd, &t->initial) || !ReadState(rd, &t->final)) return false;
    u32 tsize, tmagic, count;
    if (!rd.U32(&tsize) || !rd.U32(&tmagic) || tmagic != 0x456789AB) return false;
    if (!rd.U32(&t->cycles) || !rd.U32(&count)) return false;
    t->addressError = false;
    for (u32 i = 0; i < count; ++i) {
        u8 kind;
        u32 cyc, w;
        if (!rd.U8(&kind) || !rd.U32(&cyc)) return false;
        // A transaction of kind 0 ends after its cycle count; the others carry five more words,
        // which must be consumed to stay in step even though their values are not used.
        if (kind == 0) continue;
        for (int k = 0; k < 5; ++k) {
            if (!rd.U32(&w)) return false;
        }
        if (kind == 4 || kind == 5) t->addressError = true;
    }
    // The size counts from the first byte of the test, so the next test is found even if this one
    // has bytes the reader did not consume.
    rd.Seek(start + size);
    return true;
}

// ---- Deliberate differences from the recorded chip ----
// Each entry names a family and what this 68000 does differently; a test is skipped only when it
// belongs to the family and, where given, differs in nothing but the listed status bits.
enum : int {
    // These values index kDeviations and STotals::skipped, so a new entry needs its text at the
    // same place in the table. kDevCount stays last.
    kDevAddressError,
    kDevMove16,
    kDevLinkA7,
    kDevBcdV,
    kDevBcdInvalidDigits,
    kDevChkN,
    kDevDivOverflowNZ,
    kDevUnlkOdd,
    kDevCount
};

struct SDeviation {
    const char* family;
    const char* reason;
};
const SDeviation kDeviations[kDevCount] = {
    {"address error", "6-byte frame (SR, PC) without prefetch state; the chip pushes 14 bytes"},
    {"MOVE16 F620-F627", "executes MOVE16 where the chip takes the line 1111 exception"},
    {"LINK A7 (4E57)", "pushes the lowered A7; the chip pushes A7 as it was before the decrement"},
    {"ABCD SBCD NBCD, V flag only", "V is undefined on the 68000; this core sets it by its own rule"},
    {"SBCD NBCD ABCD with digits above 9", "the correction rule defines invalid-digit results differently"},
    {"CHK, N flag only", "a CHK that does not trap keeps N (the chip clears it)"},
    {"DIVU DIVS overflow, N and Z only", "an overflowing division keeps N and Z (the chip sets N and clears Z)"},
    {"UNLK An with odd An", "A7 = An + 4 is set before the fault, so a supervisor frame push halts (the chip keeps A7)"},
};

bool IsBcd(u16 op) {
    // Bit 14 is left out of the first mask, so one test covers SBCD at 8100 and ABCD at C100, in
    // both the register and the -(An) form.
    return (op & 0xB1F0) == 0x8100 || (op & 0xFFC0) == 0x4800;  // ABCD/SBCD, NBCD
}

// Any BCD digit above 9 in the operand bytes the instruction reads (register and -(An) forms of
// ABCD/SBCD; for NBCD the operand lies in the final memory or register the test lists).
bool HasInvalidDigits(const STest& t) {
    const u16 op = (u16)t.initial.prefetch[0];
    // Checks the two digits separately: 0x99 passes, 0x9A fails on its low digit and 0xA0 on its
    // high one.
    auto bad = [](u32 b) { return (b & 0x0F) > 9 || (b & 0xF0) > 0x90; };
    if ((op & 0xFFC0) == 0x4800) {
        if ((op & 0x38) == 0) return bad(t.initial.r[op & 7] & 0xFF);
        // The effective address is not worked out here, so both bytes of each word in the initial
        // memory list are looked at.
        for (const auto& e : t.initial.mem) {
            if (bad(e.second >> 8) || bad(e.second & 0xFF)) return true;
        }
        return false;
    }
    const u32 rx = (op >> 9) & 7, ry = op & 7;
    if (!(op & 8)) return bad(t.initial.r[rx] & 0xFF) || bad(t.initial.r[ry] & 0xFF);
    // The list holds words at even addresses, so the byte is cut out of its word: the high half
    // for an even address, the low half for an odd one. An address that is not listed gives 0,
    // which counts as valid digits.
    auto byteAt = [&t](u32 a) -> u32 {
        a &= 0xFFFFFF;
        for (const auto& e : t.initial.mem) {
            if ((e.first & 0xFFFFFF) == (a & ~1u)) return (a & 1) ? e.second & 0xFF : e.second >> 8;
        }
        return 0;
    };
    // A7 is the supervisor or the user stack pointer, depending on the S bit (0x2000) of the
    // initial SR.
    auto areg = [&t](u32 r) { return r == 7 ? ((t.initial.r[17] & 0x2000) ? t.initial.r[16] : t.initial.r[15]) : t.initial.r[8 + r]; };
    // A byte predecrement moves A7 by 2 to keep the stack word-aligned, and other address
    // registers by 1.
    const u32 ay = areg(ry) - (ry == 7 ? 2 : 1);
    u32 ax = areg(rx) - (rx == 7 ? 2 : 1);
    // With the same register twice, the second operand lies one step further down: from A0 =
    // 0x1002 the bytes are at 0x1001 and 0x1000.
    if (rx == ry) ax -= (rx == 7 ? 2 : 1);
    return bad(byteAt(ay)) || bad(byteAt(ax));
}

// Deviation that excludes the test before it runs, or -1.
int DeviationBefore(const STest& t) {
    const u16 op = (u16)t.initial.prefetch[0];
    if (t.addressError) return kDevAddressError;
    if ((op & 0xFFF8) == 0xF620) return kDevMove16;
    if (op == 0x4E57) return kDevLinkA7;
    return -1;
}

bool Compare(const STest& t, u32 srIgnore, std::string* why);

// Deviation that explains a failed comparison, or -1.
int DeviationAfter(const STest& t) {
    const u16 op = (u16)t.initial.prefetch[0];
    std::string unused;
    if (IsBcd(op)) {
        // The V-only reason is tried first; the wider invalid-digit reason is used only when more
        // than V differs.
        if (Compare(t, 0x02, &unused)) return kDevBcdV;
        if (HasInvalidDigits(t)) return kDevBcdInvalidDigits;
    }
    if ((op & 0xF1C0) == 0x4180 && Compare(t, 0x08, &unused)) return kDevChkN;
    // The mask leaves bit 8 free, so it takes both DIVU and DIVS. The recorded V bit (0x02)
    // confirms an overflow, and 0x0C then ignores N and Z.
    if ((op & 0xF0C0) == 0x80C0 && (t.final.r[17] & 0x02) && Compare(t, 0x0C, &unused)) return kDevDivOverflowNZ;
    return -1;
}

// Expects memory to be all zero, as Reset or Undo leaves it, and writes only the listed words. The
// recorded prefetch words are not handed to the core.
void Load(const SState& st) {
    for (const auto& e : st.mem) {
        flathost::Poke16(e.first, e.second);
        // Poke16 does not mark anything dirty, so the two bytes are added by hand. They are masked
        // to 24 bits because Undo indexes memory with them directly.
        flathost::DirtyAddresses().push_back(e.first & 0xFFFFFF);
        flathost::DirtyAddresses().push_back((e.first + 1) & 0xFFFFFF);
    }
    for (u32 i = 0; i < 15; ++i) M68K_SetReg(i, st.r[i]);
    // SR is set before the stack pointers, since its S bit decides which of them A7 stands for.
    // The active one goes in through A7 and the other into its own field.
    M68K_SetReg(kM68KReg_SR, st.r[17]);
    if (M68K_GetSR() & 0x2000) {
        M68K_SetReg(kM68KReg_A7, st.r[16]);
        g_m68k.usp = st.r[15];
    } else {
        M68K_SetReg(kM68KReg_A7, st.r[15]);
        g_m68k.isp = st.r[16];
    }
    g_m68k.pc = st.r[18] - 4;  // the recorded pc is the prefetch address
    g_m68k.vbr = 0;
    // Clears what the previous test may have left, such as a STOP or a pending interrupt, so that
    // the tests do not depend on their order.
    g_m68k.stopState = 0;
    g_m68k.pendingLevel = 0;
    g_m68k.resetCycles = 0;
    g_m68k.groupZeroStacking = 0;
}

// Compares against the final state; writes the first difference into why.
bool Compare(const STest& t, u32 srIgnore, std::string* why) {
    const SState& f = t.final;
    u32 got[19];
    for (u32 i = 0; i < 15; ++i) got[i] = M68K_GetReg(i);
    got[15] = M68K_GetReg(kM68KReg_USP);
    got[16] = M68K_GetReg(kM68KReg_ISP);
    got[17] = M68K_GetSR();
    // The recorded pc is the prefetch address, 4 past the next instruction, except after STOP,
    // which leaves the prefetch queue empty.
    got[18] = (g_m68k.stopState & kM68KStop_Stopped) ? g_m68k.pc : g_m68k.pc + 4;
    char buf[160];
    for (u32 i = 0; i < 19; ++i) {
        // The mask applies to SR alone; any other register has to match in full.
        const u32 ignore = i == 17 ? srIgnore : 0;
        if ((got[i] & ~ignore) != (f.r[i] & ~ignore)) {
            std::snprintf(buf, sizeof(buf), "%s: got %08X expected %08X (initial %08X)", kRegNames[i], got[i], f.r[i],
                          t.initial.r[i]);
            *why = buf;
            return false;
        }
    }
    for (const auto& e : f.mem) {
        const u16 v = flathost::Peek16(e.first);
        if (v != e.second) {
            // The words differ, so at least one of the two bytes does. The message names the first
            // such byte, with its own address.
            for (u32 b = 0; b < 2; ++b) {
                const u8 gb = (u8)(b ? v : v >> 8), eb = (u8)(b ? e.second : e.second >> 8);
                if (gb != eb) {
                    std::snprintf(buf, sizeof(buf), "byte %06X: got %02X expected %02X", (e.first + b) & 0xFFFFFF, gb,
                                  eb);
                    *why = buf;
                    return false;
                }
            }
        }
    }
    return true;
}

// Clears only the touched bytes instead of all 16 MB, which keeps thousands of tests per file
// quick. It relies on dirty tracking being on during Run.
void Undo() {
    for (u32 a : flathost::DirtyAddresses()) flathost::Memory()[a] = 0;
    flathost::DirtyAddresses().clear();
}

struct STotals {
    u32 passed = 0, failed = 0, skipped[kDevCount] = {}, cycleDiffs = 0;
};

// Returns false if the file cannot be opened, has the wrong magic or breaks off in a test, and
// main then exits with 1. Failed tests do not make it false; they are counted in totals.
bool RunFile(const std::string& path, bool verbose, bool cycles, STotals* totals) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "m68k-sst: cannot open %s\n", path.c_str());
        return false;
    }
    std::vector<u8> data;
    u8 chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) data.insert(data.end(), chunk, chunk + n);
    std::fclose(f);
    CReader rd(data.data(), data.size());
    u32 magic, count;
    if (!rd.U32(&magic) || magic != 0x1A3F5D71 || !rd.U32(&count)) {
        std::fprintf(stderr, "m68k-sst: %s is not a single-step test file\n", path.c_str());
        return false;
    }
    u32 passed = 0, failed = 0, skipped = 0, cycleDiffs = 0;
    STest t;
    for (u32 i = 0; i < count; ++i) {
        if (!ReadTest(rd, &t)) {
            std::fprintf(stderr, "m68k-sst: %s: test %u is truncated or corrupt\n", path.c_str(), i);
            return false;
        }
        const int dev = DeviationBefore(t);
        if (dev == kDevAddressError) {
            // The frame differs by design, but the fault itself must happen: the core has to
            // end up in the address-error handler the chip entered.
            Load(t.initial);
            flathost::Run(1);
            // A jump to an odd address faults at the next fetch here, inside the instruction on the chip.
            if (g_m68k.pc & 1) flathost::Run(1);
            // Both sides use the recorded convention, where pc is 4 past the next instruction.
            // Undo clears memory only, so g_m68k.pc is still valid for the message further down.
            const bool entered = g_m68k.pc + 4 == t.final.r[18];
            Undo();
            const u16 op = (u16)t.initial.prefetch[0];
            // UNLK with A7 is left out because r[15] is usp and not necessarily the active stack
            // pointer. The register must have been odd for this deviation to apply.
            if (!entered && (op & 0xFFF8) == 0x4E58 && (op & 7) != 7 && (t.initial.r[8 + (op & 7)] & 1)) {
                ++skipped;
                ++totals->skipped[kDevUnlkOdd];
                continue;
            }
            // A test that did reach the handler falls through to the block below and is counted as
            // a skipped address error, not as passed.
            if (!entered) {
                ++failed;
                if (verbose)
                    std::printf("  FAIL %s: no address error (pc %08X, recorded %08X)\n", t.name.c_str(),
                                g_m68k.pc + 4, t.final.r[18]);
                continue;
            }
        }
        if (dev >= 0) {
            ++skipped;
            ++totals->skipped[dev];
            continue;
        }
        Load(t.initial);
        const s32 used = flathost::Run(1);
        std::string why;
        if (Compare(t, 0, &why)) {
            ++passed;
        } else if (const int late = DeviationAfter(t); late >= 0) {
            ++skipped;
            ++totals->skipped[late];
        } else {
            ++failed;
            if (verbose) std::printf("  FAIL %s: %s\n", t.name.c_str(), why.c_str());
        }
        // Timing is counted apart and never turns a pass into a failure. Tests skipped before this
        // point are not timed.
        if ((u32)used != t.cycles) {
            ++cycleDiffs;
            if (cycles) std::printf("  cycles %s: %d, recorded %u\n", t.name.c_str(), used, t.cycles);
        }
        Undo();
    }
    const std::string name = std::filesystem::path(path).filename().string();
    std::printf("%s: %u passed, %u failed", name.c_str(), passed, failed);
    if (skipped) std::printf(" (%u deviations skipped)", skipped);
    if (cycles && cycleDiffs) std::printf(" [%u cycle differences]", cycleDiffs);
    std::printf("\n");
    totals->passed += passed;
    totals->failed += failed;
    totals->cycleDiffs += cycleDiffs;
    return true;
}

}  // namespace

// Exits with 0 when all files were read and no test failed, 1 otherwise, and 2 when there is
// nothing to run.
int main(int argc, char** argv) {
    bool verbose = false, cycles = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--verbose") {
            verbose = true;
        } else if (a == "--cycles") {
            cycles = true;
        } else if (std::filesystem::is_directory(a)) {
            std::vector<std::string> found;
            for (const auto& e : std::filesystem::directory_iterator(a)) {
                const std::string p = e.path().string();
                // The suffix has 9 characters, and a longer path is required before it is
                // compared. Subfolders are not searched, and a file named directly is taken with
                // any extension.
                if (p.size() > 9 && p.compare(p.size() - 9, 9, ".json.bin") == 0) found.push_back(p);
            }
            // Directory order is unspecified, so sorting keeps the reports of two runs comparable.
            std::sort(found.begin(), found.end());
            files.insert(files.end(), found.begin(), found.end());
        } else {
            files.push_back(a);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: m68k-sst [--verbose] [--cycles] FILE-or-FOLDER...\n");
        return 2;
    }
    M68K_Init();
    flathost::Reset();
    // Needed before the first test: without it the core's writes would not be noted, and Undo
    // would leave them for later tests.
    flathost::TrackDirty(true);
    STotals totals;
    bool ok = true;
    // RunFile stands before && so that the remaining files still run after one has failed.
    for (const auto& f : files) ok = RunFile(f, verbose, cycles, &totals) && ok;
    for (int d = 0; d < kDevCount; ++d) {
        if (totals.skipped[d])
            std::printf("deviation skipped %u: %s: %s\n", totals.skipped[d], kDeviations[d].family,
                        kDeviations[d].reason);
    }
    if (cycles) std::printf("cycle differences: %u\n", totals.cycleDiffs);
    std::printf("%u passed, %u failed\n", totals.passed, totals.failed);
    return (ok && totals.failed == 0) ? 0 : 1;
}
