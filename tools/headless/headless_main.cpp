// korvane-headless: opens software the way the program does (cartridge files, executables, ZIP archives,
// the built-in boot stub), runs fields on the emulation runner with pad 1's buttons held, and writes the
// last frame, the audio and chosen memory.
//
//   korvane-headless SOFTWARE [--fields N] [--pal] [--hold a,b,option,...] [--frame-out F.png]
//                    [--audio-out F.wav] [--ram-out ADDR:LEN:FILE]... [--disc IMAGE] [--user-data DIR] [--bench]
//                    [--rollback-check N] [--profile] [--state-hashes FILE]
//
// --disc mounts a disc image (cue sheet, ".cdi" or ".korvimg") in the CD unit before the machine starts.
// Save data (EEPROM, memory track) is read from --user-data DIR, by default the current folder.
// --rollback-check N runs the software for N fields straight, then again while saving and rolling back one
// field at every field; it exits with 3, naming the first field and state block that differ, on a mismatch.
// --frame-hashes FILE writes "<width> <height> <FNV-1a 64 of the pixels>" for every frame delivered.
// --state-hashes FILE writes "<field> <state bytes> <FNV-1a 64 of the saved state>" after every field.
// --profile prints the share of host time each unit of the machine took (68000, GPU, DSP, blitter, object
// processor, line output, the rest) over the run; it only reads the host's clock.
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/paths.h"
#include "app/runner.h"
#include "app/session.h"
#include "app/config/settings.h"
#include "core/text.h"
#include "core/util.h"
#include "cpu68k/m68k.h"
#include "machine/rollback_check.h"
#include "machine/run_setup.h"
#include "core/state_stream.h"
#include "machine/links.h"
#include "machine/system.h"
#include "machine/unit_profile.h"
#include "tools/headless/headless_output.h"

namespace {

struct SRamOut {
    u32 address;
    u32 length;
    std::string path;
};

struct SOptions {
    std::string software;
    u32 fields = 600;
    bool pal = false;
    u32 buttons = 0;
    std::string frameOut, audioOut;
    std::vector<SRamOut> ramOut;
    std::string disc;
    std::string userData;
    std::string frameHashes;
    bool bench = false;
    bool profile = false;
    std::string stateHashes;
    u32 rollbackFields = 0;
};

// Standard pad button word: row 0 pause, a, up, down, left, right; row 1 b, *, 7, 4, 1;
// row 2 c, 0, 8, 5, 2; row 3 option, #, 9, 6, 3.
struct SButtonName {
    const char* name;
    u32 bit;
};
const SButtonName kButtons[] = {
    {"pause", 0}, {"a", 1},  {"up", 2},  {"down", 3}, {"left", 4}, {"right", 5}, {"b", 6},  {"*", 7},
    {"star", 7},  {"7", 8},  {"4", 9},   {"1", 10},   {"c", 11},   {"0", 12},    {"8", 13}, {"5", 14},
    {"2", 15},    {"option", 16}, {"#", 17}, {"hash", 17}, {"9", 18}, {"6", 19}, {"3", 20},
};

bool ParseButtons(const char* text, u32* out) {
    std::string list(text);
    size_t pos = 0;
    while (pos <= list.size()) {
        const size_t comma = list.find(',', pos);
        const std::string name = list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        if (!name.empty()) {
            bool found = false;
            for (const SButtonName& b : kButtons)
                if (name == b.name) {
                    *out |= 1u << b.bit;
                    found = true;
                }
            if (!found) {
                std::fprintf(stderr, "korvane-headless: unknown button '%s'\n", name.c_str());
                return false;
            }
        }
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return true;
}

bool ParseU32(const std::string& text, u32* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (*end != 0 || v > 0xFFFFFFFFull) return false;
    *out = static_cast<u32>(v);
    return true;
}

bool ParseRamOut(const char* text, SRamOut* out) {
    const std::string s(text);
    const size_t a = s.find(':');
    const size_t b = a == std::string::npos ? a : s.find(':', a + 1);
    if (b == std::string::npos) return false;
    if (!ParseU32(s.substr(0, a), &out->address) || !ParseU32(s.substr(a + 1, b - a - 1), &out->length)) return false;
    out->path = s.substr(b + 1);
    return !out->path.empty() && out->address < kImageSize && out->length <= kImageSize - out->address;
}


// FNV-1a 64 of the machine's saved state, and its size.
u64 StateHash(CJaguarSystem* sys, u32* bytes) {
    SJaguarStateStream measure;
    sys->SaveState(&measure);
    std::vector<u8> data(measure.cursor);
    SJaguarStateStream w;
    w.data = data.data();
    w.capacity = measure.cursor;
    sys->SaveState(&w);
    *bytes = w.cursor;
    return Util_Fnv1a64(data.data(), w.cursor);
}

void PrintProfile() {
    u64 total = 0;
    for (u64 t : g_jagProfile.ticks) total += t;
    if (total == 0) return;
    std::printf("time per unit:");
    const u32 order[] = {kJagProf_M68K,    kJagProf_Gpu,     kJagProf_Dsp,  kJagProf_Blitter,
                         kJagProf_ObjProc, kJagProf_LineOut, kJagProf_Other};
    for (u32 u : order) std::printf(" %s %.1f%%%s", JagProf_UnitName(u), 100.0 * g_jagProfile.ticks[u] / total,
                                    u == kJagProf_Other ? "\n" : ",");
}

int Usage() {
    std::fprintf(stderr,
                 "usage: korvane-headless SOFTWARE [--fields N] [--pal] [--hold BUTTONS] [--frame-out FILE.png]\n"
                 "                        [--audio-out FILE.wav] [--ram-out ADDR:LEN:FILE] [--disc IMAGE] [--user-data DIR]\n"
                 "                        [--frame-hashes FILE] [--bench] [--rollback-check N] [--profile]\n"
                 "                        [--state-hashes FILE]\n");
    return 2;
}

bool ParseArgs(int argc, char** argv, SOptions* o) {
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--fields" && hasValue) {
            if (!ParseU32(argv[++i], &o->fields)) return false;
        } else if (a == "--pal") {
            o->pal = true;
        } else if (a == "--hold" && hasValue) {
            if (!ParseButtons(argv[++i], &o->buttons)) return false;
        } else if (a == "--frame-out" && hasValue) {
            o->frameOut = argv[++i];
        } else if (a == "--audio-out" && hasValue) {
            o->audioOut = argv[++i];
        } else if (a == "--ram-out" && hasValue) {
            SRamOut r;
            if (!ParseRamOut(argv[++i], &r)) {
                std::fprintf(stderr, "korvane-headless: bad --ram-out '%s' (ADDR:LEN:FILE inside 16 MB)\n", argv[i]);
                return false;
            }
            o->ramOut.push_back(r);
        } else if (a == "--disc" && hasValue) {
            o->disc = argv[++i];
        } else if (a == "--frame-hashes" && hasValue) {
            o->frameHashes = argv[++i];
        } else if (a == "--user-data" && hasValue) {
            o->userData = argv[++i];
        } else if (a == "--rollback-check" && hasValue) {
            if (!ParseU32(argv[++i], &o->rollbackFields) || o->rollbackFields == 0) return false;
        } else if (a == "--bench") {
            o->bench = true;
        } else if (a == "--profile") {
            o->profile = true;
        } else if (a == "--state-hashes" && hasValue) {
            o->stateHashes = argv[++i];
        } else if (!a.empty() && a[0] != '-' && o->software.empty()) {
            o->software = a;
        } else {
            std::fprintf(stderr, "korvane-headless: unexpected argument '%s'\n", a.c_str());
            return false;
        }
    }
    return !o->software.empty();
}

u32 g_heldButtons = 0;

// Pad 1 with the buttons given on the command line, every step.
u32 PollInput(SJaguarPadInput pads[kPadMaxDevices], CJaguarSystem*, void*) {
    pads[0].buttons = g_heldButtons;
    pads[0].type = kPadType_Standard;
    return 1;
}

std::wstring Wide(const std::string& s) {
    std::wstring w;
    Str_Utf8ToWString(w, s);
    return w;
}

// Opens the software the way every run of this tool does and takes the runner's fresh machine: the
// rollback check owns each machine it builds and deletes it before it builds the next.
bool OpenSoftware(const SOptions& o) {
    const std::wstring path = Wide(o.software), discPath = Wide(o.disc);
    if (path.empty()) return false;
    if (o.disc.empty()) return Session_OpenSoftware(path.c_str());
    // A disc that cannot be mounted fails the run, even though the cartridge alone would boot.
    return !discPath.empty() && Session_LoadSoftware(path.c_str(), discPath.c_str()) && !g_session.discPath.empty();
}

CJaguarSystem* BuildMachine(void* user) {
    if (!OpenSoftware(*static_cast<const SOptions*>(user))) return nullptr;
    SKorvLockGuard lock(&g_session.runner->machineLock);
    CJaguarSystem* sys = g_session.runner->machine;
    g_session.runner->machine = nullptr;
    return sys;
}

void HoldButtons(CJaguarSystem* sys, u32, void* user) {
    Jag_SetStandardPad(sys, static_cast<const SOptions*>(user)->buttons);
}

}  // namespace

int main(int argc, char** argv) {
    SOptions o;
    if (!ParseArgs(argc, argv, &o)) return Usage();

    Cfg_InitDefaults(&g_settings);
    g_settings.System.PALMode = o.pal ? 1 : 0;
    g_settings.System.RunAhead = 0;  // this thread runs the steps; the runner thread stays idle
    App_SetUserDataDirectory(Wide(o.userData));
    g_heldButtons = o.buttons;
    g_session.runner = new CKorvaneEmuRunner(8.0, 2);
    g_session.runner->pollInput = PollInput;

    if (o.rollbackFields) {
        SJaguarRollbackReport report;
        const bool agree = Jag_RollbackCheck(BuildMachine, HoldButtons, &o, o.rollbackFields, &report);
        Runner_Free(g_session.runner);
        g_session.runner = nullptr;
        if (!agree) {
            std::fprintf(stderr, "korvane-headless: rollback check failed at field %u: %s\n", report.field,
                         report.what.c_str());
            return 3;
        }
        std::printf("rollback check: %u fields agree\n", o.rollbackFields);
        return 0;
    }
    if (!OpenSoftware(o)) {
        std::fprintf(stderr, "korvane-headless: cannot open software '%s'%s%s\n", o.software.c_str(),
                     o.disc.empty() ? "" : " with disc ", o.disc.c_str());
        Runner_Free(g_session.runner);
        g_session.runner = nullptr;
        return 1;
    }
    if (!o.disc.empty()) {
        std::printf("disc: %s (FNV-1a %016llX)\n", o.disc.c_str(), static_cast<unsigned long long>(g_session.discId));
    }

    std::vector<u32> frame;
    u32 width = 0, height = 0;
    u64 frames = 0;
    std::vector<s16> audio;
    std::map<u32, u64> samplesAtRate;  // how many samples each output rate produced
    const bool keepAudio = !o.audioOut.empty();
    FILE* hashes = o.frameHashes.empty() ? nullptr : std::fopen(o.frameHashes.c_str(), "w");
    FILE* stateHashes = o.stateHashes.empty() ? nullptr : std::fopen(o.stateHashes.c_str(), "w");
    if ((!o.frameHashes.empty() && !hashes) || (!o.stateHashes.empty() && !stateHashes)) {
        std::fprintf(stderr, "korvane-headless: cannot write the hash file\n");
        if (hashes) std::fclose(hashes);
        if (stateHashes) std::fclose(stateHashes);
        Runner_Free(g_session.runner);
        g_session.runner = nullptr;
        return 1;
    }
    if (o.profile) JagProf_Start();
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    for (u32 f = 0; f < o.fields; f++) {
        {
            SKorvLockGuard lock(&g_session.runner->machineLock);
            g_session.runner->RunStep();
            if (stateHashes && g_session.runner->machine) {
                // Not part of the timed work: the clock and the counts pause while the state is hashed.
                if (o.profile) JagProf_Stop();
                u32 bytes = 0;
                const u64 h = StateHash(g_session.runner->machine, &bytes);
                std::fprintf(stateHashes, "%u %u %016llX\n", f, bytes, static_cast<unsigned long long>(h));
                if (o.profile) JagProf_Resume();
            }
        }
        const SRunnerFrame* out = Runner_OldestFrame(g_session.runner);
        if (!out) continue;
        if (out->pixels && hashes) {
            const u64 hash = Util_Fnv1a64(out->pixels, static_cast<u64>(out->width) * out->height * 4);
            std::fprintf(hashes, "%u %u %016llX\n", out->width, out->height, static_cast<unsigned long long>(hash));
        }
        if (out->pixels) {
            // only --frame-out needs the pixels of the last frame
            if (!o.frameOut.empty())
                frame.assign(out->pixels, out->pixels + static_cast<size_t>(out->width) * out->height);
            width = out->width;
            height = out->height;
            frames++;
        }
        if (keepAudio && out->audio) {
            audio.insert(audio.end(), out->audio, out->audio + out->audioCount);
            if (out->audioRate) samplesAtRate[out->audioRate] += out->audioCount;
        }
        Runner_PopFrame(g_session.runner);
    }
    const f64 seconds = std::chrono::duration<f64>(std::chrono::steady_clock::now() - start).count();
    const f64 cpuSeconds = static_cast<f64>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    if (o.profile) JagProf_Stop();

    CJaguarSystem* sys = g_session.runner->machine;
    int rc = 0;
    if (hashes) std::fclose(hashes);
    if (stateHashes) std::fclose(stateHashes);
    if (!o.frameOut.empty() && !Headless_WritePng(o.frameOut, frame, width, height)) rc = 1;
    // The file has one rate: the one most of its samples were produced at (a program may switch from
    // Jerry's internal clock to the CD unit's, which runs at its own rate).
    u32 audioRate = sys->jerry.GetOutputRate();
    u64 most = 0;
    for (const auto& [rate, count] : samplesAtRate)
        if (count > most) {
            most = count;
            audioRate = rate;
        }
    if (!o.audioOut.empty() && !Headless_WriteWav(o.audioOut, audio, audioRate)) rc = 1;
    for (const SRamOut& r : o.ramOut) {
        std::vector<u8> bytes(r.length);
        for (u32 i = 0; i < r.length; i++) bytes[i] = Bus_ViewRead8(sys, kBusView_Debugger, r.address + i);
        if (!Headless_WriteBytes(r.path, bytes.data(), bytes.size())) rc = 1;
    }
    std::printf("fields: %u, frames delivered: %llu, last frame %ux%u\n", o.fields,
                static_cast<unsigned long long>(frames), width, height);
    // Where the 68000 stopped, so scripted checks can tell how a program ended.
    std::printf("68000: pc %06X, ppc %06X, sp %08X, sr %04X\n", Link68K_GetReg(sys, kM68KReg_PC),
                Link68K_GetReg(sys, kM68KReg_PPC), Link68K_GetReg(sys, kM68KReg_A7), Link68K_GetReg(sys, kM68KReg_SR));
    if (o.bench) {
        const f64 fps = seconds > 0 ? o.fields / seconds : 0.0;
        const f64 real = o.pal ? 50.0 : 59.94;
        std::printf("fields/s: %.1f (%.2f x real time)\n", fps, fps / real);
        // On a busy host the processor time the run took is the steadier figure (the C library's clock();
        // on Windows it counts elapsed time instead).
        if (cpuSeconds > 0)
            std::printf("fields per processor second: %.1f (%.2f x real time)\n", o.fields / cpuSeconds,
                        o.fields / cpuSeconds / real);
    }
    if (o.profile) PrintProfile();
    Runner_Free(g_session.runner);
    g_session.runner = nullptr;
    return rc;
}
