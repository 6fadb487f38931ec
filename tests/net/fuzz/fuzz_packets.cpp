// libFuzzer target: arbitrary byte streams from one peer go through a session's packet reader, payload checks,
// dispatch and relaying, in either role, over the loopback transport. The session's packet buffer is poisoned
// behind each message under AddressSanitizer, so a read past a payload is a crash here.
//   cmake --preset fuzz && cmake --build build/fuzz --target net_fuzz_packets
//   build/fuzz/bin/net_fuzz_packets -max_total_time=60
// First input byte: bit 0 the session's role (0 host, 1 client); bit 1 a host's peer joins before its bytes.
#include <cstring>
#include <vector>

#include "app/cmdline.h"
#include "core/log.h"
#include "app/config/settings.h"
#include "net/loopback_transport.h"
#include "net/netplay.h"

namespace {

// The requested net mode the nodes share, as the parts of one program would.
std::atomic<s32> g_netRequestedMode{0};

f64 g_now = 0.0;
// Each reading of the clock is half a second later, so a message that never completes is given up after
// forty readings instead of twenty real seconds.
f64 Clock() { return g_now += 500.0; }

class CFuzzProgram final : public INetSessionHost {
public:
    f64 NowMs() override { return Clock(); }
    bool UiExists() override { return true; }
    bool RunnerExists() override { return true; }
    bool SoftwareLoaded() override { return true; }
    u64 SoftwareHash() override { return 0x1234; }
    bool SaveState(std::vector<u8>* out) override {
        out->assign(200, 1);
        return true;
    }
};

void Quiet(s32, const char*, const char*) {}

struct SSetup {
    SPluginInterface net = {};
    CFuzzProgram program;
    CKorvaneNetplay netplay{&program, &g_netRequestedMode};
    SSetup() {
        Log_SetSink(Quiet);
        Cfg_ClearSettings(&g_settings);
        Cfg_InitDefaults(&g_settings);
        g_settings.Network.NetDevice = kNetDevice_StateSync;
        g_cmdOptions.netPort = 7000;
        g_cmdOptions.netPortGiven = true;
        g_cmdOptions.netHost = L"fuzz";
        g_cmdOptions.netHostGiven = true;
    }
};

void Feed(const SPluginInterface& net, KorvSocket to, const u8* data, size_t size) {
    // Sent in pieces, as a stream arrives.
    for (size_t at = 0; at < size;) {
        const u32 n = static_cast<u32>(size - at < 1000 ? size - at : 1000);
        net.NetSend(to, data + at, n);
        at += n;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static SSetup s;
    if (size < 1) return 0;
    const u8 mode = data[0];
    ++data;
    --size;
    Loopback_Install(&s.net);
    Loopback_SetClock(Clock);
    if ((mode & 1) == 0) {
        CKorvaneNetSession host(kNetMode_Listen, &s.net, &s.netplay);
        KorvSocket peer = s.net.NetConnect("fuzz", 7000);
        KorvSocket bystander = s.net.NetConnect("fuzz", 7000);
        if (mode & 2) {
            SNetPlayerInfo info;
            info.name = L"Fuzz";
            for (KorvSocket p : {peer, bystander}) {
                const std::vector<u8> join = Net_BuildPlayerInfo(info).bytes;
                s.net.NetSend(p, join.data(), static_cast<u32>(join.size()));
            }
        }
        Feed(s.net, peer, data, size);
        for (int i = 0; i < 16 && !host.Peers().empty(); ++i) host.Update();
    } else {
        KorvSocket listener = s.net.NetListen(7000);
        CKorvaneNetSession client(kNetMode_Connect, &s.net, &s.netplay);
        KorvSocket server = s.net.NetAccept(listener);
        Feed(s.net, server, data, size);
        for (int i = 0; i < 16 && !client.Peers().empty(); ++i) client.Update();
    }
    Loopback_Reset();
    g_netRequestedMode = 0;
    return 0;
}
