/* Calls a native library beside the scripts: load, look up, arm, call with four words. */
#include "korv_host.h"

int dllstart(unsigned handle, unsigned reason, unsigned zero) { return 2; }

/* mode 0: a proper call; 1: a forged procedure; 2: the library freed before the call. */
EXPORT int callnative(int mode)
{
    unsigned long long lib = 0, proc = 0;
    unsigned char record[32];
    unsigned r;
    int i;
    KORV_HOST(8, &lib, "testnative", 0);
    if (!lib) return -1;
    KORV_HOST(10, &lib, &proc, "korv_sum");
    if (!proc) return -2;
    if (mode == 1) proc = 0x140001000ull; /* a host address instead of the token */
    if (mode == 2) KORV_HOST(9, &lib, 0, 0); /* the library is gone before the call */
    for (i = 0; i < 32; ++i) record[i] = 0;
    for (i = 0; i < 8; ++i) record[8 + i] = (unsigned char)(proc >> (8 * i));
    KORV_HOST(12, record, 0, 0);
    r = KORV_HOST(1000, 2000, 30000, 400000);
    if (mode != 2) KORV_HOST(9, &lib, 0, 0);
    return (int)r;
}
