// korvane-headless: loads software into a machine without windows, runs fields with pad 1's buttons held,
// and writes the last frame, the audio and chosen memory.
//
//   korvane-headless SOFTWARE [--fields N] [--pal] [--hold a,b,option,...] [--frame-out F.png]
//                    [--audio-out F.wav] [--ram-out ADDR:LEN:FILE]... [--bench] [--rollback-check N]
//
// --rollback-check N runs the software for N fields straight, then again while saving and rolling back one
// field at every field; it exits with 3, naming the first field and state block that differ, on a mismatch.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cpu68k/m68k.h"
#include "machine/rollback_check.h"
#include "machine/run_setup.h"
#include "machine/system.h"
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
    bool bench = false;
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

int Usage() {
    std::fprintf(stderr,
                 "usage: korvane-headless SOFTWARE [--fields N] [--pal] [--hold BUTTONS] [--frame-out FILE.png]\n"
                 "                        [--audio-out FILE.wav] [--ram-out ADDR:LEN:FILE] [--bench]\n"
                 "                        [--rollback-check N]\n");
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
        } else if (a == "--rollback-check" && hasValue) {
            if (!ParseU32(argv[++i], &o->rollbackFields) || o->rollbackFields == 0) return false;
        } else if (a == "--bench") {
            o->bench = true;
        } else if (!a.empty() && a[0] != '-' && o->software.empty()) {
            o->software = a;
        } else {
            std::fprintf(stderr, "korvane-headless: unexpected argument '%s'\n", a.c_str());
            return false;
        }
    }
    return !o->software.empty();
}

// What the host keeps of the machine's output.
struct SCapture {
    std::vector<u32> frame;
    u32 width = 0, height = 0;
    u64 frames = 0;
    std::vector<s16> audio;
    bool keepAudio = false;
};
SCapture g_capture;

void OnVideo(CJaguarSystem*, const u32* pixels, u32 pixelsPerLine, u32 lineCount, bool, const void*, const void*,
             u8) {
    g_capture.frame.assign(pixels, pixels + static_cast<size_t>(pixelsPerLine) * lineCount);
    g_capture.width = pixelsPerLine;
    g_capture.height = lineCount;
    g_capture.frames++;
}

void OnVideoPair(CJaguarSystem* sys, const u32* first, const u32*, u32 pixelsPerLine, u32 lineCount) {
    OnVideo(sys, first, pixelsPerLine, lineCount, false, nullptr, nullptr, 0);
}

void OnAudio(CJaguarSystem*, const s16* samples, u32 count) {
    if (g_capture.keepAudio && samples) g_capture.audio.insert(g_capture.audio.end(), samples, samples + count);
}

// A machine with the software loaded and reset, the way every run of this tool starts.
struct SBuild {
    const SOptions* options;
    const std::vector<u8>* software;
};

CJaguarSystem* BuildMachine(void* user) {
    const SBuild* b = static_cast<const SBuild*>(user);
    CJaguarSystem* sys = new CJaguarSystem();
    Jag_ApplyRunnerDefaults(sys, b->options->pal);
    sys->host.VideoOut = OnVideo;
    sys->host.VideoOutPair = OnVideoPair;
    sys->host.AudioOut = OnAudio;
    if (!sys->LoadSoftware(b->software->data(), static_cast<u32>(b->software->size()))) {
        std::fprintf(stderr, "korvane-headless: cannot load software '%s': no start address and no boot ROM\n",
                     b->options->software.c_str());
        delete sys;
        return nullptr;
    }
    Jag_ApplySoftwareDefaults(sys);
    sys->Reset();
    return sys;
}

void HoldButtons(CJaguarSystem* sys, u32, void* user) {
    Jag_SetStandardPad(sys, static_cast<const SBuild*>(user)->options->buttons);
}

}  // namespace

int main(int argc, char** argv) {
    SOptions o;
    if (!ParseArgs(argc, argv, &o)) return Usage();
    std::vector<u8> software;
    if (!Headless_ReadFile(o.software, &software) || software.empty()) {
        std::fprintf(stderr, "korvane-headless: cannot read software '%s'\n", o.software.c_str());
        return 1;
    }
    if (software.size() > 0xFFFFFFFFull) {
        std::fprintf(stderr, "korvane-headless: software '%s' is too large\n", o.software.c_str());
        return 1;
    }
    SBuild build{&o, &software};
    if (o.rollbackFields) {
        SJaguarRollbackReport report;
        if (!Jag_RollbackCheck(BuildMachine, HoldButtons, &build, o.rollbackFields, &report)) {
            std::fprintf(stderr, "korvane-headless: rollback check failed at field %u: %s\n", report.field,
                         report.what.c_str());
            return 3;
        }
        std::printf("rollback check: %u fields agree\n", o.rollbackFields);
        return 0;
    }

    g_capture.keepAudio = !o.audioOut.empty();
    CJaguarSystem* sys = BuildMachine(&build);
    if (!sys) return 1;

    const auto start = std::chrono::steady_clock::now();
    for (u32 f = 0; f < o.fields; f++) {
        HoldButtons(sys, f, &build);
        sys->RunFrame();
    }
    const f64 seconds = std::chrono::duration<f64>(std::chrono::steady_clock::now() - start).count();

    int rc = 0;
    if (!o.frameOut.empty() && !Headless_WritePng(o.frameOut, g_capture.frame, g_capture.width, g_capture.height))
        rc = 1;
    if (!o.audioOut.empty() && !Headless_WriteWav(o.audioOut, g_capture.audio, sys->jerry.GetI2SRate())) rc = 1;
    for (const SRamOut& r : o.ramOut) {
        std::vector<u8> bytes(r.length);
        for (u32 i = 0; i < r.length; i++) bytes[i] = Bus_ViewRead8(sys, kBusView_Debugger, r.address + i);
        if (!Headless_WriteBytes(r.path, bytes.data(), bytes.size())) rc = 1;
    }
    std::printf("fields: %u, frames delivered: %llu, last frame %ux%u\n", o.fields,
                static_cast<unsigned long long>(g_capture.frames), g_capture.width, g_capture.height);
    // Where the 68000 stopped, so scripted checks can tell how a program ended.
    std::printf("68000: pc %06X, ppc %06X, sp %08X, sr %04X\n", static_cast<unsigned>(g_m68k.pc),
                static_cast<unsigned>(g_m68k.ppc), static_cast<unsigned>(g_m68k.regs[15]),
                static_cast<unsigned>(M68K_GetSR()));
    if (o.bench) {
        const f64 fps = seconds > 0 ? o.fields / seconds : 0.0;
        const f64 real = o.pal ? 50.0 : 59.94;
        std::printf("fields/s: %.1f (%.2f x real time)\n", fps, fps / real);
    }
    delete sys;
    return rc;
}
