// Native script libraries on Windows: DLLs below the Scripts folder, called with guest stack
// bytes as their stack arguments.
#include <windows.h>

#include <cstring>

#include "script/vm.h"

void* VmNative_Load(const wchar_t* path) { return reinterpret_cast<void*>(LoadLibraryW(path)); }

void VmNative_Free(void* module)
{
    if (module) FreeLibrary(static_cast<HMODULE>(module));
}

void* VmNative_GetProc(void* module, const char* name)
{
    return module ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name)) : nullptr;
}

u64 VmNative_Call(void* fn, const u8* argBytes, u32 count)
{
    // On Win64 the fifth and later arguments of a call sit directly above the 32-byte home
    // area, eight bytes each: passing the copied words as arguments 5 onward puts them at
    // exactly that place. The four register arguments carry nothing.
    constexpr u32 kSlots = kVmNativeArgBytesMax / 8;
    u64 s[kSlots] = {};
    if (argBytes && count) std::memcpy(s, argBytes, count < sizeof(s) ? count : sizeof(s));
    typedef u64 (*FnNative)(u64, u64, u64, u64, u64, u64, u64, u64, u64, u64, u64, u64, u64, u64, u64, u64, u64, u64,
                            u64, u64, u64, u64, u64, u64, u64, u64, u64, u64, u64, u64, u64, u64, u64, u64, u64, u64);
    static_assert(kSlots == 32);
    return reinterpret_cast<FnNative>(fn)(0, 0, 0, 0, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9], s[10],
                                          s[11], s[12], s[13], s[14], s[15], s[16], s[17], s[18], s[19], s[20], s[21],
                                          s[22], s[23], s[24], s[25], s[26], s[27], s[28], s[29], s[30], s[31]);
}
