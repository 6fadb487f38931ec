/* Registers event handlers, a setting, usage flags and a named integer in its dllmain. */
#include "korv_host.h"

static unsigned g_handle;
static int g_save, g_save5, g_update;
static unsigned g_lastId, g_lastValue;
static int g_setting;

static int g_grow;
static int OnSave(unsigned id, unsigned value)
{
    g_lastId = id;
    g_lastValue = value;
    ++g_save;
    /* Leaves the handle under the name "last", through the same host function that sets "shared"
       to 1234. */
    KORV_HOST(263, "last", g_handle, 0);
    return 10;
}
static int OnSave5(unsigned id, unsigned value) { (void)id, (void)value; ++g_save5; return 5; }
static int OnUpdate(unsigned id, unsigned value)
{
    (void)id, (void)value;
    ++g_update;
    KORV_HOST(0, "events: update\n", 0, 0);
    /* A handler added during a walk is not called by that walk. */
    if (g_grow) {
        /* Cleared before the registration, so one set_grow call adds one extra handler; left set,
           each further update would add another. */
        g_grow = 0;
        KORV_HOST(50, 0, g_handle, OnUpdate);
    }
    return 1;
}

int dllstart(unsigned handle, unsigned reason, unsigned zero) { return 2; }

EXPORT int dllmain(unsigned handle, unsigned reason, unsigned zero)
{
    static const unsigned long long kFilter5 = 5;
    unsigned record[8];
    int def = 5, lo = 0, hi = 10, step = 1;
    (void)zero;
    if (reason != 1) return 2;
    /* Kept because OnSave, unregister and register_update pass the handle to the host after
       dllmain has returned. */
    g_handle = handle;
    KORV_HOST(209, 0, handle, OnSave);
    /* OnSave is registered with a null pointer, OnSave5 with the address of a 64-bit 5; separate
       counters show which of them ran. */
    KORV_HOST(209, &kFilter5, handle, OnSave5);
    KORV_HOST(50, 0, handle, OnUpdate);
    /* The answer for "Game" becomes the first word of the record, so this call has to come before
       host function 55. */
    record[0] = KORV_HOST(54, "Game", handle, 0);
    record[1] = 1;
    record[2] = handle;
    record[3] = (unsigned)"Speed";
    /* Guest addresses fit in one record word. These four point into this stack frame and are valid
       only until dllmain returns. */
    record[4] = (unsigned)&def;
    record[5] = (unsigned)&lo;
    record[6] = (unsigned)&hi;
    record[7] = (unsigned)&step;
    /* setting_value hands this answer back to the host to read the setting. */
    g_setting = (int)KORV_HOST(55, record, 0, 0);
    {
        static const unsigned long long kSynced = 2;
        KORV_HOST(258, &kSynced, handle, 0);
    }
    KORV_HOST(263, "shared", 1234, 0);
    return 2;
}

EXPORT int saves(void) { return g_save; }
EXPORT int saves5(void) { return g_save5; }
EXPORT int updates(void) { return g_update; }
EXPORT unsigned last_id(void) { return g_lastId; }
EXPORT unsigned last_value(void) { return g_lastValue; }
EXPORT int setting_value(void)
{
    /* Stays -1 if the host writes nothing through the pointer. */
    int v = -1;
    KORV_HOST(56, &v, 0, g_setting);
    return v;
}
EXPORT unsigned unregister(unsigned id) { return KORV_HOST(51, 0, g_handle, id); }
EXPORT unsigned register_update(void) { return KORV_HOST(50, 0, g_handle, OnUpdate); }
EXPORT int named(void)
{
    int v = -1;
    KORV_HOST(264, "shared", &v, 0);
    return v;
}
EXPORT void set_grow(void) { g_grow = 1; }
