// The session's place in the program: the requested and active modes, the session pointer and its lock,
// the port and host name, and the per-turn step that creates, replaces, updates and ends the session.
#include <thread>

#include "app/cmdline.h"
#include "app/runner_control.h"
#include "app/session.h"
#include "app/thread_clock.h"
#include "core/log.h"
#include "app/config/settings.h"
#include "machine/system.h"
#include "net/net_session.h"

std::atomic<s32> g_netActiveMode{0};
std::atomic<f64> g_netReconnectMs{0.0};
CKorvaneNetSession* g_netSession = nullptr;
std::atomic<s32> g_netProgressHundredths{-1};

SKorvCriticalSection* Net_NewProcessLock() {
    auto* cs = new SKorvCriticalSection();
    Plat_InitCriticalSection(cs);
    return cs;
}

SKorvCriticalSection* Net_SessionLock() {
    static SKorvCriticalSection* lock = Net_NewProcessLock();
    return lock;
}

bool Net_IsSessionActive() {
    const s32 requested = g_netRequestedMode.load();
    return requested != kNetMode_None && requested == g_netActiveMode.load();
}

bool Net_IsHosting() { return Net_IsSessionActive() && g_netActiveMode.load() == kNetMode_Listen; }

bool Net_OperationProgress(f64* percent) {
    const s32 hundredths = g_netProgressHundredths.load();
    if (hundredths < 0) return false;
    *percent = hundredths / 100.0;
    return true;
}

bool Net_KeepsRunningUnfocused() {
    if (!Net_IsSessionActive() || g_settings.Network.NetNoPause != 1) return false;
    SKorvLockGuard lock(Net_SessionLock());
    return g_netSession && g_netSession->HasPeers();
}

u32 Net_Port() {
    const s32 port = g_cmdOptions.netPortGiven ? g_cmdOptions.netPort : g_settings.Network.Port;
    return port > 0 && port <= 65535 ? static_cast<u32>(port) : 0;
}

std::wstring Net_HostName() {
    if (g_cmdOptions.netHostGiven) return g_cmdOptions.netHost;
    const wchar_t* name = g_settings.Network.HostName;
    size_t n = 0;
    while (n + 1 < kCfgHostNameUnits && name[n]) ++n;
    return std::wstring(name, n);
}

namespace {

// The machine forgets the serial-link hook before the session it points to goes (the runner thread calls it
// under the machine's lock).
void DetachSerialLink() {
    if (IRunnerControl* runner = g_netHost->Runner()) {
        runner->WithMachine([](CJaguarSystem* machine) {
            if (!machine) return;
            machine->jerry.serialLink = nullptr;
            machine->jerry.serialLinkUser = nullptr;
        });
    }
    Net_ClearSerialLinkActive();
}

}  // namespace

void Net_EndSession() {
    DetachSerialLink();
    SKorvLockGuard lock(Net_SessionLock());
    delete g_netSession;
    g_netSession = nullptr;
}

void Net_TurnMode(const SPluginInterface* (*initNetwork)()) {
    // A client that gave up on a stalled session connects again once its time has come.
    const f64 reconnect = g_netReconnectMs.load();
    if (reconnect != 0.0 && App_GetTimeMs() >= reconnect) {
        g_netReconnectMs = 0.0;
        s32 none = kNetMode_None;
        g_netRequestedMode.compare_exchange_strong(none, kNetMode_Connect);
    }
    s32 requested = g_netRequestedMode.load();
    {
        SKorvLockGuard lock(Net_SessionLock());
        const s32 device = g_settings.Network.NetDevice;
        if (requested != kNetMode_None &&
            (device == kNetDevice_None || (g_netSession && g_netSession->NetDevice() != device))) {
            g_netRequestedMode = kNetMode_None;
            requested = kNetMode_None;
        }
    }
    if (requested != g_netActiveMode.load()) {
        if (requested != kNetMode_None) Session_WarnDeterminism();
        bool kept = false;
        if (requested == kNetMode_Listen && g_netHost->SoftwareLoaded() && g_netHost->UiExists())
            kept = g_netHost->KeepRunningState();
        Net_EndSession();
        if (requested != kNetMode_None) {
            const SPluginInterface* net = initNetwork ? initNetwork() : nullptr;
            if (net) {
                const std::wstring cart = g_netHost->CartPath(), disc = g_netHost->DiscPath();
                const bool hadSoftware = g_netHost->SoftwareLoaded();
                if (hadSoftware) g_netHost->ResetMachine();
                CKorvaneNetSession* session;
                {
                    SKorvLockGuard lock(Net_SessionLock());
                    session = new CKorvaneNetSession(requested, net);
                    g_netSession = session;
                }
                while (!session->SocketOpened()) std::this_thread::yield();
                const u32 port = Net_Port();
                const bool failed = session->OpenFailed();
                if (requested == kNetMode_Listen)
                    g_netHost->Notify(g_netHost->Localise(failed ? L"STR_NET_LISTEN_FAIL" : L"STR_NET_LISTEN_OK") + L" " +
                                      std::to_wstring(port));
                else
                    g_netHost->Notify(g_netHost->Localise(failed ? L"STR_NET_CONNECT_FAIL" : L"STR_NET_CONNECT_OK") +
                                      L" " + Net_HostName() + L":" + std::to_wstring(port));
                Log_Print(kLog_Info, "Netplay: %s on port %u %s.\n", requested == kNetMode_Listen ? "listen" : "connect",
                          static_cast<unsigned>(port), failed ? "failed" : "opened");
                if (failed) {
                    Net_EndSession();
                    g_netRequestedMode = kNetMode_None;
                    requested = kNetMode_None;
                } else if (!kept && hadSoftware) {
                    g_netHost->LoadSoftware(cart == disc ? std::wstring() : cart, disc);
                }
            }
        }
        g_netActiveMode = requested;
        if (kept) g_netHost->RestoreRunningState();
    }
    // Only this thread replaces or deletes the session, so it reads the pointer without the lock: the
    // update takes the runner's lock to hold the machine, which must never wait under the session lock.
    if (g_netSession) g_netSession->Update();
}
