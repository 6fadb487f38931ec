#pragma once
// A virtual audio CD whose single track plays what the computer captures. Each move to another sector
// reads a seventy-fifth of a second from the capture table and presents it as one 2,352-byte CD-DA sector
// of 588 stereo frames; reading one sector twice captures once.
#include <vector>

#include "cd/capture_api.h"
#include "cd/disc_image.h"

class CJaguarButchImageSysAudio final : public CKorvaneCDImageBase {
public:
    // Opens the capture device; DeviceOpen tells whether that worked.
    CJaguarButchImageSysAudio(const SMMDevAPI* api, s32 deviceIndex);
    ~CJaguarButchImageSysAudio() override;

    bool DeviceOpen() const { return m_deviceOpen; }

    u32 GetTrackSectorSize(u32) override { return kDiscSectorBytes; }
    u32 GetSessionTrackCount(u32) override { return 1; }
    u32 GetSessionFirstTrack(u32) override { return 1; }
    u32 GetTrackCount() override { return 1; }
    u32 GetSessionCount() override { return 1; }
    bool IsReady() override { return true; }
    void GetSessionTracks(s32* first, s32* last, u32) override;
    void GetSessionLeadOutMsf(s32* minutes, s32* seconds, s32* frames, u32) override;
    void GetTrackStartMsf(s32* minutes, s32* seconds, s32* frames, u32) override;
    u32 GetTrackSession(u32) override { return 0; }
    bool SeekSector(u32 address) override {
        m_current = address;
        return true;
    }
    u32 GetCurrentSector() override { return m_current; }
    const u8* GetSectorData() override;
    const u8* GetSubchannelData() override { return m_subchannel; }

private:
    const SMMDevAPI* m_api;
    s32 m_deviceIndex;
    u32 m_current = 0;
    s32 m_produced = -1;
    u8 m_sector[kDiscSectorBytes] = {};
    u8 m_subchannel[kDiscSubchannelBytes] = {};
    std::vector<s16> m_capture;
    bool m_deviceOpen = false;
};

