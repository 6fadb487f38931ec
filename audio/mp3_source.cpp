// The MPEG audio mixer source: decodes the stream frame by frame, converts each frame to 48000 Hz and
// hands out exactly what the mixer asks for; looping and jumping to a time.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "audio/mp3.h"
#include "audio/resamp.h"
#include "core/log.h"

namespace {

// One decoded frame can add up to 6912 values (an 8 kHz frame at 48 kHz), so a request of this many
// frames always fits the buffer; longer requests are rendered in parts.
constexpr u32 kMaxPartFrames = (kMp3SourceBufferValues - 6912) / 2;

}  // namespace

CKorvaneMP3Context::CKorvaneMP3Context(std::shared_ptr<const std::vector<u8>> data, u64 size, bool loop)
    : m_data(std::move(data)), m_size(size), m_flags(kMp3FlagInitPending | (loop ? kMp3FlagLoop : 0u)) {
    if (!m_data) m_size = 0;
    if (m_data && m_size > m_data->size()) m_size = m_data->size();
    std::memset(&m_decoder, 0, sizeof m_decoder);
}

void CKorvaneMP3Context::Jump() {
    m_position = 0;
    m_read = 0;
    m_write = 0;
    if (m_jumpTarget > 0) {
        f64 total = 0.0;
        while (m_position < m_size) {
            const u64 left = m_size - m_position;
            const s32 count = left > (u64)INT_MAX ? INT_MAX : (s32)left;
            const s32 samples = Mp3_DecodeFrame(&m_decoder, m_data->data() + m_position, count, nullptr, &m_info);
            if (m_info.frameBytes <= 0 || samples <= 0) break;
            m_position += (u64)m_info.frameBytes;
            total += (f64)samples / (f64)m_info.sampleRate * 1000.0 * 1000.0;
            if (total >= (f64)m_jumpTarget) break;
        }
    }
    m_jumpPending = 0;
}

void CKorvaneMP3Context::Fill(u32 wanted) {
    const u32 target = std::min<u32>(wanted, kMp3SourceBufferValues);
    while (m_position < m_size && m_write - m_read < target && !m_unplayable) {
        if (m_read != 0) {
            std::memmove(m_samples, m_samples + m_read, sizeof(s16) * (m_write - m_read));
            m_write -= m_read;
            m_read = 0;
        }
        const u64 left = m_size - m_position;
        const s32 count = left > (u64)INT_MAX ? INT_MAX : (s32)left;
        const s32 samples = Mp3_DecodeFrame(&m_decoder, m_data->data() + m_position, count, m_framePcm, &m_info);
        if (m_info.channels == 0 && m_info.frameBytes > 0) {
            // Nothing decodable from here to the end (a trailing tag, junk): skipped, so the stream ends.
            m_position += (u64)m_info.frameBytes;
            continue;
        }
        if (m_info.channels != 2) {
            // Only two-channel streams are played; a stream that cannot play ends instead of staying
            // silent in the mixer forever.
            Log_PrintW(kLog_Warning, L"MP3: a frame with %d channel(s) at byte %llu; only stereo streams play\n",
                       (int)m_info.channels, (unsigned long long)m_position);
            m_unplayable = 1;
            break;
        }
        m_position += (u64)m_info.frameBytes;
        if (samples > 0) {
            const u32 values = 2u * (u32)samples;
            if (m_info.sampleRate == (s32)m_outputRate) {
                std::memcpy(m_samples + m_write, m_framePcm, sizeof(s16) * values);
                m_write += values;
            } else {
                const u32 m = 2u * (u32)std::lround((f64)m_outputRate / (f64)m_info.sampleRate * (f64)samples);
                if (m_write + m > kMp3SourceBufferValues) break;  // cannot happen for requests split as above
                Resamp_Resample(m_samples + m_write, (s32)m, m_framePcm, (s32)values);
                m_write += m;
            }
        } else if (m_position >= m_size || m_info.frameBytes <= 0) {
            break;
        }
    }
}

void CKorvaneMP3Context::RenderPart(s16* out, u32 frames) {
    u32 v = 2 * frames;
    bool restarted = false;
    for (;;) {
        if (m_flags & kMp3FlagInitPending) {
            m_flags &= ~kMp3FlagInitPending;
            Mp3_InitDecoder(&m_decoder);
        }
        if (m_jumpPending) Jump();
        Fill(v);
        const u32 c = std::min(m_write - m_read, v);
        std::memcpy(out, m_samples + m_read, sizeof(s16) * c);
        m_read += c;
        if (!(m_flags & kMp3FlagLoop) || m_position < m_size || m_unplayable) {
            std::memset(out + c, 0, sizeof(s16) * (v - c));
            return;
        }
        // The whole stream has been decoded: start again from its first byte.
        m_jumpTarget = 0;
        m_jumpPending = 1;
        m_position = 0;
        if (c == v) return;
        if (c == 0 && restarted) {
            // A whole pass gave nothing to play: silence rather than spinning here.
            std::memset(out, 0, sizeof(s16) * v);
            return;
        }
        restarted = true;
        out += c;
        v -= c;
    }
}

void CKorvaneMP3Context::Render(s16* out, u32 frames) {
    if (m_size == 0) {
        std::memset(out, 0, sizeof(s16) * 2 * frames);
        return;
    }
    while (frames > 0) {
        const u32 part = std::min(frames, kMaxPartFrames);
        RenderPart(out, part);
        out += 2 * part;
        frames -= part;
    }
}

CKorvaneMP3Source::CKorvaneMP3Source(std::shared_ptr<const std::vector<u8>> data, u64 size, bool loop,
                                     const SAudioSpatialParam* spatial) {
    SetSpatialParam(spatial);
    m_context = std::make_unique<CKorvaneMP3Context>(std::move(data), size, loop);
}

u32 CKorvaneMP3Source::Render(s16* out, u32 frames) {
    m_context->Render(out, frames);
    return frames;
}

bool CKorvaneMP3Source::IsFinished() {
    return m_context->m_position >= m_context->m_size || m_context->m_unplayable != 0;
}

void CKorvaneMP3Source::Control(s32 code, u64 value) {
    if (code == 1) {
        m_context->m_jumpTarget = value;
        m_context->m_jumpPending = 1;
    }
}

u64 Mixer_PlayMp3(std::shared_ptr<const std::vector<u8>> data, s32 size, bool loop, const SAudioSpatialParam* spatial) {
    if (size < 0) size = 0;
    return Mixer_PlayStreamingSource(std::make_unique<CKorvaneMP3Source>(std::move(data), (u64)size, loop, spatial));
}
