#pragma once
// One program's netplay: its session (made, replaced and ended by the per-turn mode step on the main thread),
// the session-pointer lock under which other threads reach it, the requested and active modes, the rewind
// ring its machine's frame hooks keep, and the ways in: the netplay neighbour (IAppNetplay) for the runner,
// the session loader and the state service, the frame hooks' context and the scripts' channel. The shell
// owns one and hands it to whoever needs it; tests make several side by side, each with its own program,
// ring and machine.
//
// Lock order: the runner's machine lock, the session-pointer lock, then the session's own locks (see
// net/net_session.h) and the rewind ring's. The pointer lock is recursive: the rollback test inside the
// session's input functions takes it again.
#include <atomic>
#include <string>

#include "app/neighbours.h"
#include "core/platform.h"
#include "core/types.h"
#include "machine/pads.h"
#include "net/frame_hooks.h"
#include "net/net_session.h"
#include "net/rewind_ring.h"
#include "script/vm.h"

class CKorvaneNetplay final : public IAppNetplay {
public:
    // 'host': the program around the sessions (outlives this object). 'requestedMode': the mode the menu,
    // the command line and the session itself ask for, when several netplay objects share one (null: one of
    // its own, as the program's has).
    explicit CKorvaneNetplay(INetSessionHost* host, std::atomic<s32>* requestedMode = nullptr);
    // Ends the session and frees the ring.
    ~CKorvaneNetplay() override;
    CKorvaneNetplay(const CKorvaneNetplay&) = delete;
    CKorvaneNetplay& operator=(const CKorvaneNetplay&) = delete;

    INetSessionHost* Host() const { return m_host; }
    SNetRewindRing& Ring() { return m_ring; }
    // The context of the machine's frame hooks (Net_OnFrameStart, Net_OnFrameEnd).
    SNetFrameContext* FrameContext() { return &m_frameContext; }

    // Requested and active mode (kNetMode_*); a session counts as active when the two are equal and not 0.
    std::atomic<s32>& RequestedMode() { return *m_requested; }
    std::atomic<s32>& ActiveMode() { return m_activeMode; }
    // When the shell asks to connect again (application clock, ms; 0: never). Set by a client that gave up.
    std::atomic<f64>& ReconnectMs() { return m_reconnectMs; }
    // The state transfer's progress in hundredths of a percent, published while it blocks the main thread
    // (-1 otherwise).
    std::atomic<s32>& ProgressHundredths() { return m_progressHundredths; }

    // The session: replaced only on the main thread under SessionLock(); other threads read it under the
    // lock, the main thread without it.
    SKorvCriticalSection* SessionLock() { return &m_sessionLock; }
    CKorvaneNetSession* Session() const { return m_session; }
    // Makes a session of the mode over the transport and publishes it (an earlier one is ended first); it
    // has opened its socket when this answers (OpenFailed tells whether it failed).
    CKorvaneNetSession* OpenSession(s32 mode, const SPluginInterface* transport);
    // Ends the session (program exit, network plug-in shutdown); the machine forgets its serial-link hook
    // first.
    void EndSession();
    // The per-turn mode step of the shell: creates, replaces and ends the session as the requested mode
    // asks, then updates it. 'initNetwork' brings the network plug-in up and answers its record (null: none).
    void TurnMode(const SPluginInterface* (*initNetwork)());

    bool IsSessionActive() const;
    bool IsHosting() const;
    // While a state transfer blocks the main thread: true, with the percentage received so far.
    bool OperationProgress(f64* percent) const;
    bool KeepsRunningUnfocused();
    void SendChatLine(const wchar_t* text);
    // The session's script channel as the script host's socket functions reach it.
    IVmNetplay* ScriptChannel() { return &m_scriptChannel; }

    // The serial-link hook is installed while the console's UART runs (the runner thread then pumps the
    // session).
    bool SerialLinkActive() const { return m_linkHookActive.load(); }
    void SetSerialLinkActive(bool on) { m_linkHookActive = on; }

    // IAppNetplay.
    bool SessionExists() override { return m_session != nullptr; }
    bool SessionSettled() override { return IsSessionActive(); }
    bool OnSoftwareLoaded() override;
    void LeaveTitle() override;
    void ResetLink() override;
    void BumpInputEpoch() override;
    bool BeginStateChange() override;
    void EndStateChange(const u8* container, u64 size, bool changed) override;
    bool RefusesRewind() override;
    bool Replaying() override { return m_ring.ReplayUntil() != 0; }
    bool RollbackOn() override;
    // Frame start, before the rewind ring: the inputs received since the last frame go to the session, and in
    // serial-link mode the link hook is kept on the machine.
    void FrameStartReceive(CJaguarSystem* machine) override;
    u64 TakeRollbackTarget() override;
    // Frame start, after the rewind ring: the players' input merged into the controller ports; false while
    // the frame waits for input.
    bool FrameStartInput(CJaguarSystem* machine, const SJaguarPadInput* ownPads, u32 ownCount) override;
    bool StatusText(std::wstring* out) override;

private:
    // The script host's way to this session. The network events are raised by the session's pump on the
    // thread that owns the session, so the calls made from them read the pointer as it is; other callers
    // hold the session-pointer lock through Lock/Unlock.
    class CScriptChannel final : public IVmNetplay {
    public:
        explicit CScriptChannel(CKorvaneNetplay& netplay) : m_netplay(netplay) {}
        void Lock() override;
        void Unlock() override;
        bool Exists() override;
        s32 SettledMode() override;
        s32 Device() override;
        s32 OwnClientIndex() override;
        u64 ClientSoftwareHash(s32 client) override;
        u32 SendScriptData(u16 key, s32 client, const void* data, u32 bytes, bool sendAll) override;
        bool DeliveredScriptData(u16* key, std::shared_ptr<const std::vector<u8>>* data, u32* size,
                                 s32* sender) override;
        bool ClientBehind(s32 client) override;
        u32 RemoveClients(s32 client) override;
        void BroadcastNotice(const std::wstring& text) override;
        u32 PlayerLabel(char* out, u32 size, s32 client) override;

    private:
        CKorvaneNetplay& m_netplay;
    };

    // The machine forgets the serial-link hook before the session it points to goes.
    void DetachSerialLink();

    INetSessionHost* m_host;
    std::atomic<s32> m_ownRequested{0};
    std::atomic<s32>* m_requested;
    std::atomic<s32> m_activeMode{0};
    std::atomic<f64> m_reconnectMs{0.0};
    std::atomic<s32> m_progressHundredths{-1};
    std::atomic<bool> m_linkHookActive{false};
    SKorvCriticalSection m_sessionLock;
    CKorvaneNetSession* m_session = nullptr;
    SNetRewindRing m_ring;
    SNetFrameContext m_frameContext;
    CScriptChannel m_scriptChannel{*this};
};
