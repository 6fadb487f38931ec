// The disassembler: the texts of the reference table, condition texts, the trace line, and a round
// trip of every instruction word through the test assembler (which reads the same tables).
#include <cstring>

#include "risc/risc_dasm.h"
#include "tests/risc/risc_test_util.h"

using namespace risctest;

namespace {

// Lays the words out as the bytes the disassembler reads and answers its text. At most three words
// are used, which is the longest instruction, movei with its 32-bit value; the length in bytes is
// handed back only when asked for.
std::string Dasm(const std::vector<u16>& words, bool gpu, u32* length = nullptr) {
    // Zeroed, so words the caller leaves out read as 0 and not as leftover stack contents.
    u8 bytes[6] = {};
    for (size_t i = 0; i < words.size() && i < 3; i++) {
        // High byte first, the big-endian order of the machine's memory.
        bytes[2 * i] = static_cast<u8>(words[i] >> 8);
        bytes[2 * i + 1] = static_cast<u8>(words[i]);
    }
    char text[kRiscDasmMaxText];
    const u32 n = RiscDasm_Disassemble(text, bytes, gpu);
    if (length) *length = n;
    return text;
}

}  // namespace

// The same words go through both processors' tables, since some opcodes mean different things:
// 0xA823 is loadp on the GPU and sat32s on the DSP. The length is common to both.
TEST(RiscDasm, ReferenceTexts) {
    struct SCase {
        std::vector<u16> words;
        const char* gpu;
        const char* dsp;
        u32 length;
    };
    // Bits 10-15 are the opcode, 5-9 the first field, 0-4 the second. A first field of 0 prints as
    // 32 in addq, and as 32 longwords, +128, in the r14 load. In jr it is a signed word count:
    // 0xD7E1 holds 31, that is -1, printed as -2 bytes.
    const SCase cases[] = {
        {{0x0043}, "add r2,r3", "add r2,r3", 2},
        {{0x0803}, "addq #32,r3", "addq #32,r3", 2},
        {{0x6003}, "shlq #32,r3", "shlq #32,r3", 2},
        {{0x7E03}, "cmpq #-16,r3", "cmpq #-16,r3", 2},
        {{0x9803, 0x5678, 0x1234}, "movei #$12345678,r3", "movei #$12345678,r3", 6},
        {{0xD7E1}, "jr !z,-2", "jr !z,-2", 2},
        {{0xA823}, "loadp (r1),r3", "sat32s r3", 2},
        {{0xFC23}, "unpack r3", "addqmod #1,r3", 2},
        {{0xFC03}, "pack r3", "addqmod #32,r3", 2},
        {{0xFC43}, "unpack r3", "addqmod #2,r3", 2},  // the processor unpacks for every non-zero field
        {{0xE400}, "nop", "nop", 2},
        {{0xF800}, "sat24 r0", "invalid", 2},
        {{0xAC03}, "load (r14+128),r3", "load (r14+128),r3", 2},
        {{0xC443}, "store r3,(r14+8)", "store r3,(r14+8)", 2},
        {{0xE843}, "load (r14+r2),r3", "load (r14+r2),r3", 2},
        {{0xF043}, "store r3,(r14+r2)", "store r3,(r14+r2)", 2},
        {{0x8023}, "sat8 r3", "subqmod #1,r3", 2},
        {{0xC023}, "storep r3,(r1)", "mirror r3", 2},
        {{0xCC03}, "move pc,r3", "move pc,r3", 2},
        {{0xB823}, "storew r3,(r1)", "storew r3,(r1)", 2},
        {{0xD062}, "jump z,(r3)", "jump z,(r3)", 2},
        {{0xD460}, "jr 6", "jr 6", 2},
        {{0xD784}, "jr !c,-8", "jr !c,-8", 2},
        {{0xD7F8}, "jr n,-2", "jr n,-2", 2},
        {{0xD063}, "jump !zz,(r3)", "jump !zz,(r3)", 2},
        {{0x4FFF}, "resmac r31", "resmac r31", 2},
    };
    for (const SCase& c : cases) {
        u32 n = 0;
        EXPECT_EQ(Dasm(c.words, true, &n), c.gpu);
        EXPECT_EQ(n, c.length);
        EXPECT_EQ(Dasm(c.words, false, &n), c.dsp);
        EXPECT_EQ(n, c.length);
    }
}

// Bit 0 of the condition adds !z and bit 1 adds z; bit 2 adds the negated and bit 3 the plain
// second flag, which is c below 16 and n from 16 on. So 21 = 16 + 4 + 1 reads "!z!n,". The comma
// belongs to the text, and 0 and 16 give an empty one.
TEST(RiscDasm, ConditionTexts) {
    const char* expected[32] = {"",      "!z,",   "z,",    "!zz,",   "!c,",   "!z!c,", "z!c,",  "!zz!c,",
                                "c,",    "!zc,",  "zc,",   "!zzc,",  "!cc,",  "!z!cc,", "z!cc,", "!zz!cc,",
                                "",      "!z,",   "z,",    "!zz,",   "!n,",   "!z!n,", "z!n,",  "!zz!n,",
                                "n,",    "!zn,",  "zn,",   "!zzn,",  "!nn,",  "!z!nn,", "z!nn,", "!zz!nn,"};
    for (u32 c = 0; c < 32; c++) {
        char text[16];
        RiscDasm_ConditionText(text, c);
        EXPECT_STREQ(text, expected[c]) << c;
    }
}

// Every word, both processors: assembling the printed text gives back a word that prints the same, and
// the same word wherever the text is unambiguous.
TEST(RiscDasm, EveryWordRoundTripsThroughTheAssembler) {
    for (bool gpu : {true, false}) {
        u32 mismatches = 0;
        for (u32 w = 0; w < 0x10000; w++) {
            // The two extra words serve as movei's value; one-word instructions leave them unread.
            const std::vector<u16> words = {static_cast<u16>(w), 0xA1B2, 0xC3D4};
            const std::string text = Dasm(words, gpu);
            std::vector<u16> out;
            std::string error;
            if (!RiscAsm_AssembleLine(text, gpu, &out, &error)) {
                ADD_FAILURE() << error;
                // Text the assembler refuses counts as a mismatch, and the sixth such count ends
                // the loop so that a broken table does not flood the log.
                if (++mismatches > 5) break;
                continue;
            }
            // The counter moves only when the texts differ, because && stops before it otherwise.
            // Reports end after five, but counting goes on for the final check.
            if (Dasm(out, gpu) != text && ++mismatches <= 5) ADD_FAILURE() << std::hex << w << ": " << text;
            // where no field is hidden by the text, the word itself comes back
            const u32 op = w >> 10;
            // The table holds 64 DSP entries first and the GPU's 64 behind them.
            const u32 form = kRiscFormTable[(gpu ? 64 : 0) + op];
            // Several words can share one text in these forms, so only the text is compared.
            // Conditions 16 to 19 print like 0 to 3, and on the GPU 0xFC23 and 0xFC43 are both
            // "unpack r3".
            const bool hidden = form == kRiscForm_None || form == kRiscForm_Rn || form == kRiscForm_PcRn ||
                                form == kRiscForm_MoveiRn || form == kRiscForm_PackRn ||
                                ((form == kRiscForm_JumpCond || form == kRiscForm_JrCond) && (w & 31) >= 16 &&
                                 (w & 31) < 20) ||
                                form == kRiscForm_R14Q32Rn || form == kRiscForm_R15Q32Rn || form == kRiscForm_RnR14Q32 ||
                                form == kRiscForm_RnR15Q32 || form == kRiscForm_R14RsRn || form == kRiscForm_R15RsRn ||
                                form == kRiscForm_RnR14Rs || form == kRiscForm_RnR15Rs;
            if (!hidden && out[0] != w && ++mismatches <= 5) ADD_FAILURE() << std::hex << w << " -> " << out[0];
        }
        EXPECT_EQ(mismatches, 0u) << (gpu ? "GPU" : "DSP");
    }
}

TEST(RiscDasm, MnemonicTablesAreLaidOutDspFirst) {
    EXPECT_STREQ(kRiscMnemonics_Dsp[32], "subqmod");
    EXPECT_STREQ(kRiscMnemonics_Gpu[32], "sat8");
    // Compares addresses, not contents: the GPU names must be the second half of the one shared
    // table, which other code reaches by adding 64.
    EXPECT_EQ(kRiscMnemonics_Gpu, kRiscMnemonicTable + 64);
    EXPECT_EQ(kRiscPrinters_Gpu[0], kRiscPrinterTable[64]);
}

namespace {
std::vector<std::string> g_trace;
// Copies the line into a string of its own, so the caller's buffer may be reused for the next one.
void CollectTrace(const char* line, void*) { g_trace.emplace_back(line); }
}  // namespace

TEST(RiscDasm, TraceLines) {
    auto m = MakeFakeMachine();
    g_trace.clear();
    // movei fills 0x4000 to 0x4005, jr lies at 0x4006 and its delay slot at 0x4008. The nop at
    // 0x400A is jumped over, and skip is 0x400C.
    Load(m.get(), true, "movei #$12345678,r3; jr skip; add r3,r4; nop; skip:; nop");
    CJaguarRisc& r = Start(m.get(), kRisc_Gpu, kCodeBase, true);
    r.traceCallback = CollectTrace;
    // Shows up as o2 in the first line, which proves that the trace prints the same register of
    // the other bank.
    r.bank1[3] = 0xB1;
    // Six plain cycles are 1 for movei, 4 for the taken jr with its slot and 1 for the nop at
    // skip, hence four lines.
    r.Run(6);
    ASSERT_EQ(g_trace.size(), 4u);
    // r3 still reads 0 here, so the line is made before the instruction writes its result.
    EXPECT_EQ(g_trace[0],
              "00004000\t\tmovei #$12345678,r3\t[9803 - 1:r0 (00000000) 2:r3 (00000000) / o1:(00000000) o2:(000000B1) "
              "/ fl:(00000000)] bank:0");
    // rfind with position 0 matches only at the start, so the register part of these lines is left
    // open. The 4 counts from behind the jr: 0x4006 + 2 + 4 = 0x400C.
    EXPECT_EQ(g_trace[1].rfind("00004006\t\tjr 4\t[", 0), 0u) << g_trace[1];
    EXPECT_EQ(g_trace[2].rfind("00004008\t\tadd r3,r4\t[", 0), 0u) << "the delay slot is traced too";
    EXPECT_EQ(g_trace[3].rfind("0000400C\t\tnop\t[E400", 0), 0u) << g_trace[3];
}
