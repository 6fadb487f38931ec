// The empty tray's save-state blocks: the raw bytes of its three blocks.
#include "cd/cd_unit.h"

#include <cstring>

#include "core/state_stream.h"

void IJaguarCdUnit::SaveBlocks(SJaguarStateStream* s) {
    State_Write(s, m_regs, sizeof(m_regs));
    State_Write(s, m_state, sizeof(m_state));
    State_Write(s, m_fifo, sizeof(m_fifo));
}

void IJaguarCdUnit::LoadBlocks(SJaguarStateStream* s, u32 version) {
    State_Read(s, m_regs, sizeof(m_regs));
    if (version >= 14)
        State_Read(s, m_state, sizeof(m_state));
    else
        std::memset(m_state, 0, sizeof(m_state));
    State_Read(s, m_fifo, sizeof(m_fifo));
}
