//__KORVANE_SCRIPT_MODULE__ //__KORVANE_META_MACHINE__ Jaguar
/* Guest side of the machine host-function tests: every call goes through the real host-call trap from
   code the program's own compiler built. */
#include "korvcrt.h"

void korv_init(void) {}
void korv_shutdown(void) {}

KORV_EXPORT unsigned host(unsigned index, unsigned p, unsigned a, unsigned b) { return KORV_HOST(index, p, a, b); }

/* Hooks record where they were called and what the machine held then. */
static unsigned g_hits, g_where, g_seen, g_inside;
KORV_EXPORT void on_m68k(unsigned pc)
{
    ++g_hits;
    g_where = pc;
    g_seen = KORV_HOST(78, 0, 0, 0); /* D0 */
}
KORV_EXPORT void on_gpu(unsigned pc)
{
    ++g_hits;
    g_where = pc;
    g_seen = KORV_HOST(86, 0, 0, 0); /* the GPU's active r0 */
}
KORV_EXPORT unsigned hits(void) { return g_hits; }
KORV_EXPORT unsigned where(void) { return g_where; }
KORV_EXPORT unsigned seen(void) { return g_seen; }

/* Breakpoint condition: stops only while the long at 0x1000 is 0x600D. */
KORV_EXPORT int bp_check(void) { return KORV_HOST(63, 0, 0x1000, 0) == 0x600D; }

/* Loops for the benchmarks. */
KORV_EXPORT unsigned read_loop(unsigned n, unsigned address)
{
    unsigned sum = 0, i;
    for (i = 0; i < n; ++i) sum += KORV_HOST(63, 0, address, 0);
    return sum;
}
KORV_EXPORT void vec_loop(unsigned n, float* target, const float* a, const float* b)
{
    unsigned i;
    for (i = 0; i < n; ++i) KORV_HOST(146, target, a, b);
}
