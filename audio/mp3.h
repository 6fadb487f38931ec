#pragma once
// MPEG audio: a frame decoder for Layers I, II and III (MPEG-1, the lower sampling frequencies of
// MPEG-2 and the 8-12 kHz extension called MPEG 2.5), fed one frame at a time from a stream held in
// memory, and CKorvaneMP3Source, the mixer source that plays such a stream at 48000 Hz.
#include <memory>
#include <vector>

#include "audio/mixer.h"
#include "core/types.h"

enum : u32 {
    kMp3MaxSamplesPerFrame = 1152,           // per channel
    kMp3MaxPcmValues = 2 * kMp3MaxSamplesPerFrame,
    kMp3ReservoirBytes = 511,
    kMp3MaxFrameBytes = 2304,                // free-format frames are looked for within this distance
    kMp3SourceBufferValues = 36864,
};

// Decoder state kept between frames: the overlap of the Layer III transform, the history of the
// synthesis filter bank, the bit reservoir and what it needs to follow a stream.
struct SMp3Decoder {
    f32 overlap[2][576];       // per channel, the second halves of the last granule's 32 x 36 transform outputs
    f32 synthHistory[960];     // the last 15 transformed blocks of 32 values, per channel
    s32 reservoirBytes;
    s32 freeFormatBytes;       // frame length of a free-format stream, 0 while none is known
    u8 lastHeader[4];          // byte 0 = 0xFF while synchronised
    u8 reservoir[kMp3ReservoirBytes];
};

struct SMp3FrameInfo {
    s32 frameBytes;   // consumed, garbage before the frame included
    s32 frameOffset;  // garbage skipped before the frame
    s32 channels;
    s32 sampleRate;
    s32 layer;
    s32 bitrate;      // kbit/s, 0 for free format
};

// Marks the decoder unsynchronised: the next call looks for a frame from scratch.
void Mp3_InitDecoder(SMp3Decoder* dec);
// Decodes the first frame in bytes[0, count) into pcm (interleaved by channel; up to 1152 x 2 values)
// and answers the samples per channel. With pcm null the frame is only found and described. 0 means no
// samples: nothing complete was found (info->frameBytes then tells how much can be skipped), or the
// frame was refused or its reservoir data were missing (info->frameBytes still advances past it).
s32 Mp3_DecodeFrame(SMp3Decoder* dec, const u8* bytes, s32 count, s16* pcm, SMp3FrameInfo* info);
// The conversion of one synthesised value (full scale 32768) to a 16-bit sample.
s16 Mp3_ToPcm(f32 x);

// Header helpers (also used by tests and tools).
bool Mp3_IsValidHeader(const u8* h);
bool Mp3_HeadersMatch(const u8* first, const u8* second);
// Frame bytes without padding for a header (freeFormatBytes for bitrate index 0).
s32 Mp3_FrameBytes(const u8* h, s32 freeFormatBytes);

enum : u32 {
    kMp3FlagLoop = 1,
    kMp3FlagInitPending = 0x80000000u,
};

class CKorvaneMP3Context {
public:
    CKorvaneMP3Context(std::shared_ptr<const std::vector<u8>> data, u64 size, bool loop);
    // Writes exactly 2 x frames values of 48000 Hz stereo (silence where nothing is decoded).
    void Render(s16* out, u32 frames);

    std::shared_ptr<const std::vector<u8>> m_data;
    u64 m_position = 0;
    u64 m_size;
    u64 m_jumpTarget = 0;
    u8 m_jumpPending = 0;
    u32 m_outputRate = kMixerRate;
    u32 m_flags;
    SMp3Decoder m_decoder;
    SMp3FrameInfo m_info = {};
    s16 m_samples[kMp3SourceBufferValues];
    s16 m_framePcm[kMp3MaxPcmValues];
    u32 m_read = 0;
    u32 m_write = 0;
    // Set when a frame the source cannot play (not two channels) stopped the stream.
    u8 m_unplayable = 0;

private:
    void RenderPart(s16* out, u32 frames);
    void Jump();
    void Fill(u32 wanted);
};

class CKorvaneMP3Source : public CKorvaneAudioSource {
public:
    CKorvaneMP3Source(std::shared_ptr<const std::vector<u8>> data, u64 size, bool loop,
                      const SAudioSpatialParam* spatial);
    u32 Render(s16* out, u32 frames) override;
    bool IsFinished() override;
    // Code 1: jump to value microseconds from the start of the stream.
    void Control(s32 code, u64 value) override;
    const CKorvaneMP3Context& Context() const { return *m_context; }

private:
    std::unique_ptr<CKorvaneMP3Context> m_context;
};

// Starts an MPEG audio stream playing through the mixer (mix-ahead); answers the sound id.
u64 Mixer_PlayMp3(std::shared_ptr<const std::vector<u8>> data, s32 size, bool loop, const SAudioSpatialParam* spatial);
