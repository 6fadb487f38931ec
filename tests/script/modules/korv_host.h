/* Guest side of the host-call convention for the test modules: push b, a, pointer, index and
   call the reserved address 0xFFFFFFFF (cdecl pushes the arguments in exactly that order). */
#pragma once
typedef unsigned (*KorvHostFn)(unsigned, const void*, unsigned, unsigned);
#define KORV_HOST(i, p, a, b) \
    ((KorvHostFn)0xFFFFFFFFu)((unsigned)(i), (const void*)(p), (unsigned)(a), (unsigned)(b))
#define EXPORT __attribute__((dllexport))
