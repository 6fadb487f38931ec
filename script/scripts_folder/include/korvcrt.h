/* Korvane script runtime: what every script module includes. Scripts reach the program only
   through host calls: the call to the reserved address 0xFFFFFFFF with the function index, a
   pointer and two values (cdecl pushes them as the 16-byte block the host reads). */
#ifndef KORVCRT_H
#define KORVCRT_H

#define __declspec(x) __attribute__((x))
#define KORV_EXPORT __attribute__((dllexport))

typedef unsigned (*KorvHostFn)(unsigned, const void*, unsigned, unsigned);
#define KORV_HOST(i, p, a, b) \
    ((KorvHostFn)0xFFFFFFFFu)((unsigned)(i), (const void*)(p), (unsigned)(a), (unsigned)(b))

/* The module interface version that "dllmain" answers on loading. */
#define KORV_MODULE_INTERFACE_VERSION 2

/* The module's own handle, which host functions such as event registration take; set before
   korv_init runs. */
extern unsigned korv_module_handle;

/* Prints text to the program log (host function 0). */
void korv_print(const char* text);

void* memset(void* dst, int value, unsigned bytes);
void* memcpy(void* dst, const void* src, unsigned bytes);
void* memmove(void* dst, const void* src, unsigned bytes);
int memcmp(const void* a, const void* b, unsigned bytes);

/* Called by the runtime's entry on loading and before unloading. */
void korv_init(void);
void korv_shutdown(void);

#endif
