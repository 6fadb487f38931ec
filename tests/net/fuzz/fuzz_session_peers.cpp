// libFuzzer target: a session hears an unknown peer over the loopback transport, with every receive cut to 1
// to 3 bytes, over many turns of a clock that moves past every time-out. As a host, an honest client joins
// while the stranger talks and must never be dropped (nor drop its host); as a client, the stranger is its
// host. In both roles everything the session sends the stranger must parse as whole, well-formed messages.
//   cmake --preset fuzz && cmake --build build/fuzz --target net_fuzz_session_peers
//   build/fuzz/bin/net_fuzz_session_peers -max_total_time=60
// First input byte: bit 0 the role (0 host, 1 client); bits 1-2 the receive cut (1, 2 or 3 bytes; 3 also
// for the value 3); bit 3 the honest client connects before the stranger. The rest reaches the stranger's
// socket 16 bytes a turn.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <vector>

#include "app/cmdline.h"
#include "app/config/settings.h"
#include "app/state/state_container.h"
#include "core/log.h"
#include "net/loopback_transport.h"
#include "net/netplay.h"

namespace {

// The requested net mode the nodes share, as the parts of one program would.
std::atomic<s32> g_netRequestedMode{0};

f64 g_now = 0.0;
constexpr u64 kSoftware = 0x1234;

class CFuzzProgram final : public INetSessionHost {
public:
    f64 NowMs() override { return g_now; }
    bool UiExists() override { return true; }
    bool RunnerExists() override { return true; }
    bool SoftwareLoaded() override { return true; }
    u64 SoftwareHash() override { return kSoftware; }
    bool SaveState(std::vector<u8>* out) override {
        const std::vector<u8> raw(64, 0x5A);
        *out = State_BuildContainer(raw.data(), static_cast<u32>(raw.size()), kSoftware);
        return !out->empty();
    }
    bool LoadState(const u8*, u32) override { return true; }
};

void Quiet(s32, const char*, const char*) {}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "net_fuzz_session_peers: %s\n", what);
    std::abort();
}

// What a session sent to the stranger, checked as the stranger's own reader would frame it.
class CSentStream {
public:
    void Take(const SPluginInterface& net, KorvSocket s) {
        u8 piece[4096];
        u32 got;
        while ((got = net.NetRecv(s, piece, sizeof(piece))) != 0) m_bytes.insert(m_bytes.end(), piece, piece + got);
        // Whole messages are checked and dropped; a partial one waits for the rest.
        for (;;) {
            if (m_bytes.empty()) return;
            const SNetFrame f = Net_Frame(m_bytes.data(), static_cast<u32>(m_bytes.size()));
            if (f.kind == kNetFrame_Bad) Fail(f.why);
            if (f.kind == kNetFrame_More) return;
            const u64 whole = static_cast<u64>(f.header) + f.payload;
            if (f.kind == kNetFrame_Bulk && f.payload > kNetMaxBulkBytes) Fail("a bulk state past its limit");
            if (m_bytes.size() < whole) return;
            const u8 type = m_bytes[1];
            if (type > kNetMsg_StateBulk) Fail("a message of no known type");
            if (type != kNetMsg_StateBulk && !Net_PayloadLengthOk(type, m_bytes.data() + f.header, f.payload))
                Fail("a malformed payload");
            m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(whole));
        }
    }
    // Everything sent so far ends on a message boundary.
    void Whole() const {
        if (!m_bytes.empty()) Fail("a message cut short");
    }

private:
    std::vector<u8> m_bytes;
};

struct SNode {
    CFuzzProgram program;
    CKorvaneNetplay netplay{&program, &g_netRequestedMode};
    std::unique_ptr<CKorvaneNetSession> session;
    void Turn() { session->Update(); }
    void Close() { session.reset(); }
};

void Start(SNode& node, s32 mode, const SPluginInterface& net, const wchar_t* name) {
    std::wcsncpy(g_settings.Network.NetName, name, kCfgNetNameUnits - 1);
    node.session = std::make_unique<CKorvaneNetSession>(mode, &net, &node.netplay);
}

bool HonestJoined(CKorvaneNetSession& host) {
    for (const SNetPeer& p : host.Peers())
        if (p.joined && p.info.name == L"Honest") return true;
    return false;
}

struct SSetup {
    SPluginInterface net = {};
    SSetup() {
        Log_SetSink(Quiet);
        Cfg_ClearSettings(&g_settings);
        Cfg_InitDefaults(&g_settings);
        g_settings.Network.NetDevice = kNetDevice_StateSync;
        g_cmdOptions.netPort = 7001;
        g_cmdOptions.netPortGiven = true;
        g_cmdOptions.netHost = L"fuzz";
        g_cmdOptions.netHostGiven = true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static SSetup s;
    if (size < 1) return 0;
    const u8 mode = data[0];
    ++data;
    --size;
    g_now = 1000.0;
    Loopback_Install(&s.net);
    Loopback_SetClock([] { return g_now; });
    Loopback_SetMaxRecv(1 + std::min<u32>((mode >> 1) & 3, 2));
    const size_t chunk = 16;
    // Enough turns for the stranger's bytes and then for every time-out of a partial or silent peer.
    const int turns = static_cast<int>((size + chunk - 1) / chunk) + 160;
    CSentStream sent;
    if ((mode & 1) == 0) {
        SNode host, honest;
        Start(host, kNetMode_Listen, s.net, L"Host");
        KorvSocket stranger = nullptr;
        if (mode & 8) Start(honest, kNetMode_Connect, s.net, L"Honest");
        stranger = s.net.NetConnect("fuzz", 7001);
        if (!(mode & 8)) Start(honest, kNetMode_Connect, s.net, L"Honest");
        bool joined = false;
        for (int t = 0, at = 0; t < turns; ++t, g_now += 250.0) {
            if (static_cast<size_t>(at) < size) {
                const u32 n = static_cast<u32>(std::min(chunk, size - at));
                s.net.NetSend(stranger, data + at, n);
                at += static_cast<int>(n);
            }
            host.Turn();
            honest.Turn();
            sent.Take(s.net, stranger);
            const bool now = HonestJoined(*host.session);
            if (joined && !now) Fail("the host dropped the honest client");
            if (honest.session->Peers().empty()) Fail("the honest client lost its host");
            joined = joined || now;
        }
        if (!joined) Fail("the honest client never joined");
        honest.Close();
        host.Close();
    } else {
        KorvSocket listener = s.net.NetListen(7001);
        SNode client;
        Start(client, kNetMode_Connect, s.net, L"Client");
        KorvSocket stranger = s.net.NetAccept(listener);
        for (int t = 0, at = 0; t < turns && !client.session->Peers().empty(); ++t, g_now += 250.0) {
            if (static_cast<size_t>(at) < size) {
                const u32 n = static_cast<u32>(std::min(chunk, size - at));
                s.net.NetSend(stranger, data + at, n);
                at += static_cast<int>(n);
            }
            client.Turn();
            sent.Take(s.net, stranger);
        }
        client.Close();
    }
    sent.Whole();
    Loopback_Reset();
    g_netRequestedMode = 0;
    return 0;
}
