// Console text commands, the console print and the machine-ready hook.
#include "debug/dbg_console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "core/file.h"
#include "core/log.h"
#include "app/config/settings.h"
#include "core/state_stream.h"
#include "core/text.h"
#include "debug/dbg_dumps.h"
#include "debug/dbg_machine.h"
#include "machine/memtrack.h"
#include "machine/system.h"
#include "risc/risc.h"
#include "risc/risc_dasm.h"

// Command handlers set these flags and return at once; the work itself is left to the main thread,
// so the flags are atomic and carry no further data.
SDbgRequests g_dbgRequests;
// Cmd_DacDump fills in path, native and rate before it sets active. These three are plain fields,
// so active must stay the last one written at the start of a dump.
SDbgDacDump g_dbgDacDump;

namespace {

// Borrowed, not owned, and null until Dbg_SetRunner installs one, so each use here has to test it
// first.
IDbgRunner* g_debugRunner = nullptr;

// The machine a command works on: the runner's loaded machine, or the server's own when it has one.
CJaguarSystem* CommandMachine(CKorvaneDebugServer* server) {
    // The runner's machine wins even when the command came through another server. The server's
    // own machine is the fallback when there is no runner or it has nothing loaded.
    if (g_debugRunner) {
        if (CJaguarSystem* sys = g_debugRunner->Machine()) return sys;
    }
    // Dbg_System is called only once the cast has shown the server to be a machine server; a null
    // server also fails the cast and gives null.
    return dynamic_cast<CKorvaneMachineDebugServer*>(server) ? Dbg_System(server) : nullptr;
}

bool Cmd_TogglePause(CKorvaneDebugServer*, const std::vector<std::string>&) {
    if (!g_debugRunner) return true;
    bool wasPaused;
    {
        // The flag is read and inverted under one hold of the lock, so no other holder can change
        // it in between. The scope ends before the print, which therefore runs with this hold
        // released.
        CDbgRunnerLock lock(g_debugRunner);
        wasPaused = g_debugRunner->Paused();
        g_debugRunner->SetPaused(!wasPaused);
    }
    Dbg_ConsolePrint(wasPaused ? "Unpaused" : "Paused");
    return true;
}

bool Cmd_StepFrame(CKorvaneDebugServer*, const std::vector<std::string>&) {
    if (g_debugRunner) g_debugRunner->StepFrame();
    return true;
}

bool Cmd_SoftReset(CKorvaneDebugServer*, const std::vector<std::string>&) {
    if (g_debugRunner) g_debugRunner->ResetMachine();
    return true;
}

bool Cmd_Reload(CKorvaneDebugServer*, const std::vector<std::string>&) {
    g_dbgRequests.reload = true;
    return true;
}

bool Cmd_Screenshot(CKorvaneDebugServer*, const std::vector<std::string>&) {
    if (g_debugRunner) g_dbgRequests.screenshot = true;
    return true;
}

bool Cmd_GfxFlags(CKorvaneDebugServer*, const std::vector<std::string>& args) {
    // args[0] is the command's own name, so the first real argument is args[1] and a size of 1
    // means none was given.
    if (args.size() < 2) {
        Dbg_ConsolePrint("Flags argument is required.");
        return false;
    }
    // Base 10 is fixed: "16" gives 16, while "0x10" stops at the x and gives 0.
    const u32 flags = static_cast<u32>(std::strtol(args[1].c_str(), nullptr, 10));
    if (g_debugRunner) g_debugRunner->SetVideoDebugFlags(flags);
    return true;
}

// Works as a toggle: a running dump is stopped and any arguments are ignored, otherwise a new one
// is set up. In both directions active changes before DacDumpChanged, so the runner finds the new
// state when it is told.
bool Cmd_DacDump(CKorvaneDebugServer* server, const std::vector<std::string>& args) {
    if (g_dbgDacDump.active) {
        g_dbgDacDump.active = false;
        if (g_debugRunner) g_debugRunner->DacDumpChanged();
        Dbg_ConsolePrintW(L"Finalizing wave file: %ls", g_dbgDacDump.path.c_str());
        return true;
    }
    std::wstring path;
    // The path goes into a local first, so a refused name leaves the settings of the last dump
    // untouched.
    if (!Dbg_DumpPath(&path, L"debug_dac_out.wav", args)) return false;
    g_dbgDacDump.path = path;
    g_dbgDacDump.native = false;
    g_dbgDacDump.rate = 48000;
    if (args.size() >= 3) {
        g_dbgDacDump.native = std::strtol(args[2].c_str(), nullptr, 10) != 0;
        CJaguarSystem* sys = CommandMachine(server);
        // The machine's own output rate replaces 48000 only if native was asked for and a machine
        // is present; native without a machine keeps 48000.
        if (g_dbgDacDump.native && sys) g_dbgDacDump.rate = sys->jerry.GetOutputRate();
    }
    g_dbgDacDump.active = true;
    if (g_debugRunner) g_debugRunner->DacDumpChanged();
    Dbg_ConsolePrintW(L"Streaming DAC input (%iHz) to: %ls", static_cast<int>(g_dbgDacDump.rate),
                      g_dbgDacDump.path.c_str());
    return true;
}

// Target 1 is the GPU and 2 the DSP, the numbering RequestTrace of the runner expects. The name is
// checked before the lock is taken, so a bad one never reaches the runner.
bool RequestTrace(const std::vector<std::string>& args, u32 target) {
    if (!g_debugRunner) return true;
    std::wstring path;
    if (!Dbg_DumpPath(&path, target == 1 ? L"debug_gpu_trace.txt" : L"debug_dsp_trace.txt", args)) return false;
    Dbg_ConsolePrintW(target == 1 ? L"GPU trace on next frame to: %ls" : L"DSP trace on next frame to: %ls",
                      path.c_str());
    CDbgRunnerLock lock(g_debugRunner);
    g_debugRunner->RequestTrace(target, path);
    return true;
}

bool Cmd_GpuTrace(CKorvaneDebugServer*, const std::vector<std::string>& args) { return RequestTrace(args, 1); }
bool Cmd_DspTrace(CKorvaneDebugServer*, const std::vector<std::string>& args) { return RequestTrace(args, 2); }

// One line per instruction of a processor's local memory: address, two tabs, the disassembly.
bool DisassembleLocal(CKorvaneDebugServer* server, const std::vector<std::string>& args, bool gpu) {
    std::wstring path;
    if (!Dbg_DumpPath(&path, gpu ? L"debug_gpu_disasm.txt" : L"debug_dsp_disasm.txt", args)) return false;
    CJaguarSystem* sys = CommandMachine(server);
    CKorvaneFile file;
    file.Open(path.c_str(), kFileMode_Write);
    const u32 begin = gpu ? kRiscGpuRamBase : kRiscDspRamBase;
    // The end constants name the last byte of the memory, so one is added to get the exclusive
    // bound the loop uses.
    const u32 end = gpu ? kRiscGpuRamEnd + 1 : kRiscDspRamEnd + 1;
    if (sys) {
        // The whole listing is gathered in memory and written with a single call.
        std::string text;
        for (u32 a = begin; a < end;) {
            // The 32 extra bytes cover the prefix and ending: eight hex digits, two tabs, a
            // newline and the terminator come to 12.
            char line[kRiscDasmMaxText + 32];
            char dasm[kRiscDasmMaxText];
            const u32 length = RiscDasm_Disassemble(dasm, sys->image + a, gpu);
            const int n = std::snprintf(line, sizeof(line), "%08X\t\t%s\n", a, dasm);
            // snprintf returns the length it wanted, which may exceed the buffer; the append is
            // limited to the characters really stored.
            if (n > 0) text.append(line, static_cast<size_t>(n) < sizeof(line) ? n : sizeof(line) - 1);
            // A length of 0 still moves on by 2 bytes, one 16-bit instruction word, so the loop
            // ends whatever the memory holds.
            a += length ? length : 2;
        }
        if (file.IsOpen()) file.Write(text.data(), text.size());
    }
    file.Close();
    Dbg_ConsolePrintW(gpu ? L"GPU disassembly written to: %ls" : L"DSP disassembly written to: %ls", path.c_str());
    return true;
}

bool Cmd_GpuDisasm(CKorvaneDebugServer* s, const std::vector<std::string>& args) {
    return DisassembleLocal(s, args, true);
}
bool Cmd_DspDisasm(CKorvaneDebugServer* s, const std::vector<std::string>& args) {
    return DisassembleLocal(s, args, false);
}

bool Cmd_DataFinder(CKorvaneDebugServer*, const std::vector<std::string>&) {
    g_dbgRequests.dataFinder = true;
    // The toggle is requested along with the dialog unless DisplayMode is already 1; both flags
    // are left for the main thread.
    if (g_settings.Video.DisplayMode != 1) g_dbgRequests.displayModeToggle = true;
    return true;
}

struct SCommandRow {
    const char* name;
    FnDbgTextCommand handler;
    const char* help;
    const char* hint;
};

// Dbg_RegisterConsoleCommands walks this table from top to bottom, so a new command needs just a
// row here. The handlers for opdump, blitstate, blitcap and optree are in dbg_dumps.cpp.
const SCommandRow kCommands[] = {
    {"togglepause", Cmd_TogglePause, "Toggles the emulator's paused state.", ""},
    {"stepframe", Cmd_StepFrame, "Steps a single frame, leaving the emulator in a paused state.", ""},
    {"softreset", Cmd_SoftReset, "Forces a soft reset.", ""},
    {"reload", Cmd_Reload, "Reloads the current software.", ""},
    {"screenshot", Cmd_Screenshot, "After the next frame, dumps a screenshot to the USERDATA path.", ""},
    {"gfxflags", Cmd_GfxFlags, "Provides flag values for internal graphics display/debugging functionality.",
     "<gfx flags>"},
    {"opdump", Cmd_OpDump,
     "During the next frame, the OP will dump every bitmap object to the emulator's executable directory.",
     "<optional flags, &1=keep series>"},
    {"dacdump", Cmd_DacDump,
     "Stream unprocessed DAC input to a wave file in the emulator's executable directory. Use command again "
     "while streaming to stop.",
     "<optional path> <0=resampled, 1=native>"},
    {"blitstate", Cmd_BlitState, "Display current internal Blitter state.", ""},
    {"blitcap", Cmd_BlitCap, "Capture all Blitter commands to a given target.",
     "<target addr> <width> <height> <0=cry16, 1=rgb16, 2=var16, 3=rgb32> <jaguar system time (ms) to capture> "
     "<&1=log blitter write states, &2=clear src buffer, &4=keep series> <optional skip count>"},
    {"optree", Cmd_OpTree, "Display an OP object tree.", "<optional OP list address>"},
    {"gputrace", Cmd_GpuTrace,
     "During the next frame, every GPU instruction will be logged in the emulator's executable directory.",
     "<optional filename>"},
    {"dsptrace", Cmd_DspTrace, "gputrace, for DSP.", "<optional filename>"},
    {"gpudisasm", Cmd_GpuDisasm,
     "Disassembles the current contents of GPU-local memory to the emulator's executable directory.",
     "<optional filename>"},
    {"dspdisasm", Cmd_DspDisasm, "gpudisasm, for DSP.", "<optional filename>"},
    {"datafinder", Cmd_DataFinder, "Open the emulator's Data Finder interface.", ""},
};

// Borrowed from the script host and null while none is installed; the state records and the
// machine-ready hook test it before use.
IDbgScriptStates* g_scriptStates = nullptr;

}  // namespace

void IDbgRunner::StepFrame() {
    // Both changes need one hold of the lock. If it were released between them, the runner could
    // see the pause lifted without the one-frame request and run on freely.
    CDbgRunnerLock lock(this);
    SetPaused(false);
    SetOneFrameRequest(true);
}

void IDbgRunner::ResetMachine() {
    CDbgRunnerLock lock(this);
    // The machine is fetched after the lock is taken, so the pointer belongs to the state the lock
    // protects.
    if (CJaguarSystem* sys = Machine()) sys->Reset();
}

void Dbg_SetRunner(IDbgRunner* runner) { g_debugRunner = runner; }
IDbgRunner* Dbg_Runner() { return g_debugRunner; }

// The text is formatted once into a fixed buffer, cut at 4095 characters, and then goes to the log
// and the client. The log gets it even with no runner or machine.
void Dbg_ConsolePrint(const char* format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (n < 0) text[0] = 0;
    Log_Print(kLogLevel_Info, "%s\n", text);
    if (!g_debugRunner) return;
    if (CJaguarSystem* sys = g_debugRunner->Machine()) sys->debugServer->Print(text);
}

void Dbg_ConsolePrintW(const wchar_t* format, ...) {
    wchar_t wide[4096];
    va_list args;
    va_start(args, format);
    const int n = std::vswprintf(wide, 4096, format, args);
    va_end(args);
    // Unlike vsnprintf, vswprintf also returns a negative value when the text does not fit. The
    // forced terminator keeps the conversion below inside the buffer.
    if (n < 0) wide[4095] = 0;
    // One UTF-16 unit needs at most 3 bytes of UTF-8 (a surrogate pair takes 4 for its two units),
    // plus the terminator.
    char utf8[4096 * 3 + 1];
    Str_Utf16ToUtf8Lossy(utf8, sizeof(utf8), wide);
    // Passed as an argument and not as the format, so a percent sign in a file name is printed as
    // it is.
    Dbg_ConsolePrint("%s", utf8);
}

// Refuses ".." anywhere, so "a..b" fails as well as "..". The cast to unsigned char matters for
// UTF-8 names: where char is signed, bytes from 0x80 up would be negative and fail the control
// character test.
bool Dbg_IsBareFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (name.find("..") != std::string::npos) return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

bool Dbg_DumpPath(std::wstring* out, const wchar_t* defaultName, const std::vector<std::string>& args) {
    std::wstring name = defaultName;
    if (args.size() >= 2) {
        // Names come from the network: only a file in the program directory may be written.
        if (!Dbg_IsBareFileName(args[1])) {
            Dbg_ConsolePrint("Invalid file name: %s (a bare file name is required).", args[1].c_str());
            return false;
        }
        Str_Utf8ToWString(name, args[1]);
        // The name is tested again after conversion, since an empty result would leave the bare
        // directory as the path.
        if (name.empty()) {
            Dbg_ConsolePrint("Invalid file name: %s (a bare file name is required).", args[1].c_str());
            return false;
        }
    }
    std::wstring path = File_GetExeDir();
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
    *out = path + name;
    return true;
}

void Dbg_RegisterConsoleCommands(CKorvaneDebugServer* server) {
    for (const SCommandRow& row : kCommands) {
        SDbgTextCommand cmd;
        cmd.handler = row.handler;
        cmd.help = row.help;
        cmd.hint = row.hint;
        server->AddTextCommand(row.name, cmd);
    }
}

void Dbg_SetScriptStates(IDbgScriptStates* vm) { g_scriptStates = vm; }

// Each record is a u32 size, a u64 software key and the data; a zero size ends the list. With 100
// bytes reported by the handlers the stream gets 4 + 8 + 100 + 4 = 116 bytes. With no script host,
// or nothing to save, it gets just the 4-byte end mark.
void Script_SaveStateRecords(CJaguarSystem* sys, SJaguarStateStream* s) {
    if (IDbgScriptStates* vm = g_scriptStates) {
        u32 guest = 0;
        if (vm->Alloc(kDbgScriptBlockSize, &guest)) {
            const u64 key = vm->SoftwareHash();
            u32 n = vm->RaiseStateSave(sys, guest, key);
            // Handlers report what they wrote; the record never claims more than the block holds.
            if (n > kDbgScriptBlockSize) n = kDbgScriptBlockSize;
            // The view is taken after the event has been raised, because handlers may grow guest
            // memory and invalidate an earlier one. Zero bytes write no record, as a zero size
            // would read back as the end mark.
            const u8* block = n ? vm->Block(guest, n) : nullptr;
            if (block) {
                State_Put<u32>(s, n);
                State_Put<u64>(s, key);
                State_Write(s, block, n);
            }
            vm->Free(guest);
        }
    }
    State_Put<u32>(s, 0);
}

// Reads records until the zero size or a failed read. A record that can't be delivered is skipped
// by its size, which keeps the stream lined up on the next header.
void Script_LoadStateRecords(CJaguarSystem* sys, SJaguarStateStream* s) {
    IDbgScriptStates* vm = g_scriptStates;
    if (!vm) return;
    u32 guest = 0;
    bool allocated = false;
    for (;;) {
        u32 size = 0;
        if (!State_Get(s, &size) || size == 0) break;
        u64 key = 0;
        if (!State_Get(s, &key)) break;
        // A record larger than the guest block, or running past the stream, is skipped.
        if (size > kDbgScriptBlockSize || size > State_Remaining(s)) {
            if (!State_Skip(s, size)) break;
            continue;
        }
        // The guest block is requested at the first usable record and reused for later ones. If
        // the request fails this record is skipped and the next one tries again.
        if (!allocated && !(allocated = vm->Alloc(kDbgScriptBlockSize, &guest))) {
            State_Skip(s, size);
            continue;
        }
        // The previous record's handlers may have moved guest memory: the view is taken anew.
        u8* block = vm->Block(guest, size);
        if (!block) {
            State_Skip(s, size);
            continue;
        }
        State_Read(s, block, size);
        vm->RaiseStateLoad(sys, guest, key);
    }
    if (allocated) vm->Free(guest);
}

// Runs the setup steps in a fixed order: the RISC script hooks, the runner's bookkeeping, the
// stored memories, the state hooks, and only then the script host's MachineReady. Handlers of that
// event thus find the restored memories and the state hooks in place.
void Dbg_PrepareLoadedMachine(CJaguarSystem* sys, void*) {
    if (!sys) return;
    if (g_scriptStates) g_scriptStates->InstallRiscHooks(sys);
    if (g_debugRunner) g_debugRunner->MachineLoaded(sys);
    // Persisted CD-unit EEPROM contents (a file larger than the chip is ignored).
    if (g_settings.System.PreserveCDEEPROM == 1 && g_debugRunner && g_debugRunner->CdUnitAttached(sys)) {
        std::wstring path;
        if (g_debugRunner->UserDataPath(&path, L"butch_eeprom.korveep") && File_Exists(path.c_str())) {
            const u64 size = File_GetSize(path.c_str());
            if (size > 0 && size <= kEepromDataSize) File_ReadAll(sys->cdEeprom.data, size, path.c_str());
        }
    }
    // A pending memory-track image; the track refuses one without its signature and version.
    std::vector<u8> image;
    // TakePendingMemTrack comes before the size tests, so an image that is empty or above the
    // limit is still taken from the runner.
    if (g_debugRunner && g_debugRunner->TakePendingMemTrack(&image) && !image.empty() && image.size() <= kMemTrackImageLimit)
        MemTrack_LoadImage(&sys->memTrack, image.data(), static_cast<u32>(image.size()));
    if (g_debugRunner) {
        g_debugRunner->RestoreVisibleArea(sys);
        if (g_settings.DevMode.LaunchPaused == 1) g_debugRunner->HoldAtLoad();
    }
    sys->host.StateLoadHook = Script_LoadStateRecords;
    sys->host.StateSaveHook = Script_SaveStateRecords;
    if (g_scriptStates) g_scriptStates->MachineReady(sys);
    // Condition hooks and console commands are set on the server of this machine, so each newly
    // prepared machine needs them again.
    if (auto* server = dynamic_cast<CKorvaneMachineDebugServer*>(sys->debugServer)) {
        server->compileConditionHook = Dbg_CompileCondition;
        server->evalConditionHook = Dbg_EvalCompiledCondition;
        server->freeConditionsHook = Dbg_FreeConditionModules;
        Dbg_RegisterConsoleCommands(server);
    }
}
