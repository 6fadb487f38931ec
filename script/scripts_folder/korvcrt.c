/* Korvane script runtime library, linked into every script module: the module entry, which
   calls the module's korv_init and korv_shutdown and answers the interface version. */
#include "korvcrt.h"

void korv_print(const char* text) { KORV_HOST(0, text, 0, 0); }

int __attribute__((stdcall)) _dllstart(unsigned handle, unsigned reason, unsigned zero)
{
    (void)handle;
    (void)zero;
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
