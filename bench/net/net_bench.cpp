// Speed of netplay over the in-process loopback transport: a whole join with the transfer of a 4.4 MB machine
// state (built, deflated, sent in pieces, received, checked and loaded after the host's delay), and the host's
// pump of one field with four peers each sending their input. And a rollback on the real machine: the state of
// seven fields back loaded from the rewind ring and the seven fields run again, each saved into the ring as
// the frame hooks do, which must fit inside one field (16.7 ms); with the ring's memory at its rollback size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <cstring>
#include <memory>
#include <vector>

#include "app/cmdline.h"
#include "app/state/state_container.h"
#include "core/log.h"
#include "app/config/settings.h"
#include "net/loopback_transport.h"
#include "machine/system.h"
#include "net/netplay.h"

namespace {

constexpr u64 kGame = 0x0123456789ABCDEFull;
constexpr u32 kRawStateBytes = 4400000;

void Quiet(s32, const char*, const char*) {}

// A machine state of the size of the console's whole state: RAM-like content that deflates about as well.
const std::vector<u8>& RawState() {
    static std::vector<u8> raw = [] {
        std::vector<u8> r(kRawStateBytes);
        u32 x = 12345;
        for (size_t i = 0; i < r.size(); ++i) {
            x = x * 1103515245u + 12345u;
            r[i] = (i & 64) ? static_cast<u8>(x >> 24) : static_cast<u8>(i >> 10);
        }
        return r;
    }();
    return raw;
}

class CBenchProgram : public INetSessionHost {
public:
    bool UiExists() override { return true; }
    bool RunnerExists() override { return true; }
    bool SoftwareLoaded() override { return true; }
    u64 SoftwareHash() override { return kGame; }
    bool SaveState(std::vector<u8>* out) override {
        *out = State_BuildContainer(RawState().data(), kRawStateBytes, kGame);
        return !out->empty();
    }
    bool LoadState(const u8* bytes, u32 size) override {
        SKorvStateView view;
        loaded = State_OpenContainer(bytes, size, &kGame, &view) == kStateErr_None && view.rawSize == kRawStateBytes;
        return loaded;
    }
    bool loaded = false;
};

void Setup() {
    Log_SetSink(Quiet);
    Cfg_ClearSettings(&g_settings);
    Cfg_InitDefaults(&g_settings);
    g_settings.Network.NetDevice = kNetDevice_StateSync;
    g_cmdOptions.netPort = 6000;
    g_cmdOptions.netPortGiven = true;
    g_cmdOptions.netHost = L"localhost";
    g_cmdOptions.netHostGiven = true;
}

void BM_JoinWithState(benchmark::State& state) {
    Setup();
    SPluginInterface net = {};
    u64 compressed = 0;
    for (auto _ : state) {
        Loopback_Install(&net);
        CBenchProgram hostProgram, clientProgram;
        CKorvaneNetplay hostNetplay(&hostProgram), clientNetplay(&clientProgram);
        auto host = std::make_unique<CKorvaneNetSession>(kNetMode_Listen, &net, &hostNetplay);
        auto client = std::make_unique<CKorvaneNetSession>(kNetMode_Connect, &net, &clientNetplay);
        while (!clientProgram.loaded) {
            host->Update();
            client->Update();
        }
        std::vector<u8> sent;
        hostProgram.SaveState(&sent);
        compressed = sent.size();
        client.reset();
        host.reset();
        Loopback_Reset();
    }
    state.counters["container_bytes"] = static_cast<double>(compressed);
}
// Includes the host's 300 ms load delay for its first client.
BENCHMARK(BM_JoinWithState)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PumpFourPeers(benchmark::State& state) {
    Setup();
    SPluginInterface net = {};
    Loopback_Install(&net);
    CBenchProgram program;
    CKorvaneNetplay netplay(&program);
    CKorvaneNetSession host(kNetMode_Listen, &net, &netplay);
    std::vector<KorvSocket> peers;
    for (int i = 0; i < 4; ++i) {
        KorvSocket s = net.NetConnect("localhost", 6000);
        SNetPlayerInfo info;
        info.name = L"Peer";
        const std::vector<u8> join = Net_BuildPlayerInfo(info).bytes;
        net.NetSend(s, join.data(), static_cast<u32>(join.size()));
        peers.push_back(s);
        host.Update();
        host.Update();
    }
    std::vector<u8> sink(1 << 16);
    u64 frame = 0;
    for (auto _ : state) {
        // Each peer's input of this field reaches the host, which relays it to the other three.
        for (size_t i = 0; i < peers.size(); ++i) {
            SNetMessage m(kNetMsg_Input);
            m.U64(frame);
            m.U32(static_cast<u32>(i + 1));
            m.U32(0x10);
            m.Finish();
            net.NetSend(peers[i], m.bytes.data(), static_cast<u32>(m.bytes.size()));
        }
        host.Update();
        state.PauseTiming();
        for (KorvSocket s : peers)
            while (net.NetRecv(s, sink.data(), static_cast<u32>(sink.size())) != 0) {
            }
        ++frame;
        state.ResumeTiming();
    }
    for (KorvSocket s : peers) net.NetClose(s);
    host.Update();
}
BENCHMARK(BM_PumpFourPeers)->Unit(benchmark::kMicrosecond);

// The CD boot cartridge (it runs without a disc, asking for one), as the runner's machine sets it up.
std::unique_ptr<CJaguarSystem> CdBootMachine() {
    std::ifstream f(KORV_BENCH_TESTDATA "/console-sdk/cdboot.rom", std::ios::binary);
    const std::vector<u8> rom((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto sys = std::make_unique<CJaguarSystem>();
    sys->flags |= kJagSysFlag_EndSliceOnRiscStart | kJagSysFlag_GpuPollNudge | kJagSysFlag_DspPollNudge |
                  kJagSysFlag_OpenWindowEndsAtVs | kJagSysFlag_OpenWindowFromTop;
    sys->RecomputeClocks();
    sys->SetVisibleAreaDefaults();
    if (rom.empty() || !sys->LoadSoftware(rom.data(), static_cast<u32>(rom.size()))) return nullptr;
    sys->Reset();
    return sys;
}

// One field as the frame hooks run it with rollback on: the state saved into the ring, the field, the ring on.
void RingField(SNetRewindRing& ring, CJaguarSystem* sys) {
    ring.SaveFrame(sys);
    sys->RunFrame();
    ring.Advance();
}

void BM_Rollback7Fields(benchmark::State& state) {
    Setup();
    auto sys = CdBootMachine();
    if (!sys) {
        state.SkipWithError("cdboot.rom not found or not loaded");
        return;
    }
    for (int i = 0; i < 120; ++i) sys->RunFrame();  // past the boot, into its disc request
    SNetRewindRing ring;
    ring.Resize(kRewindRollbackSlots);
    for (u32 i = 0; i < kRewindRollbackSlots; ++i) RingField(ring, sys.get());
    u64 replayed = 0;
    for (auto _ : state) {
        const u64 current = sys->frameCount;
        const s32 slot = ring.FindFrame(current - 7);
        if (slot < 0 || !ring.LoadSlot(sys.get(), static_cast<u32>(slot))) {
            state.SkipWithError("no stored state seven fields back");
            break;
        }
        while (sys->frameCount < current) {
            RingField(ring, sys.get());
            ++replayed;
        }
    }
    u64 bytes = 0;
    for (const SRewindSlot& s : ring.slots) bytes += s.buffer ? static_cast<u64>(kRewindSlotBytes) : 0u;
    state.counters["ring MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    state.counters["fields/rollback"] = static_cast<double>(replayed) / static_cast<double>(state.iterations());
    ring.Free();
    u64 after = 0;
    for (const SRewindSlot& s : ring.slots) after += s.buffer ? static_cast<u64>(kRewindSlotBytes) : 0u;
    state.counters["ring MB after end"] = static_cast<double>(after) / (1024.0 * 1024.0);
}
BENCHMARK(BM_Rollback7Fields)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
