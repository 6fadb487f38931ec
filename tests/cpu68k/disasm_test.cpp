// Disassembler texts and instruction lengths, the latter against GNU objdump for every opcode.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cpu68k/m68k_disasm.h"
#include "tests/common/test_paths.h"

namespace {

// Disassembles words placed at address through the source buffer.
std::string Dasm(std::vector<u16> words, u32 address, s32* length = nullptr) {
    // The buffer is static and cleared on each call, so words left by an earlier case never reach
    // the next one. Extension words beyond those given read as zero.
    static u8 buf[64];
    std::memset(buf, 0, sizeof(buf));
    for (size_t i = 0; i < words.size(); ++i) {
        buf[2 * i] = (u8)(words[i] >> 8);
        buf[2 * i + 1] = (u8)words[i];
    }
    // The source buffer is global state of the disassembler: byte 0 of buf stands for address,
    // which lets a case sit at 0x1000 without any machine memory. It is set back to null after the
    // call so that nothing later decodes from this buffer.
    M68KDasm_SourceBuffer = buf;
    M68KDasm_SourceBase = address;
    M68KDasm_SourceSize = sizeof(buf);
    char out[128];
    const s32 len = M68KDasm_Disassemble(out, address);
    M68KDasm_SourceBuffer = nullptr;
    if (length) *length = len;
    // Collapse the format's padding so the expectations read like the listing.
    std::string s(out), r;
    // A space is dropped when the text built so far already ends in one, so "st      D0" becomes
    // "st D0". Expected texts therefore can't show a padding error; the end of TextsOfTheTable
    // checks padding on the raw output.
    for (char c : s) {
        if (c == ' ' && !r.empty() && r.back() == ' ') continue;
        r += c;
    }
    return r;
}

// Each case checks the text and the length together, because a wrong length would shift every
// instruction after it in a listing.
TEST(Disasm, TextsOfTheTable) {
    struct SCase {
        std::vector<u16> words;
        u32 at;
        const char* text;
        s32 length;
    };
    // The address matters only to PC-relative forms, whose base is the opcode address plus 2:
    // 0x6002 at 0x1000 gives 0x1002 + 2 = $1004, and dbra with 0xFFFE gives 0x1002 - 2 = $1000.
    // MOVEM masks run backwards for -(An), with D0 in bit 15, so 0x8C00 (bits 15, 11 and 10) reads
    // D0/D4-D5. Opcodes the table rejects come out as dc.w with length 2, whatever words follow.
    const SCase cases[] = {
        {{0x4E71}, 0, "nop", 2},
        {{0x4AFC}, 0, "dc.w $4afc; ILLEGAL", 2},
        {{0xA000}, 0, "dc.w $a000; opcode 1010", 2},
        {{0xF200}, 0, "dc.w $f200; opcode 1111", 2},
        {{0x6002}, 0x1000, "bra $1004", 2},
        {{0x6000, 0x0010}, 0x1000, "bra $1012", 4},
        {{0x41FA, 0xFFFE}, 0x1000, "lea (-$2,PC), A0; ($1000)", 4},
        {{0x7001}, 0, "moveq #$1, D0", 2},
        {{0x70FF}, 0, "moveq #-$1, D0", 2},
        {{0x48E7, 0xFFFE}, 0, "movem.l D0-D7/A0-A6, -(A7)", 4},
        {{0x4CDF, 0x7FFF}, 0, "movem.l (A7)+, D0-D7/A0-A6", 4},
        {{0x48A7, 0x8C00}, 0, "movem.w D0/D4-D5, -(A7)", 4},
        {{0x3030, 0x1200}, 0, "move.w (A0,D1.w*2), D0", 4},
        {{0x1040}, 0, "dc.w $1040; ILLEGAL", 2},
        {{0x3040}, 0, "movea.w D0, A0", 2},
        {{0x4848}, 0, "dc.w $4848; ILLEGAL", 2},
        {{0x0C3A, 0x0001}, 0, "dc.w $0c3a; ILLEGAL", 2},
        {{0xF039, 0xA000, 0x0012, 0x3456}, 0, "pflushr $123456.l", 8},
        {{0xF010, 0x4E00}, 0, "pmove crp, (A0)", 4},
        {{0xF080, 0x0010}, 0x2000, "pbbs 2012", 4},
        {{0x0630, 0x0080, 0x10FE}, 0, "addi.b #-$80, (-$2,A0,D1.w)", 6},
        {{0x0239, 0x00FF, 0x0001, 0x0000}, 0, "andi.b #$ff, $10000.l", 8},
        {{0x0838, 0x0003, 0x8000}, 0, "btst #$3, $8000.w", 6},
        {{0x51C8, 0xFFFE}, 0x1000, "dbra D0, $1000", 4},
        {{0x56CA, 0x0004}, 0x1000, "dbne D2, $1006", 4},
        {{0xE548}, 0, "lsl.w #2, D0", 2},
        {{0xE0A1}, 0, "asr.l D0, D1", 2},
        {{0x0188, 0x0012}, 0, "movep.w D0, ($12,A0)", 4},
        {{0x4E4F}, 0, "trap #$f", 2},
        {{0x4E56, 0xFFF8}, 0, "link A6, #-$8", 4},
        {{0x4E72, 0x2000}, 0, "stop #$2000", 4},
        {{0x023C, 0x001F}, 0, "andi #$1f, CCR", 4},
        {{0x2F3C, 0x8000, 0x0000}, 0, "move.l #$80000000, -(A7)", 6},
        {{0x0C80, 0x8000, 0x0000}, 0, "cmpi.l #-$80000000, D0", 6},
        {{0x5F48}, 0, "subq.w #7, A0", 2},
        {{0x4A3B, 0x0000}, 0, "dc.w $4a3b; ILLEGAL", 2},
        {{0x303B, 0x0100}, 0, "move.w (PC,D0.w), D0", 4},
        {{0x303B, 0x01C4}, 0, "move.w 0, D0", 4},  // full format, effective-zero pattern
        // The listing shows the 68000's table, also where the core executes something else.
        {{0x60FF}, 0x1000, "dc.w $60ff; ILLEGAL", 2},
        {{0x67FF}, 0x1000, "dc.w $67ff; ILLEGAL", 2},
        {{0xF620, 0x9000}, 0, "dc.w $f620; opcode 1111", 2},
        {{0x004A, 0x0007}, 0, "dc.w $004a; ILLEGAL", 2},
    };
    for (const SCase& c : cases) {
        s32 len = 0;
        EXPECT_EQ(Dasm(c.words, c.at, &len), c.text);
        EXPECT_EQ(len, c.length) << c.text;
    }
    // Padding: every mnemonic is padded to eight characters; the condition to two.
    char out[128];
    // This calls the disassembler directly, since Dasm would squeeze out the spaces under test:
    // "st" plus six spaces makes the eight characters. The source is exactly the two bytes of the
    // opcode.
    const u8 st[2] = {0x50, 0xC0};
    M68KDasm_SourceBuffer = st;
    M68KDasm_SourceBase = 0;
    M68KDasm_SourceSize = 2;
    M68KDasm_Disassemble(out, 0);
    M68KDasm_SourceBuffer = nullptr;
    EXPECT_STREQ(out, "st      D0");
}

TEST(Disasm, RowTableShape) {
    u32 n;
    M68KDasm_GetRows(&n);
    EXPECT_EQ(n, 305u);  // the table's rows, no more
    // The first argument is the six-bit mode and register field, the second a mask of allowed
    // modes. 0xBF8 lacks bit 0x400, the one for address register direct, so field 8 is refused.
    // Field 61 fails even with all twelve bits set, while 63 passes even with an empty mask.
    EXPECT_TRUE(M68KDasm_IsValidEa(0, 0x800));
    EXPECT_FALSE(M68KDasm_IsValidEa(8, 0xBF8));
    EXPECT_TRUE(M68KDasm_IsValidEa(60, 0x004));
    EXPECT_FALSE(M68KDasm_IsValidEa(61, 0xFFF));
    EXPECT_TRUE(M68KDasm_IsValidEa(63, 0));
}

// objdump's length for every opcode, each placed in a 12-byte slot padded with NOPs.
TEST(Disasm, LengthsAgreeWithObjdump) {
#ifdef _WIN32
    GTEST_SKIP() << "objdump is a build-host tool";
#else
    // The comparison needs an external tool, so a host without it skips the test instead of
    // failing.
    if (!std::filesystem::exists(KORV_M68K_OBJDUMP)) GTEST_SKIP() << "m68k objdump is not installed";
    const std::string dir = korvtest::ScratchDir("m68k_dasm_lengths");
    const std::string bin = dir + "/all.bin", lst = dir + "/all.lst";
    constexpr u32 kSlot = 12;
    // One slot per opcode makes 65536 x 12 = 786432 bytes. The longest 68000 instruction is 10
    // bytes, so at least one NOP is left in each slot and objdump is back in step at the next one.
    // The NOPs also serve as extension words.
    std::vector<u8> image(65536 * kSlot);
    for (u32 op = 0; op < 65536; ++op) {
        u8* p = &image[op * kSlot];
        p[0] = (u8)(op >> 8);
        p[1] = (u8)op;
        for (u32 k = 2; k < kSlot; k += 2) {
            p[k] = 0x4E;
            p[k + 1] = 0x71;
        }
    }
    ASSERT_TRUE(korvtest::WriteFileBytes(bin, std::string(image.begin(), image.end())));
    // A raw binary carries no section or processor information, so -D, -b binary and -m m68k:68000
    // have to supply it. The shell redirects the listing to a file that is parsed below.
    const std::string cmd = std::string(KORV_M68K_OBJDUMP) + " -D -b binary -m m68k:68000 " + bin + " > " + lst;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(lst);
    // Instruction lines "  addr:\tbytes\tmnemonic"; continuation lines carry bytes only.
    std::string text;
    std::vector<u32> addrs;
    while (std::getline(in, text)) {
        const size_t colon = text.find(":\t");
        // An instruction line has a second tab after the bytes. Lines without one, such as headers
        // and continuations, would add false addresses and spoil the length differences.
        if (colon == std::string::npos || text.find('\t', colon + 2) == std::string::npos) continue;
        char* end = nullptr;
        // The address is hexadecimal and must run right up to the colon; strtoul skips the leading
        // blanks.
        const unsigned long a = std::strtoul(text.c_str(), &end, 16);
        if (end && *end == ':') addrs.push_back((u32)a);
    }
    // Guards against an empty or unparsed listing, which would otherwise show up only as a flood
    // of length mismatches.
    ASSERT_GT(addrs.size(), 65536u);
    std::vector<u32> objLen(65536, 0);
    // A length is the distance to the next listed instruction. Opcode 0x6000 starts at 0x6000 x 12
    // = 0x48000; the NOP after it serves as its displacement, so the next address is 0x48004 and
    // the length 4. A slot start missing from the listing leaves 0, which no real length matches.
    for (size_t i = 0; i + 1 < addrs.size(); ++i) {
        if (addrs[i] % kSlot == 0) objLen[addrs[i] / kSlot] = addrs[i + 1] - addrs[i];
    }
    objLen[65535] = 2;  // the last slot's NOP padding has no successor; ILLEGAL-class anyway

    // Deliberate differences: opcodes whose length here is not objdump's 68000 reading.
    auto deliberate = [](u32 op) {
        if (op == 0x4AFD) return true;                       // objdump's "swbegl" switch-table marker
        if ((op & 0xF000) == 0xF000) return true;  // line 1111: a plain 68000 here (MMU texts aside), objdump decodes coprocessor forms
        return false;
    };
    M68KDasm_SourceBuffer = image.data();
    M68KDasm_SourceBase = 0;
    M68KDasm_SourceSize = (u32)image.size();
    u32 mismatches = 0;
    for (u32 op = 0; op < 65536; ++op) {
        char out[128];
        // Decoding comes before the exclusion test, so the excluded opcodes are still run through
        // the disassembler, only not compared.
        const s32 len = M68KDasm_Disassemble(out, op * kSlot);
        if (deliberate(op)) continue;
        if ((u32)len != objLen[op]) {
            // Only the first 20 mismatches are printed, but counting goes on so the final check
            // reports the full number.
            if (++mismatches <= 20) ADD_FAILURE() << std::hex << op << ": " << out << " length " << len << ", objdump " << objLen[op];
        }
    }
    M68KDasm_SourceBuffer = nullptr;
    EXPECT_EQ(mismatches, 0u);
#endif
}

}  // namespace
