// Host services of JGD development cartridges, reached through the 68000's host-call trap.
#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "machine/links.h"
#include "machine/system.h"

namespace {
// Sixteen bytes of identification each; software only compares them with what a real unit answers.
const u32 kIdBlock1[4] = {0x4A474431, 0x00010000, 0x00000000, 0x00000000};
const u32 kIdBlock2[4] = {0x4A474432, 0x00010000, 0x00000000, 0x00000000};
}  // namespace

s32 Jgd_HandleService(CJaguarSystem* sys, u32, u32 selector) {
    if (!sys || !(sys->flags & kJagSysFlag_Jgd)) return -1;
    switch (selector) {
        case 3:
        case 15: Link68K_SetReg(sys, 0, 0); break;
        case 9: Link68K_SetReg(sys, 0, 1); break;
        case 10:
        case 12:
        case 13:
        case 14:
        case 16:
        case 20:
        case 22: Link68K_SetReg(sys, 0, 0xFFFFFFFF); break;
        case 7:
        case 8: {
            const u32* block = selector == 7 ? kIdBlock1 : kIdBlock2;
            const u32 a0 = Link68K_GetReg(sys, 8);
            for (u32 i = 0; i < 4; i++) Bus_Write32Masked(sys, a0 + 4 * i, block[i]);
            break;
        }
        case 26: {
            char text[1024];
            const u32 from = std::min<u32>(Link68K_GetReg(sys, 8), 0xFFFC00);
            std::memcpy(text, sys->image + from, 1023);
            text[1023] = 0;
            if (Log_IsVerbose()) Log_Print(kLogLevel_Info, "JGD DebugString: %s\n", text);
            break;
        }
        default: break;
    }
    return 0;
}
