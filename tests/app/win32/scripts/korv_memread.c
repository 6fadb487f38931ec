//__KORVANE_SCRIPT_MODULE__ //__KORVANE_META_MACHINE__ Jaguar
/* Reads the running software's memory on a main-update event, once its code is in place and a few updates
   later, and prints what it read: "memread: <width> <address> = <value>" in hex, then the bytes a block copy
   brought. */
#include "korvcrt.h"

static const unsigned kAddresses[] = {0x802000, 0x802004, 0x802100, 0x802FFC, 0x804300, 0x804304};
static int g_updates, g_done;

static char* Hex(char* out, unsigned value, int digits)
{
    int i;
    for (i = digits - 1; i >= 0; --i) {
        *out++ = "0123456789ABCDEF"[(value >> (4 * i)) & 15];
    }
    return out;
}

static void Line(unsigned width, unsigned address, unsigned value)
{
    char text[48] = "memread: ";
    char* p = text + 9;
    p = Hex(p, width, 1);
    *p++ = ' ';
    p = Hex(p, address, 8);
    *p++ = ' ', *p++ = '=', *p++ = ' ';
    p = Hex(p, value, width * 2);
    *p++ = '\n';
    *p = 0;
    korv_print(text);
}

static int OnMainUpdate(unsigned id, unsigned value)
{
    unsigned i;
    unsigned char block[8];
    if (g_done) return 0;
    /* The software is in place once its first code word is; then a few turns more. */
    if (KORV_HOST(63, 0, kAddresses[0], 0) == 0 || ++g_updates < 10) return 0;
    g_done = 1;
    for (i = 0; i < sizeof(kAddresses) / sizeof(kAddresses[0]); ++i) Line(4, kAddresses[i], KORV_HOST(63, 0, kAddresses[i], 0));
    Line(2, 0x802012, KORV_HOST(62, 0, 0x802012, 0));
    Line(1, 0x802013, KORV_HOST(61, 0, 0x802013, 0));
    KORV_HOST(71, block, 0x804300, 8);
    for (i = 0; i < 8; ++i) Line(1, 0x804300 + i, block[i]);
    return 0;
}

void korv_init(void)
{
    KORV_HOST(50, 0, korv_module_handle, OnMainUpdate);
    korv_print("memread: registered\n");
}

void korv_shutdown(void) {}
