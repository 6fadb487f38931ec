// Butch's data stream: the two stream clocks, the sector bytes into the FIFO, the subchannel and FIFO
// registers, Jerry's serial receive, disc insertion and the controller's save-state blocks.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "cd/butch.h"
#include "core/state_stream.h"

namespace {
constexpr u32 kMaxSectorBytes = kDiscSectorBytes;
constexpr u32 kFifoPushLimit = 72;
constexpr u32 kFifoHalfMark = 36;
}  // namespace

u32 CJaguarButch::SampleRepeats() const {
    return (!(m_block.driveMode & 8) && m_block.oversampling != 0) ? m_block.oversampling : 1;
}

f64 CJaguarButch::ClockRate() const {
    const f64 d = (m_block.driveMode & 2) ? 2.0 : 1.0;
    return static_cast<f64>(SampleRepeats()) * d;
}

void CJaguarButch::UpdateStreamClock(bool immediate, bool audio) {
    const u32 c = m_block.control;
    const bool serialAudio = (m_block.serialControl & 2) != 0;
    const bool run = audio ? serialAudio
                           : (((c & kButchCtrl_ClockMaskA) == kButchCtrl_ClockMaskA ||
                               (c & kButchCtrl_ClockMaskB) == kButchCtrl_ClockMaskB) &&
                              !serialAudio);
    u8& on = audio ? m_block.audioClockOn : m_block.dataClockOn;
    if (immediate && (on != 0) == run) return;
    const EButchEvent id = audio ? EButchEvent::AudioClock : EButchEvent::DataClock;
    m_host.cancel(m_sys, id);
    on = run ? 1 : 0;
    if (!run) return;
    const f64 t = immediate ? m_host.currentTime(m_sys) : m_host.eventTime(m_sys) + ClockPeriod();
    m_host.schedule(m_sys, t, id, 0);
}

void CJaguarButch::OnDataEvent() {
    UpdateStreamClock(false, false);
    StreamStep(false);
}

u32 CJaguarButch::FifoFill() const {
    const s32 r = m_fifoState.readIndex, w = m_fifoState.writeIndex;
    return static_cast<u32>(w - r + (r > w ? static_cast<s32>(kButchFifoWords) : 0));
}

void CJaguarButch::EmptyFifo() { m_fifoState.readIndex = m_fifoState.writeIndex = 0; }

void CJaguarButch::PushFifo(u16 word) {
    // the indices lie in the ring (a loaded state's are brought there): the next one wraps at its end
    m_fifoState.words[m_fifoState.writeIndex] = word;
    const s32 next = m_fifoState.writeIndex + 1;
    m_fifoState.writeIndex = next == static_cast<s32>(kButchFifoWords) ? 0 : next;
}

bool CJaguarButch::PopFifo(u16* word) {
    if (m_fifoState.readIndex == m_fifoState.writeIndex) {
        *word = 0;
        return false;
    }
    *word = m_fifoState.words[m_fifoState.readIndex];
    const s32 next = m_fifoState.readIndex + 1;
    m_fifoState.readIndex = next == static_cast<s32>(kButchFifoWords) ? 0 : next;
    return true;
}

bool CJaguarButch::StreamStep(bool audioClock) {
    SButchRegs& r = m_block;
    if (!r.streaming || (audioClock && !(r.serialControl & 2)) || r.paused || !(r.dataControl & 0x10000))
        return false;
    if (FifoFill() < kFifoPushLimit) {
        // Oversampling makes the clock tick several times per disc sample: the sample is delivered on each
        // of them, and the disc moves on once.
        const u32 repeats = SampleRepeats();
        if (r.oversampleTick >= repeats) r.oversampleTick = 0;
        if (!(r.driveMode & 8)) {
            // In audio mode the FIFO holds only the latest two words: the sample, at its first two words
            // (where a repeated tick finds it still). Two words lie below either mark.
            if (r.oversampleTick == 0) {
                u8 b[4];
                ReadSectorBytes(b);
                m_fifoState.words[0] = static_cast<u16>(b[0] + 256 * b[1]);
                m_fifoState.words[1] = static_cast<u16>(b[2] + 256 * b[3]);
            }
            m_fifoState.readIndex = 0;
            m_fifoState.writeIndex = 2;
            r.oversampleTick = static_cast<u8>((r.oversampleTick + 1) % repeats);
            r.leftFresh = r.rightFresh = 1;
            return true;
        }
        u8 b[4];
        ReadSectorBytes(b);
        PushFifo(static_cast<u16>(b[0] + 256 * b[1]));
        PushFifo(static_cast<u16>(b[2] + 256 * b[3]));
        r.oversampleTick = static_cast<u8>((r.oversampleTick + 1) % repeats);
        r.leftFresh = r.rightFresh = 1;
        if ((r.control & kButchCtrl_ClockMaskB) == kButchCtrl_ClockMaskB && FifoFill() >= kFifoPushLimit)
            RaiseInterrupt(kButchPending_FifoFull);
    }
    if ((r.control & kButchCtrl_ClockMaskA) == kButchCtrl_ClockMaskA && FifoFill() >= kFifoHalfMark)
        RaiseInterrupt(kButchPending_FifoHalf);
    return true;
}

// The audio clock's event asks all of this at every tick: one call, without the calls between.
IJaguarCdUnit::SAudioTick CJaguarButch::AudioTick() {
    SAudioTick t{CJaguarButch::AudioClockRunning(), false, 0};
    if (t.running) {
        // The period follows from the drive mode and the oversampling alone: worked out when they change.
        if (m_tickPeriodOf[0] != m_block.driveMode || m_tickPeriodOf[1] != m_block.oversampling || !m_tickPeriodSet) {
            m_tickPeriod = AudioTickPeriod(ClockRate());
            m_tickPeriodOf[0] = m_block.driveMode;
            m_tickPeriodOf[1] = m_block.oversampling;
            m_tickPeriodSet = true;
        }
        t.period = m_tickPeriod;
    }
    CJaguarButch::StreamStep(true);
    t.holdsI2S = CJaguarButch::HoldsI2SInterrupt();
    return t;
}

void CJaguarButch::ReadSectorBytes(u8 out[4]) {
    SButchRegs& r = m_block;
    const s32 size = static_cast<s32>(std::min(m_disc->GetBufferSize(), kMaxSectorBytes));
    if (size <= 0) {
        // A disc without stored sectors has nothing to stream (the mount refuses such discs).
        std::memset(out, 0, 4);
        return;
    }
    const s32 step = size / 12;
    s32 want = 4;
    u32 got = 0;
    while (want > 0) {
        const s32 n = std::min(size - static_cast<s32>(r.sectorPosition), want);
        if (n < 1) {
            r.currentSector = static_cast<s32>(m_disc->GetCurrentSector() + 1);
            r.sectorPosition = r.subCursor = r.subLatch = 0;
            m_disc->SeekSector(static_cast<u32>(r.currentSector));
            continue;
        }
        const u8* data = m_disc->GetSectorData();
        if (data) {
            std::memcpy(out + got, data + r.sectorPosition, static_cast<size_t>(n));
        } else {
            std::memset(out + got, 0, static_cast<size_t>(n));
        }
        r.sectorPosition += static_cast<u32>(n);
        got += static_cast<u32>(n);
        want -= n;
        if (step > 0 && r.sectorPosition % static_cast<u32>(step) == 0) {
            r.subStep = 1;
            if ((r.control & kButchCtrl_SubchannelInt) == kButchCtrl_SubchannelInt)
                RaiseInterrupt(kButchPending_FifoFull);
        }
    }
}

u32 CJaguarButch::ReadSubchannel(bool first) {
    const u8* s = m_block.streaming ? m_disc->GetSubchannelData() : m_disc->BuildSubchannel();
    if (!s) return 0;
    // Bits are gathered over eight consecutive bytes, the first byte giving the most significant bit.
    auto gather = [s](u32 c, u32 bit) {
        u32 v = 0;
        for (u32 i = 0; i < 8; i++) v = (v << 1) | ((s[c + i] >> bit) & 1);
        return v;
    };
    if (first) {
        const u32 c = m_block.subCursor;
        const u32 v = gather(c, 4) * 0x1000000u + gather(c, 5) * 0x10000u + gather(c, 6) * 0x100u + (c / 8 + 0x10);
        m_block.subLatch = c;
        if (m_block.subStep) {
            m_block.subStep = 0;
            m_block.subCursor = (c + 8) % kDiscSubchannelBytes;
        }
        return v;
    }
    const u32 c = m_block.subLatch;
    return gather(c, 0) * 0x1000000u + gather(c, 1) * 0x10000u + gather(c, 2) * 0x100u + gather(c, 3);
}

u32 CJaguarButch::ReadFifoData() {
    u16 first, second;
    PopFifo(&first);
    // The word after it is taken too and kept for the next read's high half.
    PopFifo(&second);
    const u32 v = (m_block.fifoReadLatch & 0xFFFF) * 0x10000u + first;
    m_block.fifoReadLatch = second;
    return v;
}

u32 CJaguarButch::ReadFifo16(bool consume) {
    SButchRegs& r = m_block;
    if (!(r.serialControl & 2)) return 0;
    if (!r.leftFresh || !consume) return r.leftLatch;
    u16 a, b = 0;
    PopFifo(&a);
    u32 value = a;
    if (m_host.serialTwoWords(m_sys)) {
        PopFifo(&b);
        value = a + b * 0x10000u;
    }
    r.leftLatch = value;
    r.leftFresh = 0;
    return value;
}

u32 CJaguarButch::ReadFifo32(bool consume) {
    SButchRegs& r = m_block;
    if (!(r.serialControl & 2)) return 0;
    if (!r.rightFresh || !consume) return r.rightLatch;
    ReadFifo16(true);  // the left words leave first
    const u32 old = r.fifoReadLatch & 0xFFFF;
    u16 a, b = 0;
    PopFifo(&a);
    if (m_host.serialTwoWords(m_sys)) PopFifo(&b);
    r.fifoReadLatch = a + b * 0x10000u;
    r.rightLatch = old;
    r.rightFresh = 0;
    return old;
}

void CJaguarButch::InsertDisc(std::shared_ptr<CKorvaneCDImageBase> image) {
    if (!image) image = std::make_shared<CKorvaneCDImageNull>();
    image->PrepareSectorBuffer();
    m_disc = std::move(image);
}

void CJaguarButch::SeekToCurrentTrack() {
    if (m_disc && m_block.currentSector >= 0) m_disc->SeekSector(static_cast<u32>(m_block.currentSector));
}

// ---- Save state ----

void CJaguarButch::SaveBlocks(SJaguarStateStream* s) {
    State_Write(s, &m_block, sizeof(m_block));
    State_Write(s, &m_delays, sizeof(m_delays));
    State_Write(s, &m_fifoState, sizeof(m_fifoState));
}

void CJaguarButch::LoadBlocks(SJaguarStateStream* s, u32 version) {
    State_Read(s, &m_block, sizeof(m_block));
    if (version >= 14) {
        State_Read(s, &m_delays, sizeof(m_delays));
    } else {
        std::memset(&m_delays, 0, sizeof(m_delays));
        m_block.i2sWhilePaused = 1;
    }
    State_Read(s, &m_fifoState, sizeof(m_fifoState));
    SanitizeLoaded();
}

// A state comes from a file: every value that indexes memory or sets a rate is brought into range, so a
// damaged stream can neither make the host read out of bounds nor flood the event queue.
void CJaguarButch::SanitizeLoaded() {
    SButchRegs& r = m_block;
    r.responseCount = std::clamp<s32>(r.responseCount, 0, kButchResponseEntries);
    for (SButchResponse& e : r.responses)
        if (!std::isfinite(e.due)) e.due = 0;
    if (!std::isfinite(r.seekFactor) || r.seekFactor < 0) r.seekFactor = 1.0;
    if (r.oversampling > 8) r.oversampling = 8;
    if (r.oversampleTick >= 8) r.oversampleTick = 0;
    if (r.subCursor > kDiscSubchannelBytes - 8) r.subCursor = 0;
    if (r.subLatch > kDiscSubchannelBytes - 8) r.subLatch = 0;
    r.commandWord &= 0xFFFF;
    auto delay = [](f64& d) {
        if (!std::isfinite(d) || d < 0) d = 0;
    };
    delay(m_delays.pauseDelay);
    delay(m_delays.unpauseDelay);
    SButchFifo& f = m_fifoState;
    if (f.readIndex < 0 || f.readIndex >= static_cast<s32>(kButchFifoWords)) f.readIndex = 0;
    if (f.writeIndex < 0 || f.writeIndex >= static_cast<s32>(kButchFifoWords)) f.writeIndex = 0;
}
