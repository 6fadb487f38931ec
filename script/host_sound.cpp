// Host functions of sound: sound resources (WAV samples, tracker modules, MPEG audio) played through the
// host mixer with spatial placement, the listener and impulse-response sets, the FFT and its spectrum
// pictures, and the 16-bit sample helpers. Guest arrays are copied out and back: guest memory gives no
// alignment for the host's element types.
#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <vector>

#include "audio/fft.h"
#include "audio/hrtf.h"
#include "audio/interpolate.h"
#include "audio/mixer.h"
#include "audio/mod.h"
#include "audio/mp3.h"
#include "core/log.h"
#include "core/mathutil.h"
#include "core/resources.h"
#include "script/host_internal.h"

using namespace vmhost;

namespace {

// Guest arrays of count elements at a guest address, copied into host memory and back.
template <typename T>
bool CopyIn(SX86Cpu* c, u32 index, u32 address, u64 count, std::vector<T>& out)
{
    // The count is 64-bit, so a guest's 32-bit count times the element size cannot wrap before
    // Span checks the range. A refused range leaves out as it was.
    const u8* p = Span(c, index, address, count * sizeof(T));
    if (!p) return false;
    out.resize(size_t(count));
    if (count) std::memcpy(out.data(), p, size_t(count) * sizeof(T));
    return true;
}
template <typename T>
bool CopyOut(SX86Cpu* c, u32 index, u32 address, const std::vector<T>& in)
{
    // The range is checked again here although most callers probe it first. Those early probes
    // only keep work from being done for an address that cannot take the result.
    u8* p = Span(c, index, address, u64(in.size()) * sizeof(T));
    if (!p) return false;
    if (!in.empty()) std::memcpy(p, in.data(), in.size() * sizeof(T));
    return true;
}

// A float to a 32-bit integer as the x87 and SSE conversions do it: truncated, and the integer
// indefinite (INT_MIN) for NaN and values outside the range.
s32 Truncate(f64 v)
{
    // The test is written negated so that NaN, which fails both comparisons, also ends in INT_MIN.
    // The lower bound lies one below INT_MIN because -2147483648.5 still truncates to a value that
    // fits.
    if (!(v > -2147483649.0 && v < 2147483648.0)) return INT_MIN;
    return s32(v);
}

// ---- sound resources: the guest holds the resource's host address, checked against its module's list ----

SVmSound* FindSound(CKorvaneVM* vm, u64 handle)
{
    if (handle == 0) return nullptr;
    // The handle is only compared with the addresses the modules hold and is never dereferenced,
    // so a stale or made-up value ends as null.
    for (const auto& entry : vm->modules)
        for (SVmSound* s : entry.second->sounds)
            if (u64(reinterpret_cast<uintptr_t>(s)) == handle) return s;
    return nullptr;
}

SVmSound* SoundAt(SX86Cpu* c, u32 index, void* p)
{
    // p points at the 8-byte handle, not at the sound. A zero handle gives null without a report;
    // a non-zero one that no module holds is reported under the caller's function number.
    u64 handle = 0;
    if (!ReadPtr(c, index, p, &handle) || handle == 0) return nullptr;
    SVmSound* s = FindSound(Vm(c), handle);
    if (!s) RefuseOnce(index, "Script host function %u: %016llX is not a sound resource\n", index, (unsigned long long)handle);
    return s;
}

bool ValidMod(const u8* data, u32 size)
{
    // The tag fills bytes 1080 to 1083, so 1084 is the least size at which the compare below stays
    // inside the data.
    if (size < 1084) return false;
    static const char* const kTags[] = {"M.K.", "M!K!", "6CHN", "8CHN", "28CH"};
    for (const char* tag : kTags)
        if (std::memcmp(data + 1080, tag, 4) == 0) return true;
    return false;
}

bool ValidMp3(const u8* data, u32 size)
{
    // Accepts either an MPEG frame sync, which is eleven set bits (FF FB passes, since FB & E0 is
    // E0), or a leading ID3 tag. Nothing further in the stream is looked at.
    if (size < 5) return false;
    return (data[0] == 0xFF && (data[1] & 0xE0) == 0xE0) || std::memcmp(data, "ID3", 3) == 0;
}

template <u32 Index, u32 Type>
u32 Api_CreateSound(SX86Cpu* c, void* p, u32 a, u32 b)
{
    // For this type an empty request leaves before the handle slot is cleared, so the guest's old
    // value stays there. The other types clear it first and then return.
    if (Type == kVmSound_Mod && (a == 0 || b == 0)) return 0;
    if (!p || !OnMainThread(c)) {
        Log_Print(kLog_Warning, "Resource must be created on the main thread.\n");
        return 0;
    }
    // Cleared before anything else can be refused, so that a script finds a null handle after a
    // later failure. The return value is 0 on success too; the slot is the only result.
    if (!WritePtr<u64>(c, Index, p, 0)) return 0;
    u32 request[2];
    // The request is two words: the guest address of the file's bytes, then the module that will
    // own the sound. b is the file's size in bytes.
    if (a == 0 || b == 0 || !ReadGuest(c, Index, a, &request) || request[0] == 0 || request[1] == 0) return 0;
    const u8* data = Span(c, Index, request[0], b);
    if (!data) return 0;
    auto sound = std::make_unique<SVmSound>();
    sound->type = Type;
    if (Type == kVmSound_Wave) {
        SResSoundHolder holder;
        u32 bytes = 0;
        if (!Res_ParseWav(&holder, &bytes, data, b)) return 0;
        const u8* samples = reinterpret_cast<const u8*>(holder.samples);
        // Only the parsed samples are kept, in a copy of their own, so the guest may reuse its
        // file buffer afterwards. The byte count is that of the samples, not of the file.
        sound->data = std::make_shared<const std::vector<u8>>(samples, samples + bytes);
        sound->bytes = bytes;
    } else {
        if (!(Type == kVmSound_Mod ? ValidMod(data, b) : ValidMp3(data, b))) {
            // The program's log, where every other refusal is told (a windowed program has no console).
            Log_Print(kLog_Warning, "Failed resource validation. The resource is invalid or unsupported.\n");
            return 0;
        }
        // Here the whole file is kept, header included, and the byte count is the file's size.
        sound->data = std::make_shared<const std::vector<u8>>(data, data + b);
        sound->bytes = b;
    }
    // The module has to accept the sound before release() gives up ownership. If it refuses, the
    // unique_ptr still owns the sound and deletes it on return.
    if (!Vm(c)->AddModuleTextureResource(request[1], sound.get(), false)) return 0;
    WritePtr<u64>(c, Index, p, u64(reinterpret_cast<uintptr_t>(sound.release())));
    return 0;
}

u32 Api_FreeSound(SX86Cpu* c, void* p, u32 a, u32)
{
    if (!OnMainThread(c)) return 0;
    u64 handle = 0;
    // The module's list is searched for the value: one it does not hold is reported, never touched.
    if (ReadPtr(c, 178, p, &handle) && handle)
        Vm(c)->FreeModuleTextureResource(a, reinterpret_cast<void*>(uintptr_t(handle)), false);
    return 0;
}

// The guest's spatial record (nine words) over the defaults of a new placement.
bool ReadSpatial(SX86Cpu* c, u32 index, u32 address, SAudioSpatialParam* out)
{
    // Words 0 to 4 and word 8 are floats carried as raw bits, hence the memcpy; a cast would
    // convert the integer's value instead.
    u32 w[9];
    if (!ReadGuest(c, index, address, &w)) return false;
    std::memcpy(&out->x, &w[0], 4);
    std::memcpy(&out->y, &w[1], 4);
    std::memcpy(&out->z, &w[2], 4);
    std::memcpy(&out->falloffDistance, &w[3], 4);
    std::memcpy(&out->gain, &w[4], 4);
    // The flag has the opposite sense: bit 0 clear turns squared falloff on, and bit 0 set turns
    // it off.
    out->squaredFalloff = (w[5] & 1) == 0;
    out->setIndex = s32(w[6]);
    out->secondSetIndex = s32(w[7]);
    std::memcpy(&out->secondSetLevel, &w[8], 4);
    // Not part of the guest's record; a new placement starts from a gain of 1.
    out->previousGain = 1.0f;
    return true;
}

u64 Play(const SVmSound* s, bool loop, const SAudioSpatialParam* spatial)
{
    // Picks the mixer's entry by resource type and returns its id for the playing sound, or 0 for
    // a type it does not know. A null spatial means that no placement was given.
    switch (s->type) {
    case kVmSound_Wave: return Mixer_PlayWave(s->data, s->bytes, loop, spatial);
    case kVmSound_Mod: return Mixer_PlayMod(s->data, s32(s->bytes), loop, spatial);
    case kVmSound_Mp3: return Mixer_PlayMp3(s->data, s32(s->bytes), loop, spatial);
    default:
        Log_Print(kLog_Info, "Sound played on invalid resource type: %i\n", s32(s->type));
        return 0;
    }
}

u32 Api_PlaySound(SX86Cpu* c, void* p, u32, u32)
{
    if (const SVmSound* s = SoundAt(c, 186, p)) Play(s, false, nullptr);
    return 0;
}

u32 Api_PlaySoundEx(SX86Cpu* c, void* p, u32, u32)
{
    // The request is four guest words: where to store the id, where the handle lies, the flags,
    // and the spatial record or 0 for none.
    u32 request[4];
    if (!ReadPtr(c, 271, p, &request)) return 0;
    // The place for the id is checked before playing; otherwise a bad address would leave a sound
    // running whose id the script could never learn.
    if (!Span(c, 271, request[0], 8)) return 0;
    const u8* handle = Span(c, 271, request[1], 8);
    if (!handle) return 0;
    const SVmSound* s = SoundAt(c, 271, const_cast<u8*>(handle));
    if (!s) return 0;
    SAudioSpatialParam spatial;
    if (request[3] && !ReadSpatial(c, 271, request[3], &spatial)) return 0;
    // Flag bit 0 loops the sound. Flag bit 1 counts only for a module, and only if playing gave an
    // id; it then reaches the source through the mixer by that id.
    const u64 id = Play(s, (request[2] & 1) != 0, request[3] ? &spatial : nullptr);
    if (id && s->type == kVmSound_Mod && (request[2] & 2))
        Mixer_WithSource(id, [](CKorvaneAudioSource* source, void*) { source->Control(2, 1); }, nullptr);
    WriteGuest<u64>(c, 271, request[0], id);
    return 0;
}

u32 Api_SetSoundSpatial(SX86Cpu* c, void* p, u32 a, u32)
{
    u64 id = 0;
    SAudioSpatialParam spatial;
    if (!ReadPtr(c, 272, p, &id) || !ReadSpatial(c, 272, a, &spatial)) return 0;
    // The callback receives the address of a local, so it has to finish before this function
    // returns.
    Mixer_WithSource(
        id, [](CKorvaneAudioSource* source, void* user) { source->SetSpatialParam(static_cast<SAudioSpatialParam*>(user)); },
        &spatial);
    return 0;
}

u32 Api_StopSound(SX86Cpu* c, void* p, u32, u32)
{
    u64 id = 0;
    if (ReadPtr(c, 273, p, &id)) Mixer_StopSound(id);
    return 0;
}

u32 Api_IsSoundFinished(SX86Cpu* c, void* p, u32, u32)
{
    u64 id = 0;
    // An unreadable id counts as finished, so a script that waits for the end does not wait
    // forever.
    if (!ReadPtr(c, 274, p, &id)) return 1;
    return Mixer_IsSoundFinished(id) ? 1 : 0;
}

u32 Api_LoadHrirSet(SX86Cpu* c, void* p, u32 a, u32)
{
    // A null blob would ask for the default set: a script always hands its own.
    const u8* blob = a ? PtrSpan(c, 269, p, a) : nullptr;
    // a is the blob's length in bytes and p its start. All ones is returned when a is zero or the
    // range is refused; otherwise the loader's own result is passed on.
    return blob ? u32(Hrtf_LoadIRSet(blob, a, 0)) : 0xFFFFFFFFu;
}

u32 Api_SetListener(SX86Cpu* c, void* p, u32, u32)
{
    u32 record[4];
    f32 v[4][3];
    if (!ReadPtr(c, 270, p, &record)) return 0;
    // The record holds four guest addresses of three floats each. All four are read before the
    // mixer is told, so a bad address changes nothing.
    for (u32 i = 0; i < 4; ++i)
        if (!ReadGuest(c, 270, record[i], &v[i])) return 0;
    Mixer_SetListener(v[0], v[1], v[2], v[3]);
    return 0;
}

// ---- FFT ----

u32 Api_FftForward(SX86Cpu* c, void*, u32 a, u32 b)
{
    u32 record[2];
    // The raised size, not b, decides how much guest memory is read and written: with n at 1024,
    // 1024 floats go in and 513 complex bins come out.
    const u32 n = Fft_RaisedSize(b);
    if (n < 2 || !ReadGuest(c, 217, a, &record)) return 0;
    std::vector<f32> in;
    if (!CopyIn(c, 217, record[1], n, in) || !Span(c, 217, record[0], u64(n / 2 + 1) * sizeof(VeskComplex))) return 0;
    std::vector<VeskComplex> out(n / 2 + 1);
    Fft_Forward(out.data(), in.data(), n);
    CopyOut(c, 217, record[0], out);
    return 0;
}

u32 Api_FftInverse(SX86Cpu* c, void*, u32 a, u32 b)
{
    u32 record[2];
    // The record has the same order as in the forward transform, spectrum first and samples
    // second, so here the input is record[0]. n again counts the real samples, not the bins.
    const u32 n = Fft_RaisedSize(b);
    if (n < 2 || !ReadGuest(c, 218, a, &record)) return 0;
    std::vector<VeskComplex> in;
    if (!CopyIn(c, 218, record[0], n / 2 + 1, in) || !Span(c, 218, record[1], u64(n) * sizeof(f32))) return 0;
    std::vector<f32> out(n);
    Fft_Inverse(out.data(), in.data(), n);
    CopyOut(c, 218, record[1], out);
    return 0;
}

u32 Api_FftBinMagnitudes(SX86Cpu* c, void*, u32 a, u32 b)
{
    u32 record[2], bins[3];
    // bins holds the number of output values, the number of spectrum entries and a third value
    // that goes to Fft_BinMagnitudes as it is. No output values means nothing to do.
    if (!ReadGuest(c, 227, a, &record) || !ReadGuest(c, 227, b, &bins) || bins[0] == 0) return 0;
    std::vector<VeskComplex> spectrum;
    if (!CopyIn(c, 227, record[1], bins[1], spectrum) || !Span(c, 227, record[0], u64(bins[0]) * 4)) return 0;
    std::vector<f32> out(bins[0]);
    Fft_BinMagnitudes(out.data(), spectrum.data(), bins[0], bins[1], bins[2]);
    CopyOut(c, 227, record[0], out);
    return 0;
}

u32 Api_DrawSpectrumImage(SX86Cpu* c, void*, u32 a, u32 b)
{
    // record holds the guest addresses of the image, the magnitudes, the bottom colour and the top
    // colour; size holds the width, the height and the number of magnitudes.
    u32 record[4], size[3];
    f32 bottom[4], top[4];
    if (!ReadGuest(c, 228, a, &record) || !ReadGuest(c, 228, b, &size)) return 0;
    const u32 w = size[0], h = size[1], n = size[2];
    const u64 bytes = u64(w) * h * 4;
    u8* image = Span(c, 228, record[0], bytes);
    std::vector<f32> mag;
    if (!image || !CopyIn(c, 228, record[1], n, mag) || !ReadGuest(c, 228, record[2], &bottom) ||
        !ReadGuest(c, 228, record[3], &top))
        return 0;
    // The clear comes before the test for no magnitudes, so an empty spectrum still gives a blank
    // image instead of leaving old pixels.
    std::memset(image, 0, size_t(bytes));
    if (n == 0) return 0;
    for (u32 i = 0; i < w; ++i) {
        // Spreads the magnitudes over the columns and interpolates between neighbours. With w = 8
        // and n = 4, column 3 gives v = 1.5, so k is 1 and m lies halfway between mag[1] and
        // mag[2].
        const f32 v = f32(i) / f32(w) * f32(n);
        // Keeps k on the last entry: in the same example column 7 has v = 3.5, capped to 3.25, so
        // k is 3 and the interpolation below is skipped for want of a neighbour.
        const u32 k = u32(std::min(v, f32(n) - 0.75f));
        f32 m = mag[k];
        const f32 frac = v - std::floor(v);
        if (frac > 0.0f && k < n - 1) m += (mag[k + 1] - m) * frac;
        f32 t[4], base[4];
        for (u32 ch = 0; ch < 4; ++ch) {
            // The fourth root lifts weak values in the colour only; the bar's height stays linear.
            // A magnitude of 0.0625 reaches half of the way to the top colour but fills a
            // sixteenth of the height.
            t[ch] = (bottom[ch] + (top[ch] - bottom[ch]) * std::pow(m, 0.25f)) * 255.0f;
            base[ch] = bottom[ch] * 255.0f;
        }
        // Truncate's INT_MIN becomes a huge unsigned number, so NaN and negative or oversized
        // products are all capped to h - 1. For h = 0 that cap wraps, and the j < h test below
        // then keeps the loop from drawing.
        const u32 barHeight = std::min(u32(Truncate(f64(f32(h) * m))), h - 1);
        const u32 pixels = std::max(barHeight, 1u);
        // The fraction runs from 0 up to just below 1: a bar of 4 rows gets 0, 0.25, 0.5 and 0.75.
        // A bar of height 0 still draws one row, in the bottom colour.
        const f32 step = barHeight < 2 ? 1.0f : 1.0f / f32(barHeight);
        for (u32 j = 0; j < pixels && j < h; ++j) {
            // Rows are stored from the top down, so j = 0 is the image's last row and the bar
            // grows upwards.
            u8* px = image + (u64(h - 1 - j) * w + i) * 4;
            for (u32 ch = 0; ch < 4; ++ch) px[ch] = u8(Truncate(f64((t[ch] - base[ch]) * (f32(j) * step) + base[ch])));
        }
    }
    return 0;
}

// ---- 16-bit samples ----

u32 Api_ResampleS16(SX86Cpu* c, void*, u32 a, u32 b)
{
    u32 record[2], counts[3];
    if (!ReadGuest(c, 214, a, &record) || !ReadGuest(c, 214, b, &counts)) return 0;
    // counts holds the output length, the input length and the method, 1 or 2; another method is
    // refused before any sample is read.
    if (counts[2] != 1 && counts[2] != 2) return 0;
    // The resamplers take signed 32-bit lengths, so larger counts would turn negative in the casts
    // below.
    if (counts[0] > 0x7FFFFFFFu || counts[1] > 0x7FFFFFFFu) return 0;
    std::vector<s16> src;
    if (!CopyIn(c, 214, record[1], counts[1], src) || !Span(c, 214, record[0], u64(counts[0]) * 2)) return 0;
    std::vector<s16> dst(counts[0]);
    // With an empty source the guest's output is left untouched; the zeros in dst are not copied
    // out.
    if (counts[0] == 0 || counts[1] == 0) return 0;
    if (counts[2] == 2)
        Resamp_CubicSpan(dst.data(), s32(counts[0]), src.data(), s32(counts[1]), counts[1]);
    else
        Util_ResampleCubic16(dst.data(), s32(counts[0]), src.data(), s32(counts[1]));
    CopyOut(c, 214, record[0], dst);
    return 0;
}

// Interleaved pairs: only whole pairs are converted (an odd last value has no partner to read).
u32 Api_S16ToFloat(SX86Cpu* c, void*, u32 a, u32 b)
{
    u32 record[3];
    if (!ReadGuest(c, 215, a, &record)) return 0;
    // b counts single values, not pairs: 5 gives 2 pairs. The record holds the left output, the
    // right output or 0, and the source. Without a right output the two channels are averaged into
    // the left one.
    const u32 pairs = b / 2;
    std::vector<s16> s;
    if (pairs == 0 || !CopyIn(c, 215, record[2], u64(pairs) * 2, s)) return 0;
    std::vector<f32> left(pairs), right(pairs);
    for (u32 i = 0; i < pairs; ++i) {
        const f32 l = f32(s[2 * i]) / 32768.0f, r = f32(s[2 * i + 1]) / 32768.0f;
        if (record[1]) {
            left[i] = l;
            right[i] = r;
        } else {
            left[i] = (r + l) * 0.5f;
        }
    }
    // Checked before the left channel is written, so a bad right address leaves both outputs
    // untouched.
    if (record[1] && !Span(c, 215, record[1], u64(pairs) * 4)) return 0;
    if (!CopyOut(c, 215, record[0], left)) return 0;
    if (record[1]) CopyOut(c, 215, record[1], right);
    return 0;
}

s16 ToS16(f32 v)
{
    // Limits before converting, so 1.0, which scales to 32768, gives 32767 instead of wrapping to
    // -32768. NaN passes both tests, becomes INT_MIN in Truncate and ends as 0, its low 16 bits.
    const f32 x = v * 32768.0f;
    if (x >= 32767.0f) return 32767;
    if (x <= -32768.0f) return -32768;
    return s16(Truncate(f64(x)));
}

u32 Api_FloatToS16(SX86Cpu* c, void*, u32 a, u32 b)
{
    u32 record[3];
    if (!ReadGuest(c, 216, a, &record)) return 0;
    const u32 pairs = b / 2;
    std::vector<f32> left, right;
    if (pairs == 0 || !CopyIn(c, 216, record[1], pairs, left)) return 0;
    if (record[2] && !CopyIn(c, 216, record[2], pairs, right)) return 0;
    // Without a right channel the left one goes into both halves of each pair. The record's order
    // is output, left, right.
    const std::vector<f32>& second = record[2] ? right : left;
    std::vector<s16> out(size_t(pairs) * 2);
    for (u32 i = 0; i < pairs; ++i) {
        out[2 * i] = ToS16(left[i]);
        out[2 * i + 1] = ToS16(second[i]);
    }
    CopyOut(c, 216, record[0], out);
    return 0;
}

u32 Api_MixS16(SX86Cpu* c, void*, u32 a, u32 b)
{
    u32 record[2], counts[2];
    if (!ReadGuest(c, 236, a, &record) || !ReadGuest(c, 236, b, &counts) || counts[0] == 0) return 0;
    std::vector<u16> dst, src;
    // Both inputs are copied before the mix, so overlapping guest ranges are mixed from their old
    // values. The result replaces the first one.
    if (!CopyIn(c, 236, record[0], counts[0], dst) || !CopyIn(c, 236, record[1], counts[0], src)) return 0;
    const bool big = (counts[1] & 1) != 0;
    // Bit 0 of counts[1] marks big-endian samples. They are swapped to host order for the addition
    // and back for storing: 0x1234 becomes 0x3412 and returns.
    auto swap = [big](u16 v) { return big ? u16(v << 8 | v >> 8) : v; };
    for (size_t i = 0; i < dst.size(); ++i) {
        // The sum is taken in 32 bits and then limited: 30000 + 10000 gives 32767, where a 16-bit
        // sum would wrap to a negative value.
        const s32 sum = s32(s16(swap(dst[i]))) + s32(s16(swap(src[i])));
        dst[i] = swap(u16(s16(std::clamp(sum, -32768, 32767))));
    }
    CopyOut(c, 236, record[0], dst);
    return 0;
}

}  // namespace

void VmHost_FillSound(SVmHostFn* t)
{
    // The slot is the number the function passes to the guest memory helpers and reports, as a
    // template argument or a literal in its body. Change both together, or a refusal names the
    // wrong function.
    t[177] = Api_CreateSound<177, kVmSound_Wave>;
    t[267] = Api_CreateSound<267, kVmSound_Mod>;
    t[268] = Api_CreateSound<268, kVmSound_Mp3>;
    t[178] = Api_FreeSound;
    t[186] = Api_PlaySound;
    t[271] = Api_PlaySoundEx;
    t[272] = Api_SetSoundSpatial;
    t[273] = Api_StopSound;
    t[274] = Api_IsSoundFinished;
    t[269] = Api_LoadHrirSet;
    t[270] = Api_SetListener;
    t[217] = Api_FftForward;
    t[218] = Api_FftInverse;
    t[227] = Api_FftBinMagnitudes;
    t[228] = Api_DrawSpectrumImage;
    t[214] = Api_ResampleS16;
    t[215] = Api_S16ToFloat;
    t[216] = Api_FloatToS16;
    t[236] = Api_MixS16;
}
