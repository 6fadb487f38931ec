// Test-side assembler: every opcode whose mnemonic matches is tried with the operand syntax of its form
// (the same forms the disassembler prints with); the first that parses wins.
#include "tests/risc/risc_asm.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>

#include "risc/risc_dasm.h"

namespace {

// Turns small RISC source texts into instruction words for the tests. RiscAsm_Assemble splits the
// source into statements and walks them twice, first to learn label addresses and then to produce
// the final code. Each statement goes to AssembleOne, which picks candidate opcodes by mnemonic
// and lets ParseForm read the operands through a cursor over the text. ParseForm gets that cursor
// by value, so an attempt that fails halfway leaves the next opcode to start from the same text.
// RiscAsm_AssembleLine takes the same path for one statement without labels.
struct SCursor {
    const char* p;
    bool Lit(const char* s) {
        const size_t n = std::strlen(s);
        if (std::strncmp(p, s, n) != 0) return false;
        p += n;
        return true;
    }
    // Reads decimal, or hex after a dollar sign: "$1F" gives 31. The cursor moves only on success,
    // and a lone "$" fails because strtoll then stops right after it.
    bool Int(long long* v) {
        char* end = nullptr;
        const bool hex = p[0] == '$';
        const long long x = std::strtoll(hex ? p + 1 : p, &end, hex ? 16 : 10);
        if (end == p || end == p + (hex ? 1 : 0)) return false;
        *v = x;
        p = end;
        return true;
    }
    bool Reg(u32* r) {
        if (*p != 'r') return false;
        const char* save = p++;
        long long v;
        // The digit test comes first because Int would also take a sign, a blank or "$" after the
        // r. A number such as 32 parses but is out of range, so the cursor goes back to the r.
        if (!std::isdigit(static_cast<unsigned char>(*p)) || !Int(&v) || v < 0 || v > 31) {
            p = save;
            return false;
        }
        *r = static_cast<u32>(v);
        return true;
    }
    // The "#" stays consumed when no number follows, which does no harm as ParseForm then gives up
    // its copy of the cursor.
    bool Imm(long long* v) { return Lit("#") && Int(v); }
    bool End() const { return *p == 0; }
};

// Condition prefix "z,", "!n," ... -> code (the lowest code with that text).
bool ParseCondition(SCursor& c, u32* code) {
    for (u32 cc = 1; cc < 32; cc++) {
        char text[16];
        RiscDasm_ConditionText(text, cc);
        // An empty text would match any operand, so such a code has to be skipped or it would be
        // taken for an unconditional jump.
        if (!text[0]) continue;  // 16 prints like 0: no condition
        SCursor t = c;
        if (t.Lit(text)) {
            *code = cc;
            c = t;
            return true;
        }
    }
    *code = 0;
    // A missing condition is no error: the code is 0, the cursor stays put and the result is still
    // true.
    return true;
}

u32 Q32Field(long long v, bool* ok) {
    *ok = v >= 1 && v <= 32;
    // Five bits hold 1 to 32 by storing 32 as 0; 5 stays 5. A value outside the range clears ok,
    // and the returned bits are then not to be used.
    return static_cast<u32>(v) & 31;
}

// Parses operands for one form; fills fields 1 and 2 (and the movei constant).
bool ParseForm(ERiscForm form, SCursor c, u32* f1, u32* f2, u32* imm32, long long jrTarget, bool haveJrTarget) {
    long long v = 0;
    bool ok = true;
    u32 base = 0;
    switch (form) {
        case kRiscForm_None: return c.End();
        case kRiscForm_Rn: return c.Reg(f2) && c.End();
        case kRiscForm_RsRn: return c.Reg(f1) && c.Lit(",") && c.Reg(f2) && c.End();
        case kRiscForm_IndRsRn: return c.Lit("(") && c.Reg(f1) && c.Lit("),") && c.Reg(f2) && c.End();
        case kRiscForm_RnIndRs: return c.Reg(f2) && c.Lit(",(") && c.Reg(f1) && c.Lit(")") && c.End();
        case kRiscForm_U5Rn:
            if (!(c.Imm(&v) && c.Lit(",") && c.Reg(f2) && c.End()) || v < 0 || v > 31) return false;
            *f1 = static_cast<u32>(v);
            return true;
        case kRiscForm_ShlqRn:
            if (!(c.Imm(&v) && c.Lit(",") && c.Reg(f2) && c.End()) || v < 1 || v > 32) return false;
            *f1 = static_cast<u32>(32 - v) & 31;
            return true;
        case kRiscForm_Q32Rn:
            if (!(c.Imm(&v) && c.Lit(",") && c.Reg(f2) && c.End())) return false;
            *f1 = Q32Field(v, &ok);
            return ok;
        case kRiscForm_S5Rn:
            if (!(c.Imm(&v) && c.Lit(",") && c.Reg(f2) && c.End()) || v < -16 || v > 15) return false;
            *f1 = static_cast<u32>(v) & 31;
            return true;
        case kRiscForm_PcRn: return c.Lit("pc,") && c.Reg(f2) && c.End();
        case kRiscForm_MoveiRn:
            if (!(c.Imm(&v) && c.Lit(",") && c.Reg(f2) && c.End())) return false;
            *imm32 = static_cast<u32>(v);
            return true;
        case kRiscForm_JumpCond:
            // Jumps carry the condition code in field 2, where other forms have their destination
            // register.
            ParseCondition(c, f2);
            return c.Lit("(") && c.Reg(f1) && c.Lit(")") && c.End();
        case kRiscForm_JrCond: {
            ParseCondition(c, f2);
            // With a label the distance comes from the caller and the text after the condition is
            // not read. Otherwise the operand is the distance in bytes.
            if (haveJrTarget) {
                v = jrTarget;
            } else if (!(c.Int(&v) && c.End())) {
                return false;
            }
            // The field counts words: -6 bytes become -3, stored as 29.
            if (v % 2 != 0 || v < -32 || v > 30) return false;  // out of the jr's reach
            *f1 = static_cast<u32>(v / 2) & 31;
            return true;
        }
        // Only the register is read here; AssembleOne sets field 1 to tell pack from unpack.
        case kRiscForm_PackRn: return c.Reg(f2) && c.End();
        case kRiscForm_R14Q32Rn: base = 14; [[fallthrough]];
        case kRiscForm_R15Q32Rn:
            if (!base) base = 15;
            // v first holds the base register's number and then the byte offset. Offsets run from
            // 4 to 128 in steps of 4: 8 is stored as 2 and 128 as 0, while 0 is refused. A
            // register after the plus makes Int fail, which leaves the text to the
            // register-indexed forms.
            if (!(c.Lit("(r") && c.Int(&v) && static_cast<u32>(v) == base && c.Lit("+") && c.Int(&v) && c.Lit("),") &&
                  c.Reg(f2) && c.End()) || v % 4 != 0)
                return false;
            *f1 = Q32Field(v / 4, &ok);
            return ok;
        case kRiscForm_RnR14Q32: base = 14; [[fallthrough]];
        case kRiscForm_RnR15Q32:
            if (!base) base = 15;
            if (!(c.Reg(f2) && c.Lit(",(r") && c.Int(&v) && static_cast<u32>(v) == base && c.Lit("+") && c.Int(&v) &&
                  c.Lit(")") && c.End()) || v % 4 != 0)
                return false;
            *f1 = Q32Field(v / 4, &ok);
            return ok;
        case kRiscForm_R14RsRn: base = 14; [[fallthrough]];
        case kRiscForm_R15RsRn:
            if (!base) base = 15;
            return c.Lit("(r") && c.Int(&v) && static_cast<u32>(v) == base && c.Lit("+") && c.Reg(f1) && c.Lit("),") &&
                   c.Reg(f2) && c.End();
        case kRiscForm_RnR14Rs: base = 14; [[fallthrough]];
        case kRiscForm_RnR15Rs:
            if (!base) base = 15;
            return c.Reg(f2) && c.Lit(",(r") && c.Int(&v) && static_cast<u32>(v) == base && c.Lit("+") && c.Reg(f1) &&
                   c.Lit(")") && c.End();
        default: return false;
    }
}

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) b++;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) e--;
    return s.substr(b, e - b);
}

bool AssembleOne(const std::string& line, bool gpu, std::vector<u16>* out, std::string* error, long long jrTarget,
                 bool haveJrTarget) {
    // Only the ends of the operand text are trimmed, so "add r1, r2" does not parse: a register
    // must follow the comma directly.
    const size_t space = line.find(' ');
    const std::string mnemonic = line.substr(0, space);
    const std::string operands = space == std::string::npos ? "" : Trim(line.substr(space + 1));
    if (mnemonic == "dc.w") {
        SCursor c{operands.c_str()};
        long long v;
        if (!c.Int(&v)) {
            *error = "bad dc.w: " + line;
            return false;
        }
        out->push_back(static_cast<u16>(v));
        return true;
    }
    // The tables hold 64 entries for the DSP followed by 64 for the GPU.
    const u32 baseIndex = gpu ? 64 : 0;
    for (u32 op = 0; op < 64; op++) {
        const ERiscForm form = static_cast<ERiscForm>(kRiscFormTable[baseIndex + op]);
        const bool isPack = form == kRiscForm_PackRn;
        // pack and unpack share one opcode, so they are recognised by form and not by the mnemonic
        // table.
        if (isPack ? (mnemonic != "pack" && mnemonic != "unpack") : mnemonic != kRiscMnemonicTable[baseIndex + op])
            continue;
        // The fields start from zero for each opcode, since a failed attempt may already have
        // written some of them.
        u32 f1 = 0, f2 = 0, imm = 0;
        if (!ParseForm(form, SCursor{operands.c_str()}, &f1, &f2, &imm, jrTarget, haveJrTarget)) continue;
        if (isPack) f1 = mnemonic == "unpack" ? 1 : 0;
        // The opcode sits in the top six bits with two five-bit fields below: opcode 2 with fields
        // 3 and 4 gives 0x0864.
        out->push_back(static_cast<u16>(op << 10 | f1 << 5 | f2));
        if (form == kRiscForm_MoveiRn) {
            // The constant follows low half first: $12345678 becomes 0x5678 and then 0x1234.
            out->push_back(static_cast<u16>(imm));
            out->push_back(static_cast<u16>(imm >> 16));
        }
        return true;
    }
    *error = "cannot assemble: " + line;
    return false;
}

}  // namespace

bool RiscAsm_AssembleLine(const std::string& line, bool gpu, std::vector<u16>* out, std::string* error) {
    // Words are appended to out, which is not cleared, and a failure adds none. A jr here needs a
    // numeric distance.
    return AssembleOne(Trim(line), gpu, out, error, 0, false);
}

SRiscAsmResult RiscAsm_Assemble(const std::string& source, bool gpu, u32 origin) {
    // split into statements
    std::vector<std::string> lines;
    std::string cur;
    for (char ch : source) {
        // A semicolon ends a statement just as a newline does; it does not start a comment.
        if (ch == '\n' || ch == ';') {
            lines.push_back(Trim(cur));
            cur.clear();
        } else {
            cur += ch;
        }
    }
    lines.push_back(Trim(cur));

    // two passes: sizes and labels, then code
    SRiscAsmResult result;
    std::map<std::string, u32> labels;
    // A statement's size does not depend on label values, so both passes see the same addresses.
    // The words of the first pass are thrown away.
    for (int pass = 0; pass < 2; pass++) {
        u32 address = origin;
        result.words.clear();
        for (const std::string& line : lines) {
            if (line.empty()) continue;
            // A label must be a statement of its own, with the colon as its last character.
            if (line.back() == ':') {
                labels[line.substr(0, line.size() - 1)] = address;
                continue;
            }
            long long jrTarget = 0;
            bool haveTarget = false;
            if (line.rfind("jr ", 0) == 0) {
                // a label as the operand (after an optional condition)
                const size_t comma = line.rfind(',');
                const std::string name = Trim(line.substr(comma == std::string::npos ? 3 : comma + 1));
                if (!name.empty() && (std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) {
                    haveTarget = true;
                    auto it = labels.find(name);
                    // The distance counts from the word after the jr: a label at $1000 and a jr at
                    // $1004 give -6. A forward label is still unknown in the first pass and counts
                    // as 0 there, which always fits.
                    jrTarget = it == labels.end() ? 0 : static_cast<long long>(it->second) - static_cast<long long>(address + 2);
                }
            }
            std::string candidate = line;
            if (haveTarget) {
                const size_t comma = line.rfind(',');
                // The label gives way to a 0 and the condition is kept: "jr z,loop" becomes "jr
                // z,0".
                candidate = comma == std::string::npos ? "jr 0" : line.substr(0, comma + 1) + "0";
            }
            std::vector<u16> words;
            std::string error;
            if (!AssembleOne(candidate, gpu, &words, &error, jrTarget, haveTarget)) {
                // A label out of the jr's reach also ends here. The message quotes the statement
                // as written, and words keeps what this pass had produced so far, so error has to
                // be checked first.
                result.error = "cannot assemble: " + line;
                return result;
            }
            result.words.insert(result.words.end(), words.begin(), words.end());
            address += static_cast<u32>(2 * words.size());
        }
    }
    return result;
}
