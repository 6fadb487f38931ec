// Netplay's side of the runner's frame hooks: the netplay neighbour that the hooks and the session loader
// reach. At a frame start it hands the inputs received since the last frame to the session, keeps the
// serial-link hook on the machine, and merges the players' input into the controller ports.
#include "net/net_frame.h"

#include <algorithm>

#include "app/config/settings.h"
#include "machine/compat_titles.h"
#include "machine/system.h"
#include "net/net_session.h"
#include "net/rewind_ring.h"

namespace {

// The session's rollback frames (step of the frame hooks on the runner thread, machine lock held).
class CNetplayNeighbour final : public IAppNetplay {
public:
    bool SessionExists() override { return g_netSession != nullptr; }
    bool SessionSettled() override { return Net_IsSessionActive(); }
    // The software loader and the state load call these on the main thread, which alone replaces the session:
    // they read the pointer without its lock. Holding it here would invert the lock order, as the session asks
    // the runner (under the machine's lock) whether software is loaded, while the runner thread takes the
    // session-pointer lock under the machine's lock in every frame hook.
    bool OnSoftwareLoaded() override { return g_netSession ? g_netSession->OnSoftwareLoaded() : true; }
    void LeaveTitle() override {
        Net_ClearSerialLinkActive();
        Net_ClearRewindRing();
    }
    void ResetLink() override {
        if (g_netSession) g_netSession->ResetLink();
    }
    void BumpInputEpoch() override {
        if (g_netSession) g_netSession->BumpInputEpoch();
    }
    bool BeginStateChange() override { return g_netSession ? g_netSession->BeginStateChange() : true; }
    void EndStateChange(const u8* container, u64 size, bool changed) override {
        if (g_netSession) g_netSession->EndStateChange(container, size, changed);
    }
    bool RefusesRewind() override {
        return Net_IsSessionActive() && g_netSession && g_netSession->NetDevice() == kNetDevice_StateSync;
    }
    bool Replaying() override { return Net_ReplayUntil() != 0; }
    bool RollbackOn() override {
        SKorvLockGuard lock(Net_SessionLock());
        return g_netSession && g_netSession->RollbackOn();
    }
    void FrameStartReceive(CJaguarSystem* machine) override { Net_FrameStartReceive(machine); }
    u64 TakeRollbackTarget() override {
        SKorvLockGuard lock(Net_SessionLock());
        return g_netSession ? g_netSession->TakeRollbackTarget() : 0;
    }
    bool FrameStartInput(CJaguarSystem* machine, const SJaguarPadInput* pads, u32 padCount) override {
        return Net_FrameStartInput(machine, pads, padCount);
    }
    // The menu's input help shows the session's status panel (main thread).
    bool StatusText(std::wstring* out) override {
        if (!Net_IsSessionActive()) return false;
        SKorvLockGuard lock(Net_SessionLock());
        return g_netSession && g_netSession->FormatStatus(out);
    }
};
CNetplayNeighbour g_netplayNeighbour;

}  // namespace

IAppNetplay* Net_Neighbour() { return &g_netplayNeighbour; }

void Net_FrameStartReceive(CJaguarSystem* machine) {
    CJaguarJerry& jerry = machine->jerry;
    {
        SKorvLockGuard lock(Net_SessionLock());
        CKorvaneNetSession* session = g_netSession;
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
    Net_SetSerialLinkActive(jerry.asiclk != 0 && jerry.serialLink != nullptr);
}

bool Net_FrameStartInput(CJaguarSystem* machine, const SJaguarPadInput* ownPads, u32 ownCount) {
    SKorvLockGuard lock(Net_SessionLock());
    CKorvaneNetSession* session = g_netSession;
    if (!session || session->NetDevice() != kNetDevice_StateSync) return true;
    SJaguarPadInput pads[kPadMaxDevices];
    const u32 own = std::min<u32>(ownCount, kPadMaxDevices);
    for (u32 i = 0; i < kPadMaxDevices; ++i) pads[i] = i < own ? ownPads[i] : Net_NeutralPad();
    const s32 count = static_cast<s32>(own);
    const u64 frame = machine->frameCount;
    const s32 n = session->MergeFrameInputs(frame, pads, count);
    // A frame that waits leaves the ports as they are: they are written when it runs.
    if (n > 0) {
        if (session->RollbackOn() && g_rewindRing.fill.load() != 0) RewindRing_RecordInput(pads, static_cast<u32>(n));
        Pad_ApplyInputs(&machine->jerry.pads, pads, static_cast<u32>(n));
    }
    return session->StallCheck(frame);
}
