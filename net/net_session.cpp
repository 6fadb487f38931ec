// The netplay session: construction and teardown, opening the socket, the per-turn update, the receive pump
// with its message reader, dispatch and relaying, and lost peers.
#include "net/netplay.h"

#include <algorithm>
#include <cstring>

#include "app/cmdline.h"
#include "app/thread_clock.h"
#include "core/log.h"
#include "app/config/settings.h"
#include "net/net_pending.h"
#include "net/rewind_ring.h"
#include "script/vm.h"
#include "ui/text_layout.h"

#if defined(__SANITIZE_ADDRESS__)
#define KORV_NET_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORV_NET_POISON 1
#endif
#endif
#ifdef KORV_NET_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace {
// Under AddressSanitizer the packet buffer's bytes behind the message being handled are marked unreadable, so
// that a handler reading past its payload is caught even though the buffer itself is larger.
void ExposePacket(std::vector<u8>& packet, size_t valid) {
#ifdef KORV_NET_POISON
    // The whole buffer is unmarked first, because an earlier, shorter message may have left bytes
    // marked that this one needs. With valid equal to the buffer's size the tail is empty, which
    // is how callers open the buffer for writing.
    ASAN_UNPOISON_MEMORY_REGION(packet.data(), packet.size());
    ASAN_POISON_MEMORY_REGION(packet.data() + valid, packet.size() - valid);
#else
    (void)packet;
    (void)valid;
#endif
}
}  // namespace

f64 INetSessionHost::NowMs() { return App_GetTimeMs(); }

void INetSessionHost::ScriptEvent(s32 kind) {
    if (g_korvaneVM) g_korvaneVM->BroadcastEvent(kind, nullptr, 0, 0);
}

CKorvaneNetSession::CKorvaneNetSession(s32 mode, const SPluginInterface* transport, CKorvaneNetplay* netplay)
    : m_netplay(*netplay), m_host(netplay->Host()), m_ring(netplay->Ring()), m_net(transport), m_mode(mode), m_netDevice(g_settings.Network.NetDevice) {
    // A client table of more than 256 entries would not fit the active mask's use of indices, and one of
    // fewer than 1 has no room for the host.
    m_maxClients = std::clamp<s32>(g_settings.Network.MaxClientCount, 1, 256);
    // A negative delay would ask for input of frames already run.
    m_inputDelay = std::clamp<s32>(g_settings.Network.NetStateSyncDelay, 0, kNetMaxInputDelay);
    // -1 marks a free client index; a value of 0 or more counts as taken when the active mask and
    // the client table are built.
    m_indexSlots.assign(static_cast<size_t>(m_maxClients), -1);
    m_table.assign(static_cast<size_t>(m_maxClients), SNetClientSlot());
    // ReadMessage copies a complete framed message in here, so this size and the payload limit of
    // the framing have to stay in step.
    m_packet.assign(kNetHeaderBytes + kNetPacketPayloadBytes, 0);
    m_linkPacket.assign(kNetHeaderBytes + kNetLinkHoldBytes, 0);
    for (SKorvCriticalSection* cs : {&m_peerLock, &m_holdLock, &m_namesLock, &m_tableLock, &m_linkLock, &m_outgoingLock,
                                     &m_queueLock, &m_receivedLock})
        Plat_InitCriticalSection(cs);
    // With a mode other than None this first pump opens the socket, so the tables, buffers and
    // locks above must be ready before it. OpenFailed therefore holds its answer as soon as the
    // constructor returns.
    Pump();
}

CKorvaneNetSession::~CKorvaneNetSession() {
    // Closing takes the peer lock, so it has to come before the locks are destroyed.
    CloseAll();
    // The marks are lifted before the vector gives its memory back, so that none stay behind on
    // memory that then belongs to something else.
    ExposePacket(m_packet, m_packet.size());
    for (SKorvCriticalSection* cs : {&m_receivedLock, &m_queueLock, &m_outgoingLock, &m_linkLock, &m_tableLock,
                                     &m_namesLock, &m_holdLock, &m_peerLock})
        Plat_DestroyCriticalSection(cs);
}

std::vector<SNetPeer> CKorvaneNetSession::Peers() {
    SKorvLockGuard lock(&m_peerLock);
    return m_peers;
}

std::vector<SNetClientSlot> CKorvaneNetSession::ClientTable() {
    SKorvLockGuard lock(&m_tableLock);
    return m_table;
}

std::wstring CKorvaneNetSession::Text(const wchar_t* key) { return m_host->Localise(key); }

void CKorvaneNetSession::Show(const std::wstring& text) {
    if (m_host->UiExists()) m_host->Notify(text);
}

void CKorvaneNetSession::Send(KorvSocket s, const std::vector<u8>& bytes) {
    if (s && !bytes.empty()) m_net->NetSend(s, bytes.data(), static_cast<u32>(bytes.size()));
}

// A client's one peer is its host, which OpenSocket adds without marking it joined; a test of
// joined alone would keep the client from sending to it.
bool CKorvaneNetSession::Hears(const SNetPeer& p) const { return p.socket && (p.joined || !IsHost()); }

// A null 'except' leaves nobody out, since peers without a socket already fail Hears.
void CKorvaneNetSession::SendAll(const std::vector<u8>& bytes, KorvSocket except) {
    SKorvLockGuard lock(&m_peerLock);
    for (const SNetPeer& p : m_peers)
        if (Hears(p) && p.socket != except) Send(p.socket, bytes);
}

// This records the wish and leaves the runner alone; Update calls ApplyHold near the end of its
// turn. A caller holding the peer lock thus does not call into the runner from here.
void CKorvaneNetSession::SetHold(bool value) {
    SKorvLockGuard lock(&m_holdLock);
    m_holdValue = value;
    m_holdChanged = true;
}

// Clearing the listener makes IsHost false, so afterwards the session takes the client branches
// until OpenSocket listens again. The client table's entries are left as they are.
void CKorvaneNetSession::CloseAll() {
    SKorvLockGuard lock(&m_peerLock);
    for (SNetPeer& p : m_peers)
        if (p.socket) m_net->NetClose(p.socket);
    m_peers.clear();
    m_peerCount = 0;
    std::fill(m_indexSlots.begin(), m_indexSlots.end(), -1);
    if (m_listener) m_net->NetClose(m_listener);
    m_listener = nullptr;
    m_ownIndex = -1;
}

// A position past the end is ignored. Later peers move down one place: after position 1 of three
// is removed, the former position 2 is position 1, so a loop over the list must not advance after
// a removal.
void CKorvaneNetSession::RemovePeer(u32 position) {
    SKorvLockGuard lock(&m_peerLock);
    if (position >= m_peers.size()) return;
    SNetPeer& p = m_peers[position];
    // Index 0 belongs to the host and -1 to a peer without an index; neither has a slot to give
    // back.
    if (p.clientIndex > 0 && p.clientIndex < m_maxClients) {
        m_indexSlots[static_cast<size_t>(p.clientIndex)] = -1;
        SKorvLockGuard table(&m_tableLock);
        m_table[static_cast<size_t>(p.clientIndex)] = SNetClientSlot();
    }
    // A peer lost halfway through a bulk state does not reach EndBulk, so the receiving flag and
    // the progress value are put back here.
    if (p.rx.bulk) {
        m_receivingBulk = false;
        m_netplay.ProgressHundredths().store(-1);
    }
    if (p.socket) m_net->NetClose(p.socket);
    m_peers.erase(m_peers.begin() + position);
    m_peerCount = static_cast<u32>(m_peers.size());
    // The mask and the table go out after the slot is freed and the peer erased, so both already
    // leave the player out and nothing is sent to the closed socket.
    if (IsHost()) {
        SendActiveMask();
        SendClientTable();
    }
}

// Bit 0 is the host and is always set. With client indices 1 and 3 taken the mask is 1 + 2 + 8 =
// 11. Indices from 32 up have no bit in it.
void CKorvaneNetSession::SendActiveMask() {
    u32 mask = 1;
    for (s32 i = 1; i < m_maxClients && i < 32; ++i)
        if (m_indexSlots[static_cast<size_t>(i)] >= 0) mask |= 1u << i;
    // The host takes the departure of a player whose bit goes at the same point of its message stream as
    // its clients: after the last input of that player it relayed, before the mask.
    SetActiveMask(mask);
    SendAll(Net_BuildU32(kNetMsg_ActiveMask, mask).bytes);
}

void CKorvaneNetSession::SendClientTable() {
    if (m_netDevice != kNetDevice_StateSync && m_netDevice != kNetDevice_ScriptSocket) return;
    SKorvLockGuard lock(&m_tableLock);
    // The count is one past the highest index taken, so entries keep their place: with 1 and 3
    // taken, four entries go out and entry 2 is sent without its valid bit.
    u32 count = 1;
    for (s32 i = 1; i < m_maxClients; ++i)
        if (m_indexSlots[static_cast<size_t>(i)] >= 0) count = static_cast<u32>(i) + 1;
    // The flags are changed on a copy, so the session's own table stays as it is.
    std::vector<SNetClientSlot> slots(m_table.begin(), m_table.begin() + count);
    for (u32 i = 0; i < count; ++i) {
        // The host's entry is always valid; a slot given back goes out without its valid bit.
        if (i == 0) {
            slots[i].flags |= 1;
        } else if (m_indexSlots[i] < 0) {
            slots[i].flags &= ~1u;
        }
    }
    const SNetMessage m = Net_BuildClientTable(slots.data(), count);
    SendAll(m.bytes);
}

void CKorvaneNetSession::OpenSocket() {
    SKorvLockGuard lock(&m_peerLock);
    // Any earlier listener and peers are closed first, so that neither is left open when the new
    // socket replaces it.
    CloseAll();
    const u32 port = Net_Port();
    if (m_mode == kNetMode_Listen) {
        m_listener = m_net->NetListen(port);
        if (m_listener) {
            m_ownIndex = 0;
            SKorvLockGuard table(&m_tableLock);
            m_table[0] = {g_settings.Network.NetStateSyncRemap, 1, 0};
        }
    } else if (m_mode == kNetMode_Connect) {
        const std::string host = Net_EncodeText(Net_HostName());
        KorvSocket s = m_net->NetConnect(host.c_str(), port);
        if (s) {
            // The player info is sent before anything else, because a host drops a connection that
            // sends other traffic before it has joined.
            SendPlayerInfo(s);
            SNetPeer p;
            p.clientIndex = 0;
            p.socket = s;
            p.serial = m_nextSerial++;
            m_peers.push_back(p);
            m_peerCount = static_cast<u32>(m_peers.size());
        }
    }
    // A failed attempt leaves no listener and no peer, whichever mode was asked for. The flag set
    // here is not cleared again in this function.
    if (!m_listener && m_peers.empty()) {
        m_openFailed = true;
        Log_Print(kLog_Error, "Failed to create socket type: %i\n", m_mode);
    }
    m_hold = false;
    // The requested mode is used up here, failed or not; left in place, it would make the next
    // Pump close everything and open the socket again.
    m_mode = kNetMode_None;
    m_socketOpened = true;
}

void CKorvaneNetSession::Update() {
    if (!IsHost()) {
        LoadHostSoftware();
        if (m_announceHostSoftware) {
            m_announceHostSoftware = false;
            AnnounceHostSoftware();
        }
    }
    // The exchange takes the request once, so a request set by another thread in the meantime is
    // neither lost nor answered twice.
    if (m_stopAudio.exchange(false)) m_host->StopAudio();
    if (m_netDevice == kNetDevice_StateSync) UpdateSoftwareMatch();
    // While the serial link's hook runs, the runner thread pumps at the console's pace.
    if (!(m_linkHookRan.load() && m_netplay.SerialLinkActive())) Pump();
    {
        SKorvLockGuard lock(&m_peerLock);
        bool behind = false;
        for (const SNetPeer& p : m_peers)
            if (p.socket && m_net->NetIsBehind(p.socket)) behind = true;
        // The host tells its clients just when the state changes, not every turn. It is behind if
        // at least one peer's socket is, so one slow connection is enough for a Hold to everybody.
        if (IsHost() && behind != m_behind) {
            Log_Print(behind ? kLog_Warning : kLog_Info, behind ? "Peer socket behind.\n" : "Peer socket caught up.\n");
            SendAll(Net_BuildEmpty(behind ? kNetMsg_Hold : kNetMsg_Release).bytes);
        }
        m_behind = behind;
        if (IsHost()) Accept();
        CheckPeerTimes();
        for (SNetPeer& p : m_peers) {
            if (!p.socket) continue;
            // Pump uses these two flags rather than asking the transport itself, so what is found
            // here is acted on at the next pump, after this turn's has already run.
            p.dead = !m_net->NetIsAlive(p.socket);
            p.hasData = m_net->NetHasData(p.socket);
        }
    }
    if (IsHost()) {
        FinishTransfer();
        UploadPending();
    } else {
        LoadPendingState();
    }
    // The hold is applied after the pump, the lost peers and the transfer steps, so the last wish
    // recorded in this turn counts, and after the peer lock taken above has been released.
    ApplyHold();
    if (m_showDroppedPrompt) {
        m_showDroppedPrompt = false;
        m_host->ShowDroppedPrompt();
    }
}

// Pump holds the peer lock throughout while OpenSocket, CloseAll and LosePeer take it again, so
// that lock must be re-entrant. Waiting inputs are sent first, then messages are read in passes,
// and each complete one goes through Handle before the next is read into the shared packet buffer.
void CKorvaneNetSession::Pump() {
    SKorvLockGuard lock(&m_peerLock);
    if (m_mode != kNetMode_None) OpenSocket();
    if (m_netDevice == kNetDevice_ScriptSocket) m_host->ScriptEvent(kVmEvent_NetTick);
    m_anyPeerHasData = false;
    // Without peers, what the last connection taught the session is forgotten, and inputs still
    // waiting are dropped so that a later peer does not get old frames. A host keeps its own
    // index.
    if (m_peers.empty()) {
        ResetLink();
        m_welcomed = false;
        m_maskKnown = false;
        if (!IsHost()) m_ownIndex = -1;
        SKorvLockGuard out(&m_outgoingLock);
        m_outgoing.clear();
    } else {
        SKorvLockGuard out(&m_outgoingLock);
        for (const SNetInputFrame& f : m_outgoing) SendInputFrame(static_cast<s32>(f.player), f.frame, f.pad);
        m_outgoing.clear();
    }
    // The serial-link hook pumps once per console tick; the main thread reads until nothing is left.
    const int passes = m_netplay.SerialLinkActive() ? 1 : 256;
    std::vector<u32> visited;
    // A pass takes at most one message from each peer, so a busy peer cannot keep the others
    // waiting. If A has three messages and B has one, the passes read A and B, then A, then A, and
    // a fourth finds nothing and ends the loop.
    for (int pass = 0; pass < passes; ++pass) {
        bool readHeader = false;
        visited.clear();
        for (;;) {
            // The next peer of this pass in list order: scripts may remove peers while data is delivered,
            // so the place is found again each time.
            u32 i = 0;
            while (i < m_peers.size() && std::find(visited.begin(), visited.end(), m_peers[i].serial) != visited.end()) ++i;
            if (i >= m_peers.size()) break;
            SNetPeer& p = m_peers[i];
            // The peer is marked before the checks below can skip it; otherwise the search would
            // find the same idle peer again and the pass would not end.
            visited.push_back(p.serial);
            // A peer in the middle of a message is visited even without new data: its time-out is checked.
            if (!p.socket || (!p.dead && !p.hasData && !p.rx.Pending())) continue;
            if (p.dead) {
                LosePeer(i);
                continue;
            }
            const bool fresh = p.hasData;
            if (fresh) SendLinkOutput(i);
            // The unread bytes of a peer passed over here stay in the transport until there is
            // room.
            if (!LinkReceiveRoom()) continue;
            const ENetRead r = ReadMessage(m_peers[i]);
            // The console's carrier follows the peers' traffic; a keep-alive alone is not traffic.
            if (fresh && !(r == kNetRead_Message && m_packet[1] == kNetMsg_Nop)) m_anyPeerHasData = true;
            if (r == kNetRead_Nothing) continue;
            readHeader = true;
            // The serial is noted before Handle runs, because a handler may remove peers and shift
            // positions. If PositionOf then answers -1, the peer is already gone and there is
            // nothing more to lose.
            const u32 serial = m_peers[i].serial;
            if (r == kNetRead_Lost || !Handle(i)) {
                const s32 at = PositionOf(serial);
                if (at >= 0) LosePeer(static_cast<u32>(at));
            }
        }
        if (!readHeader) break;
    }
}

s32 CKorvaneNetSession::PositionOf(u32 serial) const {
    for (size_t i = 0; i < m_peers.size(); ++i)
        if (m_peers[i].serial == serial) return static_cast<s32>(i);
    return -1;
}

// The notices are made before RemovePeer because they use the peer's record; the reference p must
// not be used once the peer is erased.
void CKorvaneNetSession::LosePeer(u32 position) {
    SKorvLockGuard lock(&m_peerLock);
    if (position >= m_peers.size()) return;
    const SNetPeer& p = m_peers[position];
    if (m_host->UiExists() && p.joined)
        BroadcastNotice(ColouredName(p.info) + L" " + Text(L"STR_NET_HASLEFT"));
    Show(Text(L"STR_NET_CONNLOST") + L" " + std::to_wstring(position));
    // For a client the lost peer is its host, so the session as a whole is over: the mode is asked
    // to end and Update shows the prompt later.
    if (!IsHost()) {
        m_netplay.RequestedMode() = kNetMode_None;
        m_showDroppedPrompt = true;
    }
    RemovePeer(position);
    // With nobody left to wait for, a hold that is still in force would keep the machine standing.
    if (m_peers.empty()) SetHold(false);
}

void CKorvaneNetSession::CheckPeerTimes() {
    SKorvLockGuard lock(&m_peerLock);
    const f64 now = m_host->NowMs();
    // The players a stalled host gave up on.
    if (const u32 giveUp = m_giveUpOn.exchange(0)) {
        for (u32 i = 0; i < m_peers.size();) {
            const SNetPeer& p = m_peers[i];
            // Each bit stands for a client index: a value of 4 drops the joined peer with index 2.
            // The position is not advanced after a drop, since the next peer has moved into it.
            if (p.joined && p.clientIndex >= 0 && p.clientIndex < 32 && (giveUp & (1u << p.clientIndex))) {
                Log_Print(kLog_Warning, "Peer %u sent no input for the waiting frame; dropped.\n", static_cast<unsigned>(i));
                BroadcastNotice(ColouredName(p.info) + L" " + Text(L"STR_NET_NOANSWER"));
                LosePeer(i);
                continue;
            }
            ++i;
        }
    }
    // Only the time this session spent turning counts: a program that stood still (a long load, a debugger's
    // break) does not find every peer silent when it moves again.
    const f64 step = m_lastTurnMs < 0.0 ? 0.0 : std::clamp(now - m_lastTurnMs, 0.0, kNetKeepAliveMs);
    m_lastTurnMs = now;
    const std::vector<u8> nop = Net_BuildEmpty(kNetMsg_Nop).bytes;
    for (u32 i = 0; i < m_peers.size();) {
        SNetPeer& p = m_peers[i];
        if (!p.socket) {
            ++i;
            continue;
        }
        p.quietMs += step;
        if (IsHost() && !p.joined) {
            p.unjoinedMs += step;
            // Unlike quietMs, this time is not reset by arriving bytes, so a connection that keeps
            // talking without joining still runs out of it.
            if (p.unjoinedMs >= kNetJoinTimeoutMs) {
                Log_Print(kLog_Warning, "Connection %u did not join within %.0f s; dropped.\n", static_cast<unsigned>(i),
                          kNetJoinTimeoutMs / 1000.0);
                LosePeer(i);
                continue;
            }
        }
        if (p.quietMs >= kNetSilenceMs) {
            Log_Print(kLog_Warning, "Peer %u sent nothing for %.0f s; dropped.\n", static_cast<unsigned>(i),
                      kNetSilenceMs / 1000.0);
            if (IsHost() && p.joined)
                BroadcastNotice(ColouredName(p.info) + L" " + Text(L"STR_NET_NOANSWER"));
            else if (!IsHost())
                Show(Text(L"STR_NET_CONNTIMEOUT"));
            LosePeer(i);
            continue;
        }
        // A host speaks to the peers that joined, a client once its host has welcomed it.
        if (IsHost() ? p.joined : m_welcomed.load()) {
            // Zero means nothing is scheduled yet, so the first keep-alive is due one interval
            // after the peer may hear the session, not at once.
            if (p.keepAliveAtMs == 0.0) p.keepAliveAtMs = now + kNetKeepAliveMs;
            if (now >= p.keepAliveAtMs) {
                Send(p.socket, nop);
                p.keepAliveAtMs = now + kNetKeepAliveMs;
            }
        }
        ++i;
    }
}

// Each round asks Net_Frame how many bytes the message needs, first the header and then header
// plus payload, and requests just the difference. A short read leaves the bytes in the peer's
// record, and the next call goes on from rx.have.
ENetRead CKorvaneNetSession::ReadMessage(SNetPeer& peer) {
    SNetReceive& rx = peer.rx;
    if (rx.bulk) return ReadBulk(peer);
    const KorvSocket s = peer.socket;
    const auto bad = [&](const SNetFrame& f) {
        // A host drops a connection that has not joined without an entry in the log.
        if (!(IsHost() && !peer.joined))
            Log_Print(kLog_Error, "Incomplete packet, or bad header. (%i, %i / %i, %02X)\n",
                      rx.have >= 2 ? rx.bytes[1] : -1, static_cast<int>(rx.have), static_cast<int>(f.need),
                      rx.have >= 1 ? rx.bytes[0] : 0);
        return kNetRead_Lost;
    };
    // Only the bytes the framing asks for are taken: the next message's stay in the transport.
    for (;;) {
        SNetFrame f;
        f.need = kNetHeaderBytes;
        if (rx.have != 0) f = Net_Frame(rx.bytes.data(), rx.have);
        if (f.kind == kNetFrame_Bad) return bad(f);
        if (f.kind == kNetFrame_Bulk) {
            // Type 18 goes from a host to its clients; a connection that has not joined may not make the host
            // set aside room for one.
            if (IsHost() && !peer.joined) return kNetRead_Lost;
            const u32 length = f.payload;
            rx.have = 0;
            rx.bytes.clear();
            if (!IsHost()) m_receivingBulk = true;
            if (length > kNetMaxBulkBytes) {
                Show(Text(L"STR_NET_STATETOOBIG") + L" " + std::to_wstring(length));
                m_receivingBulk = false;
                // The acknowledgement is sent even for a refused state, because the host marks the
                // peer as awaiting one until it arrives.
                Send(s, Net_BuildEmpty(kNetMsg_StateAck).bytes);
                return kNetRead_Lost;
            }
            Show(Text(L"STR_NET_BULK_RECV") + L" " + std::to_wstring(length) + L" " + Text(L"STR_NET_BYTES_SUFFIX"));
            rx.bulk = std::make_shared<std::vector<u8>>(length);
            rx.bulkGot = 0;
            rx.lastProgressMs = 0.0;
            // A count other than zero keeps Pending true, so Pump goes on visiting this peer
            // without new data and ReadBulk can notice a time-out.
            rx.have = kNetLongHeaderBytes;  // the message is still being read
            return ReadBulk(peer);
        }
        if (f.kind == kNetFrame_Message) {
            // The buffer is opened in full before the copy, since the previous message may have
            // been shorter and left part of the space marked.
            ExposePacket(m_packet, m_packet.size());
            std::memcpy(m_packet.data(), rx.bytes.data(), f.need);
            m_packetHeader = f.header;
            m_packetPayload = f.payload;
            ExposePacket(m_packet, f.need);
            rx.have = 0;
            rx.bytes.clear();
            return kNetRead_Message;
        }
        if (rx.bytes.size() < f.need) rx.bytes.resize(f.need);
        const u32 n = m_net->NetRecv(s, rx.bytes.data() + rx.have, f.need - rx.have);
        if (n == 0) {
            if (rx.have == 0) return kNetRead_Nothing;
            if (!m_net->NetIsAlive(s)) return bad(f);
            // The limit runs from the message's first byte, so bytes trickling in do not extend
            // it.
            if (m_host->NowMs() - rx.startMs >= kNetReadTimeoutMs) {
                Log_Print(kLog_Error, "Packet read timeout: %i of %i bytes\n", static_cast<int>(rx.have),
                          static_cast<int>(f.need));
                return kNetRead_Lost;
            }
            return kNetRead_Nothing;
        }
        peer.quietMs = 0.0;
        if (rx.have == 0) rx.startMs = m_host->NowMs();
        rx.have += n;
    }
}

ENetRead CKorvaneNetSession::ReadBulk(SNetPeer& peer) {
    SNetReceive& rx = peer.rx;
    const KorvSocket s = peer.socket;
    std::vector<u8>& bulk = *rx.bulk;
    const u32 length = static_cast<u32>(bulk.size());
    const bool mainThread = m_host->OnMainThread();
    // What has arrived is taken; the rest is waited for at later passes, never here.
    while (rx.bulkGot < length) {
        const u32 n = m_net->NetRecv(s, bulk.data() + rx.bulkGot, std::min(kNetBulkPieceBytes, length - rx.bulkGot));
        if (n == 0) break;
        peer.quietMs = 0.0;
        rx.bulkGot += n;
        const f64 now = m_host->NowMs();
        // Progress is reported on the main thread alone, as the serial link's hook may pump from
        // the runner thread. Nothing is shown for the first 200 ms, and later reports are at least
        // 100 ms apart.
        if (mainThread && !IsHost() && now - rx.startMs > 200.0 && now - rx.lastProgressMs >= 100.0) {
            rx.lastProgressMs = now;
            // The value is in hundredths of a percent: 5,000,000 of 20,000,000 bytes give 2500. In
            // 32 bits the product would overflow from 429,497 bytes on.
            m_netplay.ProgressHundredths().store(static_cast<s32>(static_cast<u64>(rx.bulkGot) * 10000 / length));
            if (!m_host->BulkProgress(static_cast<u32>(static_cast<u64>(rx.bulkGot) * 100 / length)))
                return EndBulk(peer, false);
        }
    }
    // Completeness is tested before the connection, so a state that arrived whole is still used if
    // its sender has closed by then.
    if (rx.bulkGot == length) return EndBulk(peer, true);
    if (!m_net->NetIsAlive(s)) return EndBulk(peer, false);
    if (m_host->NowMs() - rx.startMs >= kNetBulkTimeoutMs) {
        Log_Print(kLog_Error, "Packet bulk read timeout: %i of %i bytes\n", static_cast<int>(rx.bulkGot),
                  static_cast<int>(length));
        return EndBulk(peer, false);
    }
    return kNetRead_Nothing;
}

// Both outcomes clear the progress value and the receiving flag and send the acknowledgement. An
// incomplete state costs the peer its connection; a whole one is handed on in m_bulk.
ENetRead CKorvaneNetSession::EndBulk(SNetPeer& peer, bool whole) {
    SNetReceive& rx = peer.rx;
    std::shared_ptr<std::vector<u8>> bulk = std::move(rx.bulk);
    rx = SNetReceive();
    m_netplay.ProgressHundredths().store(-1);
    Show(Text(L"STR_NET_BULK_FINISH"));
    if (!whole) Show(Text(L"STR_NET_INVALID"));
    m_receivingBulk = false;
    Send(peer.socket, Net_BuildEmpty(kNetMsg_StateAck).bytes);
    if (!whole) return kNetRead_Lost;
    m_bulk = std::move(bulk);
    ExposePacket(m_packet, m_packet.size());
    // A short stand-alone header with an empty payload is put in the packet buffer, so Pump can
    // pass the bulk state to Handle like an ordinary message while its bytes stay in m_bulk.
    m_packet[0] = kNetMagic;
    m_packet[1] = kNetMsg_StateBulk;
    m_packetHeader = kNetLongHeaderBytes;
    m_packetPayload = 0;
    ExposePacket(m_packet, kNetLongHeaderBytes);
    return kNetRead_Message;
}

// Each case decides by role whether to act on a message and whether to relay it. A message meant
// for the other role is ignored and the peer kept; false is for those that cost the peer its
// connection.
bool CKorvaneNetSession::Handle(u32 position) {
    const u8 type = m_packet[1];
    const u8* payload = m_packet.data() + m_packetHeader;
    const u32 n = m_packetPayload;
    SNetPeer& peer = m_peers[position];
    const bool host = IsHost();
    // A new peer's first word must be its join request.
    if (host && !peer.joined && type != kNetMsg_PlayerInfo && type != kNetMsg_Reserved) return false;
    // The length is checked before the switch so that the cases can read their fields at fixed
    // offsets. The bulk type is left out because its payload here is empty.
    if (type != kNetMsg_StateBulk && !Net_PayloadLengthOk(type, payload, n)) {
        Log_Print(kLog_Error, "Malformed packet: type %i with %u payload bytes.\n", type, static_cast<unsigned>(n));
        return false;
    }
    bool relay = false;
    switch (type) {
        case kNetMsg_LinkData:  // the serial link's bytes: shared by every peer
            OnLinkData(payload, n);
            relay = host;
            break;
        case kNetMsg_Input:
            // A client speaks only for its own index; the host relays what it accepted.
            if (host && Net_GetLe32(payload + 8) != static_cast<u32>(peer.clientIndex)) break;
            // Input that HandleInput turns down is not relayed either, so the clients do not
            // receive a frame the host did not take.
            relay = HandleInput(payload, n) && host;
            break;
        case kNetMsg_ScriptData:
            if (m_netDevice != kNetDevice_ScriptSocket) break;
            // The scripts see the data first; they may remove peers, the sender too.
            return OnScriptData(position, payload, n);
        case kNetMsg_Welcome:
            if (!host) {
                OnWelcome(payload);
                // A host running another kind of session cannot be followed, so the client gives
                // up the connection.
                if (m_welcome.netDevice != m_netDevice) {
                    Show(Text(L"STR_NET_BADNETDEV"));
                    return false;
                }
            }
            break;
        case kNetMsg_HostInfo:
            if (!host) OnHostInfo(payload, n);
            break;
        case kNetMsg_PlayerInfo:
            // A client ignores the player info of other clients that the host relays: applied, it would
            // replace the record of its host.
            if (host) {
                // This is read before JoinCheck can change it: a first join request is not
                // relayed, while new info from a peer that had already joined is.
                const bool wasJoined = peer.joined;
                JoinCheck(position, payload);
                if (!m_peers[position].joined) return false;
                relay = wasJoined;
            }
            break;
        case kNetMsg_ActiveMask:
            if (!host) SetActiveMask(Net_GetLe32(payload));
            break;
        case kNetMsg_ClientTable:
            if (!host) {
                SKorvLockGuard lock(&m_tableLock);
                // The client's own table size is the limit: with four entries here and eight in
                // the message, the first four are taken. Entries past a shorter message's count
                // keep their old values.
                const u32 count = std::min<u32>(Net_GetLe32(payload), static_cast<u32>(m_table.size()));
                for (u32 i = 0; i < count; ++i) {
                    const u8* e = payload + kNetClientTableHeadBytes + i * kNetClientSlotBytes;
                    m_table[i] = {static_cast<s32>(Net_GetLe32(e)), Net_GetLe32(e + 4), Net_GetLe64(e + 8)};
                }
            }
            break;
        case kNetMsg_Notice:
            if (!host) Show(Net_DecodeText(payload, n));
            break;
        case kNetMsg_Chat:
            if (host) {
                std::wstring text = Net_DecodeText(payload, n);
                // The text is treated before the coloured name is put in front, so the name keeps
                // its own markup.
                Ui_DefuseMarkup(text);
                BroadcastNotice(ColouredName(peer.info) + L": " + text);
            }
            break;
        case kNetMsg_StateSyncBegin:
            if (!host) {
                SNetPendingState& pending = m_pending;
                const bool hold = Net_GetLe32(payload + 4) != 0;
                SKorvLockGuard lock(&pending.lock);
                pending.hostDelayMs = Net_GetLe32(payload);
                pending.hold = hold;
                // A begin message without the hold flag does not release a hold asked for earlier.
                if (hold) SetHold(true);
            }
            break;
        case kNetMsg_StateAck:
            if (host) peer.awaitingAck = false;
            break;
        case kNetMsg_Resume:
            if (!host) {
                SNetPendingState& pending = m_pending;
                SKorvLockGuard lock(&pending.lock);
                pending.clockStartMs = m_host->NowMs();
                pending.hold = false;
            }
            break;
        case kNetMsg_Hold:
        case kNetMsg_Release:
            if (!host) m_hold = type == kNetMsg_Hold;
            break;
        case kNetMsg_Epoch:
            if (!host) OnEpoch(Net_GetLe64(payload));
            break;
        case kNetMsg_StateBulk:
            if (!host) OnBulkState();
            // A host does not use a bulk state sent to it; in either role the session lets go of
            // the buffer here, so a large state is not kept until the next one.
            m_bulk.reset();
            break;
        case kNetMsg_Nop:
        case kNetMsg_Reserved:
            break;
        default:
            // An unknown type that passed the length check is logged and skipped, and the peer
            // stays connected.
            Log_Print(kLog_Error, "Unexpected packet type: %i\n", type);
            break;
    }
    if (relay) {
        // The received bytes go on unchanged, from the packet buffer, to everyone but their sender.
        const KorvSocket from = m_peers[position].socket;
        // Handlers whose messages are relayed must leave the packet buffer as it was, because
        // these same bytes are sent on after they return.
        for (const SNetPeer& p : m_peers)
            if (Hears(p) && p.socket != from) m_net->NetSend(p.socket, m_packet.data(), m_packetHeader + m_packetPayload);
    }
    return true;
}
