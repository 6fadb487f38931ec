#pragma once
// Spatial audio: sources placed around a listener, either panned by direction or rendered binaurally by
// convolving them with head-related impulse responses (HRIRs) picked by direction from a loaded set.
// Sets come in a blob of the program's own (a 76-byte header, then the responses raw or as a zlib
// stream), are cached by content and by output rate, and never unloaded. Everything here runs under the
// mixer's source-list lock.
#include <map>
#include <memory>
#include <vector>

#include "audio/fft.h"
#include "core/types.h"

class CKorvaneAudioSource;

struct SAudioSpatialParam {
    // The caller's placement.
    f32 x = 0.0f, y = 0.0f, z = 0.0f;
    f32 falloffDistance = 0.0f;  // 0: no distance attenuation
    f32 gain = 1.0f;
    bool squaredFalloff = true;
    s32 setIndex = -1;
    s32 secondSetIndex = -1;
    f32 secondSetLevel = 0.0f;
    // The owner's: response spectra of the previous block (for the cross-fade) and its gain.
    std::shared_ptr<std::vector<VeskComplex>> historyLeft;
    std::shared_ptr<std::vector<VeskComplex>> historyRight;
    u32 historySize = 0;
    f32 previousGain = 1.0f;
};

enum : u32 {
    kHrirMagic = 0xD4E7260C,
    kHrirVersion = 1,
    kHrirHeaderBytes = 76,
    kHrirMaxTaps = 4096,
    kHrirTailValues = 32768,
};

struct SHrirHeader {
    u32 magic, version, taps, azimuthCount, elevationCount, sampleRate, reserved;
    f32 azimuthMin, azimuthMax, elevationMin, elevationMax;
    u64 packedSize, rawSize;
};
// Reads the little-endian header; false when fewer than 76 bytes are given.
bool Hrtf_ReadHeader(const u8* blob, u64 bytes, SHrirHeader* out);
// Writes a blob around responses (raw when compress is false, else a zlib stream).
std::vector<u8> Hrtf_MakeBlob(const SHrirHeader& header, const std::vector<f32>& responses, bool compress);

struct SAudioIRData {
    u8 headerBytes[kHrirHeaderBytes] = {};
    SHrirHeader header{};  // taps and rate are the copy's own for a resampled copy
    u32 rawSize = 0;
    u32 fftSize = 0;
    u64 key = 0;
    std::vector<f32> responses;  // by elevation, azimuth, channel (left, right), tap
    // Work arrays.
    std::vector<f32> outLeft, outRight, fftIn, interpolated;
    std::vector<VeskComplex> specLeft, specRight, block1, block2;
    std::map<u32, s32> rateMap;  // output rate -> index of the resampled copy

    void Prepare();  // sizes the work arrays for fftSize and the taps
    // The left and right responses (taps values each, left first) for a direction in degrees.
    const f32* GetIR(f32 azimuth, f32 elevation);
};

// The FFT size for a response length: the next power of two at least twice the taps, so that a block of
// taps frames convolved with taps of response fits without wrapping.
u32 Hrtf_FftSizeFor(u32 taps);

// Index of the set for the blob at the rate (0: the blob's own), -1 when the blob is not valid; a null
// blob asks for the default set (the "-hrir" blob when one was given, else the built-in set).
s32 Hrtf_LoadIRSet(const void* blob, u32 bytes, u32 sampleRate);
// The blob named with "-hrir" (kept shared; used for the default set from the next load on).
void Hrtf_SetDefaultBlob(std::shared_ptr<const std::vector<u8>> blob);
// The built-in set's blob: 128 taps, 180 azimuths over 0-360 degrees, 3 elevations, 48000 Hz.
const std::vector<u8>& Hrtf_BuiltinBlob();
u32 Hrtf_SetCount();
std::shared_ptr<SAudioIRData> Hrtf_Set(u32 index);

void Mixer_SetListener(const f32 position[3], const f32 forward[3], const f32 right[3], const f32 up[3]);
// Azimuth (0 ahead, 90 left, 270 right) and elevation in degrees of the direction v (listener minus
// source, normalised) against the listener's axes.
void Hrtf_DirectionAngles(const f32 v[3], f32* azimuth, f32* elevation);
// Renders count mono samples binaurally into out (count + F - taps stereo frames) with the record's set;
// *tailValues = the values after count frames that the caller adds to the start of its next block.
void Hrtf_SpatializeBlock(s16* out, s32* tailValues, SAudioSpatialParam* param, const s16* mono, u32 count);
// out[i] for outCount values from inCount, linear, clamped to -1..1.
void Hrtf_ResampleIR(f32* out, u32 outCount, const f32* in, u32 inCount);

// The mixer's spatial hooks.
void Hrtf_LoadDefaultIRSet();
void Hrtf_AssignParam(std::shared_ptr<SAudioSpatialParam>& own, const SAudioSpatialParam* p);
void Hrtf_PlaceSource(CKorvaneAudioSource* source, s16* render, u32 frames, std::vector<s16>& tail, u32* pendingValues);

// Drops every set, the default blob and the listener (tests).
void Hrtf_ResetForTests();
