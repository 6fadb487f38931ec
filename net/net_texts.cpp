// What a person sees of a session: notices the host broadcasts, chat, the connection status text, the labels
// of peers and players, and the host's kick and ban.
#include <algorithm>
#include <cstring>
#include <cwchar>

#include "app/input/input_poll.h"
#include "core/log.h"
#include "app/config/settings.h"
#include "net/frame_hooks.h"
#include "net/netplay.h"
#include "ui/text_layout.h"

namespace {

// Takes channels as fractions from 0 to 1 and ends by restoring the default colour, so text
// appended afterwards is not tinted. Red 1, green 0.5 and blue 0 give the head
// ***(color=[1.00,0.50,0.00])*.
std::wstring Coloured(f32 r, f32 g, f32 b, const std::wstring& name) {
    wchar_t head[64];
    std::swprintf(head, 64, L"***(color=[%.02f,%.02f,%.02f])*", r, g, b);
    return head + name + L"***(color=default)*";
}

// The leading space lets callers append the result directly: 12.5 becomes " (12.50 ms)".
std::wstring Ms(f32 ms) {
    wchar_t text[32];
    std::swprintf(text, 32, L" (%.02f ms)", static_cast<double>(ms));
    return text;
}

}  // namespace

void Net_GetLocalPlayerName(std::wstring* out) {
    const wchar_t* name = g_settings.Network.NetName;
    // Stops after kCfgNetNameUnits - 1 units even if the stored name has no terminator.
    size_t n = 0;
    while (n + 1 < kCfgNetNameUnits && name[n]) ++n;
    out->assign(name, n);
}

std::wstring CKorvaneNetSession::ColouredName(const SNetPlayerInfo& info) {
    // A peer's colour channels are scaled from 0..255 to the fractions Coloured prints, so 51
    // becomes 0.20.
    return Coloured(info.red / 255.0f, info.green / 255.0f, info.blue / 255.0f, info.name);
}

// Does nothing on a client or without a user interface. The host sees the notice itself even when
// 'only' limits the sending to one socket.
void CKorvaneNetSession::BroadcastNotice(const std::wstring& text, KorvSocket only) {
    if (!IsHost() || !m_host->UiExists()) return;
    Show(text);
    const std::vector<u8> bytes = Net_BuildText(kNetMsg_Notice, text).bytes;
    // KickPeer calls this while already holding m_peerLock, so the lock must allow the same thread
    // to enter it again.
    SKorvLockGuard lock(&m_peerLock);
    if (only)
        Send(only, bytes);
    else
        SendAll(bytes);
}

void CKorvaneNetSession::SendChat(const std::wstring& text) {
    if (text.empty()) return;
    // The host composes the finished line, name and colour included, and sends it as a notice. A
    // client sends just its raw text as a chat message, and nothing is shown locally here.
    if (IsHost()) {
        const SKorvNetSettings& n = g_settings.Network;
        std::wstring name;
        Net_GetLocalPlayerName(&name);
        // Name and text are defused separately, before Coloured adds its markup; defusing the
        // joined line would hit the host's own colour marks too.
        Ui_DefuseMarkup(name);
        std::wstring line = text;
        Ui_DefuseMarkup(line);
        BroadcastNotice(Coloured(n.NameRed, n.NameGreen, n.NameBlue, name) + L": " + line);
        return;
    }
    SendAll(Net_BuildText(kNetMsg_Chat, text).bytes);
}

bool CKorvaneNetSession::FormatStatus(std::wstring* out) {
    SKorvLockGuard lock(&m_peerLock);
    out->clear();
    f32 ms = 0.0f;
    if (!IsHost()) {
        // A client's connection to the host is its first peer entry. Without it or its socket the
        // answer is false and the text stays empty; the other paths answer true.
        if (m_peers.empty() || !m_peers[0].socket) return false;
        *out = Text(L"STR_NET_CONSTAT_CL");
        if (m_net->NetGetLatency(&ms, m_peers[0].socket)) *out += Ms(ms);
        // The hash appears only once the welcome has arrived and carries a nonzero value; it is
        // padded to 16 hexadecimal digits.
        if (m_welcomed && m_welcome.softwareHash != 0) {
            wchar_t hash[96];
            std::swprintf(hash, 96, L"***(color=[1.0,1.0,0.0])*%016llX***(color=default)*",
                          static_cast<unsigned long long>(m_welcome.softwareHash));
            *out += L"\n" + Text(L"STR_HASH") + L": " + hash;
        }
    } else if (m_peers.empty()) {
        *out = Text(L"STR_NET_CONSTAT_SV_NOCL");
    } else {
        *out = Text(L"STR_NET_CONSTAT_SV_CL") + L"\n";
        const bool loaded = m_host->SoftwareLoaded();
        const u64 own = m_host->SoftwareHash();
        // A new line is begun only while at most 3583 units are used, which leaves it 512 of the
        // 4095 available; the cut after the loop catches anything longer.
        for (u32 i = 0; i < m_peers.size() && out->size() <= 3583; ++i) {
            const SNetPeer& p = m_peers[i];
            *out += std::to_wstring(i) + L" - ";
            if (p.joined) {
                *out += ColouredName(p.info);
                if (loaded)
                    *out += p.info.softwareHash == own
                                ? L" - ***(color=[0.0,1.0,0.0])*" + Text(L"STR_NET_ROMMATCH") + L"***(color=default)*"
                                : L" - " + Text(L"STR_NET_ROMNOMATCH");
            } else {
                *out += Text(L"STR_NET_CLIENTJOINING");
            }
            if (p.socket && m_net->NetGetLatency(&ms, p.socket)) *out += Ms(ms);
            *out += L"\n";
        }
    }
    // The panel's buffer holds 4096 units with the terminator.
    if (out->size() > 4095) out->resize(4095);
    return true;
}

std::wstring CKorvaneNetSession::GetPeerLabel(u32 position) {
    SKorvLockGuard lock(&m_peerLock);
    // The position leads the label, so two players with the same name and colour still get
    // different labels. KickPeer relies on this to find its peer.
    const std::wstring lead = std::to_wstring(position) + L" - ";
    if (position >= m_peers.size()) return lead + Text(L"STR_NET_CLSTATE_INVALID");
    const SNetPeer& p = m_peers[position];
    return p.joined ? lead + ColouredName(p.info) : lead + Text(L"STR_NET_CLSTATE_NOINFO");
}

// Finds the peer by rebuilding each label and comparing. If the list has changed so that no
// position yields this exact label any more, nobody is removed.
void CKorvaneNetSession::KickPeer(const std::wstring& label, bool ban) {
    SKorvLockGuard lock(&m_peerLock);
    u32 position = 0;
    while (position < m_peers.size() && GetPeerLabel(position) != label) ++position;
    if (position >= m_peers.size()) return;
    SNetPeer& p = m_peers[position];
    // Goes out while the peer is still listed and its socket not yet closed.
    if (p.joined)
        BroadcastNotice(ColouredName(p.info) + L" " + Text(ban ? L"STR_NET_GOTBANNED" : L"STR_NET_GOTKICKED"));
    if (p.socket) {
        if (ban) {
            u8 id[256];
            // The id is asked for through the socket, so this has to precede NetClose. If no
            // usable length from 1 to 256 comes back, no ban is recorded, but the peer is still
            // removed.
            const u32 n = m_net->NetGetPeerId(p.socket, id, sizeof(id));
            if (n >= 1 && n <= 256) Net_AddBan(id, n);
        }
        m_net->NetClose(p.socket);
        p.socket = nullptr;
    }
    RemovePeer(position);
}

// Writes the label as terminated UTF-8 and returns its length in bytes without the terminator. A
// null buffer, a size below 64 or an unknown player gives 0 and leaves the buffer unwritten.
u32 CKorvaneNetSession::GetPlayerLabel(char* buffer, u32 size, s32 clientIndex) {
    if (!buffer || size < 64) return 0;
    std::wstring label;
    // The test against 0 keeps a negative index that happens to equal m_ownIndex from being
    // labelled as the local player.
    if (clientIndex == m_ownIndex && clientIndex >= 0) {
        const SKorvNetSettings& n = g_settings.Network;
        std::wstring name;
        Net_GetLocalPlayerName(&name);
        Ui_DefuseMarkup(name);
        label = Coloured(n.NameRed, n.NameGreen, n.NameBlue, name);
    } else {
        SKorvLockGuard lock(&m_peerLock);
        for (const SNetPeer& p : m_peers)
            if (p.joined && p.socket && p.clientIndex == clientIndex) label = ColouredName(p.info);
    }
    std::string utf8 = Net_EncodeText(label);
    if (utf8.empty()) return 0;
    // One byte is reserved for the terminator: a 64-byte buffer takes at most 63 bytes of text.
    if (utf8.size() > size - 1) utf8.resize(size - 1);
    std::memcpy(buffer, utf8.data(), utf8.size());
    buffer[utf8.size()] = 0;
    return static_cast<u32>(utf8.size());
}

void CKorvaneNetplay::SendChatLine(const wchar_t* text) {
    // Held through the whole send so that the main thread cannot delete the session meanwhile.
    SKorvLockGuard lock(&m_sessionLock);
    if (m_session && text) m_session->SendChat(text);
}

u32 Net_FormatFrameTime(wchar_t* out) {
    // The caller's buffer must hold 4096 units; a formatting failure is reported as length 0.
    const int n = std::swprintf(out, 4096, L"%.02f ms", Net_LastFrameTimeMs());
    return n > 0 ? static_cast<u32>(n) : 0;
}

u32 Net_FormatSpeedToggleStatus(wchar_t* out, INetSessionHost* host) {
    bool fast, rewind;
    {
        // Both toggles are copied under one lock so they belong together; the formatting and its
        // Localise calls run after the lock is released.
        SKorvLockGuard lock(&g_inputPoll.lock);
        fast = g_inputPoll.fastForwardToggle;
        rewind = g_inputPoll.rewindToggle;
    }
    return Net_FormatSpeedStatus(out, host, fast, rewind);
}

u32 Net_FormatSpeedStatus(wchar_t* out, INetSessionHost* host, bool fast, bool rewind) {
    // Leaves a valid empty string for callers that read the buffer although the length is 0.
    out[0] = 0;
    if (!fast && !rewind) return 0;
    // Fast forward takes precedence: with both toggles on, only its label is shown.
    const std::wstring label = host->Localise(fast ? L"STR_TOGGLEFASTFWD_LAB" : L"STR_TOGGLEREWIND_LAB");
    const std::wstring on = host->Localise(L"STR_ENABLED");
    const int n = std::swprintf(out, 4096, L"%ls: ***(color=[0.0,1.0,0.0])*%ls***(color=default)*", label.c_str(), on.c_str());
    return n > 0 ? static_cast<u32>(n) : 0;
}
