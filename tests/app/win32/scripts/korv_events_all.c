//__KORVANE_SCRIPT_MODULE__ //__KORVANE_META_MACHINE__ Jaguar
/* Registers a handler for every event kind and says, once per kind, that the program raised it. The state
   handlers write a marker into the save state's script record and check it comes back on load. */
#include "korvcrt.h"

static const char kMarker[] = "korv-events-state";
static int g_seen[13];

static void Seen(unsigned kind, const char* text)
{
    if (kind < 13 && !g_seen[kind]++) korv_print(text);
}

static int OnMachineReady(unsigned id, unsigned value) { Seen(1, "events: kind 1 machine ready\n"); return 0; }
static int OnSoftwareLoaded(unsigned id, unsigned value) { Seen(2, "events: kind 2 software loaded\n"); return 0; }
static int OnFrameStart(unsigned id, unsigned value) { Seen(3, "events: kind 3 frame start\n"); return 0; }
static int OnMainUpdate(unsigned id, unsigned value) { Seen(4, "events: kind 4 main update\n"); return 0; }
static int OnDrawBegin(unsigned id, unsigned value) { Seen(5, "events: kind 5 overlay begin\n"); return 0; }
static int OnDrawEnd(unsigned id, unsigned value) { Seen(6, "events: kind 6 overlay end\n"); return 0; }
static int OnNetTick(unsigned id, unsigned value) { Seen(7, "events: kind 7 net tick\n"); return 0; }
static int OnNetData(unsigned id, unsigned value) { Seen(8, "events: kind 8 net data\n"); return 0; }

static int OnStateLoad(unsigned id, unsigned value)
{
    const char* block = (const char*)value;
    unsigned i;
    for (i = 0; i < sizeof(kMarker); ++i)
        if (block[i] != kMarker[i]) {
            korv_print("events: kind 9 state load without the saved record\n");
            return 0;
        }
    Seen(9, "events: kind 9 state load with the saved record\n");
    return 0;
}

static int OnStateSave(unsigned id, unsigned value)
{
    char* block = (char*)value;
    unsigned i;
    for (i = 0; i < sizeof(kMarker); ++i) block[i] = kMarker[i];
    Seen(10, "events: kind 10 state save\n");
    return (int)sizeof(kMarker);
}

static int OnAudioFrame(unsigned id, unsigned value)
{
    const unsigned* block = (const unsigned*)value;
    if (block[0] > 0) Seen(11, "events: kind 11 audio frame\n");
    return 0;
}

static int OnInputPoll(unsigned id, unsigned value)
{
    const unsigned* block = (const unsigned*)value;
    /* count, capacity 8, 16 zero bytes, the first entry's guest address */
    if (block[1] == 8 && block[6] == value + 28) Seen(12, "events: kind 12 input poll\n");
    return 0;
}

/* The registration host function of each kind, 1 to 12 (9 and 10 without a software filter). */
static const struct {
    unsigned api;
    int (*handler)(unsigned, unsigned);
} kKinds[] = {{47, OnMachineReady}, {48, OnSoftwareLoaded}, {49, OnFrameStart}, {50, OnMainUpdate},
              {172, OnDrawBegin},   {173, OnDrawEnd},        {187, OnNetTick},    {188, OnNetData},
              {210, OnStateLoad},   {209, OnStateSave},      {213, OnAudioFrame}, {237, OnInputPoll}};

void korv_init(void)
{
    static const unsigned long long kAudioFrames = 0x800;
    unsigned i;
    KORV_HOST(258, &kAudioFrames, korv_module_handle, 0);
    for (i = 0; i < sizeof(kKinds) / sizeof(kKinds[0]); ++i)
        KORV_HOST(kKinds[i].api, 0, korv_module_handle, kKinds[i].handler);
    korv_print("events: every kind registered\n");
}

void korv_shutdown(void) {}
