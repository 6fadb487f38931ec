// The emulated sound path from the machine's field samples to the audio plug-in's queue.
#include "audio/audio_out.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/resamp.h"
#include "core/file.h"
#include "core/log.h"
#include "app/config/settings.h"

namespace {

// --- Default answers of the neighbours: a lone 60 Hz machine without plug-in, capture or scripts ---
u32 DefFramesPerStep(CKorvaneEmuRunner*) { return 1; }
bool DefFalseRunner(CKorvaneEmuRunner*) { return false; }
bool DefFalse() { return false; }
u32 DefZero() { return 0; }
const SAudioPluginOut* DefNoPlugin() { return nullptr; }
// Answers the failure marker, so RunScriptAudioEvent returns at once and the frame goes on with
// its samples and count as they came.
u32 DefGuestAlloc(u32) { return 0xFFFFFFFFu; }
void DefGuestFree(u32, u32) {}
u8* DefGuestMemory(u32* size) {
    if (size) *size = 0;
    return nullptr;
}
void DefBroadcast(u32) {}

// Positional: the order must follow SAudioPathHooks. Several neighbouring slots share a signature,
// so two swapped entries would still compile.
const SAudioPathHooks kDefaultHooks = {
    DefFramesPerStep, DefFalseRunner, DefFalseRunner, DefFalse, DefFalse, DefZero, DefFalse, DefZero,
    DefFalse,         DefNoPlugin,    DefFalse,       DefFalse, DefGuestAlloc, DefGuestFree, DefGuestMemory,
    DefBroadcast,
};

// Indexed by the BufferCatchUp setting. The unit is values, not stereo frames: 128 values are 64
// frames, about 1.3 ms at 48000 Hz. Entry 0 switches catch-up off.
const u32 kCatchUpLimits[4] = {0, 8, 32, 128};
const wchar_t kDacDumpName[] = L"debug_dac_out.wav";
constexpr u32 kWaveHeaderBytes = 44;
// Five 32-bit words stand before the samples in the guest block.
constexpr u32 kScriptBlockHeader = 20;

// The path's state: one instance for the process, used by one thread at a time.
struct SAudioPathState {
    s16 block[kAudioOutBlockValues];
    // The filter's last output per channel, carried from one frame to the next so that block
    // borders do not click; silence sets it to 0.
    s32 lowPass[2] = {0, 0};
    // Set by a silent frame or StopOutput and taken by the next Audio_SubmitFrame that gets past
    // its early return, which then frees the converter state.
    std::atomic<bool> resetRequest{false};
    std::vector<s16> scriptStretch;  // the frame at the machine's rate, stretched for the script
    std::vector<s16> scriptResult;   // samples a script handed back
};
SAudioPathState g_path;

// The dump: flags, rate and path come from the console command's thread; the file is the path's own.
struct SDacDumpState {
    std::atomic<bool> on{false};
    std::atomic<bool> raw{false};
    std::atomic<u32> rate{kAudioHostRate};
    // Guards path and overridePath; the flags and the rate are atomics and do not need it.
    SKorvCriticalSection pathLock;
    std::wstring path;
    std::wstring overridePath;
    // After a failed open this stays non-null but not open, so the path does not retry and log on
    // every frame.
    std::unique_ptr<CKorvaneFile> file;
    SDacDumpState() { Plat_InitCriticalSection(&pathLock); }
};
SDacDumpState& Dump() {
    static SDacDumpState state;
    return state;
}

// Returns a copy, so the caller can use the name after the lock is released.
std::wstring DumpPath() {
    SDacDumpState& d = Dump();
    SKorvLockGuard guard(&d.pathLock);
    return d.path;
}

void PutLe32(u8* p, u32 v) {
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
    p[2] = (u8)(v >> 16);
    p[3] = (u8)(v >> 24);
}

void PutLe16(u8* p, u16 v) {
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
}

// Both size fields (offsets 4 and 40) are written as 0, because the length is not known yet;
// Audio_CloseDacDump fills them in. The format is 16-bit stereo PCM, 4 bytes a frame, so 48000 Hz
// gives 192000 bytes a second.
void WriteWaveHeader(CKorvaneFile& file, u32 rate) {
    u8 h[kWaveHeaderBytes];
    memcpy(h + 0, "RIFF", 4);
    PutLe32(h + 4, 0);
    memcpy(h + 8, "WAVE", 4);
    memcpy(h + 12, "fmt ", 4);
    PutLe32(h + 16, 16);
    PutLe16(h + 20, 1);
    PutLe16(h + 22, 2);
    PutLe32(h + 24, rate);
    PutLe32(h + 28, rate * 4);
    PutLe16(h + 32, 4);
    PutLe16(h + 34, 16);
    memcpy(h + 36, "data", 4);
    PutLe32(h + 40, 0);
    file.Write(h, sizeof(h));
}

void WriteSamples(CKorvaneFile& file, const s16* samples, u32 count) {
    u8 buffer[4096];
    u32 done = 0;
    while (done < count) {
        const u32 n = std::min<u32>(count - done, sizeof(buffer) / 2);
        for (u32 i = 0; i < n; ++i) PutLe16(buffer + i * 2, (u16)samples[done + i]);
        file.Write(buffer, (u64)n * 2);
        done += n;
    }
}

// Lengths in values for one emulated frame at `rate`, as 32-bit floating point arithmetic gives them.
u32 FrameValues(u32 rate, u32 framesPerStep, u32 fieldRate) {
    // Rounds to whole stereo frames before doubling, so the result is even. 48000 Hz at 60 Hz and
    // one frame a step: 800.5 becomes 800, giving 1600 values; 32000 Hz: 533.83 becomes 533,
    // giving 1066. framesPerStep must not be 0; Audio_SubmitFrame raises it to at least 1.
    const f32 frames = (f32)rate / (f32)(framesPerStep * fieldRate) + 0.5f;
    return 2u * (u32)frames;
}

// The script audio event: the frame at the machine's rate in a guest block; the script may replace the
// samples. Answers the samples to go on with (and their count) through the references.
void RunScriptAudioEvent(const s16*& samples, u32& count, u32 sampleRate, u32 framesPerStep, u32 fieldRate,
                         u32 targetValues) {
    const SAudioPathHooks& h = g_audioHooks;
    const u32 n = FrameValues(sampleRate, framesPerStep, fieldRate);
    std::vector<s16>& stretched = g_path.scriptStretch;
    // Zero-filled first, so a frame without samples reaches the script as silence of the normal
    // length.
    stretched.assign(n, 0);
    if (samples && n) {
        if (n == count)
            memcpy(stretched.data(), samples, (size_t)n * 2);
        else
            Resamp_Resample(stretched.data(), (s32)n, samples, (s32)count);
    }
    // Leaves room for a script to hand back more than it got. With 1600 target values and n = 1066
    // this is max(5248, 2132) + 20 = 5268 bytes.
    const u32 blockBytes = std::max(2u * targetValues + 2048u, 2u * n) + kScriptBlockHeader;
    const u32 address = h.guestAlloc(blockBytes);
    if (address == 0xFFFFFFFFu) return;
    u32 memSize = 0;
    u8* mem = h.guestMemory(&memSize);
    // The sum is taken in 64 bits, since a 32-bit one could wrap round and pass the check.
    if (!mem || (u64)address + blockBytes > memSize) {
        h.guestFree(address, blockBytes);
        return;
    }
    u8* block = mem + address;
    // Block layout: value count, sample rate, two zero words, then the guest address of the
    // samples. The count and the address are read back after the event.
    PutLe32(block + 0, n);
    PutLe32(block + 4, sampleRate);
    PutLe32(block + 8, 0);
    PutLe32(block + 12, 0);
    PutLe32(block + 16, address + kScriptBlockHeader);
    for (u32 i = 0; i < n; ++i) PutLe16(block + kScriptBlockHeader + i * 2, (u16)stretched[i]);

    h.broadcastAudioFrame(address);

    // Asked for again, because the pointer and size from before the event may no longer hold once
    // scripts have run.
    mem = h.guestMemory(&memSize);
    if (mem) {
        block = mem + address;
        // A script may hand back an odd count; only whole stereo frames go on.
        const u32 c = (u32)(block[0] | block[1] << 8 | block[2] << 16 | (u32)block[3] << 24) & ~1u;
        // The script may have pointed this word at samples elsewhere in guest memory, not just
        // behind the header.
        const u32 at = (u32)(block[16] | block[17] << 8 | block[18] << 16 | (u32)block[19] << 24);
        if ((u64)at + (u64)c * 2 <= memSize) {
            std::vector<s16>& result = g_path.scriptResult;
            // The buffer only grows; count, not its size, says how many values are valid. A script
            // that hands back 0 values makes the frame silent in Audio_SubmitFrame.
            if (result.size() < c) result.resize(std::max<size_t>(c, n));
            for (u32 i = 0; i < c; ++i) result[i] = (s16)(mem[at + i * 2] | mem[at + i * 2 + 1] << 8);
            samples = result.data();
            count = c;
        } else {
            // The range handed back leaves guest memory, so the frame goes on as it was stretched
            // for the script, with n values rather than the original count.
            samples = stretched.data();
            count = n;
        }
    } else {
        samples = stretched.data();
        count = n;
    }
    // The result is already copied to host memory, so samples does not point into the block being
    // freed.
    h.guestFree(address, blockBytes);
}

// One-pole filter: each output moves from the previous one towards the input by k/65536. With k =
// 32768, a start of 0 and a steady input of 1000, it gives 500, then 750. k = 65536 passes the
// input through; k = 0 would hold the old output, so the caller skips the filter then.
void LowPass(s16* block, u32 values, s32 k) {
    const s64 keep = 65536 - k;
    for (u32 i = 0; i + 1 < values; i += 2) {
        for (u32 c = 0; c < 2; ++c) {
            const s64 s = ((s64)g_path.lowPass[c] * keep + (s64)block[i + c] * k) >> 16;
            g_path.lowPass[c] = (s32)s;
            block[i + c] = (s16)std::clamp<s64>(s, -32768, 32767);
        }
    }
}

// Swaps whole stereo frames, so left and right keep their channels: L0 R0 L1 R1 L2 R2 becomes L2
// R2 L1 R1 L0 R0.
void ReverseFrames(s16* block, u32 values) {
    const u32 frames = values / 2;
    for (u32 i = 0; i < frames / 2; ++i) {
        const u32 j = frames - 1 - i;
        std::swap(block[2 * i], block[2 * j]);
        std::swap(block[2 * i + 1], block[2 * j + 1]);
    }
}

void DumpFrame(const s16* samples, u32 count, u32 values) {
    SDacDumpState& d = Dump();
    if (!d.on.load()) {
        // The console command only clears the flag; the file is finished here, on the path that
        // writes it.
        if (d.file) Audio_CloseDacDump();
        return;
    }
    if (!d.file) {
        d.file = std::make_unique<CKorvaneFile>();
        const std::wstring path = DumpPath();
        d.file->Open(path.c_str(), kFileMode_Write);
        if (d.file->IsOpen())
            WriteWaveHeader(*d.file, d.rate.load());
        else
            Log_PrintW(kLog_Error, L"Cannot open the DAC dump file: %ls\n", path.c_str());
    }
    if (!d.file->IsOpen()) return;
    // Raw mode writes samples as the script event left them, and nothing for an empty frame. The
    // other mode writes the queued block, silence included, so its timing matches the output.
    if (d.raw.load()) {
        if (samples && count) WriteSamples(*d.file, samples, count);
    } else {
        WriteSamples(*d.file, g_path.block, values);
    }
}

}  // namespace

SAudioPathHooks g_audioHooks = kDefaultHooks;

void Audio_ResetHooks() { g_audioHooks = kDefaultHooks; }

void Audio_SubmitFrame(CKorvaneEmuRunner* runner, const s16* samples, u32 count, u32 sampleRate) {
    const SAudioPathHooks& h = g_audioHooks;
    // 1. Nothing at all under "-fullspeed", during a netplay replay or for a speculative frame.
    if (h.isFullSpeed() || h.netRewindTarget() != 0 || h.isSpeculativeFrame(runner)) return;

    // 2. Target length of one frame at 48000 Hz.
    const u32 framesPerStep = std::max<u32>(1, h.framesPerStep(runner));
    const u32 fieldRate = h.is50Hz(runner) ? 50 : 60;
    const u32 target = FrameValues(kAudioHostRate, framesPerStep, fieldRate);

    // 3. A fresh converter after silence or a stop.
    if (g_path.resetRequest.exchange(false)) Resamp_FreeSrcState(Resamp_EmuStream());

    // 4. Scripts see (and may replace) the frame's samples.
    if (h.scriptWantsAudio()) RunScriptAudioEvent(samples, count, sampleRate, framesPerStep, fieldRate, target);

    // 5. Catch-up when the plug-in's output lags.
    const bool fastForward = h.isFastForward();
    // Clamped because it indexes kCatchUpLimits.
    s32 catchUpSetting = g_settings.Audio.BufferCatchUp;
    catchUpSetting = std::clamp(catchUpSetting, 0, 3);
    const u32 limit = fastForward ? (u32)kAudioCatchUpFastForward : kCatchUpLimits[catchUpSetting];
    const bool outputOpen = h.isOutputOpen();
    const SAudioPluginOut* plugin = h.getAudioPlugin();
    // Two values per lagging frame, up to the limit: with setting 2 (limit 32), a lag of 10 adds
    // 20 values and a lag of 40 adds 32. The frame is then stretched over the longer block.
    u32 catchUp = 0;
    if (outputOpen && plugin && limit != 0 && plugin->GetLagFrames)
        catchUp = (u32)std::min<u64>(2ull * plugin->GetLagFrames(), limit);
    const u32 values = std::min<u32>(target + catchUp, kAudioOutBlockValues);
    s16* block = g_path.block;

    // 6. Silence.
    const bool loopbackMuted = h.isLoopbackCapture() && g_settings.System.LoopbackMute == 1;
    const bool rewinding = h.isRewinding();
    // Fewer than two values is less than one stereo frame. A silent block of full length is still
    // queued, so the plug-in keeps being fed.
    if (count < 2 || !samples || loopbackMuted || (rewinding && h.rewindFilledSlots() < 2)) {
        memset(block, 0, (size_t)values * 2);
        g_path.lowPass[0] = g_path.lowPass[1] = 0;
        g_path.resetRequest = true;
    } else {
        // 7. Stretch.
        if (values == count)
            memcpy(block, samples, (size_t)values * 2);
        else
            Resamp_ResampleStream(Resamp_EmuStream(), block, (s32)values, samples, (s32)count);
        // 8. Low-pass; the coefficient is a fraction of 65536, larger values would overflow the filter.
        const s32 k = std::clamp<s32>(g_settings.Audio.LowPassCutoff, 0, 65536);
        if (k != 0) LowPass(block, values, k);
        // 9. Rewind plays the frame backwards.
        if (rewinding && (values & 1) == 0) ReverseFrames(block, values);
    }

    // 10. Queue.
    if (outputOpen && plugin && plugin->QueueSamples) plugin->QueueSamples(block, values);

    // 11. Wave dump.
    DumpFrame(samples, count, values);
}

// While the output is closed, frames from this entry reach neither scripts nor the dump; direct
// calls to Audio_SubmitFrame do not have this gate.
void CAsyncAudioContext::SubmitSamples(const s16* samples, u32 count, u32 sampleRate) {
    if (g_audioHooks.isOutputOpen()) Audio_SubmitFrame(m_runner, samples, count, sampleRate);
}

void CAsyncAudioContext::StopOutput() {
    const SAudioPluginOut* plugin = g_audioHooks.getAudioPlugin();
    if (!g_audioHooks.isOutputOpen() || !plugin) return;
    if (plugin->StopOutput) plugin->StopOutput();
    // Requested even when the plug-in does not serve StopOutput.
    g_path.resetRequest = true;
}

void Audio_DacDumpCommand(bool rawWithNonZeroArg, u32 currentDacRate) {
    SDacDumpState& d = Dump();
    if (!d.on.load()) {
        std::wstring path;
        {
            SKorvLockGuard guard(&d.pathLock);
            if (!d.overridePath.empty()) {
                d.path = d.overridePath;
            } else {
                wchar_t full[kKorvPathMax];
                d.path = File_MakeExePath(full, kDacDumpName) ? full : kDacDumpName;
            }
            path = d.path;
        }
        d.raw = rawWithNonZeroArg;
        d.rate = rawWithNonZeroArg ? currentDacRate : (u32)kAudioHostRate;
        // Set last: once DumpFrame sees the flag, path, mode and rate are already in place.
        d.on = true;
        Log_PrintW(kLog_Info, L"Streaming DAC input (%iHz) to: %ls\n", (int)d.rate.load(), path.c_str());
    } else {
        d.on = false;
        Log_PrintW(kLog_Info, L"Finalizing wave file: %ls\n", DumpPath().c_str());
    }
}

void Audio_CloseDacDump() {
    SDacDumpState& d = Dump();
    if (!d.file) return;
    if (d.file->IsOpen()) {
        const u64 length = d.file->GetSize();
        u8 word[4];
        // A file shorter than its header has no size fields to fill in. With 6400 bytes of samples
        // the length is 6444, so offset 4 gets 6436 and offset 40 gets 6400.
        if (length >= kWaveHeaderBytes) {
            PutLe32(word, (u32)(length - 8));
            d.file->Seek(4);
            d.file->Write(word, 4);
            PutLe32(word, (u32)(length - kWaveHeaderBytes));
            d.file->Seek(40);
            d.file->Write(word, 4);
        }
        if (!d.file->Close()) Log_PrintW(kLog_Error, L"Closing the DAC dump failed: %ls\n", DumpPath().c_str());
    }
    // Dropping the object lets the next dump open a new file.
    d.file.reset();
}

bool Audio_IsDacDumpOn() { return Dump().on.load(); }

// The block is reused: the next submitted frame overwrites it.
const s16* Audio_GetOutputBlock() { return g_path.block; }

void Audio_GetLowPassState(s32* left, s32* right) {
    *left = g_path.lowPass[0];
    *right = g_path.lowPass[1];
}

bool Audio_IsResamplerResetRequested() { return g_path.resetRequest.load(); }

void Audio_ResetPathState() {
    g_path.lowPass[0] = g_path.lowPass[1] = 0;
    // No request needs to stay pending, since the converter state is freed directly below.
    g_path.resetRequest = false;
    Dump().on = false;
    Audio_CloseDacDump();
    Resamp_FreeSrcState(Resamp_EmuStream());
}

void Audio_SetDacDumpPath(const wchar_t* path) {
    SDacDumpState& d = Dump();
    SKorvLockGuard guard(&d.pathLock);
    // Takes effect when the next dump starts, as Audio_DacDumpCommand copies it then; a running
    // dump keeps its name. Null counts as empty.
    d.overridePath = path ? path : L"";
}
