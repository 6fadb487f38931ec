// Without a windowing system of the platform's kind no window is found and nothing is posted.
#include "script/vm.h"

u64 VmWindow_Find(const char*, const char*) { return 0; }
u64 VmWindow_Parent(u64) { return 0; }
u32 VmWindow_Post(u64, u32, u64, u64) { return 0; }

u32 VmWindow_Text(u64, char* out, u32 capacity)
{
    if (out && capacity) out[0] = 0;
    return 0;
}
