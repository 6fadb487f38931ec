// Butch's construction, reset, register page, response queue, interrupt line and EEPROM port.
#include <algorithm>
#include <cstring>

#include "cd/butch.h"
#include "core/bus_page.h"

namespace {

// Merges a byte into lane 0-5 of a register; lanes 4 and 5 are ORed into lanes 0 and 1 without clearing
// them (the tail of a 16- or 32-bit access that starts late in the register).
void MergeByte(u32* reg, u8 value, u32 lane) {
    if (lane < 4) {
        Bus_SetRegByte(reg, value, lane);
    } else {
        *reg |= static_cast<u32>(value) << (24 - 8 * (lane - 4));
    }
}

// Merges an access of the given width (1, 2 or 4 bytes) at address into register value reg.
void MergeAccess(u32* reg, u32 address, u32 value, u32 width) {
    const u32 lane = address & 3;
    if (width == 1) {
        MergeByte(reg, static_cast<u8>(value), lane);
    } else if (width == 2) {
        MergeByte(reg, static_cast<u8>(value >> 8), lane);
        MergeByte(reg, static_cast<u8>(value), lane + 1);
    } else {
        MergeByte(reg, static_cast<u8>(value >> 24), lane);
        MergeByte(reg, static_cast<u8>(value >> 16), lane + 1);
        MergeByte(reg, static_cast<u8>(value >> 8), lane + 2);
        MergeByte(reg, static_cast<u8>(value), lane + 3);
    }
}

// The bytes an access of the given width sees of register value v.
u32 ExtractAccess(u32 v, u32 address, u32 width) {
    const u32 lane = address & 3;
    if (width == 1) return Bus_GetRegByte(v, lane);
    if (width == 2) return Bus_GetRegWord(v, lane);
    return static_cast<u32>(Bus_GetRegWord(v, lane)) << 16 | Bus_GetRegWord(v, lane + 2);
}

}  // namespace

CJaguarButch::CJaguarButch(const SButchHost& host) : m_host(host), m_sys(host.machine) {
    InitRegs(&m_block);
    std::memset(&m_delays, 0, sizeof(m_delays));
    std::memset(&m_fifoState, 0, sizeof(m_fifoState));
    if (m_sys) ClearState();
    InsertDisc(nullptr);
}

CJaguarButch::~CJaguarButch() = default;

void CJaguarButch::InitRegs(SButchRegs* r) {
    std::memset(r, 0, sizeof(*r));
    r->control = kButchCtrl_BiosOverlay;
    r->seekFactor = 1.0;
    r->currentSector = -1;
    r->playTrack = -1;
    r->present = 1;
    r->biosOverlay = 1;
    r->i2sWhilePaused = 1;
}

void CJaguarButch::ClearState() {
    InitRegs(&m_block);
    m_host.eepromReset(m_sys);
    m_host.memTrackClear(m_sys);
}

void CJaguarButch::Reset(CJaguarSystem* sys) {
    (void)sys;  // the machine of the host table
    bool biosPlaced = false;
    m_host.installPage(m_sys, m_block.present != 0);
    if (m_block.present) {
        u32 biosSize = 0;
        const u8* bios = m_host.cdBios(m_sys, &biosSize);
        if (bios && biosSize) {
            std::memcpy(m_host.image(m_sys) + 0x800000, bios, std::min<u32>(biosSize, kButchBiosMaxBytes));
            biosPlaced = true;
        }
    }
    m_host.eepromReset(m_sys);
    // Rebuilding the block also sets the unit present again: the application decides it before each load.
    InitRegs(&m_block);
    // Only a CD BIOS placed over the cartridge space has something to give back when bit 20 clears;
    // without one the cartridge space already holds the software, which must not be wiped.
    m_block.biosOverlay = biosPlaced ? 1 : 0;
    EmptyFifo();
    m_host.memTrackHookBiosEntry(m_sys);
}

// ---- Response queue and interrupt ----

void CJaguarButch::DeliverHead() {
    const s32 n = m_block.responseCount;
    if (n <= 0) return;
    SButchResponse& head = m_block.responses[n - 1];
    if (head.delivered) return;
    if (head.due == 0 || head.due <= m_host.currentTime(m_sys)) {
        head.delivered = 1;
        m_block.pending |= head.interruptBits;
    }
}

void CJaguarButch::PushResponse(u32 word, f64 due) {
    const s32 n = m_block.responseCount;
    if (n + 1 > static_cast<s32>(kButchResponseEntries)) return;
    m_block.pending |= kButchPending_Queued;
    std::memmove(&m_block.responses[1], &m_block.responses[0], sizeof(SButchResponse) * n);
    SButchResponse& e = m_block.responses[0];
    std::memset(&e, 0, sizeof(e));
    e.word = word;
    e.interruptBits = kButchPending_Delivered;
    e.due = due;
    m_block.responseCount = n + 1;
    m_host.credit68K(m_sys, kButchAnswerCycles);
}

void CJaguarButch::PushResponses5(const u32 words[5]) {
    const s32 n = m_block.responseCount;
    if (n + 5 > static_cast<s32>(kButchResponseEntries)) return;
    m_block.pending |= kButchPending_Queued;
    std::memmove(&m_block.responses[5], &m_block.responses[0], sizeof(SButchResponse) * n);
    for (u32 i = 0; i < 5; i++) {
        // The first answer to be delivered sits nearest the head.
        SButchResponse& e = m_block.responses[4 - i];
        std::memset(&e, 0, sizeof(e));
        e.word = words[i];
        e.interruptBits = kButchPending_Delivered;
    }
    m_block.responseCount = n + 5;
    m_host.credit68K(m_sys, kButchAnswerCycles);
}

void CJaguarButch::RaiseInterrupt(u32 bit) {
    // The line from Jerry is level-held: while the GPU's latch for it is set nothing more happens.
    if (m_host.interruptHeld(m_sys)) return;
    m_block.pending |= bit;
    m_host.raiseInterrupt(m_sys);
}

void CJaguarButch::Rebase(f64 e) {
    const s32 n = std::clamp<s32>(m_block.responseCount, 0, kButchResponseEntries);
    for (s32 i = 0; i < n; i++)
        if (m_block.responses[i].due != 0) m_block.responses[i].due -= e;
}

// ---- Register page ----

u32 CJaguarButch::ReadRegister(u32 address, u32 width) {
    const u32 reg = address & 0xFC;
    u32 v = 0;
    switch (reg) {
        case 0x00:
            DeliverHead();
            v = (m_block.control & 0x3F) | m_block.pending;
            break;
        case 0x04:
            if ((address & 0xFF) == 0x04) {
                DeliverHead();
                m_block.pending &= ~kButchPending_ClearedByAck;
                if (m_block.responseCount > 0) {
                    m_block.responseCount--;
                    if (m_block.responseCount > 0) DeliverHead();
                }
            }
            return 0;
        case 0x08: {
            if ((address & 0xFF) != 0x0A) return 0;
            DeliverHead();
            const s32 n = m_block.responseCount;
            const u32 w = m_block.responses[n > 0 ? n - 1 : 0].word;
            if (width == 1) return (w >> 8) & 0xFF;
            if (width == 2) return w & 0xFFFF;
            return (w & 0xFFFF) * 0x10000u + (w >> 16);
        }
        case 0x10:
            v = m_block.serialControl & ~0x14u;
            if (FifoFill() > 0) v |= 0x10;
            if (m_block.streaming) v |= 0x04;
            break;
        case 0x14: v = m_block.reg14; break;
        case 0x18: v = ReadSubchannel(true); break;
        case 0x1C: v = ReadSubchannel(false); break;
        case 0x24:
        case 0x28: v = ReadFifoData(); break;
        case 0x2C: v = m_host.eepromSending(m_sys) ? m_block.eepromOut : 8; break;
        default: return 0;
    }
    return ExtractAccess(v, address, width);
}

void CJaguarButch::WriteRegister(u32 address, u32 value, u32 width) {
    const u32 reg = address & 0xFC;
    u32 v;
    switch (reg) {
        case 0x00:
            v = m_block.control;
            MergeAccess(&v, address, value, width);
            WriteControl(v);
            break;
        case 0x04: MergeAccess(&m_block.dataControl, address, value, width); break;
        case 0x08:
            if ((address & 3) < 2) break;
            MergeAccess(&m_block.commandWord, address, value, width);
            m_block.commandWord &= 0xFFFF;
            ExecuteCommand();
            break;
        case 0x10:
            v = m_block.serialControl;
            MergeAccess(&v, address, value, width);
            WriteSerialControl(v);
            break;
        case 0x14: MergeAccess(&m_block.reg14, address, value, width); break;
        case 0x2C:
            v = m_block.eepromPort;
            MergeAccess(&v, address, value, width);
            WriteEepromPort(v);
            break;
        default: break;
    }
}

void CJaguarButch::WriteControl(u32 value) {
    const u32 old = m_block.control;
    const u32 changed = old ^ value;
    m_block.control = value;
    if ((changed & kButchCtrl_BiosOverlay) && !(value & kButchCtrl_BiosOverlay) && m_block.biosOverlay) {
        // The cartridge comes back from behind the CD BIOS. The copy stops below the I/O page so that a
        // large kept image never runs over the registers and the boot ROM.
        u8* dst = m_host.image(m_sys) + 0x800000;
        size_t keptSize = 0;
        const u8* kept = m_host.keptCartridge(m_sys, &keptSize);
        if (keptSize != 0) {
            std::memcpy(dst, kept, std::min<size_t>(keptSize, kButchBiosMaxBytes));
        } else {
            std::memset(dst, 0xFF, kButchBiosMaxBytes);
        }
        m_block.biosOverlay = 0;
    }
    if (changed & kButchCtrl_ClearQueue) {
        m_block.responseCount = 0;
        m_block.control &= ~kButchCtrl_ClearQueue;
    }
    if ((changed & kButchCtrl_ClockMaskA) == kButchCtrl_ClockMaskA ||
        (changed & kButchCtrl_ClockMaskB) == kButchCtrl_ClockMaskB) {
        UpdateStreamClock(true, true);
        UpdateStreamClock(true, false);
    }
}

void CJaguarButch::WriteSerialControl(u32 value) {
    m_block.serialControl = value;
    UpdateStreamClock(true, true);
    UpdateStreamClock(true, false);
    if (m_block.streaming && !(value & 4)) {
        m_host.cancelCommand(m_sys, 0);
        m_block.streaming = 0;
        EmptyFifo();
    }
}

void CJaguarButch::WriteEepromPort(u32 value) {
    const u32 changed = m_block.eepromPort ^ value;
    m_block.eepromPort = value;
    if ((changed & 1) && !(value & 1)) m_host.eepromSelect(m_sys);
    if ((changed & 2) && !(value & 2)) {
        if (m_host.eepromSending(m_sys)) {
            m_block.eepromOut = m_host.eepromShiftOut(m_sys) * 8;
        } else {
            m_host.eepromClockIn(m_sys, (value >> 2) & 1);
        }
    }
}
