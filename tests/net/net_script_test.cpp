// The netplay script-socket host functions, called by a module the program's own compiler built, inside the
// network events that real sessions raise as they pump over the loopback transport: buffers traded between
// two sessions' scripts, the receive capacities, the block and full sends, the context rules, dropping
// clients (also while data is delivered, which the pump must survive), identities, notices and labels.
#include <cstring>
#include <map>

#include "app/cmdline.h"
#include "script/script_compiler.h"
#include "script/vm.h"
#include "tests/net/net_fixture.h"
#include "tests/script/compiler_util.h"

namespace nettest {
namespace {

const std::vector<u8>& SocketImage() {
    static std::vector<u8> image;
    if (image.empty() && Scc_IsAvailable()) {
        const std::string dir = korvtest::ScriptsFolder("net_socket");
        std::string text;
        if (korvtest::ReadFileBytes(korvtest::SourcePath("tests/net/scripts/net_socket.c"), text) &&
            korvtest::Build(dir, "net_socket", text) == 0 &&
            korvtest::ReadFileBytes(dir + "/net_socket.korvcvm", text))
            image.assign(text.begin(), text.end());
    }
    return image;
}

// The script channel the socket functions reach: a program hands its own netplay's, here the one of the
// node whose script machine runs (or the one a test names for calls outside the events).
IVmNetplay* g_channel = nullptr;
IVmNetplay* Channel() { return g_channel; }

// A program whose script machine holds the socket module; the session raises its network events into it.
class CScriptedProgram : public CFakeProgram {
public:
    void ScriptEvent(s32 kind) override {
        if (!module) return;
        CKorvaneVM* vmBefore = g_korvaneVM;
        IVmNetplay* channelBefore = g_channel;
        g_korvaneVM = &vm;
        g_channel = netplay->ScriptChannel();
        vm.BroadcastEvent(kind, nullptr, 0, 0);
        g_korvaneVM = vmBefore;
        g_channel = channelBefore;
    }
    CKorvaneVM vm;
    SVmModule* module = nullptr;
};

struct SScriptNode {
    SScriptNode() { program.netplay = &netplay; }
    ~SScriptNode() { netplay.EndSession(); }
    CScriptedProgram program;
    CKorvaneNetplay netplay{&program, &g_netRequestedMode};
    CKorvaneNetSession* session = nullptr;
    u32 Call(const char* name, std::vector<u32> args = {}) {
        const s32 at = VmModule_FindExport(program.module, name);
        EXPECT_NE(at, -1) << name;
        return program.vm.CallGuest(u32(at), args.empty() ? nullptr : args.data(), u32(args.size() * 4), nullptr);
    }
    // A host call queued for the next network event of the kind; its slot's result once made.
    void Queue(u32 slot, s32 kind, u32 index, u32 p = 0, u32 a = 0, u32 b = 0) {
        Call("queue", {slot, u32(kind), index, p, a, b});
    }
    u32 Result(u32 slot) {
        EXPECT_EQ(Call("done", {slot}), 1u) << "slot " << slot << " was not run";
        return Call("result", {slot});
    }
    // The deliveries the data handler logged: key, size, sender, first word.
    u32 Delivered() { return Call("delivered"); }
    std::array<u32, 4> Logged(u32 i) {
        return {Call("logged", {i, 0}), Call("logged", {i, 1}), Call("logged", {i, 2}), Call("logged", {i, 3})};
    }
    u32 Buffer(u32 bytes, u8 fill = 0) {
        const u32 at = program.vm.GuestAlloc(bytes);
        std::memset(program.vm.GuestSpan(at, bytes), fill, bytes);
        return at;
    }
    template <typename T>
    u32 Put(const T& value) {
        const u32 at = Buffer(sizeof(T));
        std::memcpy(program.vm.GuestSpan(at, sizeof(T)), &value, sizeof(T));
        return at;
    }
    template <typename T>
    T Get(u32 at) {
        T v;
        std::memcpy(&v, program.vm.GuestSpan(at, sizeof(T)), sizeof(T));
        return v;
    }
    std::vector<u8> Bytes(u32 at, u32 n) {
        const u8* p = program.vm.GuestSpan(at, n);
        return std::vector<u8>(p, p + n);
    }
    u32 Str(const std::string& text) {
        const u32 at = Buffer(u32(text.size() + 1));
        std::memcpy(program.vm.GuestSpan(at, text.size()), text.data(), text.size());
        return at;
    }
    std::string Text(u32 at) { return reinterpret_cast<const char*>(program.vm.GuestSpan(at, 1)); }
    // The send target record: key in the first word's low half, client index in the second.
    u32 Target(u16 key, s32 client) { return Put(std::array<u32, 2>{0xABCD0000u | key, u32(client)}); }
    // A buffer of whole words whose first word is given.
    u32 Data(u32 bytes, u32 first, u8 fill = 0x11) {
        const u32 at = Buffer(bytes, fill);
        std::memcpy(program.vm.GuestSpan(at, 4), &first, 4);
        return at;
    }
    std::vector<s32> PeerIndexes() {
        std::vector<s32> out;
        for (const SNetPeer& p : session->Peers()) out.push_back(p.clientIndex);
        return out;
    }
};

class NetScriptTest : public CNetTest {
protected:
    void SetUp() override {
        CNetTest::SetUp();
        if (SocketImage().empty()) GTEST_SKIP() << "built without libtcc";
        g_settings.Network.NetDevice = kNetDevice_ScriptSocket;
        g_vmShellHooks.netplay = Channel;
    }
    void TearDown() override {
        script.clear();
        g_vmShellHooks.netplay = nullptr;
        g_channel = nullptr;
        g_korvaneVM = nullptr;
        g_netRequestedMode = kNetMode_None;
        CNetTest::TearDown();
    }
    SScriptNode& Add(s32 mode, const wchar_t* name, u64 hash) {
        script.emplace_back(new SScriptNode());
        SScriptNode& n = *script.back();
        n.program.hash = hash;
        const std::vector<u8>& image = SocketImage();
        EXPECT_TRUE(n.program.vm.LoadModule(&n.program.module, image.data(), u32(image.size()), L"net_socket.korvcvm"));
        std::wcsncpy(g_settings.Network.NetName, name, kCfgNetNameUnits - 1);
        n.session = n.netplay.OpenSession(mode, &net);
        return n;
    }
    void Turns(int turns = 1) {
        for (int i = 0; i < turns; ++i)
            for (auto& n : script) n->session->Update();
    }
    // A host (its software hash 0x1000) and clients (0x1001, ...) that have joined and know their indexes.
    void Join(u32 clients) {
        script.clear();
        Add(kNetMode_Listen, L"Host", 0x1000);
        for (u32 i = 0; i < clients; ++i) Add(kNetMode_Connect, L"Guest", 0x1001 + i);
        for (int turn = 0; turn < 40; ++turn) {
            Turns();
            bool known = script[0]->session->Peers().size() == clients;
            for (size_t i = 1; i < script.size(); ++i) known = known && script[i]->session->OwnClientIndex() == s32(i);
            if (known && turn > 4) break;
        }
        ASSERT_EQ(script[0]->session->Peers().size(), clients);
        for (size_t i = 1; i < script.size(); ++i) ASSERT_EQ(script[i]->session->OwnClientIndex(), s32(i));
    }
    // The requested mode (the process's) and every node's active mode.
    void SetModes(s32 requested, s32 active) {
        g_netRequestedMode = requested;
        for (auto& n : script) n->netplay.ActiveMode() = active;
    }
    SScriptNode& Host() { return *script[0]; }
    SScriptNode& Client(u32 i) { return *script[i]; }
    std::vector<std::unique_ptr<SScriptNode>> script;
};

TEST_F(NetScriptTest, ScriptsOfTwoSessionsTradeBuffersInTheirNetworkEvents) {
    Join(1);
    SScriptNode& host = Host();
    SScriptNode& client = Client(1);
    EXPECT_EQ(host.Call("host", {189, 0, 0, 0}), 3u) << "the NetDevice setting";

    // Host to every client, and the client's answer to the host.
    const u32 out = host.Data(8, 0x12345678);
    host.Queue(0, kVmEvent_NetTick, 193, out, host.Target(7, -1), 8);
    host.Queue(1, kVmEvent_NetTick, 191);
    client.Queue(0, kVmEvent_NetTick, 191);
    Turns(3);
    EXPECT_EQ(host.Result(0), 8u);
    EXPECT_EQ(host.Result(1), 0u) << "the host's own client index";
    EXPECT_EQ(client.Result(0), 1u);
    ASSERT_EQ(client.Delivered(), 1u);
    EXPECT_EQ(client.Logged(0), (std::array<u32, 4>{7, 8, 0, 0x12345678}));
    EXPECT_GE(client.Call("ticks"), 3u) << "every turn of the session ticks its scripts";

    client.Queue(1, kVmEvent_NetTick, 193, client.Data(16, 0xCAFE), client.Target(9, 0), 16);
    Turns(3);
    EXPECT_EQ(client.Result(1), 16u);
    ASSERT_EQ(host.Delivered(), 1u);
    EXPECT_EQ(host.Logged(0), (std::array<u32, 4>{9, 16, 1, 0xCAFE})) << "the sender is client 1";

    // The same buffer again: the delta send has nothing to carry, the full send carries every word.
    host.Queue(2, kVmEvent_NetTick, 193, out, host.Target(7, -1), 8);
    Turns(3);
    EXPECT_EQ(host.Result(2), 8u);
    EXPECT_EQ(client.Delivered(), 1u) << "an unchanged buffer sends nothing";
    host.Queue(3, kVmEvent_NetTick, 195, out, host.Target(7, -1), 8);
    Turns(3);
    EXPECT_EQ(host.Result(3), 8u);
    ASSERT_EQ(client.Delivered(), 2u);
    EXPECT_EQ(client.Logged(1), (std::array<u32, 4>{7, 8, 0, 0x12345678}));
}

TEST_F(NetScriptTest, SendsAndReceivesOutsideTheirEventsAnswerTheFailureValue) {
    Join(1);
    SScriptNode& host = Host();
    SScriptNode& client = Client(1);
    const u32 data = host.Data(8, 0x55);
    const u32 target = host.Target(3, -1);
    const u32 blocks = host.Put(std::array<u32, 2>{4, 2});
    g_channel = host.netplay.ScriptChannel();  // the session exists; only the event is wrong
    struct SCase {
        u32 index, a, b;
    };
    const SCase sends[] = {{193, target, 8}, {194, target, blocks}, {195, target, 8}};
    for (u32 i = 0; i < 3; ++i) {
        const SCase& c = sends[i];
        EXPECT_EQ(host.Call("host", {c.index, data, c.a, c.b}), 0u) << c.index << " outside every event";
        host.Queue(i, kVmEvent_NetData, c.index, data, c.a, c.b);
    }
    // Receiving and the sender need the data event: in the tick they answer 0 / 0xFFFFFFFF, key untouched.
    const u32 key = host.Put<u32>(0x7777);
    host.Queue(4, kVmEvent_NetTick, 196, host.Buffer(16), key, 16);
    host.Queue(5, kVmEvent_NetTick, 202);
    EXPECT_EQ(host.Call("host", {191, 0, 0, 0}), 0xFFFFFFFFu) << "the own index outside the events";
    // The client's data makes the host's data event run the queued sends there.
    client.Queue(0, kVmEvent_NetTick, 193, client.Data(4, 1), client.Target(1, 0), 4);
    Turns(3);
    ASSERT_EQ(host.Delivered(), 1u);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(host.Result(i), 0u) << sends[i].index << " in the data event";
    EXPECT_EQ(host.Result(4), 0u);
    EXPECT_EQ(host.Get<u32>(key), 0x7777u);
    EXPECT_EQ(host.Result(5), 0xFFFFFFFFu);
    EXPECT_EQ(client.Delivered(), 0u) << "none of them sent anything";
}

TEST_F(NetScriptTest, ReceiveCapacities) {
    Join(1);
    SScriptNode& host = Host();
    SScriptNode& client = Client(1);
    const u32 noKey = 0, noData = 0;
    struct SCase {
        u32 capacity;
        bool keyOut, dataOut;
        u32 result, key;
        u32 copied;  // bytes of the buffer copied
    } cases[] = {
        {6, true, true, 0, 0, 0},            // not whole words
        {0x10000, true, true, 0, 0, 0},      // above 0xFFFF
        {8, true, true, 12, 5, 0},           // too small: the size alone
        {0, true, true, 12, 5, 0},           // no capacity: the size alone
        {12, true, true, 12, 5, 12},         //
        {16, true, true, 12, 5, 12},         // more room than data: the rest untouched
        {16, true, false, 12, 5, 0},         // no data pointer
        {12, false, true, 12, 0, 12},        // no key address
    };
    u32 keys[8], outs[8];
    for (u32 i = 0; i < 8; ++i) {
        keys[i] = cases[i].keyOut ? client.Put<u32>(0xEEEEEEEE) : noKey;
        outs[i] = cases[i].dataOut ? client.Buffer(16, 0xEE) : noData;
        client.Queue(i, kVmEvent_NetData, 196, outs[i], keys[i], cases[i].capacity);
    }
    const u32 sent = host.Buffer(12);
    for (u32 w = 0; w < 3; ++w) std::memcpy(host.program.vm.GuestSpan(sent + 4 * w, 4), &w, 4);
    host.Queue(0, kVmEvent_NetTick, 193, sent, host.Target(5, -1), 12);
    Turns(3);
    ASSERT_EQ(client.Delivered(), 1u);
    for (u32 i = 0; i < 8; ++i) {
        const SCase& c = cases[i];
        EXPECT_EQ(client.Result(i), c.result) << "capacity " << c.capacity << " case " << i;
        if (c.keyOut) {
            EXPECT_EQ(client.Get<u32>(keys[i]), c.key) << "case " << i;
        }
        if (!c.dataOut) continue;
        std::vector<u8> expected(16, 0xEE);
        for (u32 b = 0; b < c.copied; ++b) expected[b] = b % 4 == 0 ? u8(b / 4) : 0;
        EXPECT_EQ(client.Bytes(outs[i], 16), expected) << "case " << i;
    }
}

TEST_F(NetScriptTest, BlocksGoOutUnderConsecutiveKeysAndStopAtTheFirstRefusal) {
    Join(1);
    SScriptNode& host = Host();
    SScriptNode& client = Client(1);
    const u32 data = host.Buffer(3 * 256);
    for (u32 i = 0; i < 3; ++i) {
        const u32 first = 0xB0 + i;
        std::memcpy(host.program.vm.GuestSpan(data + 256 * i, 4), &first, 4);
    }
    host.Queue(0, kVmEvent_NetTick, 194, data, host.Put(std::array<s32, 2>{20, -1}), host.Put(std::array<u32, 2>{256, 3}));
    // A block of 6 bytes is no buffer of whole words: the first send fails.
    host.Queue(1, kVmEvent_NetTick, 194, data, host.Put(std::array<s32, 2>{40, -1}), host.Put(std::array<u32, 2>{6, 2}));
    Turns(3);
    EXPECT_EQ(host.Result(0), 768u);
    EXPECT_EQ(host.Result(1), 0u);
    ASSERT_EQ(client.Delivered(), 3u);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(client.Logged(i), (std::array<u32, 4>{20 + i, 256, 0, 0xB0 + i}));
}

TEST_F(NetScriptTest, DroppingClientsAnswersTheNumberRemoved) {
    struct SCase {
        s32 client;
        u32 removed;
        std::vector<s32> left;
    } cases[] = {{-1, 2, {}}, {2, 1, {1}}, {7, 0, {1, 2}}};
    for (const SCase& c : cases) {
        Join(2);
        SScriptNode& host = Host();
        host.Queue(0, kVmEvent_NetTick, 201, 0, u32(c.client));
        Turns(1);
        EXPECT_EQ(host.Result(0), c.removed) << "client " << c.client;
        EXPECT_EQ(host.PeerIndexes(), c.left) << "client " << c.client;
        Turns(4);  // the sessions go on
    }
}

// A data handler that removes peers while the pump walks its list: the pump goes on with the peers left,
// delivers what they sent and relays it to the others left, never the data of a peer that is gone (under
// AddressSanitizer a stale peer would also be caught).
TEST_F(NetScriptTest, AHandlerThatDropsPeersWhileDataIsDeliveredLeavesThePumpSound) {
    struct SCase {
        const char* what;
        s32 drop;
        u32 removed;
        std::vector<s32> left;
        std::vector<u32> sendersSeen;             // by the host's handler, in order
        std::map<s32, std::vector<u32>> relayed;  // the keys (= senders) each client left receives
    } cases[] = {
        {"every peer", -1, 3, {}, {1}, {}},
        {"the sender", 1, 1, {2, 3}, {1, 2, 3}, {{2, {3}}, {3, {2}}}},
        {"a peer whose data waits", 2, 1, {1, 3}, {1, 3}, {{1, {3}}, {3, {1}}}},
    };
    for (const SCase& c : cases) {
        Join(3);
        SScriptNode& host = Host();
        host.Queue(0, kVmEvent_NetData, 201, 0, u32(c.drop));
        // Every client sends in the same turn, so the host's pump finds all three waiting.
        for (u32 i = 1; i <= 3; ++i) {
            SScriptNode& client = Client(i);
            client.Queue(0, kVmEvent_NetTick, 193, client.Data(8, 0x100 * i), client.Target(u16(i), 0), 8);
            client.session->Update();
        }
        // The host's first turn sees that data waits; its second reads it.
        host.session->Update();
        host.session->Update();
        EXPECT_EQ(host.Result(0), c.removed) << c.what;
        EXPECT_EQ(host.PeerIndexes(), c.left) << c.what;
        std::vector<u32> senders;
        for (u32 i = 0; i < host.Delivered(); ++i) {
            senders.push_back(host.Logged(i)[2]);
            EXPECT_EQ(host.Logged(i)[3], 0x100 * host.Logged(i)[2]) << c.what;
        }
        EXPECT_EQ(senders, c.sendersSeen) << c.what;
        Turns(6);
        for (const auto& [receiver, keys] : c.relayed) {
            SScriptNode& r = Client(u32(receiver));
            std::vector<u32> got;
            for (u32 i = 0; i < r.Delivered(); ++i) got.push_back(r.Logged(i)[0]);
            EXPECT_EQ(got, keys) << c.what << ": what client " << receiver << " received";
        }
    }
}

TEST_F(NetScriptTest, IdentitiesNoticesLabelsAndBackedUpPeers) {
    Join(1);
    SScriptNode& host = Host();
    SScriptNode& client = Client(1);
    struct SMode {
        s32 requested, active;
        u32 mode;
    } modes[] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {1, 0, 0}, {2, 1, 0}};
    g_channel = host.netplay.ScriptChannel();
    for (const SMode& m : modes) {
        SetModes(m.requested, m.active);
        EXPECT_EQ(host.Call("host", {190, 0, 0, 0}), m.mode) << m.requested << "/" << m.active;
    }

    // Software hashes: the host's own, a client's from the client table, an index not in the active mask.
    const u32 own = host.Put<u64>(~0ull), other = host.Put<u64>(~0ull), absent = host.Put<u64>(~0ull);
    host.Queue(0, kVmEvent_NetTick, 192, own, 0);
    host.Queue(1, kVmEvent_NetTick, 192, other, 1);
    host.Queue(2, kVmEvent_NetTick, 192, absent, 5);
    const u32 outside = host.Put<u64>(~0ull);
    g_channel = host.netplay.ScriptChannel();
    EXPECT_EQ(host.Call("host", {192, outside, 0, 0}), 0u);
    EXPECT_EQ(host.Get<u64>(outside), ~0ull) << "outside the events nothing is stored";

    // Labels: in the tick and outside every event (the session-pointer lock path); a size below 64 gives 0.
    const u32 label = host.Buffer(64), mine = host.Buffer(64), small = host.Buffer(64, 'x');
    host.Queue(3, kVmEvent_NetTick, 262, label, 64, 1);
    host.Queue(4, kVmEvent_NetTick, 262, mine, 64, 0);
    host.Queue(5, kVmEvent_NetTick, 262, small, 63, 1);
    const u32 outsideLabel = host.Buffer(64);
    const u32 n = host.Call("host", {262, outsideLabel, 64, 1});
    // The own label is the player's name setting (one per program).
    std::wcsncpy(g_settings.Network.NetName, L"Me", kCfgNetNameUnits - 1);

    // The connection to client 1 backs up: that client is behind, and after a turn the session too.
    Loopback_SetBehind(host.session->Peers()[0].socket, true);
    host.Queue(6, kVmEvent_NetTick, 197, 0, 1);
    host.Queue(7, kVmEvent_NetTick, 197, 0, 2);
    host.Queue(8, kVmEvent_NetTick, 197, 0, 0xFFFFFFFFu);  // the session as it stood at the last turn
    // A notice: the host's is shown to every client, a client's is refused.
    SetModes(kNetMode_Listen, kNetMode_Listen);
    host.Queue(9, kVmEvent_NetTick, 200, host.Str("Round \xC3\xA9nd"));
    host.session->Update();
    host.Queue(10, kVmEvent_NetTick, 197, 0, 0xFFFFFFFFu);
    host.session->Update();
    SetModes(kNetMode_Connect, kNetMode_Connect);
    client.Queue(0, kVmEvent_NetTick, 200, client.Str("nope"));
    Turns(3);

    EXPECT_EQ(host.Result(0), 0u);
    EXPECT_EQ(host.Get<u64>(own), 0x1000u);
    EXPECT_EQ(host.Get<u64>(other), 0x1001u);
    EXPECT_EQ(host.Get<u64>(absent), 0u);
    const u32 len = host.Result(3);
    EXPECT_GT(len, 0u);
    EXPECT_EQ(host.Text(label).size(), len);
    EXPECT_NE(host.Text(label).find("Guest"), std::string::npos) << host.Text(label);
    EXPECT_NE(host.Text(mine).find("Me"), std::string::npos) << host.Text(mine);
    EXPECT_EQ(host.Result(5), 0u);
    EXPECT_EQ(host.Bytes(small, 1)[0], 'x');
    EXPECT_EQ(n, len);
    EXPECT_EQ(host.Text(outsideLabel), host.Text(label));
    EXPECT_EQ(host.Result(6), 1u);
    EXPECT_EQ(host.Result(7), 0u);
    EXPECT_EQ(host.Result(8), 0u);
    EXPECT_EQ(host.Result(10), 1u);
    EXPECT_EQ(host.Result(9), 1u);
    EXPECT_TRUE(client.program.Noticed(L"Round \u00E9nd"));
    EXPECT_EQ(client.Result(0), 0u);
    EXPECT_FALSE(host.program.Noticed(L"nope"));
}

TEST_F(NetScriptTest, WithoutASessionEveryEntryAnswersItsFailureValue) {
    SScriptNode& lone = *script.emplace_back(new SScriptNode());
    const std::vector<u8>& image = SocketImage();
    ASSERT_TRUE(lone.program.vm.LoadModule(&lone.program.module, image.data(), u32(image.size()), L"net_socket.korvcvm"));
    g_channel = lone.netplay.ScriptChannel();
    const u32 buf = lone.Buffer(64, 0xEE), target = lone.Target(1, -1);
    struct SCase {
        s32 kind;
        u32 index, p, a, b, result;
    } cases[] = {
        {kVmEvent_NetTick, 191, 0, 0, 0, 0xFFFFFFFFu}, {kVmEvent_NetTick, 192, buf, 0, 0, 0},
        {kVmEvent_NetTick, 193, buf, target, 8, 0},    {kVmEvent_NetTick, 197, 0, 0xFFFFFFFFu, 0, 0},
        {kVmEvent_NetTick, 201, 0, 0xFFFFFFFFu, 0, 0}, {kVmEvent_NetData, 196, buf, 0, 16, 0},
        {kVmEvent_NetData, 202, 0, 0, 0, 0xFFFFFFFFu}, {0, 262, buf, 64, 0, 0},
        {0, 190, 0, 0, 0, 0},
    };
    for (const SCase& c : cases) {
        lone.program.vm.currentEventKind = c.kind;
        EXPECT_EQ(lone.Call("host", {c.index, c.p, c.a, c.b}), c.result) << c.index;
        lone.program.vm.currentEventKind = 0;
    }
    EXPECT_EQ(lone.Bytes(buf, 64), std::vector<u8>(64, 0xEE));
}

}  // namespace
}  // namespace nettest
