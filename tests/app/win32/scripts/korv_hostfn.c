//__KORVANE_SCRIPT_MODULE__ //__KORVANE_META_MACHINE__ Jaguar
/* The host functions around the machine, in the program: a framed box and a line of text drawn at the end
   of every overlay pass, an MP3 read from the Scripts folder and played through the host mixer, and, once
   the test leaves "korv_hostfn.next" in the Scripts folder, the software after the running one in the
   software list selected. Each step says in the log what it did. */
#include "korvcrt.h"

static const float kMagenta[4] = {1.0f, 0.0f, 1.0f, 1.0f};
static const float kYellow[4] = {1.0f, 1.0f, 0.0f, 1.0f};
static unsigned g_updates, g_frames, g_selected, g_played;
static unsigned long long g_sound, g_soundId;
static char g_line[1100];

static void Line(const char* a, const char* b)
{
    unsigned n = 0, i;
    for (i = 0; a[i] && n < 500; ++i) g_line[n++] = a[i];
    for (i = 0; b[i] && n < 1090; ++i) g_line[n++] = b[i];
    g_line[n++] = '\n';
    g_line[n] = 0;
    korv_print(g_line);
}

static const char* FileName(const char* path)
{
    const char* name = path;
    for (; *path; ++path)
        if (*path == '\\' || *path == '/') name = path + 1;
    return name;
}

static int Same(const char* a, const char* b)
{
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

static int OnDrawEnd(unsigned id, unsigned value)
{
    struct { float x, y, w, h; unsigned fill, fill2; float outlineWidth; unsigned outline; } box = {
        40.0f, 40.0f, 160.0f, 90.0f, (unsigned)kMagenta, 0, 3.0f, (unsigned)kYellow};
    struct { float x, y, scale; unsigned text, colour, flags; float value; } text = {
        48.0f, 170.0f, 2.0f, (unsigned)"HOSTFN script text", (unsigned)kYellow, 0, 0.0f};
    KORV_HOST(184, &box, 0, 0);
    KORV_HOST(181, &text, 0, 0);
    return 0;
}

/* The tone: Scripts/korv_hostfn_tone.mp3 read whole into guest memory, made a resource and played once. */
static void PlayTone(void)
{
    unsigned long long file = 0, size = 0;
    unsigned data, request[2];
    unsigned ids[4];
    KORV_HOST(57, &file, "korv_hostfn_tone.mp3", 0);
    if (!file) {
        korv_print("hostfn: the tone file did not open\n");
        return;
    }
    KORV_HOST(166, &file, &size, 0);
    data = KORV_HOST(6, 0, (unsigned)size, 0);
    if (!data || KORV_HOST(58, &file, data, (unsigned)size) != (unsigned)size) {
        korv_print("hostfn: the tone file did not read\n");
        KORV_HOST(60, &file, 0, 0);
        return;
    }
    KORV_HOST(60, &file, 0, 0);
    request[0] = data;
    request[1] = korv_module_handle;
    KORV_HOST(268, &g_sound, request, (unsigned)size);
    KORV_HOST(7, 0, data, 0);
    if (!g_sound) {
        korv_print("hostfn: the tone is no MP3 resource\n");
        return;
    }
    ids[0] = (unsigned)&g_soundId;
    ids[1] = (unsigned)&g_sound;
    ids[2] = 0;
    ids[3] = 0;
    KORV_HOST(271, ids, 0, 0);
    korv_print(g_soundId ? "hostfn: playing the MP3 tone\n" : "hostfn: the tone did not start\n");
}

/* The software after the running one in the software folder's list (none after the last). */
static void SelectNext(void)
{
    static char names[4096], path[1024];
    static unsigned offsets[64];
    unsigned request[2], limits[2], count, i;
    const char* current;
    request[0] = (unsigned)names;
    request[1] = (unsigned)offsets;
    limits[0] = sizeof(names);
    limits[1] = 64;
    count = KORV_HOST(198, request, limits, 0);
    KORV_HOST(53, path, sizeof(path), 0);
    current = FileName(path);
    for (i = 0; i + 1 < count; ++i) {
        if (!Same(names + offsets[i], current)) continue;
        Line("hostfn: selected ", names + offsets[i + 1]);
        if (!KORV_HOST(199, names + offsets[i + 1], 0, 0)) korv_print("hostfn: the selection was refused\n");
        return;
    }
    Line("hostfn: nothing after ", current);
}

/* The running software's path, said in the log whenever it changes. */
static void WatchSoftware(void)
{
    static char path[1024], last[1024];
    unsigned i;
    KORV_HOST(53, path, sizeof(path), 0);
    if (Same(path, last)) return;
    for (i = 0; i < sizeof(last) && (last[i] = path[i]) != 0; ++i) {}
    g_frames = 0;
    Line("hostfn: loaded ", path);
}

static int OnMainUpdate(unsigned id, unsigned value)
{
    ++g_updates;
    WatchSoftware();
    if (!g_played) {
        g_played = 1;
        PlayTone();
    }
    if (!g_selected && g_updates % 30 == 0) {
        unsigned long long flag = 0;
        KORV_HOST(57, &flag, "korv_hostfn.next", 0);
        if (flag) {
            KORV_HOST(60, &flag, 0, 0);
            g_selected = 1;
            SelectNext();
        }
    }
    return 0;
}

/* The runner thread: frames counted since the last load. */
static int OnFrameStart(unsigned id, unsigned value)
{
    if (++g_frames == 60) korv_print("hostfn: 60 frames ran since the load\n");
    return 0;
}

void korv_init(void)
{
    KORV_HOST(49, 0, korv_module_handle, OnFrameStart);
    KORV_HOST(50, 0, korv_module_handle, OnMainUpdate);
    KORV_HOST(173, 0, korv_module_handle, OnDrawEnd);
    korv_print("hostfn: registered\n");
}

void korv_shutdown(void) {}
