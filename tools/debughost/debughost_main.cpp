// korvane-debughost: loads software into a machine with the real debug server and runs it field by field,
// polling the server between fields the way the program's runner does, until the time is up.
//
//   korvane-debughost SOFTWARE [--port N] [--listen-all] [--seconds S] [--pal] [--fixture]
//
// --fixture adds the text command "fixture", which sends a fixed symbol table and a finished-file message
// with a path outside the Basic Multilingual Plane, so tests can check those messages byte for byte.
// Prints "debughost: port N" once the server listens (port 0 asks the system for a free one). Dumps and
// traces go to the folder of the program file.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "blitter/objproc.h"
#include "core/platform.h"
#include "debug/dbg_console.h"
#include "debug/dbg_machine.h"
#include "machine/system.h"

namespace {

struct SOptions {
    std::string software;
    u32 port = kDbgDefaultPort;
    bool listenAll = false;
    u32 seconds = 120;
    bool pal = false;
    bool fixture = false;
};

// A value option that comes last on the line matches no branch and ends in the final else, so it
// fails like an unknown option or a second software name does.
bool ParseArgs(int argc, char** argv, SOptions* o) {
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--port" && hasValue) {
            o->port = static_cast<u32>(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "--listen-all") {
            o->listenAll = true;
        } else if (a == "--seconds" && hasValue) {
            o->seconds = static_cast<u32>(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "--fixture") {
            o->fixture = true;
        } else if (a == "--pal") {
            o->pal = true;
        } else if (!a.empty() && a[0] != '-' && o->software.empty()) {
            o->software = a;
        } else {
            return false;
        }
    }
    return !o->software.empty();
}

// Appends to out in blocks of up to 64 KB and leaves what was already there. An empty file still
// returns true, so main tests for emptiness itself.
bool ReadFile(const std::string& path, std::vector<u8>* out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    u8 buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) out->insert(out->end(), buf, buf + n);
    std::fclose(f);
    return true;
}

// The DAC dump the program's audio path would write: 16-bit stereo PCM at the dump's rate.
class CDacWriter {
public:
    // The file opens on the first call that finds the dump active, and the path and rate are taken
    // at that moment. The count is of single 16-bit values, not stereo pairs, so 1000 values add
    // 2000 bytes. A failed open leaves m_file null and is tried again on the next call.
    void Submit(const s16* samples, u32 count) {
        if (g_dbgDacDump.active) {
            if (!m_file) {
                m_file = Plat_FileOpen(g_dbgDacDump.path.c_str(), "wb");
                m_bytes = 0;
                m_rate = g_dbgDacDump.rate;
                u8 header[44] = {};
                // Reserves the 44 header bytes, because the sizes they hold are known only in
                // Finish.
                if (m_file) Plat_FileWrite(m_file, header, sizeof(header));
            }
            if (m_file && samples && count) {
                Plat_FileWrite(m_file, samples, count * sizeof(s16));
                m_bytes += count * static_cast<u32>(sizeof(s16));
            }
        } else if (m_file) {
            // The end of a dump is noticed here, on the first audio delivery after the active flag
            // drops.
            Finish();
        }
    }
    // Goes back to the start and writes the real header over the zeros. With 2000 data bytes at
    // 48000 Hz the RIFF size is 2036, the byte rate 192000 (4 bytes per stereo pair) and the data
    // size 2000. Clearing m_file makes a second call harmless and lets the next dump open a new
    // file.
    void Finish() {
        if (!m_file) return;
        u8 h[44];
        auto put32 = [&h](u32 at, u32 v) { std::memcpy(h + at, &v, 4); };
        auto put16 = [&h](u32 at, u16 v) { std::memcpy(h + at, &v, 2); };
        std::memcpy(h, "RIFF", 4);
        // The RIFF size leaves out its own 8-byte prefix, hence 44 - 8 = 36 plus the data.
        put32(4, 36 + m_bytes);
        std::memcpy(h + 8, "WAVEfmt ", 8);
        put32(16, 16);
        put16(20, 1);
        put16(22, 2);
        put32(24, m_rate);
        put32(28, m_rate * 4);
        put16(32, 4);
        put16(34, 16);
        std::memcpy(h + 36, "data", 4);
        put32(40, m_bytes);
        Plat_FileSeek(m_file, 0, SEEK_SET);
        Plat_FileWrite(m_file, h, sizeof(h));
        Plat_FileClose(m_file);
        m_file = nullptr;
    }

private:
    FILE* m_file = nullptr;
    u32 m_bytes = 0;
    u32 m_rate = 48000;
};
// Global because OnAudio receives only the machine and the samples, with no pointer to carry a
// writer.
CDacWriter g_dac;

void OnAudio(CJaguarSystem*, const s16* samples, u32 count) { g_dac.Submit(samples, count); }

class CHostRunner final : public IDbgRunner {
public:
    CJaguarSystem* sys = nullptr;
    bool paused = false;
    bool oneFrame = false;
    FnOpDumpCallback pendingDump = nullptr;
    // Recursive because Step holds it while the server polls, and a Lock call made from that poll
    // on the same thread has to nest instead of deadlocking.
    std::recursive_mutex lock;

    CJaguarSystem* Machine() override { return sys; }
    void Lock() override { lock.lock(); }
    void Unlock() override { lock.unlock(); }
    bool Paused() override { return paused; }
    void SetPaused(bool p) override { paused = p; }
    void SetOneFrameRequest(bool r) override { oneFrame = r; }
    void RequestTrace(u32, const std::wstring&) override {}
    void SetPendingOpDump(FnOpDumpCallback hook) override { pendingDump = hook; }
    bool SetVideoDebugFlags(u32) override { return true; }

    // Polls before the pause test, so a resume or single-frame request is still received while
    // paused and takes effect in the same step.
    void Step() {
        std::lock_guard<std::recursive_mutex> guard(lock);
        sys->debugServer->Poll();
        if (paused && !oneFrame) return;
        FnOpDumpCallback dump = pendingDump;
        // Cleared before the field runs, so each hook covers one field and one set during the
        // field waits for the next.
        pendingDump = nullptr;
        sys->objProc->dumpCallback = dump;
        sys->RunFrame();
        sys->objProc->dumpCallback = nullptr;
        // After the field the hook gets one closing call with a null pointer and zeros, made once
        // it is detached from the object processor.
        if (dump) dump(sys, nullptr, 0, 0, 0, 0, 0, 0, 0);
        // A single-frame request always ends paused, even if the machine was running when it came.
        if (oneFrame) {
            oneFrame = false;
            paused = true;
        }
    }
};

// Two symbols: "start" at 0x802000 and "loop_top" at 0x802010.
const SJaguarSymbol kFixtureSymbols[2] = {{0x802000, 0, {}}, {0x802010, 6, {}}};
// The second number of each symbol is an offset into this block: "start" and its terminator fill
// bytes 0 to 5, so "loop_top" begins at 6. The size passed on is 15, with the final terminator.
const u8 kFixtureStrings[] = "start\0loop_top";

bool Cmd_Fixture(CKorvaneDebugServer* server, const std::vector<std::string>&) {
    server->SetSymbols(kFixtureSymbols, 2, kFixtureStrings, sizeof(kFixtureStrings));
    server->SendFileWritten(L"C:\\dumps\\op_\u00e9\U0001F600.tspr");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    SOptions o;
    if (!ParseArgs(argc, argv, &o)) {
        std::fprintf(stderr, "usage: korvane-debughost SOFTWARE [--port N] [--listen-all] [--seconds S] [--pal]\n");
        return 2;
    }
    std::vector<u8> software;
    // The upper limit protects the cast to u32 when the size is passed to LoadSoftware.
    if (!ReadFile(o.software, &software) || software.empty() || software.size() > 0xFFFFFFFFull) {
        std::fprintf(stderr, "korvane-debughost: cannot read software '%s'\n", o.software.c_str());
        return 1;
    }
    SDbgServerOptions serverOptions;
    serverOptions.port = o.port;
    serverOptions.anyInterface = o.listenAll;
    auto* server = new CKorvaneMachineDebugServer(serverOptions);
    if (server->ConnectionState() != SDbgConnection::kListening) {
        std::fprintf(stderr, "korvane-debughost: the debug server cannot listen on port %u\n", o.port);
        delete server;
        return 1;
    }
    // The machine takes the server in its constructor, so the server must exist first. From here
    // on the exits delete only sys, not the server.
    CJaguarSystem* sys = new CJaguarSystem(server);
    sys->flags |= kJagSysFlag_EndSliceOnRiscStart | kJagSysFlag_GpuPollNudge | kJagSysFlag_DspPollNudge |
                  kJagSysFlag_OpenWindowEndsAtVs | kJagSysFlag_OpenWindowFromTop;
    if (o.pal) sys->flags |= kJagSysFlag_Pal;
    sys->RecomputeClocks();
    sys->SetVisibleAreaDefaults();
    sys->host.AudioOut = OnAudio;
    if (!sys->LoadSoftware(software.data(), static_cast<u32>(software.size()))) {
        std::fprintf(stderr, "korvane-debughost: cannot load software '%s'\n", o.software.c_str());
        delete sys;
        return 1;
    }
    if (sys->flags & kJagSysFlag_ProgramImage) sys->compat.syncSliceCycles = 128;
    sys->Reset();

    CHostRunner runner;
    runner.sys = sys;
    Dbg_SetRunner(&runner);
    Dbg_PrepareLoadedMachine(sys);
    if (o.fixture) {
        SDbgTextCommand fixture;
        fixture.handler = Cmd_Fixture;
        server->AddTextCommand("fixture", fixture);
    }

    std::printf("debughost: port %u\n", server->Port());
    // Output to a pipe is normally buffered, so without the flush a waiting script would not see
    // the port until much later.
    std::fflush(stdout);

    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::seconds(o.seconds);
    // The limit is tested only between steps, so a field in progress is finished, and --seconds 0
    // runs none.
    while (std::chrono::steady_clock::now() - start < limit) {
        runner.Step();
        Plat_SleepMs(runner.paused ? 5 : 1);
    }
    // The flag drops before Finish because a later Submit with it still set would reopen the path
    // with "wb" and empty the finished dump.
    g_dbgDacDump.active = false;
    g_dac.Finish();
    // The runner lives on main's stack, so it is unregistered before it goes out of scope.
    Dbg_SetRunner(nullptr);
    delete sys;
    return 0;
}
