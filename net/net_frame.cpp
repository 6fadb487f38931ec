// Netplay's side of the runner's frame hooks and the netplay neighbour that the hooks, the session loader and
// the state service reach. At a frame start it hands the inputs received since the last frame to the session,
// keeps the serial-link hook on the machine, and merges the players' input into the controller ports.
#include <algorithm>

#include "app/config/settings.h"
#include "machine/compat_titles.h"
#include "machine/system.h"
#include "net/netplay.h"

// The software loader and the state load call these on the main thread, which alone replaces the session:
// they read the pointer without its lock. Holding it here would invert the lock order, as the session asks
// the runner (under the machine's lock) whether software is loaded, while the runner thread takes the
// session-pointer lock under the machine's lock in every frame hook.
bool CKorvaneNetplay::OnSoftwareLoaded() { return m_session ? m_session->OnSoftwareLoaded() : true; }

void CKorvaneNetplay::LeaveTitle() {
    SetSerialLinkActive(false);
    m_ring.Clear();
}

void CKorvaneNetplay::ResetLink() {
    if (m_session) m_session->ResetLink();
}

void CKorvaneNetplay::BumpInputEpoch() {
    if (m_session) m_session->BumpInputEpoch();
}

bool CKorvaneNetplay::BeginStateChange() { return m_session ? m_session->BeginStateChange() : true; }

void CKorvaneNetplay::EndStateChange(const u8* container, u64 size, bool changed) {
    if (m_session) m_session->EndStateChange(container, size, changed);
}

bool CKorvaneNetplay::RefusesRewind() {
    return IsSessionActive() && m_session && m_session->NetDevice() == kNetDevice_StateSync;
}

// The session's rollback frames (step of the frame hooks on the runner thread, machine lock held).
bool CKorvaneNetplay::RollbackOn() {
    SKorvLockGuard lock(&m_sessionLock);
    return m_session && m_session->RollbackOn();
}

u64 CKorvaneNetplay::TakeRollbackTarget() {
    SKorvLockGuard lock(&m_sessionLock);
    return m_session ? m_session->TakeRollbackTarget() : 0;
}

// The menu's input help shows the session's status panel (main thread).
bool CKorvaneNetplay::StatusText(std::wstring* out) {
    if (!IsSessionActive()) return false;
    SKorvLockGuard lock(&m_sessionLock);
    return m_session && m_session->FormatStatus(out);
}

void CKorvaneNetplay::FrameStartReceive(CJaguarSystem* machine) {
    CJaguarJerry& jerry = machine->jerry;
    {
        SKorvLockGuard lock(&m_sessionLock);
        CKorvaneNetSession* session = m_session;
        if (session) session->TakeRemoteInputs(machine->frameCount);
        if (g_settings.Network.NetDevice == kNetDevice_Link) {
            if (session && session->NetDevice() == kNetDevice_Link) {
                const bool installed = jerry.serialLink == Net_SerialLinkHook && jerry.serialLinkUser == session;
                jerry.serialLink = Net_SerialLinkHook;
                jerry.serialLinkUser = session;
                if (!installed && jerry.asiclk != 0) jerry.UpdateUart(true);
            }
            // Linked consoles wait on each other: their idle loops are skipped rather than run out.
            Compat_InstallNetplayHooks(&machine->compat);
        }
    }
    SetSerialLinkActive(jerry.asiclk != 0 && jerry.serialLink != nullptr);
}

bool CKorvaneNetplay::FrameStartInput(CJaguarSystem* machine, const SJaguarPadInput* ownPads, u32 ownCount) {
    SKorvLockGuard lock(&m_sessionLock);
    CKorvaneNetSession* session = m_session;
    if (!session || session->NetDevice() != kNetDevice_StateSync) return true;
    SJaguarPadInput pads[kPadMaxDevices];
    const u32 own = std::min<u32>(ownCount, kPadMaxDevices);
    for (u32 i = 0; i < kPadMaxDevices; ++i) pads[i] = i < own ? ownPads[i] : Net_NeutralPad();
    const s32 count = static_cast<s32>(own);
    const u64 frame = machine->frameCount;
    const s32 n = session->MergeFrameInputs(frame, pads, count);
    // A frame that waits leaves the ports as they are: they are written when it runs.
    if (n > 0) {
        if (session->RollbackOn() && m_ring.fill.load() != 0) m_ring.RecordInput(pads, static_cast<u32>(n));
        Pad_ApplyInputs(&machine->jerry.pads, pads, static_cast<u32>(n));
    }
    return session->StallCheck(frame);
}
