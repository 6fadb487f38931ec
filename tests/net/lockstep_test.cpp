// Lockstep on the real machine: 2, 3 and 4 peers in one state-synchronised session over the loopback
// transport (random latency and jitter), each running blitcook.cof or nvmsim.rom with scripted input, with
// and without rollback. Every peer is an object of its own: its program, its netplay (session, modes and
// rewind ring) and its runner with its machine, stepped in turn. After every field each peer's machine state
// hash is recorded (a replayed field's hash replaces the mispredicted one); every peer must agree with every
// other and with a single machine fed the merged inputs computed here from the input script and the delay.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/cmdline.h"
#include "app/plugin_host/plugin_shell.h"
#include "app/runner.h"
#include "app/session.h"
#include "app/state/state_container.h"
#include "app/state/state_service.h"
#include "core/log.h"
#include "app/config/settings.h"
#include "core/state_stream.h"
#include "machine/system.h"
#include "net/frame_hooks.h"
#include "net/loopback_transport.h"
#include "net/netplay.h"
#include "tests/app/app_fixture.h"

namespace {

using apptest::CAppTest;

f64 g_now = 1000.0;
constexpr f64 kFieldMs = 1000.0 / 60.0;
// Every reading moves the clock on a little, so a reader waiting for the rest of a message sees it arrive.
f64 Now() { return g_now += 0.01; }

u64 Mix(u64 v) {
    v ^= v >> 33;
    v *= 0xFF51AFD7ED558CCDull;
    v ^= v >> 33;
    v *= 0xC4CEB9FE1A85EC53ull;
    return v ^ (v >> 33);
}

// A quick hash of a whole machine state (p aligned to 8 bytes, as a vector's storage is): four lanes of its
// u64 words (each word's place counts), the tail byte by byte.
u64 HashBytes(const u8* data, u32 n) {
    const u8* p = static_cast<const u8*>(__builtin_assume_aligned(data, 8));
    u64 h[4] = {0x9E3779B97F4A7C15ull ^ n, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull, 0x27D4EB2F165667C5ull};
    u32 i = 0;
    for (; i + 32 <= n; i += 32) {
        for (u32 k = 0; k < 4; ++k) {
            u64 w;
            std::memcpy(&w, p + i + 8 * k, 8);
            h[k] = (h[k] ^ w) * 0x100000001B3ull;
        }
    }
    u64 r = Mix(h[0]) ^ Mix(h[1] + 1) * 3 ^ Mix(h[2] + 2) * 5 ^ Mix(h[3] + 3) * 7;
    for (; i < n; ++i) r = (r ^ p[i]) * 0x100000001B3ull;
    return Mix(r);
}

// Player j's pad when its machine polls frame f: held for a few frames at a time, now and then nothing. Player
// 2 plays an analog pad, so its input travels in the long form and is compared by its axes too.
SJaguarPadInput ScriptPad(u32 player, u64 frame) {
    SJaguarPadInput p = Net_NeutralPad();
    const u64 segment = frame / (3 + player);
    const u64 h = Mix(segment * 131 + player * 7919 + 17);
    if ((h & 7) == 0) return p;
    p.buttons = static_cast<u32>(h >> 8) & 0x1FFFFF;
    if (player == 2) {
        p.type = kPadType_Analog;
        p.flags = 1;
        p.x = static_cast<s32>((h >> 32) & 0xFF) - 128;
        p.y = static_cast<s32>((h >> 40) & 0xFF) - 128;
    }
    return p;
}

struct SPeer;
// The peer whose runner steps now: the runner asks the program's netplay neighbour whether the field is a
// replay (it then delivers no picture), and this one answers for the machine that runs.
SPeer* g_running = nullptr;
// The machine state every peer starts the compared fields from (the host's last upload).
std::vector<u8> g_startState;

// The machine's state in one buffer of the largest size, which every save reuses (valid until the next
// save): a buffer of that size made for each of the thousands of saves, zeroed and its pages faulted in,
// cost more than the fields the sessions run.
const u8* SaveMachineBytes(CJaguarSystem* m, u32* size) {
    static std::vector<u8> scratch(kKorvStateRawCapacity);
    SJaguarStateStream s;
    s.data = scratch.data();
    s.capacity = static_cast<u32>(scratch.size());
    m->SaveState(&s);
    *size = std::min<u32>(s.cursor, s.capacity);
    return scratch.data();
}

// The state into 'out', whose storage is reused (a plain copy: the sanitizer's bookkeeping of a vector's
// assignment costs many times the copy).
void SaveMachineInto(CJaguarSystem* m, std::vector<u8>* out) {
    u32 size = 0;
    const u8* bytes = SaveMachineBytes(m, &size);
    if (out->size() != size) out->resize(size);
    if (size) std::memcpy(out->data(), bytes, size);
}

std::vector<u8> SaveMachine(CJaguarSystem* m) {
    std::vector<u8> bytes;
    SaveMachineInto(m, &bytes);
    return bytes;
}

bool LoadMachine(CJaguarSystem* m, const u8* bytes, u32 size) {
    SJaguarStateStream s;
    s.data = const_cast<u8*>(bytes);
    s.capacity = size;
    return m->LoadState(&s);
}

// What a peer's session needs of its program: this peer's machine, its hold.
class CPeerProgram : public INetSessionHost {
public:
    f64 NowMs() override { return Now(); }
    bool UiExists() override { return true; }
    bool RunnerExists() override { return true; }
    bool SoftwareLoaded() override { return true; }
    u64 SoftwareHash() override { return g_session.gameId; }
    std::wstring CartPath() override { return L"software.rom"; }
    bool SaveState(std::vector<u8>* out) override;
    bool LoadState(const u8* bytes, u32 size) override;
    void HoldRunner(bool held) override;
    void Notify(const std::wstring& text) override { notices.push_back(text); }
    SPeer* peer = nullptr;
    std::vector<std::wstring> notices;
};

struct SPeer {
    explicit SPeer(s32 role) : mode(role) {
        program.peer = this;
        netplay.RequestedMode() = mode;
        netplay.ActiveMode() = mode;
    }
    ~SPeer() {
        netplay.EndSession();
        if (runner) Runner_Free(runner);
    }
    CPeerProgram program;
    s32 mode;
    // Its own requested and active mode, session and ring.
    CKorvaneNetplay netplay{&program};
    CKorvaneNetSession* session = nullptr;
    CKorvaneEmuRunner* runner = nullptr;  // its machine
    bool held = false;
    std::map<u64, u64> hashes;  // field -> state hash after it
    u64 savedFrame = 0;         // host: the frame of the state it last sent
    u64 loadedFrame = ~0ull;    // client: the frame of the state it last loaded
    u32 replays = 0;            // fields run again after a rollback
};

bool CPeerProgram::SaveState(std::vector<u8>* out) {
    CJaguarSystem* m = peer->runner->machine;
    const std::vector<u8> raw = SaveMachine(m);
    *out = State_BuildContainer(raw.data(), static_cast<u32>(raw.size()), g_session.gameId);
    g_startState = raw;
    peer->savedFrame = m->frameCount;
    peer->hashes.clear();
    return !out->empty();
}

bool CPeerProgram::LoadState(const u8* bytes, u32 size) {
    SKorvStateView view;
    const u64 id = g_session.gameId;
    if (State_OpenContainer(bytes, size, &id, &view) != kStateErr_None) return false;
    CJaguarSystem* m = peer->runner->machine;
    if (!LoadMachine(m, view.raw, view.rawSize)) return false;
    // As the program's state load does: the ring's states lead elsewhere, the link and the stall restart.
    peer->netplay.Ring().Clear();
    peer->session->ResetLink();
    peer->session->BumpInputEpoch();
    peer->loadedFrame = m->frameCount;
    peer->hashes.clear();
    return true;
}

void CPeerProgram::HoldRunner(bool held) { peer->held = held; }

// The runner's netplay neighbour: whether the running peer's field is a replay.
class CRunningPeerNetplay final : public IAppNetplay {
public:
    bool Replaying() override;
};

bool CRunningPeerNetplay::Replaying() { return g_running && g_running->netplay.Replaying(); }

// A peer's runner hooks (context: the peer): its scripted pad, its netplay's frame hooks, and after every field
// the state's hash.
u32 PollScript(SJaguarPadInput pads[kPadMaxDevices], CJaguarSystem* m, void* context) {
    SPeer& peer = *static_cast<SPeer*>(context);
    const s32 own = peer.session ? peer.session->OwnClientIndex() : 0;
    pads[0] = ScriptPad(static_cast<u32>(std::max(own, 0)), m->frameCount);
    return peer.netplay.Ring().PollInput(pads, 1, false);
}

bool FrameStart(CJaguarSystem* m, const SJaguarPadInput* pads, u32 padCount, void* context) {
    return Net_OnFrameStart(m, pads, padCount, static_cast<SPeer*>(context)->netplay.FrameContext());
}

bool FrameEnd(CJaguarSystem* m, const SJaguarPadInput* pads, u32 padCount, void* context) {
    SPeer& peer = *static_cast<SPeer*>(context);
    if (peer.netplay.Replaying()) ++peer.replays;
    // The hash is the machine's as the field left it: the end of a replay puts this step's own pads back into
    // the ports (the next field's start writes the merged ones again), which no other peer's field end does.
    u32 size = 0;
    const u8* after = SaveMachineBytes(m, &size);
    peer.hashes[m->frameCount - 1] = HashBytes(after, size);
    return Net_OnFrameEnd(m, pads, padCount, peer.netplay.FrameContext());
}

// The single machine: the merged pads, set by the test for each field.
SJaguarPadInput g_refPads[kPadMaxDevices];
u32 g_refCount = 1;
u32 PollReference(SJaguarPadInput pads[kPadMaxDevices], CJaguarSystem*, void*) {
    std::memcpy(pads, g_refPads, sizeof(g_refPads));
    return g_refCount;
}

class LockstepTest : public CAppTest {
protected:
    void SetUp() override {
        CAppTest::SetUp();
        Cfg_ClearSettings(&g_settings);
        Cfg_InitDefaults(&g_settings);
        g_settings.System.RunAhead = 0;
        g_settings.System.RewindCount = 0;
        g_settings.Network.NetDevice = kNetDevice_StateSync;
        g_settings.Network.NetStateSyncDelay = 5;
        g_cmdOptions = SAppCmdOptions();
        g_pluginCmdOptions = SPluginCmdOptions();
        g_cmdOptions.netPort = 5100;
        g_cmdOptions.netPortGiven = true;
        g_cmdOptions.netHost = L"127.0.0.1";
        g_cmdOptions.netHostGiven = true;
        Loopback_Install(&net);
        Loopback_SetClock(Now);
        g_appNeighbours.netplay = &runningPeer;
        // The fixture's runner is the single machine the peers are compared with; it runs the frame hooks of
        // a netplay without a session.
        UseRunner(new CKorvaneEmuRunner(8.0, 2));
        runner->mainThreadSteps = 1;
        runner->frameStartHook = Net_OnFrameStart;
        runner->frameEndHook = Net_OnFrameEnd;
        runner->pollInput = PollReference;
        runner->hookContext = reference.FrameContext();
        Log_SetSink([](s32, const char*, const char* text) {
            if (text && std::strstr(text, "frame not found")) ++notFound;
            // KORV_LOCKSTEP_TRACE=1: the session's log lines with the peer whose machine runs (-1: none).
            static const bool trace = std::getenv("KORV_LOCKSTEP_TRACE") != nullptr;
            if (trace && text)
                std::fprintf(stderr, "[peer %d] %s",
                             g_running && g_running->session ? g_running->session->OwnClientIndex() : -1, text);
        });
        notFound = 0;
    }
    void TearDown() override {
        peers.clear();
        g_running = nullptr;
        Loopback_Reset();
        Log_SetSink(nullptr);
        CAppTest::TearDown();
    }

    void Turn(SPeer& p, const std::function<void(SPeer&)>& inTurn = nullptr) {
        if (!p.session) return;  // it left
        if (inTurn) inTurn(p);
        p.session->Update();
        {
            SKorvLockGuard lock(&p.runner->machineLock);
            g_running = &p;
            p.runner->holds = p.held ? kRunnerHold_Netplay : 0;
            p.runner->RunStep();
            while (Runner_OldestFrame(p.runner)) Runner_PopFrame(p.runner);
            g_running = nullptr;
        }
        EXPECT_EQ(p.netplay.RequestedMode().load(), p.mode) << "a peer left the session";
    }

    // A peer's runner with its machine, the software loaded as the program loads it, at the state given.
    CKorvaneEmuRunner* PeerRunner(SPeer& p, const std::string& path, const std::vector<u8>& state) {
        CKorvaneEmuRunner* r = new CKorvaneEmuRunner(8.0, 2);
        r->mainThreadSteps = 1;
        r->frameStartHook = FrameStart;
        r->frameEndHook = FrameEnd;
        r->pollInput = PollScript;
        r->hookContext = &p;
        g_session.runner = r;
        EXPECT_TRUE(Session_OpenSoftware(apptest::Wide(path).c_str())) << path;
        g_session.runner = runner;
        EXPECT_TRUE(LoadMachine(r->machine, state.data(), static_cast<u32>(state.size())));
        return r;
    }

    // Starts one session: every peer joins and starts from the host's state of one frame, which it answers.
    // 'latePeer' (not 0) sends everything 'lateMs' later than the others.
    u64 StartSession(const char* software, u32 peerCount, bool rollback, u32 seed, u32 latePeer = 0, f64 lateMs = 0.0) {
        g_settings.Network.NetRewind = rollback ? 1 : 0;
        Loopback_SetLatencyMs(20.0 + 10.0 * (seed % 3));
        Loopback_SetJitterMs(rollback ? 90.0 : 40.0, seed);
        const std::string path = std::string(KORV_SHARED_TESTDATA) + "/console-sdk/" + software;
        EXPECT_TRUE(Session_OpenSoftware(apptest::Wide(path).c_str())) << path;
        const std::vector<u8> boot = SaveMachine(runner->machine);
        for (u32 i = 0; i < peerCount; ++i) {
            peers.emplace_back(new SPeer(i == 0 ? kNetMode_Listen : kNetMode_Connect));
            SPeer& p = *peers.back();
            p.runner = PeerRunner(p, path, boot);
            p.session = p.netplay.OpenSession(p.mode, &net);
            EXPECT_FALSE(p.session->OpenFailed());
            if (i != 0 && i == latePeer) Loopback_SetSendDelayMs(p.session->Peers()[0].socket, lateMs);
        }
        SPeer& host = *peers[0];
        // Everyone joins and starts from the host's state of one frame.
        bool synced = false;
        for (u32 tick = 0; tick < 2000 && !synced; ++tick) {
            g_now += kFieldMs;
            for (auto& p : peers) Turn(*p);
            synced = !host.session->AwaitingAcknowledgements() && host.session->Peers().size() == peerCount - 1;
            for (u32 i = 1; i < peerCount; ++i) synced = synced && peers[i]->loadedFrame == host.savedFrame;
        }
        EXPECT_TRUE(synced) << "the session never started from one state";
        // Inputs of the peers' own machines from before the common start are looked up in vain; from now on
        // every late input must find its frame.
        notFound = 0;
        return synced ? host.savedFrame : ~0ull;
    }

    // Runs one session and checks every peer's hashes over 'fields' fields from the common start.
    void RunSession(const char* software, u32 peerCount, bool rollback, u32 fields, u32 seed, u32 latePeer = 0,
                    f64 lateMs = 0.0) {
        SCOPED_TRACE(std::string(software) + " with " + std::to_string(peerCount) + " peers" +
                     (rollback ? ", rollback" : "") + (latePeer ? ", one late" : ""));
        const u64 start = StartSession(software, peerCount, rollback, seed, latePeer, lateMs);
        ASSERT_NE(start, ~0ull);
        SPeer& host = *peers[0];
        const u64 end = start + fields;
        bool done = false;
        for (u32 tick = 0; tick < 40 * fields && !done; ++tick) {
            g_now += kFieldMs;
            for (auto& p : peers) Turn(*p);
            done = true;
            // With rollback a field stays open to correction until the ring has moved past it.
            for (auto& p : peers) done = done && p->hashes.count(end + (rollback ? kRewindRollbackSlots + 1 : 0)) != 0;
        }
        ASSERT_TRUE(done) << "the peers did not reach field " << end;
        u32 replays = 0;
        for (auto& p : peers) {
            EXPECT_EQ(p->loadedFrame == ~0ull ? host.savedFrame : p->loadedFrame, start);
            if (rollback) {
                EXPECT_EQ(p->netplay.Ring().size.load(), static_cast<u32>(kRewindRollbackSlots));
            }
            replays += p->replays;
        }
        // Late inputs that differed from the guesses were replayed (the latency exceeds the delay).
        if (rollback) {
            EXPECT_GT(replays, 0u);
        }

        // The single machine from the same state, fed the merged inputs: while the delay's pipeline fills the
        // frames run with no input (first one pad, then every player's), then each player's input from
        // delay frames before.
        const u64 delay = rollback ? 4 : 5;
        ASSERT_TRUE(LoadMachine(runner->machine, g_startState.data(), static_cast<u32>(g_startState.size())));
        u32 compared = 0, divergent = 0;
        for (u64 f = start; f < end; ++f) {
            for (SJaguarPadInput& p : g_refPads) p = Net_NeutralPad();
            g_refCount = f < start + delay ? 1 : peerCount;
            if (f >= start + 2 * delay)
                for (u32 j = 0; j < peerCount; ++j) g_refPads[j] = ScriptPad(j, f - delay);
            {
                SKorvLockGuard lock(&runner->machineLock);
                runner->RunStep();
                while (Runner_OldestFrame(runner)) Runner_PopFrame(runner);
            }
            u32 size = 0;
            const u8* s = SaveMachineBytes(runner->machine, &size);
            const u64 expect = HashBytes(s, size);
            for (size_t i = 0; i < peers.size(); ++i) {
                const auto it = peers[i]->hashes.find(f);
                const bool same = it != peers[i]->hashes.end() && it->second == expect;
                if (!same && divergent++ < 3) ADD_FAILURE() << "peer " << i << " differs after field " << f;
            }
            ++compared;
        }
        EXPECT_EQ(divergent, 0u);
        EXPECT_EQ(compared, fields);
        EXPECT_EQ(notFound, 0u) << "a late input found no stored frame";
        EndSession();
    }

    void EndSession() {
        peers.clear();
        Loopback_Reset();
        Loopback_Install(&net);
        Loopback_SetClock(Now);
    }

    // One tick: every peer's turn, host first.
    void Tick(const std::function<void(SPeer&)>& inTurn = nullptr) {
        g_now += kFieldMs;
        for (auto& p : peers) Turn(*p, inTurn);
    }

    // Ticks until every remaining peer has run field 'last' (false when they never do).
    bool RunUntil(u64 last, u32 ticks) {
        for (u32 t = 0; t < ticks; ++t) {
            bool done = true;
            for (auto& p : peers)
                if (p->session) done = done && p->hashes.count(last) != 0;
            if (done) return true;
            Tick();
        }
        return false;
    }

    // Every remaining peer's state after each field of [from, from + fields) equals every other's; the
    // states also move on (the fields are not all alike).
    void ExpectInStep(u64 from, u32 fields) {
        u32 divergent = 0;
        std::set<u64> seen;
        for (u64 f = from; f < from + fields; ++f) {
            const SPeer* first = nullptr;
            for (auto& p : peers) {
                if (!p->session) continue;
                const auto it = p->hashes.find(f);
                if (it == p->hashes.end()) {
                    if (divergent++ < 3) ADD_FAILURE() << "a peer has no state after field " << f;
                    continue;
                }
                if (!first) {
                    first = p.get();
                    seen.insert(it->second);
                } else if (it->second != first->hashes.at(f) && divergent++ < 3) {
                    ADD_FAILURE() << "peers differ after field " << f;
                }
            }
        }
        EXPECT_EQ(divergent, 0u);
        EXPECT_GT(seen.size(), fields / 2) << "the machines hardly changed: the input reached nobody";
    }

    // The user's state load on this peer's machine, as the program's state service does it (in its turn).
    bool UserLoad(SPeer& p, const std::vector<u8>& container) {
        SKorvStateHost h;
        h.sys = p.runner->machine;
        h.machineLock = &p.runner->machineLock;
        h.gameId = g_session.gameId;
        h.user = &p;
        h.AfterLoad = [](SKorvStateHost* host, bool) {
            SPeer* peer = static_cast<SPeer*>(host->user);
            peer->netplay.Ring().Clear();
            peer->session->ResetLink();
            peer->session->BumpInputEpoch();
        };
        h.BeforeReplace = [](SKorvStateHost* host) { return static_cast<SPeer*>(host->user)->session->BeginStateChange(); };
        h.AfterReplace = [](SKorvStateHost* host, const u8* bytes, u64 size, bool replaced) {
            static_cast<SPeer*>(host->user)->session->EndStateChange(bytes, size, replaced);
        };
        const bool ok = State_LoadFromMemory(&h, container.data(), container.size(), nullptr, nullptr);
        if (ok) {
            p.hashes.clear();
            p.savedFrame = p.runner->machine->frameCount;
        }
        return ok;
    }

    CRunningPeerNetplay runningPeer;
    INetSessionHost noProgram;
    CKorvaneNetplay reference{&noProgram};  // the single machine's, which never has a session
    SPluginInterface net = {};
    std::vector<std::unique_ptr<SPeer>> peers;
    static u32 notFound;
};
u32 LockstepTest::notFound = 0;

TEST_F(LockstepTest, BlitterDemoWithTwoThreeAndFourPeers) {
    u32 seed = 11;
    for (const bool rollback : {false, true})
        for (const u32 n : {2u, 3u, 4u}) RunSession("blitcook.cof", n, rollback, 24, seed++);
}

TEST_F(LockstepTest, MemoryTrackSimulatorWithTwoThreeAndFourPeers) {
    u32 seed = 23;
    for (const bool rollback : {false, true})
        for (const u32 n : {2u, 3u, 4u}) RunSession("nvmsim.rom", n, rollback, 24, seed++);
}

// The host loads a state mid-session (a slot, an undo of a load): it goes to every peer, which all run on
// from it in step; a client's own load is refused with a notice and leaves its machine as it was.
TEST_F(LockstepTest, StateLoadedMidSessionReachesEveryPeer) {
    u32 seed = 41;
    for (const bool rollback : {false, true}) {
        for (const u32 n : {2u, 3u, 4u}) {
            SCOPED_TRACE(std::to_string(n) + " peers" + (rollback ? ", rollback" : ""));
            const u64 start = StartSession("blitcook.cof", n, rollback, seed++);
            ASSERT_NE(start, ~0ull);
            SPeer& host = *peers[0];
            SPeer& client = *peers[n - 1];
            ASSERT_TRUE(RunUntil(start + 20, 4000));
            // The state the host runs now, as a slot file would hold it.
            const std::vector<u8> running = SaveMachine(host.runner->machine);
            const std::vector<u8> slot =
                State_BuildContainer(running.data(), static_cast<u32>(running.size()), g_session.gameId);
            ASSERT_TRUE(RunUntil(start + 60, 4000));

            bool clientLoaded = true, unchanged = false;
            Turn(client, [&](SPeer& p) {
                const std::vector<u8> before = SaveMachine(p.runner->machine);
                clientLoaded = UserLoad(p, slot);
                unchanged = SaveMachine(p.runner->machine) == before;
            });
            EXPECT_FALSE(clientLoaded) << "a client's load would reach no peer";
            EXPECT_TRUE(unchanged) << "a refused load leaves the machine as it was";
            ASSERT_FALSE(client.program.notices.empty());
            EXPECT_EQ(client.program.notices.back(), L"STR_NET_STATE_HOSTONLY");

            bool hostLoaded = false;
            Turn(host, [&](SPeer& p) { hostLoaded = UserLoad(p, slot); });
            ASSERT_TRUE(hostLoaded);
            const u64 loaded = host.savedFrame;
            EXPECT_LT(loaded, start + 60) << "the machines go back to the state";
            bool synced = false;
            for (u32 t = 0; t < 2000 && !synced; ++t) {
                Tick();
                synced = !host.session->AwaitingAcknowledgements();
                for (u32 i = 1; i < n; ++i) synced = synced && peers[i]->loadedFrame == loaded;
            }
            ASSERT_TRUE(synced) << "the loaded state did not reach every peer";
            const u32 fields = 200;
            ASSERT_TRUE(RunUntil(loaded + fields + (rollback ? kRewindRollbackSlots + 1 : 0), 40 * fields));
            ExpectInStep(loaded, fields);
            EXPECT_EQ(notFound, 0u) << "a late input found no stored frame";
            EndSession();
        }
    }
}

// A peer leaves a session of three or four (one of the others lagging behind): the departure takes effect at
// one frame every remaining peer agrees on, and they stay in step through it.
TEST_F(LockstepTest, APeerLeavingMidSessionLeavesTheOthersInStep) {
    u32 seed = 61;
    for (const bool rollback : {false, true}) {
        for (const u32 n : {3u, 4u}) {
            for (const u32 leaver : {1u, n - 1}) {
                SCOPED_TRACE(std::to_string(n) + " peers, peer " + std::to_string(leaver) + " leaves" +
                             (rollback ? ", rollback" : ""));
                // A peer that is not the one leaving lags behind the others.
                const u32 late = leaver == 1 ? n - 1 : 1;
                const u64 start = StartSession("blitcook.cof", n, rollback, seed, late, 60.0);
                ASSERT_NE(start, ~0ull);
                ASSERT_TRUE(RunUntil(start + 30 + seed % 7, 4000));
                ++seed;
                SPeer& gone = *peers[leaver];
                const s32 index = gone.session->OwnClientIndex();
                ASSERT_GT(index, 0);
                gone.netplay.EndSession();
                gone.session = nullptr;
                const u32 fields = 200;
                ASSERT_TRUE(RunUntil(start + fields + (rollback ? kRewindRollbackSlots + 1 : 0), 40 * fields));
                ExpectInStep(start, fields);
                const SNetDeparture d = peers[0]->session->Departure(static_cast<u32>(index));
                EXPECT_TRUE(d.valid);
                EXPECT_GT(d.frame, start + 30) << "its inputs up to the departure count";
                for (auto& p : peers) {
                    if (!p->session) continue;
                    EXPECT_EQ(p->session->Departure(static_cast<u32>(index)).frame, d.frame)
                        << "every peer takes the same departure frame";
                    EXPECT_EQ(p->session->Peers().size(), p.get() == peers[0].get() ? n - 2 : 1u);
                }
                EXPECT_EQ(notFound, 0u) << "a late input found no stored frame";
                EndSession();
            }
        }
    }
}

// One peer's input arrives several frames later than the others': the session waits for it (or, with
// rollback, guesses and corrects), and every peer runs what a single machine fed the merged inputs runs.
TEST_F(LockstepTest, APeerWhoseInputArrivesLateStaysInStep) {
    u32 seed = 81;
    for (const bool rollback : {false, true})
        for (const u32 n : {2u, 3u}) RunSession("blitcook.cof", n, rollback, 200, seed++, n - 1, 100.0);
}

}  // namespace
