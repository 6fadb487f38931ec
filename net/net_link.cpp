// Data other than controller input: the console's serial port joined across the session (message 0, fed to
// Jerry's UART one byte a tick) and the scripts' keyed buffers (message 16), of which only the words that
// changed travel.
#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "machine/system.h"
#include "net/netplay.h"
#include "script/vm.h"

// Moves two kinds of session data. On a machine tick at most one serial byte goes each way between
// Jerry's UART registers and two rings: SendLinkOutput empties m_linkOut into one message, and
// OnLinkData fills m_linkIn. A script buffer is compared, peer by peer, with the copy last sent to
// that peer, travels as a mask plus the changed words, is merged on arrival and is visible to
// scripts during one event. m_linkLock guards the rings and is taken after m_peerLock where both
// are needed. The script channel at the end forwards to the session, with fallback results when
// there is none.
void Net_SerialLinkHook(CJaguarSystem* machine, void* session) {
    if (session) static_cast<CKorvaneNetSession*>(session)->SerialLinkTick(machine);
}

// Takes the peer lock before the link lock; code that needs both must keep this order, or two
// threads could block each other. Bytes still waiting in either ring are dropped.
void CKorvaneNetSession::ResetLink() {
    SKorvLockGuard peers(&m_peerLock);
    SKorvLockGuard lock(&m_linkLock);
    m_hold = false;
    m_linkHookRan = false;
    m_linkIn.Clear();
    m_linkOut.Clear();
}

void CKorvaneNetSession::SerialLinkTick(CJaguarSystem* machine) {
    m_linkHookRan = true;
    Pump();
    CJaguarJerry& j = machine->jerry;
    const bool carrier = m_anyPeerHasData.load();
    // Bit 8 follows the same sample that gates the sending below, so no byte is taken in a tick
    // that shows the bit clear.
    if (carrier)
        j.uartStatus |= 8;
    else
        j.uartStatus &= ~8u;
    // A byte the console sent waits in its register until the ring has room and a peer is there to take it.
    if ((j.uartStatus & 2) && !m_behind.load() && !m_hold.load() && carrier) {
        SKorvLockGuard lock(&m_linkLock);
        // Testing before the push keeps the ring at kNetLinkHoldBytes or less, which bounds the
        // message SendLinkOutput builds from it.
        if (m_linkOut.Fill() < kNetLinkHoldBytes) {
            m_linkOut.Push(static_cast<u8>(j.uartTx));
            // Clearing bit 2 marks the register as free. Left set, the same byte would be queued
            // again on the next tick.
            j.uartStatus &= ~2u;
        }
    }
    // While bit 1 is set the previous byte is still unread, so the next one stays in the ring
    // instead of overwriting uartRx.
    if (!(j.uartStatus & 1)) {
        bool got = false;
        u8 byte = 0;
        {
            SKorvLockGuard lock(&m_linkLock);
            if (m_linkIn.Fill() != 0) {
                byte = m_linkIn.Pop();
                got = true;
            }
        }
        if (got) {
            j.uartStatus |= 1;
            j.uartRx = byte;
        }
    }
}

// Drains the whole ring into one message under the link lock, then sends it with the lock
// released. An empty ring sends nothing.
void CKorvaneNetSession::SendLinkOutput(u32 position) {
    u32 n = 0;
    {
        SKorvLockGuard lock(&m_linkLock);
        n = m_linkOut.Fill();
        if (n == 0) return;
        u8* out = m_linkPacket.data();
        out[0] = kNetMagic;
        out[1] = kNetMsg_LinkData;
        Net_PutLe16(out + 2, n);
        for (u32 i = 0; i < n; ++i) out[kNetHeaderBytes + i] = m_linkOut.Pop();
    }
    // A state about to be loaded replaces the console that sent these bytes.
    if (m_pending.size.load() != 0) return;
    const u32 bytes = kNetHeaderBytes + n;
    if (position < m_peers.size() && Hears(m_peers[position]))
        m_net->NetSend(m_peers[position].socket, m_linkPacket.data(), bytes);
    // A client sends to the one peer at position. The host also sends to the others, skipping
    // position so that no peer gets the bytes twice.
    if (!IsHost()) return;
    for (u32 i = 0; i < m_peers.size(); ++i)
        if (i != position && Hears(m_peers[i])) m_net->NetSend(m_peers[i].socket, m_linkPacket.data(), bytes);
}

// False means the incoming ring had reached its limit. It is emptied at the same time, so the next
// call returns true unless new data has filled it again.
bool CKorvaneNetSession::LinkReceiveRoom() {
    SKorvLockGuard lock(&m_linkLock);
    if (m_linkIn.Fill() < kNetLinkHoldBytes) return true;
    m_linkIn.Clear();
    Log_Print(kLog_Error, "Network receive overflow\n");
    return false;
}

void CKorvaneNetSession::OnLinkData(const u8* payload, u32 bytes) {
    SKorvLockGuard lock(&m_linkLock);
    // Bytes that arrive while the serial link is inactive are discarded, not kept for later.
    if (m_netplay.SerialLinkActive())
        for (u32 i = 0; i < bytes; ++i) m_linkIn.Push(payload[i]);
    // Unread bytes are kept up to what one message carries; the oldest go first when the console falls
    // further behind (the overflow rule then empties the ring).
    while (m_linkIn.Fill() > kNetLinkHoldBytes) m_linkIn.Pop();
}

// Returns 0 when the device or the arguments are refused, otherwise bytes, even if no peer
// matched. The size must be a multiple of 4 because the mask has one bit per 4-byte word, and it
// must fit the 16-bit size field. A negative clientIndex addresses every peer that Hears accepts.
u32 CKorvaneNetSession::SendScriptData(u16 key, s32 clientIndex, const void* data, u32 bytes, bool sendAll) {
    if (m_netDevice != kNetDevice_ScriptSocket || !data || bytes == 0 || bytes > 0xFFFF || bytes % 4 != 0) return 0;
    SKorvLockGuard lock(&m_peerLock);
    const u8* in = static_cast<const u8*>(data);
    for (SNetPeer& p : m_peers) {
        if (!Hears(p) || (clientIndex >= 0 && p.clientIndex != clientIndex)) continue;
        // The baseline is kept per peer and key, so a peer that has not had this key yet gets the
        // full buffer while the others get only changes.
        SNetScriptBuffer& sent = p.scriptSent[key];
        bool all = sendAll;
        // A first send or a new size leaves nothing to compare with, so all words go out. The
        // receiver likewise starts from zeros when the size changes, which keeps both copies
        // equal. The message is allocated for the worst case, every word changed.
        if (sent.size != bytes || !sent.data) {
            const u32 m = Net_ScriptMaskWords(bytes);
            sent.message = std::make_shared<std::vector<u8>>(kNetHeaderBytes + kNetScriptHeadBytes + 8 * m + bytes);
            sent.data = std::make_shared<std::vector<u8>>(in, in + bytes);
            sent.size = bytes;
            all = true;
        }
        u8* head = sent.message->data() + kNetHeaderBytes;
        Net_PutLe16(head, key);
        Net_PutLe16(head + 2, bytes);
        SendScriptPieces(p, sent, in, bytes, all);
    }
    return bytes;
}

// Sends nothing when no word differs. The key and size are already in the message head; flush
// rewrites only the header, and the mask and words change from piece to piece.
void CKorvaneNetSession::SendScriptPieces(SNetPeer& peer, SNetScriptBuffer& sent, const u8* data, u32 bytes, bool all) {
    const u32 m = Net_ScriptMaskWords(bytes);
    u8* msg = sent.message->data();
    u8* copy = sent.data->data();
    u8* mask = msg + kNetHeaderBytes + kNetScriptHeadBytes;
    u8* words = mask + 8 * m;
    // The length field is 16 bits: a buffer with most of its words changed goes out in several messages, each
    // with the mask of the words it carries.
    const u32 perMessage = (0xFFFFu - kNetScriptHeadBytes - 8 * m) / 4;
    u32 carried = 0;
    const auto flush = [&]() {
        const u32 payload = kNetScriptHeadBytes + 8 * m + 4 * carried;
        msg[0] = kNetMagic;
        msg[1] = kNetMsg_ScriptData;
        Net_PutLe16(msg + 2, payload);
        m_net->NetSend(peer.socket, msg, kNetHeaderBytes + payload);
        std::memset(mask, 0, 8 * m);
        carried = 0;
    };
    std::memset(mask, 0, 8 * m);
    for (u32 j = 0; j < bytes / 4; ++j) {
        if (!all && std::memcmp(copy + 4 * j, data + 4 * j, 4) == 0) continue;
        // The baseline is updated as the word is queued, so the next call compares with what this
        // peer was sent.
        std::memcpy(copy + 4 * j, data + 4 * j, 4);
        std::memcpy(words + 4 * carried, data + 4 * j, 4);
        // Word 77 sets bit 5 of mask byte 9. The receiver reads the mask as little-endian 64-bit
        // words and finds it as bit 13 of word 1: 64 + 13 = 77.
        mask[8 * (j / 64) + (j % 64) / 8] |= static_cast<u8>(1u << (j % 8));
        if (++carried == perMessage) flush();
    }
    if (carried) flush();
}

// Merges the changed words into the stored buffer, runs the script event, then lets the host pass
// the message on. Needs a payload that Net_PayloadLengthOk accepted: otherwise the subtraction for
// available could wrap. Returns false when the peer is still listed but has lost its socket.
bool CKorvaneNetSession::OnScriptData(u32 position, const u8* payload, u32 n) {
    const u16 key = static_cast<u16>(Net_GetLe16(payload));
    const u32 size = Net_GetLe16(payload + 2);
    SNetPeer& peer = m_peers[position];
    const u32 serial = peer.serial;
    SNetScriptBuffer& rec = peer.scriptReceived[key];
    if (rec.size != size || !rec.data) {
        rec.data = std::make_shared<std::vector<u8>>(size, 0);
        rec.size = size;
    }
    const u32 m = Net_ScriptMaskWords(size);
    const u8* mask = payload + kNetScriptHeadBytes;
    const u8* words = mask + 8 * m;
    const u32 available = (n - kNetScriptHeadBytes - 8 * m) / 4;
    u32 next = 0;
    for (u32 k = 0; k < m && next < available; ++k) {
        const u64 bits = Net_GetLe64(mask + 8 * k);
        for (u32 b = 0; b < 64 && next < available; ++b) {
            if (!((bits >> b) & 1)) continue;
            const u32 word = 64 * k + b;
            // The last mask word can have bits past the end of the buffer. Such a word is not
            // stored, but next still advances so that later bits stay paired with their words.
            if (word < size / 4) std::memcpy(rec.data->data() + 4 * word, words + 4 * next, 4);
            ++next;
        }
    }
    // These fields are what DeliveredScriptData hands out, and they are cleared right after the
    // event. The shared pointer keeps the buffer alive even if a script removes the sender
    // meanwhile.
    m_scriptKey = key;
    m_scriptData = rec.data;
    m_scriptSize = size;
    m_scriptSender = peer.clientIndex >= 0 ? peer.clientIndex : 0;
    m_host->ScriptEvent(kVmEvent_NetData);
    m_scriptData.reset();
    m_scriptSize = 0;
    m_scriptSender = -1;
    // Scripts may have removed peers during the event, so position and the peer reference may no
    // longer be valid. The serial saved beforehand finds the entry again.
    const s32 at = PositionOf(serial);
    if (at < 0) return true;  // removed by a script: nothing more to do for it
    if (!m_peers[static_cast<u32>(at)].socket) return false;
    // Forwards the packet as received, to everyone but its sender.
    if (IsHost()) {
        const KorvSocket from = m_peers[static_cast<u32>(at)].socket;
        for (const SNetPeer& p : m_peers)
            if (Hears(p) && p.socket != from) m_net->NetSend(p.socket, m_packet.data(), m_packetHeader + m_packetPayload);
    }
    return true;
}

// Succeeds only while OnScriptData is running its event. Each output pointer may be null, and none
// is written on false.
bool CKorvaneNetSession::DeliveredScriptData(u16* key, std::shared_ptr<const std::vector<u8>>* data, u32* size,
                                             s32* sender) const {
    if (!m_scriptData || m_scriptSize == 0) return false;
    if (key) *key = m_scriptKey;
    if (data) *data = m_scriptData;
    if (size) *size = m_scriptSize;
    if (sender) *sender = m_scriptSender;
    return true;
}

// A negative index asks about the session as a whole; an index with no connected peer counts as
// not behind.
bool CKorvaneNetSession::ClientBehind(s32 clientIndex) {
    if (clientIndex < 0) return m_behind.load();
    SKorvLockGuard lock(&m_peerLock);
    for (const SNetPeer& p : m_peers)
        if (p.clientIndex == clientIndex && p.socket) return m_net->NetIsBehind(p.socket);
    return false;
}

u32 CKorvaneNetSession::RemoveClients(s32 clientIndex) {
    SKorvLockGuard lock(&m_peerLock);
    u32 removed = 0;
    // The index stays put after a removal so that whatever now stands there is examined too. This
    // relies on RemovePeer taking the entry out or clearing its socket; otherwise the loop would
    // not end.
    for (u32 i = 0; i < m_peers.size();) {
        if (m_peers[i].socket && (clientIndex < 0 || m_peers[i].clientIndex == clientIndex)) {
            RemovePeer(i);
            ++removed;
        } else {
            ++i;
        }
    }
    return removed;
}

// 0 stands for no known software: nothing loaded, an index out of range, an inactive client or a
// slot without its valid bit.
u64 CKorvaneNetSession::ClientSoftwareHash(s32 clientIndex) {
    if (clientIndex == m_ownIndex) return m_host->SoftwareLoaded() ? m_host->SoftwareHash() : 0;
    if (clientIndex < 0 || clientIndex >= m_maxClients) return 0;
    // The mask has 32 bits and a shift by 32 or more is undefined, so higher indexes rely on the
    // slot's flag alone.
    if (clientIndex <= 31 && !(m_activeMask.load() & (1u << clientIndex))) return 0;
    SKorvLockGuard lock(&m_tableLock);
    const SNetClientSlot& slot = m_table[static_cast<size_t>(clientIndex)];
    return (slot.flags & 1) ? slot.softwareHash : 0;
}

// The forwarding calls below do not enter this section themselves. A caller that needs the session
// to stay the same over several calls holds it across all of them.
void CKorvaneNetplay::CScriptChannel::Lock() { Plat_EnterCriticalSection(m_netplay.SessionLock()); }
void CKorvaneNetplay::CScriptChannel::Unlock() { Plat_LeaveCriticalSection(m_netplay.SessionLock()); }
bool CKorvaneNetplay::CScriptChannel::Exists() { return m_netplay.Session() != nullptr; }

// Reports no mode until the session is active, even if one exists already.
s32 CKorvaneNetplay::CScriptChannel::SettledMode() {
    return m_netplay.IsSessionActive() ? m_netplay.ActiveMode().load() : kNetMode_None;
}

s32 CKorvaneNetplay::CScriptChannel::Device() {
    CKorvaneNetSession* session = m_netplay.Session();
    return session ? session->NetDevice() : kNetDevice_None;
}

s32 CKorvaneNetplay::CScriptChannel::OwnClientIndex() {
    CKorvaneNetSession* session = m_netplay.Session();
    return session ? session->OwnClientIndex() : -1;
}

u64 CKorvaneNetplay::CScriptChannel::ClientSoftwareHash(s32 client) {
    CKorvaneNetSession* session = m_netplay.Session();
    return session ? session->ClientSoftwareHash(client) : 0;
}

u32 CKorvaneNetplay::CScriptChannel::SendScriptData(u16 key, s32 client, const void* data, u32 bytes, bool sendAll) {
    CKorvaneNetSession* session = m_netplay.Session();
    return session ? session->SendScriptData(key, client, data, bytes, sendAll) : 0;
}

bool CKorvaneNetplay::CScriptChannel::DeliveredScriptData(u16* key, std::shared_ptr<const std::vector<u8>>* data,
                                                          u32* size, s32* sender) {
    CKorvaneNetSession* session = m_netplay.Session();
    return session && session->DeliveredScriptData(key, data, size, sender);
}

bool CKorvaneNetplay::CScriptChannel::ClientBehind(s32 client) {
    CKorvaneNetSession* session = m_netplay.Session();
    return session && session->ClientBehind(client);
}

u32 CKorvaneNetplay::CScriptChannel::RemoveClients(s32 client) {
    CKorvaneNetSession* session = m_netplay.Session();
    return session ? session->RemoveClients(client) : 0;
}

void CKorvaneNetplay::CScriptChannel::BroadcastNotice(const std::wstring& text) {
    if (CKorvaneNetSession* session = m_netplay.Session()) session->BroadcastNotice(text);
}

u32 CKorvaneNetplay::CScriptChannel::PlayerLabel(char* out, u32 size, s32 client) {
    CKorvaneNetSession* session = m_netplay.Session();
    return session ? session->GetPlayerLabel(out, size, client) : 0;
}
