//__KORVANE_SCRIPT_MODULE__
/* Guest side of the netplay script-socket tests, built by the program's own compiler. The test queues host
   calls for the next network event of a kind (7: the session ticks, 8: data is delivered); the handlers make
   them there, through the real host-call trap, and keep their results. Every delivery is also received
   whole and logged: key, size, sender and the first word. */
#include "korvcrt.h"

#define JOBS 16
#define LOG 64

typedef struct {
    unsigned kind, index, p, a, b, result, done;
} Job;

static Job g_jobs[JOBS];
static unsigned g_log[LOG][4];
static unsigned g_delivered, g_ticks;
static unsigned char g_in[65536];

KORV_EXPORT unsigned host(unsigned index, unsigned p, unsigned a, unsigned b) { return KORV_HOST(index, p, a, b); }

KORV_EXPORT void queue(unsigned slot, unsigned kind, unsigned index, unsigned p, unsigned a, unsigned b)
{
    Job* j = &g_jobs[slot % JOBS];
    j->kind = kind, j->index = index, j->p = p, j->a = a, j->b = b, j->result = 0xBAD, j->done = 0;
}
KORV_EXPORT unsigned result(unsigned slot) { return g_jobs[slot % JOBS].result; }
KORV_EXPORT unsigned done(unsigned slot) { return g_jobs[slot % JOBS].done; }
KORV_EXPORT unsigned delivered(void) { return g_delivered; }
KORV_EXPORT unsigned ticks(void) { return g_ticks; }
KORV_EXPORT unsigned logged(unsigned i, unsigned field) { return g_log[i % LOG][field % 4]; }

static void RunJobs(unsigned kind)
{
    unsigned i;
    for (i = 0; i < JOBS; ++i) {
        Job* j = &g_jobs[i];
        if (j->kind != kind || j->done) continue;
        j->result = KORV_HOST(j->index, j->p, j->a, j->b);
        j->done = 1;
    }
}

static int OnNetTick(unsigned a, unsigned b)
{
    ++g_ticks;
    RunJobs(7);
    return 0;
}

static int OnNetData(unsigned a, unsigned b)
{
    unsigned key = 0xFFFF, size, *entry;
    RunJobs(8);
    size = KORV_HOST(196, g_in, &key, sizeof(g_in) - 4);
    entry = g_log[g_delivered % LOG];
    entry[0] = key;
    entry[1] = size;
    entry[2] = KORV_HOST(202, 0, 0, 0);
    entry[3] = size >= 4 ? *(unsigned*)g_in : 0;
    ++g_delivered;
    return 0;
}

void korv_init(void)
{
    KORV_HOST(187, 0, korv_module_handle, OnNetTick);
    KORV_HOST(188, 0, korv_module_handle, OnNetData);
}

void korv_shutdown(void) {}
