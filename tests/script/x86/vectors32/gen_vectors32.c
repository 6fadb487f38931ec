/* Generator of reference vectors for the encodings that 64-bit mode lacks (DAA, DAS, AAA, AAS,
 * AAM, AAD, SALC, INC/DEC 0x40-0x4F, PUSHA/POPA, BOUND, LDS/LES), executed as 32-bit code.
 * Build and run:  gcc -m32 -static -fno-pie -no-pie -O1 gen_vectors32.c -o gen32 && qemu-i386 ./gen32 > vectors32.txt
 * (or run ./gen32 directly on a machine that executes 32-bit programs).
 * Line format (hex): name eax_in flags_in eax_out flags_out [extra...] */
#include <setjmp.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* Runs each instruction natively and prints its inputs beside the registers, flags or memory it
   left, one text line per case. The one-byte operations go through emit, which calls a wrapper
   made by ONE_BYTE_OP, while PUSHA, POPA, BOUND and the far pointer loads have their own inline
   assembly in main. Random inputs come from the single state below, seeded with a constant, so a
   rerun gives the same inputs. Adding, removing or reordering a rnd() call therefore shifts the
   inputs of the cases after it. */
static uint32_t rng_state = 12345;
static uint32_t rnd(void)
{
    /* The state must never become zero, because these shifts and xors would then return zero
       forever. A non-zero state cannot reach zero, so the constant seed is enough. */
    rng_state ^= rng_state << 13;
    rng_state ^= rng_state >> 17;
    rng_state ^= rng_state << 5;
    return rng_state;
}

/* CF 0x001, PF 0x004, AF 0x010, ZF 0x040, SF 0x080 and OF 0x800 add up to 0x8D5. */
#define ARITH 0x8D5u

/* The flags are loaded, the instruction runs and the flags are read back inside one asm block, so
   the compiler cannot place flag-changing code in between. The "+a" constraint ties the value to
   EAX, which these instructions use implicitly. */
#define ONE_BYTE_OP(NAME, TEXT)                                                                    \
    static void NAME(uint32_t* eax, uint32_t* flags)                                               \
    {                                                                                              \
        uint32_t a = *eax, f = *flags;                                                             \
        __asm__ volatile("pushl %1\n\tpopfl\n\t" TEXT "\n\tpushfl\n\tpopl %1"                      \
                         : "+a"(a), "+r"(f) : : "cc");                                             \
        *eax = a;                                                                                  \
        *flags = f;                                                                                \
    }

/* The .byte entries fix the exact opcode. INC and DEC of a register also have a longer encoding
   under the same mnemonic, which would not test 0x40 and 0x48. */
ONE_BYTE_OP(op_daa, "daa")
ONE_BYTE_OP(op_das, "das")
ONE_BYTE_OP(op_aaa, "aaa")
ONE_BYTE_OP(op_aas, "aas")
ONE_BYTE_OP(op_salc, ".byte 0xD6")
ONE_BYTE_OP(op_inc40, ".byte 0x40")
ONE_BYTE_OP(op_dec48, ".byte 0x48")
ONE_BYTE_OP(op_aam10, "aam $10")
ONE_BYTE_OP(op_aam7, "aam $7")
ONE_BYTE_OP(op_aam16, "aam $16")
ONE_BYTE_OP(op_aam255, "aam $255")
ONE_BYTE_OP(op_aad10, "aad $10")
ONE_BYTE_OP(op_aad7, "aad $7")
ONE_BYTE_OP(op_aad16, "aad $16")
ONE_BYTE_OP(op_aad255, "aad $255")

static void emit(const char* name, void (*fn)(uint32_t*, uint32_t*), uint32_t eax, uint32_t flags)
{
    /* The wrapper works on copies, so the original inputs are still there to print. The input
       flags are printed whole, including the constant bit 1, but the output flags are cut to
       ARITH. */
    uint32_t a = eax, f = flags;
    fn(&a, &f);
    printf("%s %08x %08x %08x %08x\n", name, eax, flags, a, f & ARITH);
}

/* These have external linkage because the assembly below refers to them by symbol name. g_save
   holds the real stack pointer while ESP points into g_area, when nothing can be addressed
   relative to the stack. */
uint32_t g_regs[8], g_area[64], g_out[8], g_top, g_save;

static sigjmp_buf trap_env;
/* Jumps out instead of returning, since a return would resume at the faulting BOUND and trap
   again. */
static void on_trap(int sig)
{
    (void)sig;
    siglongjmp(trap_env, 1);
}

int main(void)
{
    /* Decimal and ASCII adjustments: every AL with every CF and AF, random AH and upper bytes. */
    for (uint32_t al = 0; al < 256; ++al)
        for (uint32_t cf = 0; cf < 2; ++cf)
            for (uint32_t af = 0; af < 2; ++af) {
                uint32_t base = (rnd() & 0xFFFFFF00u) | al;
                /* Bit 1 of EFLAGS always reads as one, hence the 2. CF and AF are enumerated
                   because the adjustments read them; PF, ZF, SF and OF are random so that a flag
                   left alone can be told from one that was cleared. */
                uint32_t flags = 2 | cf | (af << 4) | (rnd() & (0x004 | 0x040 | 0x080 | 0x800));
                emit("daa", op_daa, base, flags);
                emit("das", op_das, base, flags);
                emit("aaa", op_aaa, base, flags);
                emit("aas", op_aas, base, flags);
            }
    for (uint32_t al = 0; al < 256; ++al) {
        uint32_t base = (rnd() & 0xFFFFFF00u) | al;
        uint32_t flags = 2 | (rnd() & ARITH);
        emit("aam10", op_aam10, base, flags);
        emit("aam7", op_aam7, base, flags);
        emit("aam16", op_aam16, base, flags);
        emit("aam255", op_aam255, base, flags);
        emit("aad10", op_aad10, base, flags);
        emit("aad7", op_aad7, base, flags);
        emit("aad16", op_aad16, base, flags);
        emit("aad255", op_aad255, base, flags);
        emit("salc", op_salc, base, flags);
    }
    for (int i = 0; i < 512; ++i) {
        uint32_t v = (i & 1) ? rnd() : (uint32_t[]){0, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xF, 0x10}[i % 6];
        uint32_t flags = 2 | (rnd() & ARITH);
        emit("inc40", op_inc40, v, flags);
        emit("dec48", op_dec48, v, flags);
    }

    /* PUSHA / POPA through globals (absolute addresses: the generator is built without PIE). */
    for (int i = 0; i < 16; ++i) {
        for (int k = 0; k < 8; ++k) g_regs[k] = rnd();
        memset(g_area, 0, sizeof g_area);
        /* PUSHA stores 32 bytes below this address, which are g_area[40] to g_area[47]. EDI is
           pushed last and so lands in slot 40, and EAX lands in slot 47. */
        g_top = (uint32_t)(uintptr_t)&g_area[48];
        /* The outer pushal and popal preserve the compiler's registers on the real stack.
           g_regs+16 is skipped because that is the ESP position, and ESP must stay at g_top for
           the inner pushal. */
        __asm__ volatile(
            "pushal\n\t"
            "movl %%esp, g_save\n\t"
            "movl g_top, %%esp\n\t"
            "movl g_regs+0, %%eax\n\tmovl g_regs+4, %%ecx\n\tmovl g_regs+8, %%edx\n\tmovl g_regs+12, %%ebx\n\t"
            "movl g_regs+20, %%ebp\n\tmovl g_regs+24, %%esi\n\tmovl g_regs+28, %%edi\n\t"
            "pushal\n\t"
            "movl g_save, %%esp\n\t"
            "popal"
            : : : "memory");
        printf("pusha %08x", g_top);
        for (int k = 0; k < 8; ++k) printf(" %08x", g_regs[k]);
        for (int k = 0; k < 8; ++k) printf(" %08x", g_area[40 + k]);
        printf("\n");
        for (int k = 0; k < 8; ++k) g_area[k] = rnd();
        g_top = (uint32_t)(uintptr_t)&g_area[0];
        __asm__ volatile(
            "pushal\n\t"
            "movl %%esp, g_save\n\t"
            "movl g_top, %%esp\n\t"
            "popal\n\t"
            "movl %%eax, g_out+0\n\tmovl %%ecx, g_out+4\n\tmovl %%edx, g_out+8\n\tmovl %%ebx, g_out+12\n\t"
            "movl %%esp, g_out+16\n\tmovl %%ebp, g_out+20\n\tmovl %%esi, g_out+24\n\tmovl %%edi, g_out+28\n\t"
            "movl g_save, %%esp\n\t"
            "popal"
            : : : "memory");
        printf("popa");
        for (int k = 0; k < 8; ++k) printf(" %08x", g_area[k]);
        /* Turns the final ESP into a distance from the starting address, 0x20 after eight pops, so
           the vector does not depend on where g_area was linked. */
        g_out[4] -= g_top;
        for (int k = 0; k < 8; ++k) printf(" %08x", g_out[k]);
        printf("\n");
    }

    /* BOUND: inside the bounds nothing happens; outside the processor raises #BR. */
    signal(SIGSEGV, on_trap);
    signal(SIGILL, on_trap);
    for (int i = 0; i < 64; ++i) {
        int32_t bounds[2];
        /* The lower bound lies in -100..99, the upper is 0 to 99 above it, and the index lies in
           -150..149. The bounds are thus never reversed, and the index can fall on either side of
           them. */
        bounds[0] = (int32_t)(rnd() % 200) - 100;
        bounds[1] = bounds[0] + (int32_t)(rnd() % 100);
        int32_t index = (int32_t)(rnd() % 300) - 150;
        volatile int trapped = 0;
        /* The second argument saves the signal mask. Jumping out of the handler then unblocks the
           signal again, so the next trap can also be caught. */
        if (sigsetjmp(trap_env, 1) == 0) {
            __asm__ volatile("boundl %0, %1" : : "r"(index), "m"(bounds[0]) : "memory");
        } else {
            trapped = 1;
        }
        printf("bound %08x %08x %08x %d\n", (uint32_t)index, (uint32_t)bounds[0], (uint32_t)bounds[1], trapped);
    }

    /* LDS / LES with the current data selector: the offset lands in the register. */
    for (int i = 0; i < 16; ++i) {
        uint16_t ds;
        __asm__ volatile("movw %%ds, %0" : "=r"(ds));
        /* The selector must be one that can be loaded without a fault, so the current DS is reused
           and only the offset is random. */
        struct __attribute__((packed)) { uint32_t off; uint16_t sel; } ptr = {rnd(), ds};
        uint32_t r1, r2;
        __asm__ volatile("pushl %%ds\n\tldsl %2, %0\n\tpopl %%ds\n\tpushl %%es\n\tlesl %2, %1\n\tpopl %%es"
                         : "=r"(r1), "=r"(r2) : "m"(ptr) : "memory");
        printf("ldsles %08x %08x %08x\n", ptr.off, r1, r2);
    }
    return 0;
}
