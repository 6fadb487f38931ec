// Korvane_Various_SDL2: audio output from a byte ring the host fills, with the host's own sounds
// mixed in on SDL's audio thread, and audio capture offered as the capture extension table.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "cd/capture_api.h"
#include "plugins/sdl2/sdl_state.h"

namespace {

constexpr u32 kRingBytes = 192000;
constexpr u32 kCaptureRingBytes = 176400;  // one second of 44,100 Hz 16-bit stereo
constexpr u32 kCaptureMaxReadBytes = 88200;

// An auto-reset event: Wait returns when Set was called since the last Wait, or after the time-out.
class CAutoResetEvent {
public:
    void Set() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_set = true;
        }
        m_cond.notify_one();
    }
    void Wait(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cond.wait_for(lock, timeout, [this] { return m_set; });
        m_set = false;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_set = false;
};

// State shared by the host's thread and SDL's audio thread. lock guards ring and queued, and
// volume is atomic; mixBuffer and rateBuffer are scratch space used in OutputCallback only. It
// must not be freed while the device can still call back.
struct SOutputContext {
    bool started = false;
    SDL_AudioDeviceID device = 0;
    u32 deviceSamples = 0;
    std::mutex lock;
    CAutoResetEvent spaceEvent;
    std::vector<u8> ring = std::vector<u8>(kRingBytes);
    // Bytes waiting in ring. They start at offset 0: the callback shifts the rest down after
    // taking some, so there is no separate read position.
    u32 queued = 0;
    std::atomic<s32> volume{0};
    std::vector<u8> mixBuffer = std::vector<u8>(kRingBytes);
    std::vector<u8> rateBuffer = std::vector<u8>(kRingBytes);
    s32 requestedRate = 0;
    s32 obtainedRate = 0;
};

std::unique_ptr<SOutputContext> g_out;
bool g_audioOpen = false;
s32 g_lastVolume = 0;

// Capture.
s32 g_captureCount = 0;
SDL_AudioDeviceID g_captureDevice = 0;
s32 g_captureIndex = -1;
bool g_loopback = false;
SDL_AudioSpec g_captureSpec{};
std::vector<u8> g_captureRing(kCaptureRingBytes);
u32 g_captureWrite = 0;
u32 g_captureRead = 0;
std::mutex g_captureLock;
std::vector<wchar_t> g_nameBuffer;

const SPluginHostServices* Host() { return Sdl_Module().host; }

// Counts are single values, not stereo frames. Without the host's resampler it repeats or skips
// values: 4 source values spread over 8 are read at positions 0, 0, 1, 1, 2, 2, 3, 3, and an empty
// source gives silence.
void Resample(s16* dst, s32 dstValues, const s16* src, s32 srcValues) {
    const SPluginHostServices* h = Host();
    if (h && h->Resamp_Resample) {
        h->Resamp_Resample(dst, dstValues, src, srcValues);
        return;
    }
    for (s32 i = 0; i < dstValues; i++) dst[i] = srcValues > 0 ? src[std::min<s64>(s64(i) * srcValues / dstValues, srcValues - 1)] : 0;
}

// Takes queued sound, adds the host's sounds, applies the volume and last converts to the device's
// rate if that differs. Until then the work is done on target bytes in dst, which is either SDL's
// stream or rateBuffer.
void SDLCALL OutputCallback(void*, Uint8* stream, int len) {
    SOutputContext* c = g_out.get();
    if (!c || len <= 0) return;
    u32 target = static_cast<u32>(len);
    u8* dst = stream;
    if (c->requestedRate != c->obtainedRate && c->obtainedRate > 0) {
        // Works out how many bytes at the requested rate fill this block. For 4096 bytes, 44,100
        // requested and 48,000 obtained it is 3763, made even to 3762 so that it holds whole
        // 16-bit values.
        const u32 t = static_cast<u32>(static_cast<f64>(len) * c->requestedRate / c->obtainedRate + 0.5);
        if (t != 0 && t <= kRingBytes) {
            target = t & ~1u;
            dst = c->rateBuffer.data();
        }
    }
    u32 taken = 0;
    {
        std::lock_guard<std::mutex> lock(c->lock);
        if (c->queued != 0) {
            // A queue within 800 bytes of the need is used up whole and stretched or squeezed to
            // fit, which avoids a gap or a small leftover. With a target of 4096 and 3500 queued,
            // 1750 values become 2048.
            const s64 diff = static_cast<s64>(target) - c->queued;
            if (diff > -800 && diff < 800) {
                if (c->queued == target)
                    std::memcpy(dst, c->ring.data(), target);
                else
                    Resample(reinterpret_cast<s16*>(dst), static_cast<s32>(target / 2),
                             reinterpret_cast<const s16*>(c->ring.data()), static_cast<s32>(c->queued / 2));
                c->queued = 0;
                taken = target;
            } else {
                taken = std::min(target, c->queued);
                std::memcpy(dst, c->ring.data(), taken);
                std::memmove(c->ring.data(), c->ring.data() + taken, c->queued - taken);
                c->queued -= taken;
            }
        }
    }
    // An empty or short queue is made up with silence; otherwise old buffer contents would be
    // heard.
    if (taken < target) std::memset(dst + taken, 0, target - taken);
    const SPluginHostServices* h = Host();
    // The host's own sounds join before the volume step, so the attenuation applies to them as
    // well.
    if (h && h->Mixer_IsActive && h->Mixer_RenderForPlugin && h->Mixer_IsActive()) {
        h->Mixer_RenderForPlugin(reinterpret_cast<s16*>(c->mixBuffer.data()), target / 4, c->obtainedRate);
        SDL_MixAudioFormat(dst, c->mixBuffer.data(), AUDIO_S16LSB, target, SDL_MIX_MAXVOLUME);
    }
    const s32 volume = c->volume.load();
    if (volume != 0) {
        // SDL_MixAudioFormat adds to its target, so scaling needs a copy of the block mixed into a
        // cleared one.
        std::memcpy(c->mixBuffer.data(), dst, target);
        std::memset(dst, 0, target);
        // -10 dB is stored as -1000, which gives 12.8, cut to 12, and so 116 of 128. Positive
        // values are capped at 128, and at 0 or less the block stays silent.
        const s32 sdlVolume = std::min<s32>(128, 128 - static_cast<s32>(volume * -0.0128));
        if (sdlVolume > 0) SDL_MixAudioFormat(dst, c->mixBuffer.data(), AUDIO_S16LSB, target, sdlVolume);
    }
    if (dst == c->rateBuffer.data())
        Resample(reinterpret_cast<s16*>(stream), len / 2, reinterpret_cast<const s16*>(dst), static_cast<s32>(target / 2));
    c->spaceEvent.Set();
}

void FreeContext() {
    if (!g_out) return;
    if (g_out->device) {
        if (g_out->started) SDL_PauseAudioDevice(g_out->device, 1);
        // Closing ends the callbacks, so the context may be destroyed only after this.
        SDL_CloseAudioDevice(g_out->device);
    }
    g_out.reset();
}

bool Sdl_AudioOpen(s32 bits, s32 rate, s32 channels, s32, s32 periodMs, s32) {
    // A second open replaces the context but holds SDL's audio only once.
    if (!g_audioOpen) {
        if (!Sdl_OpenSubsystem(SDL_INIT_AUDIO)) return false;
        g_audioOpen = true;
    }
    FreeContext();
    g_out = std::make_unique<SOutputContext>();
    g_out->requestedRate = rate;
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = bits == 8 ? AUDIO_S8 : bits == 32 ? AUDIO_S32LSB : AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(std::clamp(channels, 1, 8));
    // Twice the frames of one period: 48,000 Hz and 10 ms give 480 * 2 = 960. The limits below
    // also keep the value inside the 16-bit samples field.
    const s64 frames = static_cast<s64>(rate) * std::max(periodMs, 0) / 1000 * 2;
    want.samples = static_cast<Uint16>(std::clamp<s64>(frames, 64, 32768));
    want.callback = OutputCallback;
    SDL_AudioSpec have{};
    // The device starts out paused, so no callback runs before obtainedRate is set below;
    // Sdl_AudioQueueSamples or Sdl_AudioResume starts it.
    g_out->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!g_out->device) {
        Sdl_Log(kPluginLog_Warning, "SDL_OpenAudioDevice failed.\n");
        g_out.reset();
        return false;
    }
    g_out->obtainedRate = have.freq;
    g_out->deviceSamples = have.samples;
    if (have.freq != rate) Sdl_Log(kPluginLog_Info, "SDL insists on audio resampling: %i -> %i\n", rate, have.freq);
    if (have.samples != want.samples)
        Sdl_Log(kPluginLog_Info, "SDL insists on window change: %i -> %i\n", want.samples, have.samples);
    return true;
}

void Sdl_AudioClose() {
    FreeContext();
    if (g_audioOpen) Sdl_CloseSubsystem(SDL_INIT_AUDIO);
    g_audioOpen = false;
}

void Sdl_AudioSetVolume(s32 attenuationDb) {
    if (attenuationDb == g_lastVolume || !g_out) return;
    g_lastVolume = attenuationDb;
    g_out->volume.exchange(attenuationDb * 100);
}

// Blocks until all samples are in the ring. count is in 16-bit values, not frames.
void Sdl_AudioQueueSamples(const s16* samples, u32 count) {
    SOutputContext* c = g_out.get();
    if (!c || !c->device || !samples) return;
    if (!c->started) {
        c->started = true;
        // The device has to run before the wait for room below, because only its callback empties
        // the ring.
        SDL_PauseAudioDevice(c->device, 0);
    }
    // A block larger than the ring goes in ring-sized pieces: waiting for room for all of it at
    // once would never end.
    const u8* bytes = reinterpret_cast<const u8*>(samples);
    u64 left = static_cast<u64>(count) * 2;
    while (left > 0) {
        const u32 chunk = static_cast<u32>(std::min<u64>(left, kRingBytes));
        for (;;) {
            u32 queued;
            {
                std::lock_guard<std::mutex> lock(c->lock);
                queued = c->queued;
            }
            // The lock is not held while waiting, or the callback could not drain the ring. The
            // room found here lasts until the copy as long as one thread queues, since the
            // callback only lowers queued.
            if (queued + chunk <= kRingBytes) break;
            c->spaceEvent.Wait(std::chrono::milliseconds(4));
        }
        {
            std::lock_guard<std::mutex> lock(c->lock);
            std::memcpy(c->ring.data() + c->queued, bytes, chunk);
            c->queued += chunk;
        }
        bytes += chunk;
        left -= chunk;
    }
}

// Only pauses: queued samples are kept and play on after Sdl_AudioResume or the next
// Sdl_AudioQueueSamples.
void Sdl_AudioStopOutput() {
    if (g_out && g_out->started) {
        SDL_PauseAudioDevice(g_out->device, 1);
        g_out->started = false;
    }
}

u32 Sdl_AudioGetLagFrames() { return 0; }

u32 Sdl_AudioGetQueuedSamples() {
    if (!g_out) return 0;
    std::lock_guard<std::mutex> lock(g_out->lock);
    return g_out->queued / 2;
}

void Sdl_AudioResume() {
    if (g_out && g_out->device && !g_out->started) {
        g_out->started = true;
        SDL_PauseAudioDevice(g_out->device, 0);
    }
}

// ---- Capture ----

void SDLCALL CaptureCallback(void*, Uint8* stream, int len) {
    if (len <= 0) return;
    std::lock_guard<std::mutex> lock(g_captureLock);
    const u32 w = g_captureWrite, r = g_captureRead;
    const u32 apart = w > r ? w - r : r - w;
    // The shorter way round the ring: a writer at 1,000 and a reader at 176,000 are 175,000 bytes
    // apart one way but only 1,400 the other.
    const u32 distance = std::min(apart, kCaptureRingBytes - apart);
    // Keep the reader near the writer: far behind (or ahead), it jumps to just behind the writer.
    if (distance >= 18816)
        g_captureRead = (w + kCaptureRingBytes - 1176) % kCaptureRingBytes;
    else if (r > w && w >= 88200)
        g_captureRead = (w + kCaptureRingBytes - 2352) % kCaptureRingBytes;
    const u32 n = std::min<u32>(static_cast<u32>(len), kCaptureRingBytes);
    for (u32 done = 0, pos = w; done < n;) {
        // A block that crosses the ring's end is copied in two parts: 18,816 bytes at 170,000
        // split into 6,400 and then 12,416 from offset 0.
        const u32 part = std::min(n - done, kCaptureRingBytes - pos);
        std::memcpy(g_captureRing.data() + pos, stream + done, part);
        done += part;
        pos = (pos + part) % kCaptureRingBytes;
    }
    g_captureWrite = static_cast<u32>((static_cast<u64>(w) + static_cast<u32>(len)) % kCaptureRingBytes);
}

bool Cap_EnumerateDevices() {
    // Capture devices can be listed only after Sdl_AudioOpen has taken hold of SDL's audio and
    // before Sdl_AudioClose lets it go.
    if (!g_audioOpen) return false;
    g_captureCount = std::max(SDL_GetNumAudioDevices(1), 0);
    return g_captureCount > 0;
}

s32 Cap_GetDeviceCount() { return g_captureCount; }

const wchar_t* Cap_GetDeviceName(s32 index) {
    static const wchar_t kInvalid[] = L"<invalid index>";
    static const wchar_t kApiError[] = L"<api_error>";
    if (index < 0 || index >= g_captureCount) return kInvalid;
    const char* name = SDL_GetAudioDeviceName(index, 1);
    if (!name) return kInvalid;
    const SPluginHostServices* h = Host();
    // UTF-16 needs at most one unit per UTF-8 byte.
    g_nameBuffer.assign(std::strlen(name) + 1, 0);
    if (!h || !h->Str_Utf8ToUtf16 || !h->Str_Utf8ToUtf16(g_nameBuffer.data(), name)) return kApiError;
    return g_nameBuffer.data();
}

s32 Cap_GetDefaultDeviceIndex() {
    char* name = nullptr;
    SDL_AudioSpec spec;
    // SDL allocates the name, which is freed below. A failure here, or a name not in the list,
    // gives index 0.
    if (SDL_GetDefaultAudioInfo(&name, &spec, 1) != 0 || !name) return 0;
    s32 found = 0;
    for (s32 i = 0; i < g_captureCount; i++) {
        const char* n = SDL_GetAudioDeviceName(i, 1);
        if (n && std::strcmp(n, name) == 0) {
            found = i;
            break;
        }
    }
    SDL_free(name);
    return found;
}

// The part of a device name from its first "(" on, or the whole name without one.
std::string NameTail(const char* name) {
    const char* p = std::strchr(name, '(');
    return p ? p : name;
}

void Cap_CloseDevice() {
    if (g_captureDevice) SDL_CloseAudioDevice(g_captureDevice);
    g_captureDevice = 0;
    g_loopback = false;
    g_captureIndex = -1;
}

bool Cap_OpenDevice(s32 index) {
    if (index < 0 || index >= g_captureCount) return false;
    // The old device is closed before the ring is cleared, so its callback cannot write into the
    // fresh ring.
    if (g_captureDevice) Cap_CloseDevice();
    {
        std::lock_guard<std::mutex> lock(g_captureLock);
        std::fill(g_captureRing.begin(), g_captureRing.end(), 0);
        g_captureWrite = g_captureRead = 0;
    }
    const char* name = SDL_GetAudioDeviceName(index, 1);
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 4704;
    want.callback = CaptureCallback;
    // No format changes are allowed, so SDL converts to 16-bit stereo itself, which the 4-byte
    // frames in Cap_ReadFrames rely on.
    g_captureDevice = SDL_OpenAudioDevice(name, 1, &want, &g_captureSpec, 0);
    if (!g_captureDevice) {
        Sdl_Log(kPluginLog_Warning, "SDL_OpenAudioDevice (capture) failed: %s\n", Sdl_ErrorText("<unspecified>"));
        return false;
    }
    g_captureIndex = index;
    Sdl_Log(kPluginLog_Info, "Capture: %s\n", name ? name : "");
    char* output = nullptr;
    SDL_AudioSpec spec;
    g_loopback = false;
    if (SDL_GetDefaultAudioInfo(&output, &spec, 0) == 0 && output) {
        Sdl_Log(kPluginLog_Info, "Output: %s\n", output);
        // Capture counts as loopback when both names agree from the first bracket on: "Monitor
        // (Card A)" and "Speakers (Card A)" both give "(Card A)".
        g_loopback = name && NameTail(name) == NameTail(output);
        SDL_free(output);
    }
    SDL_PauseAudioDevice(g_captureDevice, 0);
    return true;
}

bool Cap_IsLoopback() { return g_loopback; }

u32 Cap_GetSampleRate() { return g_captureDevice ? static_cast<u32>(g_captureSpec.freq) : 0; }

u32 Cap_ReadFrames(s16* out, s32 wanted, s32 maxFrames, bool) {
    // The output wraps at maxFrames: without room there is nothing to write (and no modulo by 0).
    if (!out || wanted <= 0 || maxFrames <= 0) return 0;
    std::lock_guard<std::mutex> lock(g_captureLock);
    const u32 bytes = static_cast<u32>(std::min<s64>(static_cast<s64>(wanted) * 4, kCaptureMaxReadBytes));
    const u32 outBytes = static_cast<u32>(std::min<s64>(static_cast<s64>(maxFrames) * 4, 0x7FFFFFFF));
    u8* dst = reinterpret_cast<u8*>(out);
    u32 r = g_captureRead, o = 0;
    for (u32 i = 0; i < bytes; i++) {
        dst[o] = g_captureRing[r];
        r = r + 1 == kCaptureRingBytes ? 0 : r + 1;
        // With wanted above maxFrames the output starts over: for 150 wanted and room for 100,
        // frames 100 to 149 overwrite 0 to 49, and the result is still 150.
        o = o + 1 == outBytes ? 0 : o + 1;
    }
    // The reader advances by the amount asked for without comparing it with the writer;
    // CaptureCallback moves it close to the writer again when the two drift apart.
    g_captureRead = (g_captureRead + bytes) % kCaptureRingBytes;
    return bytes / 4;
}

// Filled by position, so the order has to follow the fields of SMMDevAPI.
const SMMDevAPI kCaptureTable = {Cap_EnumerateDevices, Cap_GetDeviceCount,  Cap_GetDeviceName,
                                 Cap_GetDefaultDeviceIndex, Cap_OpenDevice, Cap_CloseDevice,
                                 Cap_IsLoopback,       Cap_GetSampleRate,   Cap_ReadFrames};

}  // namespace

void Sdl_FillAudioSlots(SPluginInterface* r) {
    r->AudioOpen = Sdl_AudioOpen;
    r->AudioClose = Sdl_AudioClose;
    r->AudioSetVolume = Sdl_AudioSetVolume;
    r->AudioQueueSamples = Sdl_AudioQueueSamples;
    r->AudioStopOutput = Sdl_AudioStopOutput;
    r->AudioGetLagFrames = Sdl_AudioGetLagFrames;
    r->AudioGetQueuedSamples = Sdl_AudioGetQueuedSamples;
    r->AudioResume = Sdl_AudioResume;
}

const void* Sdl_GetExtension(const char* name, s32) {
    if (name && std::strcmp(name, KORV_EXT_MMDEV) == 0) return &kCaptureTable;
    return nullptr;
}
