/* A module whose dllmain answers an old interface version: the loader refuses it. */
#include "korv_host.h"

int dllstart(unsigned handle, unsigned reason, unsigned zero) { return 2; }

EXPORT int dllmain(unsigned handle, unsigned reason, unsigned zero)
{
    (void)handle, (void)zero;
    KORV_HOST(0, reason == 1 ? "refuse: attach\n" : "refuse: detach\n", 0, 0);
    return 1;
}
