// Korvane_Audio_Null: an audio plug-in without a device. It counts the values queued and drains
// its queue on its own thread at the stream's rate (switch "drain": values per second, default
// the opened rate x channels; 0 holds the queue), and AudioQueueSamples blocks in short waits
// while more than 192000 bytes wait, as a real output does.
#include <atomic>
#include <chrono>
#include <thread>

#include "plugins/standins/standin_common.h"

using standin::Record;

namespace {

// Models an audio output as a byte counter shared by two threads: the caller's queueing adds to it
// and a drain thread takes away what would have played. Opening starts the thread and closing
// joins it, while stopping only pauses the drain and keeps the count. The sample data itself is
// summed for the statistics and then dropped.
constexpr u64 kQueueLimitBytes = 192000;

std::atomic<u64> s_queuedBytes{0};
// Keeps the drain thread looping; clearing it also frees a caller waiting in AudioQueueSamples.
std::atomic<bool> s_running{false};
std::atomic<bool> s_stopped{false};
std::thread s_drain;
// Needs no atomic: AudioOpen writes it after the old drain thread is joined and before the new one
// starts.
s32 s_valuesPerSecond = 96000;

void DrainLoop() {
    auto last = std::chrono::steady_clock::now();
    f64 carry = 0.0;
    while (s_running.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto now = std::chrono::steady_clock::now();
        const f64 seconds = std::chrono::duration<f64>(now - last).count();
        // Updated before the pause check, so time spent paused is not drained in one go
        // afterwards.
        last = now;
        const s64 rate = standin::Switch("drain", s_valuesPerSecond);
        if (rate <= 0 || s_stopped.load()) continue;
        carry += seconds * static_cast<f64>(rate) * 2.0;  // bytes of 16-bit values
        // Only whole bytes are taken and the fraction is carried over. At 44100 values per second,
        // 2 ms is 176.4 bytes: 176 go now and 0.4 waits for the next pass.
        const u64 take = static_cast<u64>(carry);
        carry -= static_cast<f64>(take);
        u64 queued = s_queuedBytes.load();
        // A failed exchange reloads the count, so bytes queued meanwhile are not lost. The clamp
        // keeps the unsigned count from wrapping below zero.
        while (!s_queuedBytes.compare_exchange_weak(queued, queued > take ? queued - take : 0)) {
        }
    }
}

s32 GetKind() { return kPluginKind_Audio; }
const char* GetAuthor() { return standin::kAuthor; }
const char* GetDescription() { return "Counting null audio stand-in."; }

void AudioClose();

bool AudioOpen(s32 bits, s32 rate, s32 channels, s32 bufferMs, s32 periodMs, s32 flags) {
    Record("AudioOpen %d %d %d %d %d %d", bits, rate, channels, bufferMs, periodMs, flags);
    if (standin::Switch("open", 1) == 0) return false;
    // The old thread must be joined first, since assigning to a joinable std::thread ends the
    // program. A refused open returns before this and leaves a running stream alone.
    AudioClose();
    s_valuesPerSecond = rate * channels;
    s_queuedBytes = 0;
    s_stopped = false;
    s_running = true;
    s_drain = std::thread(DrainLoop);
    return true;
}

void AudioClose() {
    if (!s_running.load()) return;
    Record("AudioClose");
    // Must precede the join, or the loop would never end. The queued count stays until the next
    // open resets it.
    s_running = false;
    if (s_drain.joinable()) s_drain.join();
}

void AudioSetVolume(s32 db) { Record("AudioSetVolume %d", db); }

void AudioQueueSamples(const s16* samples, u32 count) {
    // The limit is tested before adding, so one call can pass it: with exactly 192000 bytes
    // waiting, 9600 more values bring the queue to 211200.
    while (s_running.load() && s_queuedBytes.load() > kQueueLimitBytes)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    s64 sum = 0;
    // Sums absolute values, so {-3, 5} adds 8. With null samples the level adds 0, but the values
    // still count and queue.
    for (u32 i = 0; samples && i < count; ++i) sum += samples[i] < 0 ? -samples[i] : samples[i];
    standin::Count("values", count);
    standin::Count("level", sum);
    standin::Count("calls", 1);
    s_queuedBytes += static_cast<u64>(count) * 2;
    s_stopped = false;
}

void AudioStopOutput() {
    Record("AudioStopOutput");
    s_stopped = true;
}
u32 AudioGetLagFrames() { return 0; }
// Counts single values over all channels, not frames: 3840 bytes are 1920 values, or 960 stereo
// frames.
u32 AudioGetQueuedSamples() { return static_cast<u32>(s_queuedBytes.load() / 2); }
void AudioResume() { s_stopped = false; }

void Shutdown() { AudioClose(); }

const void* GetExtension(const char* name, s32) {
    if (name && std::strcmp(name, KORV_EXT_STANDIN_CONTROL) == 0) return standin::Control();
    return nullptr;
}

}  // namespace

KORV_PLUGIN_EXPORT s32 KorvanePlugin_GetAPIVersion() {
    return kPluginApiVersion;
}

KORV_PLUGIN_EXPORT bool KorvanePlugin_Init(SPluginInterface* r, const SPluginHostServices* services) {
    standin::g_host = services;
    // The slot ranges are cleared before the assignments so that none of the functions set below
    // is wiped.
    Plugin_ZeroSlots(r, kPluginSlotOffset_Video, 320);
    Plugin_ZeroSlots(r, kPluginSlotOffset_Input, 856);
    r->GetKind = GetKind;
    r->GetAuthor = GetAuthor;
    r->GetDescription = GetDescription;
    r->SetWindow = standin::SetWindow;
    r->AudioOpen = AudioOpen;
    r->AudioClose = AudioClose;
    r->AudioSetVolume = AudioSetVolume;
    r->AudioQueueSamples = AudioQueueSamples;
    r->AudioStopOutput = AudioStopOutput;
    r->AudioGetLagFrames = AudioGetLagFrames;
    r->AudioGetQueuedSamples = AudioGetQueuedSamples;
    r->AudioResume = AudioResume;
    r->GetExtension = GetExtension;
    r->Shutdown = Shutdown;
    return true;
}
