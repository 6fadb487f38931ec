// Native script libraries are Windows DLLs: the native build has none, and every request
// answers the failure value.
#include "script/vm.h"

void* VmNative_Load(const wchar_t*) { return nullptr; }
void VmNative_Free(void*) {}
void* VmNative_GetProc(void*, const char*) { return nullptr; }
u64 VmNative_Call(void*, const u8*, u32) { return 0; }
