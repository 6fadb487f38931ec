// The machine's save-state stream: whole machine out, whole machine in, older versions included.
#include <cmath>
#include <cstring>

#include "core/log.h"
#include "machine/cd_iface.h"
#include "machine/links.h"
#include "machine/state_stream.h"
#include "machine/system.h"

namespace {

enum : u32 {
    kIoImageBytes = 0x1000000 - kBusIoBase,  // 2,097,408
    kJerryBlock1 = 7 * 4 + kI2SRingSize * 2 + 4,
    kStateExtrasAddress = 0x81F7F8,
};

// Walks a stream by the layout of its version and checks that every item is there in full.
class CStateWalker {
public:
    CStateWalker(const u8* data, u32 size) : m_data(data), m_size(size) {}
    bool Skip(u64 n) {
        if (n > m_size - m_pos) return false;
        m_pos += static_cast<u32>(n);
        return true;
    }
    bool U32(u32* v) {
        if (4 > m_size - m_pos) return false;
        std::memcpy(v, m_data + m_pos, 4);
        m_pos += 4;
        return true;
    }
    const u8* Here() const { return m_data + m_pos; }
    u32 Remaining() const { return m_size - m_pos; }

private:
    const u8* m_data;
    u32 m_size;
    u32 m_pos = 0;
};

bool WalkRecordTable(CStateWalker& w) {
    u32 count;
    if (!w.U32(&count) || count > kMemTrackMaxRecords) return false;
    for (u32 i = 0; i < count; i++) {
        u32 deleted;
        if (!w.U32(&deleted)) return false;
        if (deleted) continue;
        u32 appLen, fileLen, dataSize;
        if (!w.U32(&appLen) || !w.U32(&fileLen) || !w.U32(&dataSize)) return false;
        if (dataSize >= kMemTrackImageLimit) return false;
        if (!w.Skip(static_cast<u64>(appLen) + fileLen + dataSize)) return false;
    }
    return true;
}

}  // namespace

bool CJaguarSystem::ValidateState(const SJaguarStateStream* s, const char** reason) const {
    const char* dummy;
    if (!reason) reason = &dummy;
    if (!s || !s->data || s->capacity <= 8) {
        *reason = "stream too short";
        return false;
    }
    CStateWalker w(s->data, s->capacity);
    u32 magic = 0, version = 0;
    w.U32(&magic);
    w.U32(&version);
    if (magic != kStateMagic) {
        *reason = "not a machine state";
        return false;
    }
    if (version < kStateMinVersion || version > kStateVersion) {
        *reason = "unsupported state version";
        return false;
    }
    *reason = "truncated or damaged state";
    if (!w.Skip(kDramSize) || !w.Skip(kIoImageBytes)) return false;
    if (w.Remaining() < kSystemHeaderBlockSize) return false;
    u32 loadedFlags;
    f64 clocks[4];
    std::memcpy(&loadedFlags, w.Here(), 4);
    std::memcpy(clocks, w.Here() + 40, sizeof(clocks));
    for (f64 c : clocks)
        if (!std::isfinite(c) || c <= 0 || c > 1000) return false;
    w.Skip(kSystemHeaderBlockSize);
    if (version >= 16 && !w.Skip(4)) return false;
    if (version >= 20 && !w.Skip(4)) return false;
    u32 eventCount;
    if (!w.U32(&eventCount) || eventCount > kMaxStateEvents) return false;
    for (u32 i = 0; i < eventCount; i++) {
        if (w.Remaining() < sizeof(SJaguarEvent)) return false;
        SJaguarEvent e;
        std::memcpy(&e, w.Here(), sizeof(e));
        if (!std::isfinite(e.time) || e.id < 0 || e.id >= kJagEvent_All) return false;
        w.Skip(sizeof(e));
    }
    if (!w.Skip(kTomStateSize) || !w.Skip(kLinkRisc_StateSize) || !w.Skip(8)) return false;
    if (version >= 15 && !w.Skip(32)) return false;
    if (!w.Skip(144)) return false;
    if (version >= 9 && !w.Skip(16)) return false;
    // Jerry.
    if (!w.Skip(kJerryBlock1)) return false;
    if (version > 10 && !w.Skip(32)) return false;
    if (version > 18) {
        u32 replies;
        if (!w.Skip(40) || !w.U32(&replies) || replies > kCartReplyQueueMax || !w.Skip(replies)) return false;
    }
    const u32 eepromBytes = kEepromHeadSize + (version < 10 ? 128u : kEepromDataSize);
    if (!w.Skip(kLinkRisc_StateSize) || !w.Skip(kPadPortsStateSize) || !w.Skip(eepromBytes)) return false;
    // 68000.
    u32 m68kBlock;
    if (!w.U32(&m68kBlock) || m68kBlock != 128 || !w.Skip(128)) return false;
    if (version >= 13 && !w.Skip(32)) return false;
    // CD unit.
    if (version >= 12) {
        u32 present;
        if (!w.U32(&present)) return false;
        if (present) {
            if (!w.Skip(eepromBytes) || !w.Skip(kButchRegBlockSize)) return false;
            if (version >= 14 && !w.Skip(kButchStateSize)) return false;
            if (!w.Skip(kButchFifoBlockSize)) return false;
            u32 mtVersion;
            if (!w.U32(&mtVersion)) return false;
            if (mtVersion == 1) {
                u32 handles;
                if (!w.Skip(sizeof(SMemTrackState)) || !w.U32(&handles) || handles > kMemTrackMaxHandles ||
                    !w.Skip(12ull * handles) || !WalkRecordTable(w))
                    return false;
            }
        }
    }
    if (version >= 18 && (loadedFlags & kJagSysFlag_StateExtras) && !w.Skip(4)) return false;
    if (version >= 17) {
        u32 hostBytes;
        if (!w.U32(&hostBytes) || !w.Skip(hostBytes)) return false;
    }
    *reason = nullptr;
    return true;
}

void CJaguarSystem::SaveState(SJaguarStateStream* s) {
    s->version = kStateVersion;
    State_Put<u32>(s, kStateMagic);
    State_Put<u32>(s, kStateVersion);
    State_Write(s, image, kDramSize);
    State_Write(s, image + kBusIoBase, kIoImageBytes);
    // System header block.
    const u32 pad = 0;
    State_Put(s, flags);
    State_Put(s, runAddress);
    State_Put(s, now);
    State_Put(s, prevEventTime);
    State_Put(s, cycles68K);
    State_Put(s, cyclesGpu);
    State_Put(s, cyclesDsp);
    State_Put(s, pad);
    State_Put(s, riscClockMHz);
    State_Put(s, m68kClockMHz);
    State_Put(s, riscClockFactor);
    State_Put(s, m68kClockFactor);
    State_Put(s, syncSliceCycles);
    State_Put(s, tomIntEnable);
    State_Put(s, tomIntPending);
    State_Put(s, pad);
    State_Put(s, frameCount);
    State_Write(s, pit, sizeof(pit));
    State_Write(s, jpit, sizeof(jpit));
    State_Put(s, visibleWidth);
    State_Put(s, visibleLeft);
    State_Put(s, visibleLines);
    State_Put(s, visibleTop);
    State_Put(s, blankFrames);
    State_Put(s, gpuFieldBonus);
    State_Put(s, gpuHalfLineCharge);
    State_Put(s, riscStartBonus);
    State_Put(s, audioReadIndex);
    State_Write(s, resetArea, sizeof(resetArea));
    State_Put(s, outputFlags);
    State_Put(s, audioToggle);
    State_Put(s, events.Count());
    for (const SJaguarEvent& e : events.Events()) State_Write(s, &e, sizeof(e));
    tom.SaveState(s);
    LinkRisc_SaveState(this, 0, s);
    LinkBlit_SaveState(this, s);
    jerry.SaveState(s);
    Link68K_SaveState(this, s);
    State_Put<u32>(s, 1);
    cdEeprom.SaveState(s);
    cd->SaveBlocks(s);
    MemTrack_SaveState(&memTrack, s);
    if (flags & kJagSysFlag_StateExtras) {
        u32 extras;
        std::memcpy(&extras, image + kStateExtrasAddress, 4);
        State_Put(s, extras);
    }
    const u32 placeholder = s->cursor;
    State_Put<u32>(s, 0);
    if (host.StateSaveHook) {
        host.StateSaveHook(this, s);
        const u32 n = s->cursor - placeholder - 4;
        if (s->data && placeholder + 4 <= s->capacity) std::memcpy(s->data + placeholder, &n, 4);
    }
}

bool CJaguarSystem::LoadState(SJaguarStateStream* s) {
    const char* reason = nullptr;
    if (!ValidateState(s, &reason)) {
        Log_Print(kLogLevel_Error, "State not loaded: %s\n", reason);
        return false;
    }
    u32 magic = 0, version = 0;
    State_Get(s, &magic);
    State_Get(s, &version);
    s->version = version;
    State_Read(s, image, kDramSize);
    State_Read(s, image + kBusIoBase, kIoImageBytes);
    u32 pad;
    State_Get(s, &flags);
    State_Get(s, &runAddress);
    State_Get(s, &now);
    State_Get(s, &prevEventTime);
    State_Get(s, &cycles68K);
    State_Get(s, &cyclesGpu);
    State_Get(s, &cyclesDsp);
    State_Get(s, &pad);
    State_Get(s, &riscClockMHz);
    State_Get(s, &m68kClockMHz);
    State_Get(s, &riscClockFactor);
    State_Get(s, &m68kClockFactor);
    State_Get(s, &syncSliceCycles);
    State_Get(s, &tomIntEnable);
    State_Get(s, &tomIntPending);
    State_Get(s, &pad);
    State_Get(s, &frameCount);
    State_Read(s, pit, sizeof(pit));
    State_Read(s, jpit, sizeof(jpit));
    State_Get(s, &visibleWidth);
    State_Get(s, &visibleLeft);
    State_Get(s, &visibleLines);
    State_Get(s, &visibleTop);
    State_Get(s, &blankFrames);
    State_Get(s, &gpuFieldBonus);
    State_Get(s, &gpuHalfLineCharge);
    State_Get(s, &riscStartBonus);
    State_Get(s, &audioReadIndex);
    State_Read(s, resetArea, sizeof(resetArea));
    audioReadIndex &= kI2SRingSize - 1;
    outputFlags = 0;
    if (version >= 16) State_Get(s, &outputFlags);
    if (version >= 20) State_Get(s, &audioToggle);
    u32 count = 0;
    State_Get(s, &count);
    events.Cancel(kJagEvent_All);
    std::vector<SJaguarEvent>& ev = events.Events();
    ev.resize(count);
    for (u32 i = 0; i < count; i++) {
        State_Read(s, &ev[i], sizeof(SJaguarEvent));
        if (version < 14) ev[i].param = 0;
    }
    tom.LoadState(s);
    LinkRisc_LoadState(this, 0, s);
    LinkBlit_LoadState(this, s);
    jerry.LoadState(s);
    Link68K_LoadState(this, s);
    if (version >= 12) {
        u32 present = 0;
        State_Get(s, &present);
        if (present) {
            cdEeprom.LoadState(s);
            cd->LoadBlocks(s, version);
            MemTrack_LoadState(&memTrack, s);
            if (cd->CurrentTrack() >= 0 && cd->HasDisc()) cd->SeekToCurrentTrack();
        }
    }
    if (version >= 18 && (flags & kJagSysFlag_StateExtras)) State_Read(s, image + kStateExtrasAddress, 4);
    if (version >= 17) {
        u32 n = 0;
        State_Get(s, &n);
        const u32 end = s->cursor + n;
        if (n != 0 && host.StateLoadHook) host.StateLoadHook(this, s);
        s->cursor = end;
    }
    return true;
}
