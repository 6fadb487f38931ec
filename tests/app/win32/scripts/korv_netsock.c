//__KORVANE_SCRIPT_MODULE__
/* The netplay script sockets in the program: two programs in one session of the scripts' data channel. Each
   side's module, once the other is there (the host: client 1 has joined under its name; a client: it knows its
   index), sends a word naming its side on every tick, the host to every client, a client to the host; its
   data handler logs the first buffer that arrives from each sender; the host logs its client's label once. */
#include "korvcrt.h"

static unsigned g_seen[8], g_labelled;
static unsigned char g_in[64];
static char g_line[300];

static void Hex(char* out, unsigned v)
{
    int i;
    for (i = 7; i >= 0; --i, v >>= 4) out[i] = "0123456789ABCDEF"[v & 15];
    out[8] = 0;
}

/* Logs the texts with the numbers between them as 8 hex digits: text[0] v[0] text[1] v[1] ... */
static void Say(const char* const* text, const unsigned* v, unsigned count)
{
    unsigned n = 0, i, j;
    for (j = 0; j <= count; ++j) {
        for (i = 0; text[j][i] && n < 280; ++i) g_line[n++] = text[j][i];
        if (j < count) {
            Hex(g_line + n, v[j]);
            n += 8;
        }
    }
    g_line[n++] = '\n';
    g_line[n] = 0;
    korv_print(g_line);
}

static int OnNetTick(unsigned a, unsigned b)
{
    static char label[132] = " is ";
    const unsigned mode = KORV_HOST(190, 0, 0, 0), own = KORV_HOST(191, 0, 0, 0);
    const unsigned other = mode == 1 ? 1 : 0;
    int target[2];
    unsigned word[2];
    if (mode == 0 || own == 0xFFFFFFFFu || (mode == 2 && own == 0)) return 0;
    if (!KORV_HOST(262, label + 4, sizeof(label) - 4, other)) {
        if (mode == 1) return 0; /* the host waits until client 1 has joined */
    } else if (!g_labelled) {
        g_labelled = 1;
        const char* text[] = {"netsock: player ", label};
        Say(text, &other, 1);
    }
    target[0] = 75;
    target[1] = mode == 1 ? -1 : 0;
    word[0] = mode == 1 ? 0x484F5354u : 0x47554553u; /* "HOST" / "GUES" */
    word[1] = own;
    KORV_HOST(195, word, target, sizeof(word));
    return 0;
}

static int OnNetData(unsigned a, unsigned b)
{
    unsigned key = 0;
    const unsigned size = KORV_HOST(196, g_in, &key, sizeof(g_in));
    const unsigned sender = KORV_HOST(202, 0, 0, 0);
    if (size < 8 || sender >= 8 || g_seen[sender]) return 0;
    g_seen[sender] = 1;
    {
        const char* text[] = {"netsock: from ", " key ", " value ", ""};
        const unsigned v[] = {sender, key, *(unsigned*)g_in};
        Say(text, v, 3);
    }
    return 0;
}

void korv_init(void)
{
    KORV_HOST(187, 0, korv_module_handle, OnNetTick);
    KORV_HOST(188, 0, korv_module_handle, OnNetData);
    korv_print("netsock: registered\n");
}

void korv_shutdown(void) {}
