// The x87 escape dispatch: eight 256-entry tables indexed by the ModRM byte, built once per
// process together with the integer decoder's tables.
#include <cassert>
#include <mutex>

#include "script/x86/x86_families.h"
#include "script/x86/x87_unit.h"

SX86OpFn kX87EscapeTables[8][256];

namespace {

// Built once per process, on whichever thread needs them first; others wait until they are complete.
std::once_flag g_escapeTablesOnce;

template <u32 ESC>
void OpEscape(SX86Cpu* c, u32 opcode)
{
    const u8 modrm = x86::Fetch8(c);
    c->fpuModRM = modrm;
    kX87EscapeTables[ESC][modrm](c, opcode);
}

}  // namespace

void X87_ClaimMem(SX86OpFn (*e)[256], u32 esc, u32 reg, SX86OpFn fn)
{
    for (u32 mod = 0; mod < 3; ++mod)
        for (u32 rm = 0; rm < 8; ++rm) {
            const u32 modrm = (mod << 6) | (reg << 3) | rm;
            assert(e[esc][modrm] == nullptr);
            e[esc][modrm] = fn;
        }
}

void X87_ClaimReg(SX86OpFn (*e)[256], u32 esc, u32 modrm, SX86OpFn fn)
{
    assert(modrm >= 0xC0 && e[esc][modrm] == nullptr);
    e[esc][modrm] = fn;
}

void X87_InstallEscapes(SX86OpFn* t)
{
    X86_Claim(t, 256 + 0xD8, OpEscape<0>);
    X86_Claim(t, 256 + 0xD9, OpEscape<1>);
    X86_Claim(t, 256 + 0xDA, OpEscape<2>);
    X86_Claim(t, 256 + 0xDB, OpEscape<3>);
    X86_Claim(t, 256 + 0xDC, OpEscape<4>);
    X86_Claim(t, 256 + 0xDD, OpEscape<5>);
    X86_Claim(t, 256 + 0xDE, OpEscape<6>);
    X86_Claim(t, 256 + 0xDF, OpEscape<7>);
}

static void BuildEscapeTables();

void X87_BuildTables()
{
    std::call_once(g_escapeTablesOnce, BuildEscapeTables);
}

static void BuildEscapeTables()
{
    X87_InstallArith(kX87EscapeTables);
    X87_InstallCompare(kX87EscapeTables);
    X87_InstallLoadStore(kX87EscapeTables);
    X87_InstallControl(kX87EscapeTables);
    X87_InstallTranscendental(kX87EscapeTables);
    // FNOP, FENI, FDISI, FSETPM: the one-byte NOP's handler.
    X87_ClaimReg(kX87EscapeTables, 1, 0xD0, X86_OpNop);
    X87_ClaimReg(kX87EscapeTables, 3, 0xE0, X86_OpNop);
    X87_ClaimReg(kX87EscapeTables, 3, 0xE1, X86_OpNop);
    X87_ClaimReg(kX87EscapeTables, 3, 0xE4, X86_OpNop);
    for (auto& table : kX87EscapeTables)
        for (SX86OpFn& fn : table)
            if (!fn) fn = X86_OpNothing;
    X86_BuildIntegerTables();
}
