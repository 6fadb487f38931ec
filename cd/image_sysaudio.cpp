/*
 * Turns live captured audio into the sectors of a one-track disc. A seek only stores the address;
 * GetSectorData captures when that address differs from the last one produced, applies the host's
 * scale and resamples to 588 stereo frames if needed. The track layout and subchannel bytes are
 * fixed, and a capture that yields nothing becomes silence.
 */
#include "cd/image_sysaudio.h"

#include <algorithm>
#include <cstring>

#include "audio/interpolate.h"
#include "cd/disc_mount.h"

namespace {
constexpr u32 kFramesPerSector = kDiscSectorBytes / 4;  // 588

// The limits come first because converting an out-of-range float to an integer is undefined.
s16 Clamp16(f32 v) {
    if (v > 32767.0f) return 32767;
    if (v < -32768.0f) return -32768;
    return static_cast<s16>(v);  // truncation toward zero
}
}  // namespace

CJaguarButchImageSysAudio::CJaguarButchImageSysAudio(const SMMDevAPI* api, s32 deviceIndex)
    : m_api(api), m_deviceIndex(deviceIndex) {
    EncodeSubchannel(m_subchannel, 1, 0, 300, 300, false);
    m_deviceOpen = m_api && m_api->OpenDevice(deviceIndex);
}

CJaguarButchImageSysAudio::~CJaguarButchImageSysAudio() {
    if (m_deviceOpen) m_api->CloseDevice();
}

void CJaguarButchImageSysAudio::GetSessionTracks(s32* first, s32* last, u32) { *first = *last = 1; }

void CJaguarButchImageSysAudio::GetSessionLeadOutMsf(s32* minutes, s32* seconds, s32* frames, u32) {
    *minutes = 1;
    *seconds = *frames = 0;
}

void CJaguarButchImageSysAudio::GetTrackStartMsf(s32* minutes, s32* seconds, s32* frames, u32) {
    *minutes = *seconds = 0;
    *frames = 150;
}

const u8* CJaguarButchImageSysAudio::GetSectorData() {
    // m_produced is set before capturing, so a silent result also stays until another address is
    // asked for.
    if (static_cast<s32>(m_current) == m_produced) return m_sector;
    m_produced = static_cast<s32>(m_current);
    const u32 rate = m_deviceOpen ? m_api->GetSampleRate() : 0;
    // Rounded to the nearest frame: 48000 Hz gives 640 and 44100 Hz gives 588. A closed device has
    // rate 0 and ends in silence.
    const s32 frames = static_cast<s32>(rate / 75.0 + 0.5);
    if (frames <= 0) {
        std::memset(m_sector, 0, sizeof(m_sector));
        return m_sector;
    }
    // The table writes frames + 8 frames whatever it answers.
    const size_t need = static_cast<size_t>(frames + 8) * 2 + 16;
    if (m_capture.size() < need) m_capture.assign(need, 0);
    const s32 got = static_cast<s32>(std::min<u32>(m_api->ReadFrames(m_capture.data(), frames, frames + 8, true),
                                                   static_cast<u32>(frames + 8)));
    if (got <= 0) {
        std::memset(m_sector, 0, sizeof(m_sector));
        return m_sector;
    }
    const f32 k = g_discMountHost.SystemAudioScale();
    if (k < 0.9999f || k > 1.0001f)
        for (s32 i = 0; i < got * 2; i++) m_capture[i] = Clamp16(m_capture[i] * k);
    // At 44100 Hz the samples fit as they are; at 48000 Hz 1280 samples are resampled to 1176.
    if (got == static_cast<s32>(kFramesPerSector)) {
        std::memcpy(m_sector, m_capture.data(), kDiscSectorBytes);
    } else {
        s16 out[kFramesPerSector * 2];
        Resamp_CubicSpan(out, kFramesPerSector * 2, m_capture.data(), got * 2, static_cast<u32>(got * 2));
        std::memcpy(m_sector, out, kDiscSectorBytes);
    }
    return m_sector;
}
