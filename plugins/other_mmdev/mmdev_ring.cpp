/*
 * Moves recorded frames from a capture thread to a reader through a byte ring, converting them to
 * 16-bit stereo only when they are read. CaptureTurn copies packets in the device's own format and
 * advances the write position; ReadFrames measures how far it is behind, adjusts its own position
 * and converts. One mutex guards both positions and the buffer, so the two sides may run on
 * different threads. Open must come first, because the ring is sized from the format.
 */
#include "plugins/other_mmdev/mmdev_ring.h"

#include <algorithm>
#include <cstring>

namespace {

// Truncates toward zero and clamps: 0.5 gives 16383, 1.0 gives 32767 and -1.0 gives -32767.
inline s16 FloatToS16(f32 v) {
    const f32 x = v * 32767.0f;
    if (!(x > -32768.0f)) return -32768;  // NaN falls here too
    if (x >= 32767.0f) return 32767;
    return (s16)(s32)x;
}

// Keeps the top two bytes of a little-endian sample. 8-bit samples are unsigned around 128, so 0
// becomes -32768 and 255 becomes 32512.
inline s16 IntToS16(const u8* sample, u16 bits) {
    switch (bits) {
        case 64: return (s16)(sample[6] | sample[7] << 8);
        case 32: return (s16)(sample[2] | sample[3] << 8);
        case 16: return (s16)(sample[0] | sample[1] << 8);
        case 8: return (s16)(((s32)sample[0] - 128) * 256);
        default: return 0;
    }
}

}  // namespace

bool MMDev_ConvertFrame(const u8* frame, const SMMDevFormat& format, s16* left, s16* right) {
    const u32 sampleBytes = format.bitsPerSample / 8;
    if (format.isFloat) {
        if (format.bitsPerSample != 32) return false;
        f32 l;
        memcpy(&l, frame, 4);
        *left = FloatToS16(l);
        if (format.channels >= 2) {
            f32 r;
            memcpy(&r, frame + 4, 4);
            *right = FloatToS16(r);
        } else {
            *right = *left;
        }
        return true;
    }
    if (format.bitsPerSample != 64 && format.bitsPerSample != 32 && format.bitsPerSample != 16 &&
        format.bitsPerSample != 8)
        return false;
    *left = IntToS16(frame, format.bitsPerSample);
    *right = format.channels >= 2 ? IntToS16(frame + sampleBytes, format.bitsPerSample) : *left;
    return true;
}

bool MMDev_FormatDeviceName(std::wstring& out, const wchar_t* friendlyName, const wchar_t* identifier) {
    std::wstring text = friendlyName ? friendlyName : L"Unknown";
    text += L" (";
    text += identifier ? identifier : L"";
    text += L")";
    if (text.size() > 127) return false;
    out = text;
    return true;
}

void CMMDevCaptureRing::Open(const SMMDevFormat& format) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_format = format;
    m_bytesPerFrame = format.BytesPerFrame();
    // 48,000 Hz with 8-byte frames gives 384,000 bytes. The size is a whole number of frames, so
    // the write position wraps exactly on a frame boundary.
    m_ringSize = m_bytesPerFrame * format.sampleRate;
    m_ring.assign(m_ringSize, 0);
    m_writePos = 0;
    m_open = m_ringSize != 0;
}

void CMMDevCaptureRing::Close() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_open = false;
    std::vector<u8>().swap(m_ring);
    m_ringSize = 0;
    m_writePos = 0;
}

void CMMDevCaptureRing::ResetWritePosition() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_writePos = 0;
}

bool CMMDevCaptureRing::CaptureTurn(IMMDevPacketSource* source) {
    const u8* data = nullptr;
    u32 frames = 0;
    bool silent = false;
    if (!source->NextPacket(&data, &frames, &silent)) return false;
    if (frames == 0) {
        source->ReleasePacket(0);
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_open && m_bytesPerFrame) {
            for (u32 f = 0; f < frames; ++f) {
                u8* dst = m_ring.data() + m_writePos;
                if (silent || !data)
                    memset(dst, 0, m_bytesPerFrame);
                else
                    memcpy(dst, data + (size_t)f * m_bytesPerFrame, m_bytesPerFrame);
                m_writePos = (m_writePos + m_bytesPerFrame) % m_ringSize;
            }
        }
    }
    source->ReleasePacket(frames);
    return true;
}

u32 CMMDevCaptureRing::ReadFrames(s16* out, s32 wanted, s32 maxFrames, bool fixedCount) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_open || m_bytesPerFrame == 0 || !out) return 0;
    const s64 W = m_writePos / m_bytesPerFrame;
    const s64 N = m_ringSize / m_bytesPerFrame;
    s64 R = m_readPos;
    // A reader ahead of the writer means the writer has wrapped, so R moves back by whole rings:
    // with N 48000, R 47900 and W 100 it becomes -100 and the backlog B is 200.
    if (R > W) R -= ((R - W + N - 1) / N) * N;
    const s64 B = W - R;
    s64 result;
    if (fixedCount) {
        if (B > 4 * (s64)wanted) R = W - wanted;
        result = std::min<s64>(B, wanted);
    } else {
        const s64 limit = B > 2 * (s64)wanted + 8 ? maxFrames : wanted;
        result = std::min<s64>(B, limit);
        // With wanted 480, a backlog above 7680 or below 448 moves the reader to 960 frames behind
        // the writer. From 448 to 943 fewer frames are consumed, so the backlog can grow: with
        // maxFrames 500, B 600 gives 480 + 480 - 500 = 460.
        if (B > 16 * (s64)wanted || B < (s64)wanted - 32)
            R = W - 2 * (s64)wanted;
        else if (B < 2 * (s64)wanted - 16)
            result += (s64)wanted - maxFrames;
    }
    // A count below zero means "consume nothing"; as an unsigned answer it would be a huge number.
    if (result < 0) result = 0;
    while (R < 0) R += N;
    s16 probe[2];
    if (!MMDev_ConvertFrame(m_ring.data(), m_format, &probe[0], &probe[1])) {
        m_readPos = (s32)R;  // a format the reader does not know: nothing written
        return 0;
    }
    // Fills maxFrames frames whatever the result is, so out needs room for 2 * maxFrames values.
    // Only result frames count as consumed.
    for (s32 i = 0; i < maxFrames; ++i) {
        const u8* frame = m_ring.data() + ((R + i) % N) * m_bytesPerFrame;
        MMDev_ConvertFrame(frame, m_format, &out[2 * i], &out[2 * i + 1]);
    }
    // May lie past the ring's end; the next call folds it back.
    m_readPos = (s32)(R + result);
    return (u32)result;
}

void CMMDevCaptureRing::SetPositionsForTest(u32 writeFrame, s32 readFrame) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_writePos = m_bytesPerFrame ? (writeFrame % (m_ringSize / m_bytesPerFrame)) * m_bytesPerFrame : 0;
    m_readPos = readFrame;
}
