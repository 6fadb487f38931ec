/* Prints, allocates, calls back into the host and returns; keeps data in .data and .bss. */
#include "korv_host.h"

static unsigned g_handle;
static unsigned g_attached;
int g_bss[64];
int g_data = 5;
static const char kHello[] = "basic: hello ";

int dllstart(unsigned handle, unsigned reason, unsigned zero)
{
    (void)zero;
    if (reason == 1) {
        g_handle = handle;
        ++g_attached;
        KORV_HOST(0, "basic: attach\n", 0, 0);
    } else {
        KORV_HOST(0, "basic: detach\n", 0, 0);
    }
    return 2;
}

EXPORT int run(int x)
{
    int sum = 0, i;
    unsigned version = 0;
    char* text = (char*)KORV_HOST(6, 0, 100, 0);
    /* A zero answer from the allocation ends the call here, before anything is written through the
       pointer. */
    if (!text) return -1;
    KORV_HOST(34, text, kHello, 0);
    KORV_HOST(37, text, "world\n", 0);
    KORV_HOST(0, text, 0, 0);
    KORV_HOST(3, &version, 0, 0);
    /* g_bss has no initialiser, so the first call adds 0 and a later call adds the x the previous
       one left in g_bss[0]. With version 2, run(7) gives 700 + 20 + 0 + 5 = 725, and run(1) after
       it gives 100 + 20 + 7 + 5 = 132. */
    for (i = 0; i < 64; ++i) sum += g_bss[i];
    g_bss[0] = x;
    KORV_HOST(7, 0, text, 0);
    return x * 100 + (int)version * 10 + sum + g_data;
}

EXPORT int add(int a, int b) { return a + b; }
EXPORT unsigned handle(void) { return g_handle; }
EXPORT unsigned attached(void) { return g_attached; }

/* The print reaches the test's log sink, which calls back into the guest. */
EXPORT int nested(int x)
{
    KORV_HOST(0, "basic: nested\n", 0, 0);
    return x + 1;
}

EXPORT int spin(void)
{
    /* volatile keeps every increment a real memory access. The return is never reached, so the
       call lasts until the host stops it. */
    volatile int i = 0;
    for (;;) ++i;
    return i;
}

EXPORT int assert_deep(int depth)
{
    if (depth == 0) {
        KORV_HOST(2, "basic", 42, 0);
        return 99;
    }
    /* With depth 5 the host call is made from the sixth frame; if it returned, the 99 would come
       back as 104. */
    return assert_deep(depth - 1) + 1;
}

EXPORT int scale(int x)
{
    double v = (double)x * 1.5;
    double r = 0;
    /* The root comes back through the last word, the address of r. For x = 15, v is 22.5, the root
       about 4.7434, and the cast cuts the result to 4743. */
    KORV_HOST(27, &v, 0, &r); /* sqrt */
    return (int)(r * 1000.0);
}

/* A memory-hook handler: mode 0 declines, mode 1 answers reads with 0x1234 and takes writes. */
static int g_hookMode;
static unsigned g_hookCalls, g_hookLastAddress, g_hookLastWrite, g_hookLastWidth;
EXPORT void set_hook_mode(int mode) { g_hookMode = mode; }
EXPORT unsigned hook_calls(void) { return g_hookCalls; }
EXPORT unsigned hook_last_address(void) { return g_hookLastAddress; }
EXPORT unsigned hook_last_write(void) { return g_hookLastWrite; }
EXPORT unsigned hook_last_width(void) { return g_hookLastWidth; }
EXPORT int hook(unsigned* scratch, unsigned address, unsigned width, unsigned direction)
{
    /* Count, address and width are recorded before the mode is looked at, so declined accesses
       show up too. */
    ++g_hookCalls;
    g_hookLastAddress = address;
    g_hookLastWidth = width;
    if (g_hookMode == 0) return 0;
    if (direction == 1) *scratch = 0x1234;
    else g_hookLastWrite = *scratch;
    return 1;
}
