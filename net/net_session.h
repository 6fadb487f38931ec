#pragma once
// The netplay session: one host listens and clients connect to it over the network plug-in's slots; every
// client talks only to the host, which relays what the clients share. The session starts no thread: its
// netplay (net/netplay.h) creates it in the shell's main-loop turn, calls Update once a turn and deletes it;
// the pump reads and handles every waiting message (net/net_protocol.h frames them). It never waits for a peer's bytes: each peer's
// partial message is kept in its record until the rest arrives or its time is up.
//
// Lock order: the runner's machine lock, the session-pointer lock, the session's peer lock, then its link,
// outgoing-input, hold, names, queue and table locks, and the queue lock before the received-input lock and
// the rewind ring's. The pending-state lock is the only netplay lock held while the runner's lock is taken (a
// received state is loaded under it).
#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/platform.h"
#include "core/types.h"
#include "machine/pads.h"
#include "net/net_pending.h"
#include "net/net_protocol.h"
#include "plugins/common/plugin_api.h"

class CJaguarSystem;
class CKorvaneNetplay;
class IRunnerControl;
struct SNetRewindRing;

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
    // The program's runner (null: there is none).
    virtual IRunnerControl* Runner() { return nullptr; }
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
    // Raises a script event of the network kinds (tick, data) to the loaded modules.
    virtual void ScriptEvent(s32 kind);
    // A long stall: the sound stops until the machine runs again.
    virtual void StopAudio() {}
};

// One keyed buffer of the scripts' data channel: the copy last sent to (or assembled from) a peer, and the
// message reused while the buffer keeps its size.
struct SNetScriptBuffer {
    std::shared_ptr<std::vector<u8>> data;
    std::shared_ptr<std::vector<u8>> message;
    u32 size = 0;
};

// The message a peer is in the middle of sending: each peer's bytes are gathered on their own, so that one
// peer's partial message never keeps the others waiting. Empty between messages.
struct SNetReceive {
    std::vector<u8> bytes;  // header and payload so far (ordinary messages and the bulk state's long header)
    u32 have = 0;
    f64 startMs = 0.0;  // when its first byte arrived
    std::shared_ptr<std::vector<u8>> bulk;  // the bulk state being received, sized to its length
    u32 bulkGot = 0;
    f64 lastProgressMs = 0.0;
    bool Pending() const { return have != 0; }
};

struct SNetPeer {
    SNetPlayerInfo info;
    s32 clientIndex = -1;
    bool joined = false;
    bool awaitingAck = false;
    bool dead = false;
    bool hasData = false;
    KorvSocket socket = nullptr;
    u32 serial = 0;  // tells peers apart while the list changes under a pass (scripts may remove peers)
    std::map<u16, SNetScriptBuffer> scriptSent, scriptReceived;
    SNetReceive rx;
    // Time this session has spent turning since the peer's last byte, and since it was accepted without having
    // joined (host); when the next keep-alive is due.
    f64 quietMs = 0.0, unjoinedMs = 0.0;
    f64 keepAliveAtMs = 0.0;
};

// One player's input for one frame. In the received list 'player' is the sender's client index.
struct SNetInputFrame {
    u64 frame = 0;
    u64 epoch = 0;
    u8 predicted = 0;  // made up by prediction, not yet confirmed
    u32 player = 0;
    SJaguarPadInput pad;
};

// The inputs of one client index, in frame order, and the last frame received for it.
struct SNetInputQueue {
    std::deque<SNetInputFrame> frames;
    bool hasLast = false;
    u64 lastFrame = 0, lastEpoch = 0;
};

// A player that left a state-synchronised session: its inputs of the frames before 'frame' still count (as
// they did while it played), none of the frames from it on. 'frame' is one past the last input of the
// player heard before the host's active mask without it, so every peer, hearing the same messages in the
// same order, takes the same frame.
struct SNetDeparture {
    bool valid = false;
    u64 epoch = 0;
    u64 frame = 0;
    bool played = false;  // its software matched when it left
};

// The newest frame of a player's input heard from the connection (before it is applied at a frame start).
struct SNetHeard {
    bool valid = false;
    u64 epoch = 0;
    u64 frame = 0;
};

// The serial link's bytes in one direction.
struct SNetLinkRing {
    enum : u32 { kCapacity = 4096 };
    u32 read = 0, write = 0;
    std::array<u8, kCapacity> bytes{};
    u32 Fill() const { return (write - read) % kCapacity; }
    void Clear() { read = write = 0; }
    void Push(u8 b) {
        bytes[write] = b;
        write = (write + 1) % kCapacity;
    }
    u8 Pop() {
        const u8 b = bytes[read];
        read = (read + 1) % kCapacity;
        return b;
    }
};

enum : u32 {
    // The state-synchronised input queues: one per client index below this.
    kNetInputQueues = 8,
    // A peer's input delay is held to this many frames (ten seconds).
    kNetMaxInputDelay = 600,
    // Bytes the console's serial link holds for sending, and unread received bytes kept.
    kNetLinkHoldBytes = 2048,
    // A peer's input is kept only for frames near the session's: an honest peer's input leads by at most twice
    // the delay and the rollback depth (it runs ahead by no more than the delay and the depth, and sends for
    // its frame plus the delay), and trails by no more than the depth it may be predicted for.
    kNetInputAheadFrames = 2 * kNetMaxInputDelay + 32,
    kNetInputBehindFrames = 32,
    // Received inputs of one player kept between two frame starts, and in its queue.
    kNetInputHeldMax = kNetInputAheadFrames + kNetInputBehindFrames,
};

// What reading one message from a peer gave.
enum ENetRead : s32 {
    kNetRead_Nothing,   // no complete message yet (nothing waiting, or a partial message kept for later)
    kNetRead_Message,   // a complete message is in the packet buffer (or the bulk buffer for type 18)
    kNetRead_Lost,      // bad header, dead connection, time-out: the peer is lost
};

class CKorvaneNetSession {
public:
    // 'netplay': the owner, whose program, ring and modes the session uses (it outlives the session).
    CKorvaneNetSession(s32 mode, const SPluginInterface* transport, CKorvaneNetplay* netplay);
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
    void BumpInputEpoch();
    // The user replaces the machine's state. In a state-synchronised session only the host may (a client's
    // change would reach no peer): a client is refused with a notice. A host that has joined peers holds
    // its machine from here until the new state has gone to them. Serial-link and script sessions leave
    // each client its own machine.
    bool BeginStateChange();
    // After the change: the host sends the container (null: its machine's state at the next update) to its
    // peers, or lets the machine go when nothing changed.
    void EndStateChange(const u8* container, u64 size, bool changed);

    // State-synchronised input (runner thread, machine lock held, except where noted).
    // Rollback: state sync with "NetRewind" on the host, or on a client the host's welcome flag.
    bool RollbackOn();
    // The frame's pads: pads[] holds the runner's records and becomes the machine's; answers the pad count,
    // 0 when the frame must wait.
    s32 MergeFrameInputs(u64 frame, SJaguarPadInput pads[kPadMaxDevices], s32 padCount);
    bool CanRunFrame(u64 frame);
    // The received inputs the pump collected, swapped in and applied at a frame start.
    void TakeRemoteInputs(u64 currentFrame);
    void ApplyRemoteInputs(std::vector<SNetInputFrame>& received, u64 currentFrame);
    // The frame a misprediction asks to roll back to, taken once (0: none).
    u64 TakeRollbackTarget() { return m_rewindToFrame.exchange(0); }
    // The end of the frame start: false while the frame waits for input.
    bool StallCheck(u64 currentFrame);
    void ClearInputQueues();
    void TrimInactiveQueues();
    // A new active mask: a player whose bit it clears leaves at the frame every peer agrees on.
    void SetActiveMask(u32 mask);
    // The departure of a client index in the current epoch (tests).
    SNetDeparture Departure(u32 index);
    void SendInputFrame(s32 player, u64 frame, const SJaguarPadInput& pad);
    void SendEpoch(KorvSocket s);
    bool SoftwareMatches(u32 index) const { return index < kNetInputQueues && m_softwareMatch[index].load(); }
    s32 InputDelay() const { return m_inputDelay.load(); }
    bool CanRun() const { return m_canRun.load(); }

    // The serial link (runner thread while the link hook runs).
    void ResetLink();
    void SerialLinkTick(CJaguarSystem* machine);
    bool LinkHookRan() const { return m_linkHookRan.load(); }
    // The scripts' data channel: the buffer sent to one client index (-1: every peer), only the words that
    // changed since the last send unless sendAll. Answers bytes, or 0 outside script-socket mode or for a size
    // that is not 1 to 65535 bytes in whole words.
    u32 SendScriptData(u16 key, s32 clientIndex, const void* data, u32 bytes, bool sendAll);
    // While the data event runs: the key, bytes and sender of the buffer being delivered (false otherwise).
    bool DeliveredScriptData(u16* key, std::shared_ptr<const std::vector<u8>>* data, u32* size, s32* sender) const;
    // Whether the connection to the peer of that client index backs up (negative: any peer).
    bool ClientBehind(s32 clientIndex);
    // Removes every peer with a socket whose client index is the one given (negative: every peer).
    u32 RemoveClients(s32 clientIndex);
    // The coloured name of a player as UTF-8 for scripts, cut to size - 1 bytes; its length, 0 when none.
    u32 GetPlayerLabel(char* buffer, u32 size, s32 clientIndex);
    // The software hash a client index runs, as the session knows it (0: unknown).
    u64 ClientSoftwareHash(s32 clientIndex);
    s32 MaxClients() const { return m_maxClients; }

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
    s32 OwnClientIndex() const { return m_ownIndex.load(); }
    bool Welcomed() const { return m_welcomed; }
    bool Behind() const { return m_behind; }
    u64 InputEpoch() const { return m_inputEpoch.load(); }
    u32 ActiveMask() const { return m_activeMask.load(); }
    bool AwaitingAcknowledgements() const { return m_awaitingAcks; }
    // The received state waiting for its load (0: none); read without a lock.
    u32 PendingStateBytes() const { return m_pending.size.load(); }
    // A copy of the peer list, under the peer lock.
    std::vector<SNetPeer> Peers();
    // Whether any peer is connected, without the peer lock (the runner thread asks under the machine's lock,
    // which the pump may wait for while it holds the peer lock).
    bool HasPeers() const { return m_peerCount.load() != 0; }
    std::vector<SNetClientSlot> ClientTable();
    // A copy of one input queue (tests), under the queue lock.
    SNetInputQueue InputQueue(u32 index);
    // The received inputs waiting for the next frame start (tests).
    size_t ReceivedInputCount();

private:
    friend struct SNetSessionAccess;
    void OpenSocket();
    void ReadFrom(u32* position, bool* readHeader);
    // Reads what the peer has sent without waiting for more; a partial message stays in the peer's record.
    ENetRead ReadMessage(SNetPeer& peer);
    ENetRead ReadBulk(SNetPeer& peer);
    ENetRead EndBulk(SNetPeer& peer, bool whole);
    // Drops peers silent past their bound, connections that did not join in time and the players a stalled
    // host gave up on; sends the keep-alives.
    void CheckPeerTimes();
    // Handles the complete message in the packet buffer; false when the peer is lost.
    bool Handle(u32 position);
    void LosePeer(u32 position);
    void Accept();
    void JoinCheck(u32 position, const u8* payload);
    void OnWelcome(const u8* payload);
    void OnHostInfo(const u8* payload, u32 bytes);
    void OnBulkState();
    // False when the host keeps other scripts in step; 'offer': its list may be offered to the user.
    bool ScriptsMatch(const SNetHostInfo& info, bool offer);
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
    // Every peer that may hear the session's traffic (except one): on the host only those that joined, so a
    // connection whose password was not yet accepted learns nothing of the session.
    void SendAll(const std::vector<u8>& bytes, KorvSocket except = nullptr);
    bool Hears(const SNetPeer& p) const;
    void SetHold(bool value);
    void UpdateSoftwareMatch();
    void PadsOfClients(u32 padOf[kNetInputQueues]);
    bool HandleInput(const u8* payload, u32 bytes);
    void OnEpoch(u64 epoch);
    s32 EffectiveDelay();
    // Queue lock held: the player leaves at the frame after its last input heard.
    void Depart(u32 index, u64 epoch);
    // Queue lock held: whether player i's input takes part in a frame (a player that left: only before its
    // departure).
    bool Plays(u32 index, u64 frame, u64 epoch) const;
    bool Departed(u32 index, u64 epoch) const {
        return m_departures[index].valid && m_departures[index].epoch == epoch;
    }
    void RequestRollback(u64 frame);
    void SendLinkOutput(u32 position);
    // False when the receive ring overflowed: the peer is left for a later pass.
    bool LinkReceiveRoom();
    void OnLinkData(const u8* payload, u32 bytes);
    // False when the sender lost its connection while the scripts took the data.
    bool OnScriptData(u32 position, const u8* payload, u32 bytes);
    void SendScriptPieces(SNetPeer& peer, SNetScriptBuffer& sent, const u8* data, u32 bytes, bool all);
    s32 PositionOf(u32 serial) const;
    std::wstring ColouredName(const SNetPlayerInfo& info);
    std::wstring Text(const wchar_t* key);
    void Show(const std::wstring& text);

    CKorvaneNetplay& m_netplay;
    INetSessionHost* m_host;  // the program around the session
    SNetRewindRing& m_ring;   // the ring of the machine the session runs
    const SPluginInterface* m_net;
    s32 m_mode;
    s32 m_netDevice;
    s32 m_maxClients;
    KorvSocket m_listener = nullptr;
    std::vector<SNetPeer> m_peers;
    std::atomic<s32> m_ownIndex{-1};  // the runner thread reads it while the pump may change it
    std::vector<s32> m_indexSlots;
    std::vector<SNetClientSlot> m_table;
    std::atomic<u32> m_activeMask{0};
    std::atomic<bool> m_maskKnown{false};
    SNetWelcome m_welcome;
    std::atomic<u32> m_welcomeFlags{0};
    std::atomic<bool> m_welcomed{false};
    bool m_announceHostSoftware = false;
    std::atomic<u64> m_inputEpoch{0};
    std::atomic<s32> m_inputDelay{0};
    u32 m_nextSerial = 1;
    std::atomic<u32> m_peerCount{0};

    // State-synchronised input.
    std::array<SNetInputQueue, kNetInputQueues> m_queues;
    std::vector<SNetInputFrame> m_received, m_receivedSwap;  // the pump fills the first
    std::vector<SNetInputFrame> m_outgoing;
    std::array<std::atomic<bool>, kNetInputQueues> m_softwareMatch{};
    std::array<SNetDeparture, kNetInputQueues> m_departures;  // under the queue lock
    std::array<SNetHeard, kNetInputQueues> m_heard;           // under the queue lock
    std::atomic<u64> m_rewindToFrame{0};
    std::atomic<bool> m_canRun{false};
    std::atomic<f64> m_stallStartMs{0.0}, m_lastWarningMs{0.0};
    std::atomic<u32> m_warnings{0};
    // Host: the client index the last waiting frame waited for (one bit), and those it gives up on.
    std::atomic<u32> m_waitingFor{0}, m_giveUpOn{0};
    std::atomic<bool> m_stopAudio{false};

    // The serial link and the scripts' data channel.
    SNetLinkRing m_linkIn, m_linkOut;
    std::vector<u8> m_linkPacket;
    std::atomic<bool> m_linkHookRan{false};
    u16 m_scriptKey = 0;
    std::shared_ptr<std::vector<u8>> m_scriptData;
    u32 m_scriptSize = 0;
    s32 m_scriptSender = -1;
    std::wstring m_hostCart, m_hostDisc;
    bool m_hostNamesChanged = false;
    std::atomic<bool> m_anyPeerHasData{false};
    std::atomic<bool> m_behind{false};
    std::atomic<bool> m_hold{false};
    std::atomic<bool> m_receivingBulk{false};
    std::atomic<bool> m_awaitingAcks{false};
    bool m_uploadPending = false;
    bool m_stateChangeHeld = false;  // the machine is held for a state change the peers are to get
    bool m_holdChanged = false;
    bool m_holdValue = false;
    bool m_showDroppedPrompt = false;
    std::atomic<bool> m_socketOpened{false};
    bool m_openFailed = false;
    f64 m_uploadEndMs = 0.0;
    f64 m_lastTurnMs = -1.0;
    // The frame the runner last merged in this epoch (for the bounds on received input), once known.
    std::atomic<u64> m_frameNow{0};
    std::atomic<bool> m_frameKnown{false};
    std::array<u32, kNetInputQueues> m_receivedCount{};  // entries per player in m_received
    std::vector<std::wstring> m_hostScripts;
    // The message being handled: header and payload (ordinary messages), or the bulk state.
    std::vector<u8> m_packet;
    u32 m_packetHeader = 0, m_packetPayload = 0;
    std::shared_ptr<std::vector<u8>> m_bulk;
    SNetPendingState m_pending;
    SKorvCriticalSection m_peerLock, m_holdLock, m_namesLock, m_tableLock;
    SKorvCriticalSection m_linkLock, m_outgoingLock, m_queueLock, m_receivedLock;
};

// A process-wide lock made at its first use and kept until the process ends.
SKorvCriticalSection* Net_NewProcessLock();

void Net_GetLocalPlayerName(std::wstring* out);
// The status line's texts (4096 units with the terminator); each answers its length. The frame time of the
// last measured frame; the fast-forward or rewind toggle when one is on (empty otherwise); the line for fast
// forward or rewind running (fast forward wins; empty when neither runs).
u32 Net_FormatFrameTime(wchar_t* out);
u32 Net_FormatSpeedToggleStatus(wchar_t* out, INetSessionHost* host);
u32 Net_FormatSpeedStatus(wchar_t* out, INetSessionHost* host, bool fast, bool rewind);

// The ban list: peer identities of 1 to 256 bytes, kept while the program runs.
std::vector<std::vector<u8>> Net_BanList();
void Net_ClearBanList();
void Net_AddBan(const u8* id, u32 bytes);


// The session's network port and host name: the command line's when given, else the settings'.
u32 Net_Port();
std::wstring Net_HostName();

// The serial link: the host serial callback on Jerry's UART ticks (context: the session).
void Net_SerialLinkHook(CJaguarSystem* machine, void* session);
