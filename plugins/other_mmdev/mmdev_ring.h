#pragma once
// The capture side of the audio-capture extension without Windows: the ring that the capture thread fills
// with packets in the device's own format, and the reader that hands the host 16-bit stereo frames with
// the drift rules that keep it close behind the writer. The Core Audio capture client sits behind
// IMMDevPacketSource, so the same code runs against a fake client in the tests.
#include <mutex>
#include <string>
#include <vector>

#include "core/types.h"

// The device's mix format, as far as the reader needs it.
struct SMMDevFormat {
    u32 sampleRate = 0;
    u16 channels = 0;
    u16 bitsPerSample = 0;
    bool isFloat = false;  // format tag 3, or the extensible tag with the IEEE-float subformat
    u32 BytesPerFrame() const { return (u32)bitsPerSample * channels / 8; }
};

// One capture client: hands out the next packet and takes it back.
class IMMDevPacketSource {
public:
    virtual ~IMMDevPacketSource() = default;
    // False when there is no packet (or the call failed); frames may be 0.
    virtual bool NextPacket(const u8** data, u32* frames, bool* silent) = 0;
    virtual void ReleasePacket(u32 frames) = 0;
};

class CMMDevCaptureRing {
public:
    // Allocates one second of the format, zeroed; the write position starts at 0. The read position is
    // kept across opens.
    void Open(const SMMDevFormat& format);
    // Frees the ring; ReadFrames then answers 0.
    void Close();
    bool IsOpen() const { return m_open; }
    const SMMDevFormat& Format() const { return m_format; }

    // The capture thread's start (write position back to 0) and one turn: copies one packet into the ring
    // frame by frame (zeros for a silent packet) and releases it. False when no packet was there.
    void ResetWritePosition();
    bool CaptureTurn(IMMDevPacketSource* source);

    // ReadFrames of the table.
    u32 ReadFrames(s16* out, s32 wanted, s32 maxFrames, bool fixedCount);

    // Test views.
    s32 ReadPosition() const { return m_readPos; }
    u32 WriteFrame() const { return m_bytesPerFrame ? m_writePos / m_bytesPerFrame : 0; }
    u32 RingFrames() const { return m_bytesPerFrame ? m_ringSize / m_bytesPerFrame : 0; }
    void SetPositionsForTest(u32 writeFrame, s32 readFrame);

private:
    std::mutex m_lock;
    bool m_open = false;
    SMMDevFormat m_format;
    u32 m_bytesPerFrame = 0;
    std::vector<u8> m_ring;
    u32 m_ringSize = 0;
    u32 m_writePos = 0;  // bytes
    s32 m_readPos = 0;   // frames
};

// Converts one frame of the device's format into a 16-bit stereo pair. False for a bit depth the reader
// does not know (24-bit integer and others).
bool MMDev_ConvertFrame(const u8* frame, const SMMDevFormat& format, s16* left, s16* right);

// "friendly name (identifier)" in at most 127 characters; the friendly name is "Unknown" when missing.
// False when the text does not fit.
bool MMDev_FormatDeviceName(std::wstring& out, const wchar_t* friendlyName, const wchar_t* identifier);
