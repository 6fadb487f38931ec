// korv_make_movie: records an input movie of software the way KorvaneDev records one, for the program's
// "-playmovie" check. It opens the software on the emulation runner, runs LEAD fields, starts recording
// into slot 0 of USERDATA, runs FIELDS steps whose pad 1 holds the buttons of the step's pattern, finishes
// the movie and writes the last recorded frame and the next three (no input) as PREFIX0.tga .. PREFIX3.tga.
// PREFIX.txt lists "<width> <height> <FNV-1a 64 of the pixels>" of every recorded frame and of those three.
//
//   korv_make_movie SOFTWARE USERDATA LEAD FIELDS PREFIX
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/paths.h"
#include "app/runner.h"
#include "app/screenshot.h"
#include "app/session.h"
#include "app/state/movie_session.h"
#include "app/config/settings.h"
#include "core/text.h"
#include "core/util.h"

namespace {

SKorvMovie g_movie;
u32 g_step = 0;
bool g_recordInput = false;

// Pad 1 walks through a few buttons so the records differ from step to step.
u32 PollInput(SJaguarPadInput pads[kPadMaxDevices], CJaguarSystem*, void*) {
    static const u32 kPattern[] = {0x0, 0x4, 0x4, 0x20, 0x800, 0x0, 0x8, 0x10};
    std::memset(pads, 0, sizeof(SJaguarPadInput) * kPadMaxDevices);
    for (u32 i = 0; i < kPadMaxDevices; ++i) pads[i].speed = 1.0f;
    pads[0].buttons = g_recordInput ? kPattern[(g_step / 7) % 8] : 0;
    // As many pads as the program's poll reports with the default settings.
    const u32 count = static_cast<u32>(std::clamp(g_settings.Input.DeviceCount, 1, static_cast<s32>(kPadMaxDevices)));
    if (g_movie.recording) Movie_AppendRecord(&g_movie, pads, count);
    return count;
}

// Runs one step; answers the frame it produced (or null).
const SRunnerFrame* Step() {
    {
        SKorvLockGuard lock(&g_session.runner->machineLock);
        g_session.runner->RunStep();
    }
    ++g_step;
    return Runner_OldestFrame(g_session.runner);
}

void WriteHash(FILE* f, const SRunnerFrame* frame) {
    if (!f || !frame || !frame->pixels) return;
    const u64 hash = Util_Fnv1a64(frame->pixels, static_cast<u64>(frame->width) * frame->height * 4);
    std::fprintf(f, "%u %u %016llX\n", frame->width, frame->height, static_cast<unsigned long long>(hash));
}

std::wstring Wide(const char* s) {
    std::wstring w;
    Str_Utf8ToWString(w, s);
    return w;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: korv_make_movie SOFTWARE USERDATA LEAD FIELDS PREFIX\n");
        return 2;
    }
    const u32 lead = static_cast<u32>(std::strtoul(argv[3], nullptr, 0));
    const u32 fields = static_cast<u32>(std::strtoul(argv[4], nullptr, 0));
    Cfg_InitDefaults(&g_settings);
    g_settings.System.RunAhead = 0;
    std::wstring dir = Wide(argv[2]);
    App_SetUserDataDirectory(dir);
    if (!dir.empty() && dir.back() != L'/' && dir.back() != L'\\') dir += L'/';
    g_session.runner = new CKorvaneEmuRunner(8.0, 2);
    g_session.runner->pollInput = PollInput;
    int rc = 0;
    if (!Session_OpenSoftware(Wide(argv[1]).c_str())) {
        std::fprintf(stderr, "korv_make_movie: cannot open %s\n", argv[1]);
        rc = 1;
    }
    for (u32 f = 0; rc == 0 && f < lead; ++f)
        if (Step()) Runner_PopFrame(g_session.runner);

    SKorvStateHost host;
    host.sys = g_session.runner->machine;
    host.machineLock = &g_session.runner->machineLock;
    host.gameId = g_session.gameId;
    host.userDir = dir;
    host.cartPath = g_session.cartPath;
    if (rc == 0 && !Movie_StartRecording(&g_movie, &host)) {
        std::fprintf(stderr, "korv_make_movie: the recording did not start\n");
        rc = 1;
    }
    g_recordInput = true;
    FILE* hashes = std::fopen((std::string(argv[5]) + ".txt").c_str(), "w");
    const SRunnerFrame* last = nullptr;
    for (u32 f = 0; rc == 0 && f < fields; ++f) {
        // Only the newest frame is kept, as a step produces at most one.
        while (Runner_OldestFrame(g_session.runner)) Runner_PopFrame(g_session.runner);
        last = Step();
        WriteHash(hashes, last);
    }
    if (rc == 0 && !Movie_FinishRecording(&g_movie)) rc = 1;
    g_recordInput = false;
    for (u32 k = 0; rc == 0 && k < 4; ++k) {
        if (!last || !last->pixels) {
            std::fprintf(stderr, "korv_make_movie: no frame after step %u\n", g_step);
            rc = 1;
            break;
        }
        const std::wstring path = Wide(argv[5]) + std::to_wstring(k) + L".tga";
        if (!Screenshot_WriteTga(path.c_str(), last->pixels, last->width, last->height)) rc = 1;
        while (Runner_OldestFrame(g_session.runner)) Runner_PopFrame(g_session.runner);
        last = Step();
        if (k < 3) WriteHash(hashes, last);
    }
    if (hashes) std::fclose(hashes);
    std::printf("movie: %u records after %u fields, game %016llX\n", fields, lead,
                static_cast<unsigned long long>(g_session.gameId));
    Runner_Free(g_session.runner);
    g_session.runner = nullptr;
    return rc;
}
