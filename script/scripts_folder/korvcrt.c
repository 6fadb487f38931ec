/* Korvane script runtime library, linked into every script module: the module entry, which
   calls the module's korv_init and korv_shutdown and answers the interface version. */
#include "korvcrt.h"

unsigned korv_module_handle;

void korv_print(const char* text) { KORV_HOST(0, text, 0, 0); }

int __attribute__((stdcall)) _dllstart(unsigned handle, unsigned reason, unsigned zero)
{
    (void)zero;
    korv_module_handle = handle;
    if (reason == 1) korv_init();
    else korv_shutdown();
    return KORV_MODULE_INTERFACE_VERSION;
}

/* The memory helpers the compiler's generated code calls (structure copies and initialisers). */
void* memset(void* dst, int value, unsigned bytes)
{
    unsigned char* d = (unsigned char*)dst;
    while (bytes--) *d++ = (unsigned char)value;
    return dst;
}

void* memcpy(void* dst, const void* src, unsigned bytes)
{
    unsigned char* d = (unsigned char*)dst;
    const unsigned char* s = (const unsigned char*)src;
    while (bytes--) *d++ = *s++;
    return dst;
}

void* memmove(void* dst, const void* src, unsigned bytes)
{
    unsigned char* d = (unsigned char*)dst;
    const unsigned char* s = (const unsigned char*)src;
    if (d < s) {
        while (bytes--) *d++ = *s++;
    } else {
        d += bytes;
        s += bytes;
        while (bytes--) *--d = *--s;
    }
    return dst;
}

int memcmp(const void* a, const void* b, unsigned bytes)
{
    const unsigned char* x = (const unsigned char*)a;
    const unsigned char* y = (const unsigned char*)b;
    for (; bytes; --bytes, ++x, ++y)
        if (*x != *y) return *x < *y ? -1 : 1;
    return 0;
}

/* The 64-bit and floating-point helpers the compiler calls on this 32-bit target. None of them
   may use a conversion or a variable 64-bit shift itself (the compiler would call back into
   this file): they work on the halves and on the bits of the floating-point formats. Results
   that do not fit are the x87's "integer indefinite", 0x8000000000000000. The compiler makes
   long double the same type as double here, so no extended-precision helper is needed. */
typedef unsigned long long korv_u64;
typedef long long korv_s64;

#define KORV_INDEFINITE 0x8000000000000000ull

korv_u64 __ashldi3(korv_u64 a, int b)
{
    unsigned lo = (unsigned)a, hi = (unsigned)(a >> 32);
    b &= 63;
    if (b >= 32) {
        hi = lo << (b - 32);
        lo = 0;
    } else if (b) {
        hi = (hi << b) | (lo >> (32 - b));
        lo <<= b;
    }
    return ((korv_u64)hi << 32) | lo;
}

korv_u64 __lshrdi3(korv_u64 a, int b)
{
    unsigned lo = (unsigned)a, hi = (unsigned)(a >> 32);
    b &= 63;
    if (b >= 32) {
        lo = hi >> (b - 32);
        hi = 0;
    } else if (b) {
        lo = (lo >> b) | (hi << (32 - b));
        hi >>= b;
    }
    return ((korv_u64)hi << 32) | lo;
}

korv_s64 __ashrdi3(korv_s64 a, int b)
{
    unsigned lo = (unsigned)a;
    int hi = (int)(a >> 32);
    b &= 63;
    if (b >= 32) {
        lo = (unsigned)(hi >> (b - 32));
        hi >>= 31;
    } else if (b) {
        lo = (lo >> b) | ((unsigned)hi << (32 - b));
        hi >>= b;
    }
    return (korv_s64)(((korv_u64)(unsigned)hi << 32) | lo);
}

/* Shift-and-subtract division; a zero divisor faults like the processor's own division. */
static korv_u64 korv_udivmod(korv_u64 n, korv_u64 d, korv_u64* rem)
{
    korv_u64 q = 0, r = 0;
    int i;
    if (d == 0) {
        volatile unsigned zero = 0;
        *rem = 0;
        return 1u / zero;
    }
    if ((n >> 32) == 0 && (d >> 32) == 0) {
        *rem = (unsigned)n % (unsigned)d;
        return (unsigned)n / (unsigned)d;
    }
    for (i = 0; i < 64; ++i) {
        r = (r << 1) | (n >> 63);
        n <<= 1;
        q <<= 1;
        if (r >= d) {
            r -= d;
            q |= 1;
        }
    }
    *rem = r;
    return q;
}

korv_u64 __udivdi3(korv_u64 a, korv_u64 b)
{
    korv_u64 r;
    return korv_udivmod(a, b, &r);
}

korv_u64 __umoddi3(korv_u64 a, korv_u64 b)
{
    korv_u64 r;
    korv_udivmod(a, b, &r);
    return r;
}

korv_s64 __divdi3(korv_s64 a, korv_s64 b)
{
    korv_u64 r, q = korv_udivmod(a < 0 ? 0 - (korv_u64)a : (korv_u64)a, b < 0 ? 0 - (korv_u64)b : (korv_u64)b, &r);
    return (korv_s64)(((a < 0) != (b < 0)) ? 0 - q : q);
}

korv_s64 __moddi3(korv_s64 a, korv_s64 b)
{
    korv_u64 r;
    korv_udivmod(a < 0 ? 0 - (korv_u64)a : (korv_u64)a, b < 0 ? 0 - (korv_u64)b : (korv_u64)b, &r);
    return (korv_s64)(a < 0 ? 0 - r : r);
}

/* Truncates mantissa x 2^(exponent - point) towards zero. Answers 0 with *over set when the
   magnitude reaches 2^limit. */
static korv_u64 korv_truncate(korv_u64 mantissa, int exponent, int point, int limit, int* over)
{
    *over = 0;
    if (exponent < 0) return 0;
    if (exponent >= limit) {
        *over = 1;
        return 0;
    }
    return exponent >= point ? __ashldi3(mantissa, exponent - point) : __lshrdi3(mantissa, point - exponent);
}

typedef union { double d; struct { unsigned lo, hi; } w; } korv_double_bits;

/* Magnitude of a double truncated, its sign, and whether it reached 2^limit (NaN and the
   infinities always do). */
static korv_u64 korv_double_magnitude(double a, int limit, int* negative, int* over)
{
    korv_double_bits v;
    korv_u64 mantissa;
    v.d = a;
    *negative = (int)(v.w.hi >> 31);
    mantissa = ((korv_u64)((v.w.hi & 0xFFFFF) | 0x100000) << 32) | v.w.lo;
    return korv_truncate(mantissa, (int)((v.w.hi >> 20) & 0x7FF) - 1023, 52, limit, over);
}

/* Signed results: the magnitude must stay below 2^63, except -2^63 itself. */
static korv_s64 korv_signed(korv_u64 magnitude, int negative, int over)
{
    if (over || magnitude > KORV_INDEFINITE || (magnitude == KORV_INDEFINITE && !negative))
        return (korv_s64)KORV_INDEFINITE;
    return (korv_s64)(negative ? 0 - magnitude : magnitude);
}

korv_s64 __fixdfdi(double a)
{
    int negative, over;
    korv_u64 m = korv_double_magnitude(a, 64, &negative, &over);
    return korv_signed(m, negative, over);
}

korv_s64 __fixsfdi(float a) { return __fixdfdi(a); }

/* Unsigned results: negative values wrap as the signed conversion does. */
korv_u64 __fixunsdfdi(double a)
{
    int negative, over;
    korv_u64 m = korv_double_magnitude(a, 64, &negative, &over);
    if (over) return KORV_INDEFINITE;
    return negative ? 0 - m : m;
}

korv_u64 __fixunssfdi(float a) { return __fixunsdfdi(a); }

double __floatundidf(korv_u64 v) { return (double)(unsigned)(v >> 32) * 4294967296.0 + (double)(unsigned)v; }

/* Through double with the bits below double precision folded into one sticky bit, so the
   value is rounded once. */
float __floatundisf(korv_u64 v)
{
    if (v >> 53) v = (v | ((v & 0x7FF) ? 0x800 : 0)) & ~(korv_u64)0x7FF;
    return (float)__floatundidf(v);
}

/* Frames of a page or more: the compiler calls __chkstk with the frame size in EAX in place of
   "push ebp; mov ebp, esp; sub esp, size". It builds that frame, touching every page on the
   way down, and returns to the function's body. ECX is kept (fastcall passes a value in it). */
__asm__(
    ".globl __chkstk\n"
    "__chkstk:\n"
    "    xchg %ebp, (%esp)\n"      /* old EBP where the return address was; EBP = return address */
    "    push %ebp\n"
    "    lea 4(%esp), %ebp\n"      /* the frame pointer: the slot holding the old EBP */
    "    push %ecx\n"
    "    mov %ebp, %ecx\n"
    "korv_chkstk_page:\n"
    "    cmp $4096, %eax\n"
    "    jb korv_chkstk_last\n"
    "    sub $4096, %ecx\n"
    "    test %eax, (%ecx)\n"
    "    sub $4096, %eax\n"
    "    jmp korv_chkstk_page\n"
    "korv_chkstk_last:\n"
    "    sub %eax, %ecx\n"
    "    test %eax, (%ecx)\n"
    "    mov %esp, %eax\n"
    "    mov %ecx, %esp\n"
    "    mov (%eax), %ecx\n"
    "    jmp *4(%eax)\n");

/* alloca(size): the block lies just above the stack pointer the caller has after it drops
   the argument; sizes are rounded up to 4 bytes. */
__asm__(
    ".globl alloca\n"
    "alloca:\n"
    "    pop %edx\n"               /* return address */
    "    pop %eax\n"               /* size */
    "    add $3, %eax\n"
    "    and $-4, %eax\n"
    "    sub %eax, %esp\n"
    "    mov %esp, %eax\n"
    "    push %edx\n"              /* the slot the caller drops */
    "    push %edx\n"
    "    ret\n");
