// The netplay object's place in the program: the modes, the session pointer and its lock, the port and host
// name, and the per-turn step that creates, replaces, updates and ends the session.
#include <thread>

#include "app/cmdline.h"
#include "app/runner_control.h"
#include "app/session.h"
#include "app/thread_clock.h"
#include "core/log.h"
#include "app/config/settings.h"
#include "machine/system.h"
#include "net/netplay.h"

// Each call allocates a new lock and initialises it before handing it out, so the caller can enter
// it at once; nothing here keeps the pointer.
SKorvCriticalSection* Net_NewProcessLock() {
    auto* cs = new SKorvCriticalSection();
    Plat_InitCriticalSection(cs);
    return cs;
}

// Only the address of a shared requestedMode is kept, so that atomic has to outlive this object.
// With null, the object's own m_ownRequested serves instead.
CKorvaneNetplay::CKorvaneNetplay(INetSessionHost* host, std::atomic<s32>* requestedMode)
    : m_host(host), m_requested(requestedMode ? requestedMode : &m_ownRequested) {
    Plat_InitCriticalSection(&m_sessionLock);
    m_frameContext.ring = &m_ring;
    m_frameContext.netplay = this;
}

CKorvaneNetplay::~CKorvaneNetplay() {
    // The session goes first because EndSession still takes m_sessionLock, which is destroyed
    // last.
    if (m_session) EndSession();
    m_ring.Free();
    Plat_DestroyCriticalSection(&m_sessionLock);
}

bool CKorvaneNetplay::IsSessionActive() const {
    // Read once so that both tests see the same value. While a new mode is requested but TurnMode
    // has not yet stored it as active, the two differ and the answer is false.
    const s32 requested = m_requested->load();
    return requested != kNetMode_None && requested == m_activeMode.load();
}

bool CKorvaneNetplay::IsHosting() const { return IsSessionActive() && m_activeMode.load() == kNetMode_Listen; }

bool CKorvaneNetplay::OperationProgress(f64* percent) const {
    const s32 hundredths = m_progressHundredths.load();
    // A negative count means no transfer is running and leaves *percent untouched; 4250 hundredths
    // give 42.5.
    if (hundredths < 0) return false;
    *percent = hundredths / 100.0;
    return true;
}

bool CKorvaneNetplay::KeepsRunningUnfocused() {
    if (!IsSessionActive() || g_settings.Network.NetNoPause != 1) return false;
    // The lock keeps the session from being deleted between the null test and HasPeers.
    SKorvLockGuard lock(&m_sessionLock);
    return m_session && m_session->HasPeers();
}

u32 Net_Port() {
    // A port given on the command line wins even when it is out of range: 70000 there gives 0, not
    // the port from the settings.
    const s32 port = g_cmdOptions.netPortGiven ? g_cmdOptions.netPort : g_settings.Network.Port;
    return port > 0 && port <= 65535 ? static_cast<u32>(port) : 0;
}

std::wstring Net_HostName() {
    if (g_cmdOptions.netHostGiven) return g_cmdOptions.netHost;
    const wchar_t* name = g_settings.Network.HostName;
    // Takes at most kCfgHostNameUnits - 1 units, so a name without a terminator cannot run the
    // loop on.
    size_t n = 0;
    while (n + 1 < kCfgHostNameUnits && name[n]) ++n;
    return std::wstring(name, n);
}

// The runner thread calls the hook under the machine's lock.
void CKorvaneNetplay::DetachSerialLink() {
    if (IRunnerControl* runner = m_host->Runner()) {
        runner->WithMachine([](CJaguarSystem* machine) {
            if (!machine) return;
            machine->jerry.serialLink = nullptr;
            machine->jerry.serialLinkUser = nullptr;
        });
    }
    SetSerialLinkActive(false);
}

void CKorvaneNetplay::EndSession() {
    // Must come before the session lock is taken: detaching goes through the machine's lock, which
    // ranks ahead of the session lock. Detaching first also means the machine no longer holds the
    // hook when the session is deleted.
    DetachSerialLink();
    SKorvLockGuard lock(&m_sessionLock);
    // The pointer may already be null, as TurnMode ends the session on each mode change; deleting
    // null does nothing.
    delete m_session;
    m_session = nullptr;
}

CKorvaneNetSession* CKorvaneNetplay::OpenSession(s32 mode, const SPluginInterface* transport) {
    if (m_session) EndSession();
    CKorvaneNetSession* session;
    {
        // The lock covers only construction and publishing. The wait for the socket happens after
        // it is released, so other threads can reach the pointer meanwhile and may see a session
        // whose socket is not open yet.
        SKorvLockGuard lock(&m_sessionLock);
        session = new CKorvaneNetSession(mode, transport, this);
        m_session = session;
    }
    while (!session->SocketOpened()) std::this_thread::yield();
    return session;
}

void CKorvaneNetplay::TurnMode(const SPluginInterface* (*initNetwork)()) {
    // A client that gave up on a stalled session connects again once its time has come.
    const f64 reconnect = m_reconnectMs.load();
    if (reconnect != 0.0 && App_GetTimeMs() >= reconnect) {
        // Cleared before the request so that one reconnect time leads to one attempt.
        m_reconnectMs = 0.0;
        s32 none = kNetMode_None;
        // Only a request of none is turned into connect; if someone has asked for listening in the
        // meantime, that request stands.
        RequestedMode().compare_exchange_strong(none, kNetMode_Connect);
    }
    s32 requested = RequestedMode().load();
    {
        SKorvLockGuard lock(&m_sessionLock);
        const s32 device = g_settings.Network.NetDevice;
        // With no network device, or one other than the session was made with, the request falls
        // back to none. The local copy changes too, so a running session is ended by the mode
        // comparison below in this same turn.
        if (requested != kNetMode_None &&
            (device == kNetDevice_None || (m_session && m_session->NetDevice() != device))) {
            RequestedMode() = kNetMode_None;
            requested = kNetMode_None;
        }
    }
    if (requested != m_activeMode.load()) {
        if (requested != kNetMode_None) Session_WarnDeterminism();
        bool kept = false;
        // The running state has to be taken before EndSession and ResetMachine disturb it. When it
        // was kept, the software is not loaded again below; RestoreRunningState brings it back at
        // the end.
        if (requested == kNetMode_Listen && m_host->SoftwareLoaded() && m_host->UiExists())
            kept = m_host->KeepRunningState();
        EndSession();
        if (requested != kNetMode_None) {
            const SPluginInterface* net = initNetwork ? initNetwork() : nullptr;
            if (net) {
                // Read before ResetMachine so that the reload below works from the paths in force
                // before the reset.
                const std::wstring cart = m_host->CartPath(), disc = m_host->DiscPath();
                const bool hadSoftware = m_host->SoftwareLoaded();
                if (hadSoftware) m_host->ResetMachine();
                CKorvaneNetSession* session = OpenSession(requested, net);
                const u32 port = Net_Port();
                const bool failed = session->OpenFailed();
                if (requested == kNetMode_Listen)
                    m_host->Notify(m_host->Localise(failed ? L"STR_NET_LISTEN_FAIL" : L"STR_NET_LISTEN_OK") + L" " +
                                   std::to_wstring(port));
                else
                    m_host->Notify(m_host->Localise(failed ? L"STR_NET_CONNECT_FAIL" : L"STR_NET_CONNECT_OK") +
                                   L" " + Net_HostName() + L":" + std::to_wstring(port));
                Log_Print(kLog_Info, "Netplay: %s on port %u %s.\n", requested == kNetMode_Listen ? "listen" : "connect",
                          static_cast<unsigned>(port), failed ? "failed" : "opened");
                // Dropping the request as well as the session makes the active mode none below, so
                // a failed opening is reported once and not retried every turn.
                if (failed) {
                    EndSession();
                    RequestedMode() = kNetMode_None;
                    requested = kNetMode_None;
                } else if (!kept && hadSoftware) {
                    // When both paths are the same, the cartridge argument is left empty and the
                    // image is passed only as the disc.
                    m_host->LoadSoftware(cart == disc ? std::wstring() : cart, disc);
                }
            }
        }
        // Stored only after opening and loading, so IsSessionActive does not count the new mode as
        // active while these run.
        m_activeMode = requested;
        if (kept) m_host->RestoreRunningState();
    }
    // Only this thread replaces or deletes the session, so it reads the pointer without the lock: the
    // update takes the runner's lock to hold the machine, which must never wait under the session lock.
    if (m_session) m_session->Update();
}
