#pragma once
// The netplay session: one host listens and clients connect to it over the network plug-in's slots; every
// client talks only to the host, which relays what the clients share. The session starts no thread: the
// shell's main-loop turn creates it, calls Update once a turn and deletes it; the pump reads and handles
// every waiting message (net/net_protocol.h frames them).
//
// Lock order: the runner's machine lock, the session-pointer lock, the session's peer lock, then its hold,
// names and table locks. The pending-state lock is the only netplay lock held while the runner's lock is
// taken (a received state is loaded under it).
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/platform.h"
#include "core/types.h"
#include "net/net_pending.h"
#include "net/net_protocol.h"
#include "plugins/common/plugin_api.h"

enum : s32 { kNetMode_None = 0, kNetMode_Listen = 1, kNetMode_Connect = 2 };
enum : s32 { kNetDevice_None = 0, kNetDevice_Link = 1, kNetDevice_StateSync = 2, kNetDevice_ScriptSocket = 3 };

// What the session needs of the program around it: the clock, the machine and its runner, software loads
// and the user interface. The defaults describe a program without software.
class INetSessionHost {
public:
    virtual ~INetSessionHost() = default;
    virtual f64 NowMs();
    virtual bool UiExists() { return false; }
    virtual void Notify(const std::wstring& text) {}
    virtual std::wstring Localise(const wchar_t* key) { return key; }
    virtual bool RunnerExists() { return false; }
    virtual bool SoftwareLoaded() { return false; }
    virtual u64 SoftwareHash() { return 0; }
    virtual std::wstring CartPath() { return {}; }
    virtual std::wstring DiscPath() { return {}; }
    // The running machine as a state container; false without one.
    virtual bool SaveState(std::vector<u8>* out) { return false; }
    // Loads a container through the machine's checked loader; false (machine unchanged) when refused.
    virtual bool LoadState(const u8* bytes, u32 size) { return false; }
    virtual void HoldRunner(bool held) {}
    // Switches the console off (no software runs afterwards).
    virtual void ResetMachine() {}
    // Loads the software (an empty path is left out); the session hears of it through OnSoftwareLoaded.
    virtual bool LoadSoftware(const std::wstring& cart, const std::wstring& disc) { return false; }
    // Keeps the running machine's state across the session's start (false: nothing kept) and loads it back.
    virtual bool KeepRunningState() { return false; }
    virtual void RestoreRunningState() {}
    // The "ROMPath" setting when it names a directory, else empty.
    virtual std::wstring RomDirectory() { return {}; }
    virtual void ShowDroppedPrompt() {}
    // A bulk state is arriving: the percentage received so far. False when the program is asked to quit.
    virtual bool BulkProgress(u32 percent) { return true; }
    virtual bool OnMainThread() { return true; }
    // The script host's loaded module names and the hash of the modules kept in step between peers.
    virtual std::vector<std::wstring> ScriptNames() { return {}; }
    virtual u64 SyncedScriptsHash() { return 0; }
    // The host keeps other scripts in step: the program may offer to load the host's list (the session ends
    // either way).
    virtual void OfferHostScripts(const std::vector<std::wstring>& names) {}
};
extern INetSessionHost* g_netHost;

struct SNetPeer {
    SNetPlayerInfo info;
    s32 clientIndex = -1;
    bool joined = false;
    bool awaitingAck = false;
    bool dead = false;
    bool hasData = false;
    KorvSocket socket = nullptr;
};

// What reading one message from a peer gave.
enum ENetRead : s32 {
    kNetRead_Nothing,   // no header waiting
    kNetRead_Message,   // a complete message is in the packet buffer (or the bulk buffer for type 18)
    kNetRead_Lost,      // bad header, dead connection, time-out: the peer is lost
};

class CKorvaneNetSession {
public:
    CKorvaneNetSession(s32 mode, const SPluginInterface* transport);
    ~CKorvaneNetSession();
    CKorvaneNetSession(const CKorvaneNetSession&) = delete;
    CKorvaneNetSession& operator=(const CKorvaneNetSession&) = delete;

    void Update();
    void Pump();
    void CloseAll();
    void RemovePeer(u32 position);

    // Joining and state transfer.
    bool OnSoftwareLoaded();
    void UploadState(const u8* state, u32 bytes);
    void ResetLink() {}
    void BumpInputEpoch();

    // Texts, chat and peer management.
    void BroadcastNotice(const std::wstring& text, KorvSocket only = nullptr);
    void SendChat(const std::wstring& text);
    bool FormatStatus(std::wstring* out);
    std::wstring GetPeerLabel(u32 position);
    void KickPeer(const std::wstring& label, bool ban);

    bool SocketOpened() const { return m_socketOpened.load(); }
    bool OpenFailed() const { return m_openFailed; }
    bool IsHost() const { return m_listener != nullptr; }
    s32 NetDevice() const { return m_netDevice; }
    s32 OwnClientIndex() const { return m_ownIndex; }
    bool Welcomed() const { return m_welcomed; }
    bool Behind() const { return m_behind; }
    u64 InputEpoch() const { return m_inputEpoch.load(); }
    u32 ActiveMask() const { return m_activeMask.load(); }
    bool AwaitingAcknowledgements() const { return m_awaitingAcks; }
    // The received state waiting for its load (0: none); read without a lock.
    u32 PendingStateBytes() const { return m_pending.size.load(); }
    // A copy of the peer list, under the peer lock.
    std::vector<SNetPeer> Peers();
    std::vector<SNetClientSlot> ClientTable();

private:
    friend struct SNetSessionAccess;
    void OpenSocket();
    void ReadFrom(u32* position, bool* readHeader);
    ENetRead ReadMessage(SNetPeer& peer);
    ENetRead ReadBulk(SNetPeer& peer, u32 length, f64 startMs);
    // Handles the complete message in the packet buffer; false when the peer is lost.
    bool Handle(u32 position);
    void LosePeer(u32 position);
    void Accept();
    void JoinCheck(u32 position, const u8* payload);
    void OnWelcome(const u8* payload);
    void OnHostInfo(const u8* payload, u32 bytes);
    void OnBulkState();
    bool ScriptsMatch(const SNetHostInfo& info);
    void FinishTransfer();
    void UploadPending();
    void LoadPendingState();
    void ApplyHold();
    void LoadHostSoftware();
    void AnnounceHostSoftware();
    void ReportSoftwareMismatch();
    void SendWelcome(KorvSocket s, s32 clientIndex);
    void SendHostInfo(KorvSocket s);
    void SendPlayerInfo(KorvSocket s);
    void SendActiveMask();
    void SendClientTable();
    void Send(KorvSocket s, const std::vector<u8>& bytes);
    void SendAll(const std::vector<u8>& bytes, KorvSocket except = nullptr);
    void SetHold(bool value);
    std::wstring ColouredName(const SNetPlayerInfo& info);
    std::wstring Text(const wchar_t* key);
    void Show(const std::wstring& text);

    const SPluginInterface* m_net;
    s32 m_mode;
    s32 m_netDevice;
    s32 m_maxClients;
    KorvSocket m_listener = nullptr;
    std::vector<SNetPeer> m_peers;
    s32 m_ownIndex = -1;
    std::vector<s32> m_indexSlots;
    std::vector<SNetClientSlot> m_table;
    std::atomic<u32> m_activeMask{0};
    bool m_maskKnown = false;
    SNetWelcome m_welcome;
    bool m_welcomed = false;
    bool m_announceHostSoftware = false;
    std::atomic<u64> m_inputEpoch{0};
    s32 m_inputDelay = 0;
    std::wstring m_hostCart, m_hostDisc;
    bool m_hostNamesChanged = false;
    bool m_anyPeerHasData = false;
    bool m_behind = false;
    bool m_hold = false;
    bool m_receivingBulk = false;
    bool m_awaitingAcks = false;
    bool m_uploadPending = false;
    bool m_holdChanged = false;
    bool m_holdValue = false;
    bool m_showDroppedPrompt = false;
    std::atomic<bool> m_socketOpened{false};
    bool m_openFailed = false;
    f64 m_uploadEndMs = 0.0;
    std::vector<std::wstring> m_hostScripts;
    // The message being handled: header and payload (ordinary messages), or the bulk state.
    std::vector<u8> m_packet;
    u32 m_packetHeader = 0, m_packetPayload = 0;
    std::shared_ptr<std::vector<u8>> m_bulk;
    // One per process in the program (there is one session); a member so that several sessions can share a
    // process in tests.
    SNetPendingState m_pending;
    SKorvCriticalSection m_peerLock, m_holdLock, m_namesLock, m_tableLock;
};

// Process-wide state of netplay.
extern std::atomic<s32> g_netActiveMode;
// Read and replaced only under Net_SessionLock().
extern CKorvaneNetSession* g_netSession;
// The state transfer's progress in hundredths of a percent, published while it blocks the main thread (-1
// otherwise).
extern std::atomic<s32> g_netProgressHundredths;
SKorvCriticalSection* Net_SessionLock();
// A process-wide lock made at its first use and kept until the process ends.
SKorvCriticalSection* Net_NewProcessLock();

bool Net_IsSessionActive();
bool Net_IsHosting();
// While a state transfer blocks the main thread: true, with the percentage received so far.
bool Net_OperationProgress(f64* percent);
bool Net_KeepsRunningUnfocused();
void Net_GetLocalPlayerName(std::wstring* out);
void Net_SendChatLine(const wchar_t* text);
// The status line's texts (4096 units with the terminator); each answers its length. The frame time of the
// last measured frame; the fast-forward or rewind toggle when one is on (empty otherwise).
u32 Net_FormatFrameTime(wchar_t* out);
u32 Net_FormatSpeedToggleStatus(wchar_t* out);

// The ban list: peer identities of 1 to 256 bytes, kept while the program runs.
std::vector<std::vector<u8>> Net_BanList();
void Net_ClearBanList();
void Net_AddBan(const u8* id, u32 bytes);


// The session's network port and host name: the command line's when given, else the settings'.
u32 Net_Port();
std::wstring Net_HostName();
// The per-turn mode step of the shell: creates, replaces and ends the session as the requested mode asks,
// then updates it. 'initNetwork' brings the network plug-in up and answers its record (null: none).
void Net_TurnMode(const SPluginInterface* (*initNetwork)());
// Ends the session (program exit, network plug-in shutdown).
void Net_EndSession();
