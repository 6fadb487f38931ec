// Joining a session and the transfer of the host's machine state: acceptance with bans and client indices,
// the welcome, host info and player info, the join check, the software announcements, the host's state
// upload with its per-client delays and the client's delayed load.
#include <algorithm>
#include <cstring>

#include "app/cmdline.h"
#include "app/state/state_container.h"
#include "core/log.h"
#include "app/config/settings.h"
#include "net/net_pending.h"
#include "net/netplay.h"
#include "net/rewind_ring.h"
#include "ui/text_layout.h"

namespace {

// A peer that has not acknowledged its state this long after the upload ended is dropped: it would
// otherwise hold every machine of the session for ever.
constexpr f64 kNetAckTimeoutMs = 20000.0;

SKorvCriticalSection* BanLock() {
    static SKorvCriticalSection* lock = Net_NewProcessLock();
    return lock;
}
std::vector<std::vector<u8>> g_banList;

std::string FilePart(const std::wstring& path) {
    const size_t cut = path.find_last_of(L"/\\");
    return Net_EncodeText(cut == std::wstring::npos ? path : path.substr(cut + 1));
}

std::wstring Hex16(u64 v) {
    wchar_t text[24];
    std::swprintf(text, 24, L"%016llX", static_cast<unsigned long long>(v));
    return text;
}

std::wstring Yellow(const std::wstring& text) { return L"***(color=[1.0,1.0,0.0])*" + text + L"***(color=default)*"; }

}  // namespace

std::vector<std::vector<u8>> Net_BanList() {
    SKorvLockGuard lock(BanLock());
    return g_banList;
}

void Net_ClearBanList() {
    SKorvLockGuard lock(BanLock());
    g_banList.clear();
}

void Net_AddBan(const u8* id, u32 bytes) {
    SKorvLockGuard lock(BanLock());
    g_banList.emplace_back(id, id + bytes);
}

void CKorvaneNetSession::SendWelcome(KorvSocket s, s32 clientIndex) {
    SNetWelcome w;
    w.softwareHash = m_host->SoftwareLoaded() ? m_host->SoftwareHash() : 0;
    w.clientIndex = clientIndex;
    w.netDevice = m_netDevice;
    w.inputEpoch = m_inputEpoch.load();
    w.inputDelay = m_inputDelay;
    w.flags = g_settings.Network.NetRewind == 1 ? 1u : 0u;
    Send(s, Net_BuildWelcome(w).bytes);
}

void CKorvaneNetSession::SendHostInfo(KorvSocket s) {
    SNetHostInfo h;
    h.cartName = FilePart(m_host->CartPath());
    h.discName = FilePart(m_host->DiscPath());
    const std::vector<std::wstring> scripts = m_host->ScriptNames();
    for (const std::wstring& name : scripts) h.scripts.push_back(Net_EncodeText(name));
    h.scriptCount = static_cast<u32>(h.scripts.size());
    h.scriptsHash = m_host->SyncedScriptsHash();
    const char* why = nullptr;
    const std::vector<u8> bytes = Net_BuildHostInfo(h, &why);
    if (bytes.empty()) {
        Log_Print(kLog_Warning, "%s", why);
        return;
    }
    Send(s, bytes);
}

void CKorvaneNetSession::SendPlayerInfo(KorvSocket s) {
    const SKorvNetSettings& n = g_settings.Network;
    SNetPlayerInfo p;
    Net_GetLocalPlayerName(&p.name);
    const auto byte = [](f32 v) { return static_cast<u8>(std::clamp(v * 255.0f, 0.0f, 255.0f)); };
    p.red = byte(n.NameRed);
    p.green = byte(n.NameGreen);
    p.blue = byte(n.NameBlue);
    p.softwareHash = m_host->SoftwareLoaded() ? m_host->SoftwareHash() : 0;
    p.passwordHash = Net_PasswordHash(n.Password);
    p.remap = n.NetStateSyncRemap;
    Send(s, Net_BuildPlayerInfo(p).bytes);
}

void CKorvaneNetSession::Accept() {
    SKorvLockGuard lock(&m_peerLock);
    const KorvSocket s = m_net->NetAccept(m_listener);
    if (!s) return;
    if (m_peers.size() >= static_cast<size_t>(m_maxClients - 1)) {
        Log_Print(kLog_Warning, "Exceeded max connections, rejecting new connection: %i\n", m_maxClients - 1);
        m_net->NetClose(s);
        return;
    }
    const std::vector<std::vector<u8>> bans = Net_BanList();
    if (!bans.empty()) {
        u8 id[256];
        const u32 n = m_net->NetGetPeerId(s, id, sizeof(id));
        if (n >= 1 && n <= 256) {
            for (const std::vector<u8>& ban : bans) {
                if (ban.size() == n && std::memcmp(ban.data(), id, n) == 0) {
                    Log_Print(kLog_Info, "Rejected attempt to join from banned user.\n");
                    m_net->NetClose(s);
                    return;
                }
            }
        }
    }
    Show(Text(L"STR_NET_CONNGET") + L" " + std::to_wstring(m_peers.size()));
    s32 index = -1;
    // State sync keeps one input queue per client index: a joiner beyond them could not take part.
    const s32 indices = m_netDevice == kNetDevice_StateSync ? std::min<s32>(m_maxClients, kNetInputQueues) : m_maxClients;
    for (s32 i = 1; i < indices; ++i) {
        if (m_indexSlots[static_cast<size_t>(i)] < 0) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        Log_Print(kLog_Error, "No free client indices.\n");
        m_net->NetClose(s);
        return;
    }
    m_indexSlots[static_cast<size_t>(index)] = static_cast<s32>(m_peers.size());
    SNetPeer p;
    p.clientIndex = index;
    p.socket = s;
    p.serial = m_nextSerial++;
    m_peers.push_back(p);
    m_peerCount = static_cast<u32>(m_peers.size());
    // Nothing goes to the connection before its join (with the password, when one is set) is accepted: the
    // welcome, the host's file and script names and the player tables follow the join check.
}

void CKorvaneNetSession::JoinCheck(u32 position, const u8* payload) {
    SNetPeer& p = m_peers[position];
    const bool wasJoined = p.joined;
    Net_ParsePlayerInfo(payload, &p.info);
    // A name cannot start text markup of its own.
    Ui_DefuseMarkup(p.info.name);
    p.joined = true;
    const std::wstring password = g_settings.Network.Password;
    if (!wasJoined && !password.empty() && p.info.passwordHash != Net_PasswordHash(password)) {
        p.joined = false;
        BroadcastNotice(Text(L"STR_NET_BADPASS"), p.socket);
        m_net->NetHasData(p.socket);
        return;
    }
    if (!wasJoined) {
        SendWelcome(p.socket, p.clientIndex);
        SendHostInfo(p.socket);
    }
    BroadcastNotice(ColouredName(p.info) + L" " + Text(L"STR_NET_HASJOINED"));
    if (p.clientIndex >= 0 && p.clientIndex < m_maxClients) {
        SKorvLockGuard table(&m_tableLock);
        m_table[static_cast<size_t>(p.clientIndex)] = {p.info.remap, 1, p.info.softwareHash};
    }
    if (!wasJoined) SendActiveMask();
    SendClientTable();
    if (m_netDevice == kNetDevice_StateSync && m_host->SoftwareLoaded() &&
        p.info.softwareHash == m_host->SoftwareHash())
        m_uploadPending = true;
}

void CKorvaneNetSession::OnWelcome(const u8* payload) {
    Net_ParseWelcome(payload, &m_welcome);
    m_welcomeFlags = m_welcome.flags;
    m_welcomed = true;
    m_announceHostSoftware = true;
    ClearInputQueues();
    m_inputEpoch = m_welcome.inputEpoch;
    m_ownIndex = m_welcome.clientIndex;
    // The host's delay, held to what this program would run with.
    m_inputDelay = std::clamp<s32>(m_welcome.inputDelay, 0, kNetMaxInputDelay);
}

bool CKorvaneNetSession::ScriptsMatch(const SNetHostInfo& info, bool offer) {
    const u64 own = m_host->SyncedScriptsHash();
    if (info.scriptsHash == 0 || info.scriptsHash == own) return true;
    std::wstring names;
    for (const std::wstring& s : m_hostScripts) {
        if (!names.empty()) names += L", ";
        names += s;
        if (names.size() >= 2044) {
            names.resize(2043);
            break;
        }
    }
    Show(Text(L"STR_NET_SCRIPTLIST") + L" " + Yellow(names));
    Show(L"***(color=[1.0,0.5,0.0])*" + Text(L"STR_NET_SCRIPTREQ") + L"***(color=default)*");
    if (offer) m_host->OfferHostScripts(m_hostScripts);
    return false;
}

void CKorvaneNetSession::OnHostInfo(const u8* payload, u32 bytes) {
    SNetHostInfo info;
    if (!Net_ParseHostInfo(payload, bytes, &info)) return;
    const auto name = [](const std::string& utf8) {
        std::wstring n = Net_DecodeText(reinterpret_cast<const u8*>(utf8.data()), static_cast<u32>(utf8.size()));
        std::replace(n.begin(), n.end(), L'\\', L'_');
        std::replace(n.begin(), n.end(), L'/', L'_');
        // The name is joined to the ROM folder: one that could leave it or name a drive or stream is refused.
        if (!n.empty() && !Net_IsPlainFileName(n)) {
            Log_PrintW(kLog_Warning, L"Host file name refused: %ls\n", n.c_str());
            n.clear();
        }
        return n;
    };
    {
        SKorvLockGuard lock(&m_namesLock);
        m_hostCart = name(info.cartName);
        m_hostDisc = name(info.discName);
        if (!m_hostCart.empty() || !m_hostDisc.empty()) m_hostNamesChanged = true;
    }
    // Each name becomes a module path under the Scripts folder once the user accepts the host's list: a list
    // holding a name that could leave that folder (a separator, "..", a drive or a stream) is not offered.
    m_hostScripts.clear();
    bool offer = true;
    for (const std::string& s : info.scripts) {
        std::wstring n = Net_DecodeText(reinterpret_cast<const u8*>(s.data()), static_cast<u32>(s.size()));
        if (!Net_IsPlainFileName(n)) {
            Log_PrintW(kLog_Warning, L"Host script name refused: %ls\n", n.c_str());
            offer = false;
            continue;
        }
        m_hostScripts.push_back(std::move(n));
    }
    if (!ScriptsMatch(info, offer)) {
        // The client cannot play with other scripts than the host's: it leaves.
        m_netplay.RequestedMode() = kNetMode_None;
        m_showDroppedPrompt = true;
    }
}

void CKorvaneNetSession::OnBulkState() {
    SNetPendingState& pending = m_pending;
    const std::vector<u8>& b = *m_bulk;
    SKorvStateHeader header;
    const bool whole = b.size() > kKorvStateHeaderBytes && State_ReadHeader(b.data(), b.size(), &header);
    const u64 own = m_host->SoftwareLoaded() ? m_host->SoftwareHash() : 0;
    if (whole && header.gameId == own) {
        SKorvLockGuard lock(&pending.lock);
        pending.bytes = m_bulk;
        pending.size = static_cast<u32>(b.size());
        m_frameKnown = false;
        pending.clockStartMs = m_host->NowMs();
        return;
    }
    if (whole)
        Show(Text(L"STR_NET_BADHASH") + L" " + Yellow(Hex16(header.gameId)) + L"\n" + Text(L"STR_NET_HOSTNOMATCH2") +
             L" " + Yellow(Hex16(own)));
    else
        Show(Text(L"STR_NET_INVALID"));
    SKorvLockGuard lock(&pending.lock);
    if (pending.hold) {
        pending.hold = false;
        SetHold(false);
    }
}

void CKorvaneNetSession::LoadPendingState() {
    SNetPendingState& pending = m_pending;
    if (pending.size.load() == 0) return;
    {
        SKorvLockGuard lock(&pending.lock);
        if (pending.hold) return;
    }
    const u32 hostDelay = pending.hostDelayMs.load();
    const f64 delay = hostDelay != 0 ? hostDelay : std::max(0, g_cmdOptions.netLoadDelay);
    m_host->HoldRunner(true);
    std::shared_ptr<std::vector<u8>> bytes;
    u32 size = 0;
    {
        SKorvLockGuard lock(&pending.lock);
        if (delay != 0.0 && m_host->NowMs() - pending.clockStartMs < delay) return;
        bytes = pending.bytes;
        size = pending.size.load();
    }
    // Loaded outside the pending lock: the serial link's pump may take that lock on the runner thread, which
    // holds the machine's lock that the load needs.
    if (!bytes || !m_host->LoadState(bytes->data(), size)) Show(Text(L"STR_NET_INVALID"));
    SKorvLockGuard lock(&pending.lock);
    if (pending.bytes == bytes) {
        pending.bytes.reset();
        pending.size = 0;
        pending.hostDelayMs = 0;
    }
    {
        SKorvLockGuard hold(&m_holdLock);
        m_holdChanged = false;
    }
    m_host->HoldRunner(false);
}

void CKorvaneNetSession::ApplyHold() {
    bool value;
    {
        SKorvLockGuard lock(&m_holdLock);
        if (!m_holdChanged) return;
        m_holdChanged = false;
        value = m_holdValue;
    }
    ClearInputQueues();
    m_host->HoldRunner(value);
}

void CKorvaneNetSession::FinishTransfer() {
    if (!m_awaitingAcks) return;
    SKorvLockGuard lock(&m_peerLock);
    bool waiting = false;
    const bool late = m_host->NowMs() - m_uploadEndMs >= kNetAckTimeoutMs;
    for (u32 i = 0; i < m_peers.size();) {
        if (m_peers[i].joined && m_peers[i].awaitingAck) {
            if (late) {
                Log_Print(kLog_Warning, "Peer %u never acknowledged the state; dropped.\n", static_cast<unsigned>(i));
                LosePeer(i);
                continue;
            }
            waiting = true;
        }
        ++i;
    }
    if (waiting) return;
    ClearInputQueues();
    BumpInputEpoch();
    SendAll(Net_BuildEmpty(kNetMsg_Resume).bytes);
    SetHold(false);
    m_awaitingAcks = false;
}

void CKorvaneNetSession::BumpInputEpoch() {
    SKorvLockGuard lock(&m_peerLock);
    m_stallStartMs = 0.0;
    m_lastWarningMs = 0.0;
    if (!IsHost()) return;
    m_frameKnown = false;
    // Every machine starts again from one state: what the ring holds leads elsewhere.
    m_ring.Clear();
    m_inputEpoch = m_inputEpoch.load() + 1;
    for (const SNetPeer& p : m_peers)
        if (Hears(p)) SendEpoch(p.socket);
}

void CKorvaneNetSession::UploadPending() {
    if (!m_uploadPending || !m_host->RunnerExists()) return;
    m_uploadPending = false;
    // The machine is held before its state is taken: a frame run between the two would leave the host one
    // frame past the state its clients start from.
    m_host->HoldRunner(true);
    std::vector<u8> state;
    if (m_host->SaveState(&state) && !state.empty()) {
        UploadState(state.data(), static_cast<u32>(state.size()));
        SKorvLockGuard lock(&m_peerLock);
        if (!m_peers.empty()) return;
    }
    m_host->HoldRunner(false);
}

void CKorvaneNetSession::UploadState(const u8* state, u32 bytes) {
    if (m_netDevice == kNetDevice_ScriptSocket) return;
    {
        SKorvLockGuard lock(&m_peerLock);
        if (m_peers.empty()) return;
    }
    Show(Text(L"STR_NET_BULK_SEND") + L" " + std::to_wstring(bytes) + L" " + Text(L"STR_NET_BYTES_SUFFIX"));
    const u32 base = m_netDevice == kNetDevice_StateSync ? 300u : static_cast<u32>(std::max(0, g_cmdOptions.netPclDelay));
    m_awaitingAcks = base != 0;
    // The runner's lock is never taken while a session lock is held (the runner thread takes them the other
    // way round): the machine is held before the peers are locked.
    m_host->HoldRunner(true);
    SKorvLockGuard lock(&m_peerLock);
    u32 delay = base;
    u8 bulkHeader[kNetLongHeaderBytes];
    Net_BuildBulkHeader(bulkHeader, bytes);
    for (SNetPeer& p : m_peers) {
        if (!p.joined || !p.socket) continue;
        const std::vector<u8> begin = Net_BuildStateSyncBegin(delay).bytes;
        delay += base;
        if (m_net->NetSend(p.socket, begin.data(), static_cast<u32>(begin.size())) != begin.size()) continue;
        if (m_net->NetSend(p.socket, bulkHeader, kNetLongHeaderBytes) != kNetLongHeaderBytes) continue;
        p.awaitingAck = m_awaitingAcks;
        for (u32 at = 0; at < bytes;) {
            const u32 sent = m_net->NetSend(p.socket, state + at, std::min(kNetBulkPieceBytes, bytes - at));
            if (sent == 0) {
                Log_Print(kLog_Warning, "State upload error.\n");
                break;
            }
            at += sent;
        }
    }
    m_uploadEndMs = m_host->NowMs();
    Show(Text(L"STR_NET_BULK_FINISH"));
    // Without acknowledgements to wait for, nothing else would let the machine go again.
    if (!m_awaitingAcks) SetHold(false);
}

bool CKorvaneNetSession::BeginStateChange() {
    if (m_openFailed) return true;
    if (!IsHost()) {
        if (m_netDevice != kNetDevice_StateSync) return true;
        Show(Text(L"STR_NET_STATE_HOSTONLY"));
        return false;
    }
    if (m_netDevice == kNetDevice_ScriptSocket) return true;
    {
        SKorvLockGuard lock(&m_peerLock);
        bool joined = false;
        for (const SNetPeer& p : m_peers) joined = joined || (p.joined && p.socket);
        if (!joined) return true;
    }
    // Held before the machine changes: a frame run between the change and the upload would leave the host a
    // frame past the state its peers start from.
    m_host->HoldRunner(true);
    m_stateChangeHeld = true;
    return true;
}

void CKorvaneNetSession::EndStateChange(const u8* container, u64 size, bool changed) {
    if (!m_stateChangeHeld) return;
    m_stateChangeHeld = false;
    if (changed && !container) {
        // The machine's own state goes at the next update, the machine held until then.
        m_uploadPending = true;
        return;
    }
    if (changed && size <= kNetMaxBulkBytes) {
        bool peers;
        {
            SKorvLockGuard lock(&m_peerLock);
            peers = !m_peers.empty();
        }
        // The upload lets the machine go once every peer has the state.
        if (peers) {
            UploadState(container, static_cast<u32>(size));
            return;
        }
    } else if (changed) {
        Show(Text(L"STR_NET_STATETOOBIG") + L" " + std::to_wstring(size));
    }
    m_host->HoldRunner(false);
}

bool CKorvaneNetSession::OnSoftwareLoaded() {
    if (m_openFailed) return false;
    SKorvLockGuard lock(&m_peerLock);
    if (IsHost()) {
        AnnounceHostSoftware();
        for (const SNetPeer& p : m_peers) {
            if (!Hears(p)) continue;
            SendWelcome(p.socket, p.clientIndex);
            SendHostInfo(p.socket);
        }
        if (m_netDevice == kNetDevice_StateSync && m_host->SoftwareLoaded()) {
            const u64 own = m_host->SoftwareHash();
            for (const SNetPeer& p : m_peers)
                if (p.joined && p.info.softwareHash == own) m_uploadPending = true;
        }
    } else {
        ReportSoftwareMismatch();
        for (const SNetPeer& p : m_peers)
            if (p.socket) SendPlayerInfo(p.socket);
    }
    return true;
}

void CKorvaneNetSession::AnnounceHostSoftware() {
    if (IsHost()) {
        const std::wstring cart = m_host->CartPath();
        if (cart.empty()) return;
        std::wstring name = Net_DecodeText(reinterpret_cast<const u8*>(FilePart(cart).data()),
                                           static_cast<u32>(FilePart(cart).size()));
        Ui_DefuseMarkup(name);
        BroadcastNotice(Text(L"STR_NET_HOSTLOAD_NAME") + L" " + Yellow(name));
        return;
    }
    Show(Text(L"STR_NET_HOSTLOAD") + L" " + Yellow(Hex16(m_welcome.softwareHash)));
    if (m_host->SoftwareLoaded()) ReportSoftwareMismatch();
}

void CKorvaneNetSession::ReportSoftwareMismatch() {
    if (!m_welcomed) return;
    const u64 own = m_host->SoftwareLoaded() ? m_host->SoftwareHash() : 0;
    if (own == m_welcome.softwareHash) return;
    Show(Text(L"STR_NET_HOSTNOMATCH0") + L"\n" + Text(L"STR_NET_HOSTNOMATCH1") + L" " +
         Yellow(Hex16(m_welcome.softwareHash)) + L"\n" + Text(L"STR_NET_HOSTNOMATCH2") + L" " + Yellow(Hex16(own)));
}

void CKorvaneNetSession::LoadHostSoftware() {
    std::wstring cart, disc;
    {
        SKorvLockGuard lock(&m_namesLock);
        if (!m_hostNamesChanged) return;
        m_hostNamesChanged = false;
        const u64 own = m_host->SoftwareLoaded() ? m_host->SoftwareHash() : 0;
        if (own == m_welcome.softwareHash) return;
        std::wstring dir = m_host->RomDirectory();
        if (dir.empty()) return;
        if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
        if (!m_hostCart.empty()) cart = dir + m_hostCart;
        if (!m_hostDisc.empty()) disc = dir + m_hostDisc;
    }
    m_host->ResetMachine();
    bool ok;
    if (disc.empty())
        ok = m_host->LoadSoftware(cart, L"");
    else if (cart == disc)
        ok = m_host->LoadSoftware(L"", disc);
    else
        ok = m_host->LoadSoftware(cart, disc);
    std::wstring shown = cart.empty() ? disc : cart;
    Ui_DefuseMarkup(shown);
    Show(Text(ok ? L"STR_NET_LOADOK" : L"STR_NET_LOADFAIL") + L" " + Yellow(shown));
}
