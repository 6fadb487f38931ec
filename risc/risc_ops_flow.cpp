// Flow control (jump and jr with their delay slot, the idle-loop hooks), the escapes behind `resmac r31`,
// the matrix multiply and the divider (imultn, imacn and resmac itself are in risc_ops_alu.h).
#include "risc/risc_ops_alu.h"

using namespace risc;

namespace {

template <s32 P, bool T>
constexpr const FnRiscOp* kOwnTable = kRiscOpTable<P, T>;

// Runs the delay-slot instruction (its fetch costs no cycle), then jumps: 3 cycles more.
// No interrupt is taken between a branch and its delay slot; a check that arrives while the slot runs
// (the slot wrote the control register) is made once the branch has landed, so its entry is not lost.
// A short branch back may close a loop that only waits (risc_loops.cpp).
// Kept out of line, so that a branch not taken returns without saving a register.
template <s32 P, bool T>
[[gnu::noinline]] void BranchWithDelaySlot(CJaguarRisc* r, u32 target) {
    const bool nested = (r->mode & kRiscMode_DelaySlot) != 0;
    const u32 from = r->pc;
    r->mode |= kRiscMode_DelaySlot;
    Step<false>(r, kOwnTable<P, T>);
    if (!nested) r->mode &= ~kRiscMode_DelaySlot;
    r->pc = target;
    r->cycle += 3;
    if (nested) return;
    if (r->interruptCheckDeferred) {
        r->interruptCheckDeferred = false;
        r->CheckInterrupts();
    }
    if (from - target - 1 < kLoopReach) ArriveAtLoopHead(r, from);
}

}  // namespace

RISC_OP(Op_Jump) {
    const u32 s = Field1(w);
    WaitFlags<T>(r);
    WaitReg<T>(r, s);
    if (!Risc_ConditionHolds(r->flags, Field2(w))) return;
    BranchWithDelaySlot<P, T>(r, r->currentBank[s]);  // the target is read before the slot runs
}

template <s32 P, bool T>
void Risc_TakeJump(CJaguarRisc* r, u32 target) {
    BranchWithDelaySlot<P, T>(r, target);
}

template <s32 P, bool T>
[[gnu::noinline]] void Risc_TakeJr(CJaguarRisc* r, u16 w) {
    const s32 disp = S5(Field1(w)) * 2;
    const u32 target = r->pc + static_cast<u32>(disp);
    if (disp <= -2 && disp >= -20) {
        // short backward loops may be idle loops: the title's hook for this distance may skip time
        const u32 distance = static_cast<u32>(-disp);
        if (const FnRiscBranchHook* hooks = r->links.branchHooks) {
            // a hook that answers true has skipped time; one that answers false has changed nothing
            FnRiscBranchHook hook = hooks[distance];
            if (Risc_BranchHookMayAnswer(r->links, hook, r->currentBank) &&
                hook(r, r->currentBank, static_cast<s32>(distance)))
                r->sideEffects++;
        }
    }
    BranchWithDelaySlot<P, T>(r, target);
}

RISC_OP(Op_Jr) {
    WaitFlags<T>(r);
    if (!Risc_ConditionHolds(r->flags, Field2(w))) return;
    Risc_TakeJr<P, T>(r, w);
}

RISC_OP(Op_Resmac) {
    if (w == kRiscEscape_Marker) {
        r->sideEffects++;
        if (r->links.m68kLag->behind) r->host.catch68K(r->machine, P, ~0u, false);
        const u8* image = r->links.image;
        const u16 escape = ImageRead16(image, r->pc);
        if (escape == kRiscEscape_TitleHook) {
            const u16 argument = ImageRead16(image, r->pc + 2);
            r->cycle -= 1;
            FnRiscEscapeHook hook = r->links.escapeHook ? *r->links.escapeHook : nullptr;
            // the hook sets the PC itself through the flags-and-PC pointer
            if (hook) hook(r->machine, r->currentBank, &r->flags, argument);
            return;
        }
        if (escape == kRiscEscape_HostCall) {
            const u32 argument = ImageRead32(image, r->pc + 2);
            const u32 where = r->pc;
            r->pc += 6;
            if (r->escapeCallback) r->escapeCallback(r->machine, r, argument, where);
            return;
        }
        if (escape == kRiscEscape_Extension) {
            const u16 next = ImageRead16(image, r->pc + 2);
            r->pc += 4;
            if (FnRiscOp ext = kRiscEscapeExtensions[next >> 10]) ext(r, kRiscEscape_Marker);
            return;
        }
    }
    CRecordRegs<P> record(r);
    Alu_Resmac<P, T>(record.Regs(), w);
}

RISC_OP(Op_Div) {
    const u32 s = Field1(w), d = Field2(w);
    WaitReg<T>(r, s);
    WaitReg<T>(r, d);
    if constexpr (T) WaitUntil(r, r->divideReady);
    const u32 divisor = r->currentBank[s];
    const u64 dividend = (r->divideControl & 1) ? static_cast<u64>(r->currentBank[d]) << 16 : r->currentBank[d];
    u32 quotient = 0xFFFFFFFF, remainder = 0;
    if (divisor != 0) {
        const u64 q = dividend / divisor;
        const u32 rem = static_cast<u32>(dividend % divisor);
        quotient = static_cast<u32>(q);
        remainder = (q & 1) ? rem - divisor : rem;
    }
    if constexpr (T) {
        // the divider's result arrives late: two 32-bit stores of D and then S right behind the div
        // store the old D
        const u16 w1 = ImageRead16(r->links.image, r->pc);
        const u16 w2 = ImageRead16(r->links.image, r->pc + 2);
        auto isStore32 = [](u16 x) {
            const u32 op = x >> 10;
            return op == 47 || op == 49 || op == 50;
        };
        if (isStore32(w1) && isStore32(w2) && Field2(w1) == d && Field2(w2) == s) Step<true>(r, kOwnTable<P, T>);
    }
    r->currentBank[d] = quotient;
    if constexpr (T) {
        r->currentReady[d] = r->cycle + 17;
        r->divideReady = r->cycle + 17;
    }
    r->divideRemainder = remainder;
}

RISC_OP(Op_Mmult) {
    const u32 s = Field1(w), d = Field2(w);
    WaitReg<T>(r, s);
    const u32 n = r->matrixControl & 15;
    if (n == 0) return;
    const u32 step = (r->matrixControl & 0x10) ? 4 * n : 4;
    const u32 base = (r->matrixAddress & 0xFFC) + kLocalBase<P>;
    const u8* image = r->links.image;
    s64 sum = 0;
    bool carry = false;
    for (u32 j = 0; j < n; j++) {
        const s32 element = static_cast<s16>(ImageRead16(image, base + j * step + 2));
        // the vector lies in bank 1 whatever bank is current; the register index wraps inside the bank
        const u32 reg = r->bank1[(s + j / 2) & 31];
        const s32 operand = static_cast<s16>((j & 1) ? reg >> 16 : reg);
        const s64 product = static_cast<s64>(element) * operand;
        if (j == n - 1) carry = static_cast<u32>(product) > ~static_cast<u32>(sum);
        sum += product;
    }
    const u32 low = static_cast<u32>(sum);
    SetZNC(r, low, carry);
    r->currentBank[d] = low;
    r->accumulator = SignExtend40(sum);
    r->matrixAddress = base + n * step;
    ReadyReg<T>(r, d, 2 + n);
    ReadyFlags<T>(r, 2 + n);
}

#define RISC_INSTANTIATE_TAKEN(P, T)                               \
    template void Risc_TakeJump<P, T>(CJaguarRisc*, u32);          \
    template void Risc_TakeJr<P, T>(CJaguarRisc*, u16)
RISC_INSTANTIATE_TAKEN(kRisc_Gpu, false); RISC_INSTANTIATE_TAKEN(kRisc_Gpu, true);
RISC_INSTANTIATE_TAKEN(kRisc_Dsp, false); RISC_INSTANTIATE_TAKEN(kRisc_Dsp, true);
#undef RISC_INSTANTIATE_TAKEN
RISC_INSTANTIATE(Op_Jump); RISC_INSTANTIATE(Op_Jr);
RISC_INSTANTIATE(Op_Resmac);
RISC_INSTANTIATE(Op_Div); RISC_INSTANTIATE(Op_Mmult);
