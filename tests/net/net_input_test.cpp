// State-synchronised input, the serial link and the scripts' data channel between sessions over the loopback
// transport: the delay's pipeline, misprediction detection, two players on one pad, the input message's short
// form, the limits on client indices and delay, the link's rings on a real machine, and the script buffers.
#include <chrono>
#include <cstring>
#include <random>

#include "machine/system.h"
#include "net/netplay.h"
#include "script/vm.h"
#include "tests/net/net_fixture.h"

namespace nettest {
namespace {

SJaguarPadInput Pad(u32 buttons, u32 type = 0, s32 x = 0, u32 flags = 0) {
    SJaguarPadInput p = Net_NeutralPad();
    p.buttons = buttons;
    p.type = type;
    p.x = x;
    p.flags = flags;
    return p;
}

// A program that keeps every script buffer delivered to it.
class CScriptProgram : public CFakeProgram {
public:
    void ScriptEvent(s32 kind) override {
        if (kind != kVmEvent_NetData) return;
        u16 key = 0;
        std::shared_ptr<const std::vector<u8>> data;
        u32 size = 0;
        s32 sender = -1;
        if (session && session->DeliveredScriptData(&key, &data, &size, &sender)) {
            received[key] = *data;
            senders.push_back(sender);
        }
    }
    CKorvaneNetSession* session = nullptr;
    std::map<u16, std::vector<u8>> received;
    std::vector<s32> senders;
};

class NetInputTest : public CNetTest {
protected:
    void SetUp() override {
        CNetTest::SetUp();
    }
    void TearDown() override {
        CNetTest::TearDown();
    }
    // A host and its clients, joined, with the state transfer done (time moves while they settle).
    void Join(u32 clients) {
        Start(kNetMode_Listen, L"Host");
        for (u32 i = 0; i < clients; ++i) Start(kNetMode_Connect, L"Guest");
        SClock::step = 5.0;
        for (int turn = 0; turn < 400; ++turn) {
            Settle(1);
            bool loaded = !nodes[0]->session->AwaitingAcknowledgements();
            for (size_t i = 1; i < nodes.size(); ++i) loaded = loaded && nodes[i]->session->PendingStateBytes() == 0;
            if (loaded && turn > 20) break;
        }
        SClock::step = 0.0;
        ASSERT_FALSE(nodes[0]->session->AwaitingAcknowledgements());
    }
    // One frame start of a node: its received inputs applied, its pad merged; answers whether it runs.
    bool Frame(SNode& n, u64 frame, SJaguarPadInput* pads, u32 buttons = 0) {
        n.session->TakeRemoteInputs(frame);
        for (u32 i = 0; i < kPadMaxDevices; ++i) pads[i] = Net_NeutralPad();
        pads[0].buttons = buttons;
        const s32 count = n.session->MergeFrameInputs(frame, pads, 1);
        return n.session->StallCheck(frame) && count > 0;
    }
};

TEST_F(NetInputTest, DelayFiveRunsFramesZeroToFourThenWaitsForEveryPlayer) {
    g_settings.Network.NetStateSyncDelay = 5;
    Join(1);
    SNode& host = *nodes[0];
    SNode& client = *nodes[1];
    ASSERT_EQ(client.session->InputDelay(), 5);
    ASSERT_EQ(client.session->PendingStateBytes(), 0u);
    ASSERT_TRUE(client.session->SoftwareMatches(1));
    ASSERT_TRUE(host.session->SoftwareMatches(1));
    SJaguarPadInput pads[kPadMaxDevices];
    for (u64 f = 0; f < 5; ++f) EXPECT_TRUE(Frame(host, f, pads)) << "frame " << f;
    EXPECT_FALSE(Frame(host, 5, pads)) << "frame 5 waits for the client's input";
    // The client runs its first frames too; its inputs arrive and frame 5 runs with them.
    for (u64 f = 0; f < 5; ++f) EXPECT_TRUE(Frame(client, f, pads, 0x100)) << "client frame " << f;
    Settle(4);
    EXPECT_TRUE(Frame(host, 5, pads));
    // Frames 5 to 9 carry the pipeline's neutral input; the first real input is for frame 10.
    EXPECT_EQ(pads[1].buttons, 0u);
}

TEST_F(NetInputTest, AHostGivesUpOnAPlayerWhoseInputNeverComesAfterFourWarnings) {
    g_settings.Network.NetStateSyncDelay = 2;
    Join(1);
    SNode& host = *nodes[0];
    SNode& client = *nodes[1];
    SJaguarPadInput pads[kPadMaxDevices];
    for (u64 f = 0; f < 2; ++f) ASSERT_TRUE(Frame(host, f, pads));
    // The client's program stays connected (its keep-alives arrive) but its machine never runs a frame.
    const f64 start = SClock::now;
    f64 droppedAt = 0.0;
    for (int step = 0; step < 300 && droppedAt == 0.0; ++step) {
        SClock::now += 100.0;
        EXPECT_FALSE(Frame(host, 2, pads));
        Settle(1);
        if (host.session->Peers().empty()) droppedAt = SClock::now - start;
    }
    Settle(3);
    // Warnings come 3 s apart (the first once the clock has passed 3 s): the fourth is 9 s or a little more on.
    EXPECT_GE(droppedAt, 9000.0);
    EXPECT_LE(droppedAt, 12500.0);
    EXPECT_TRUE(host.program.Noticed(L"Guest***(color=default)* STR_NET_NOANSWER"));
    EXPECT_TRUE(client.program.Noticed(L"STR_NET_CONNLOST"));
}

TEST_F(NetInputTest, DelayIsNeverNegative) {
    g_settings.Network.NetStateSyncDelay = -3;
    Start(kNetMode_Listen);
    EXPECT_EQ(nodes[0]->session->InputDelay(), 0);
}

TEST_F(NetInputTest, ALateInputRollsBackOnlyWhenItDiffersFromWhatTheFrameUsed) {
    g_settings.Network.NetRewind = 1;
    Join(1);
    SNode& host = *nodes[0];
    SNetRewindRing& ring = host.netplay.Ring();
    // The ring holds frames 10 to 14; player 1's pad of each was guessed as buttons 0x40.
    ring.Resize(kRewindRollbackSlots);
    for (u32 i = 0; i < 5; ++i) {
        ring.slots[i].buffer = std::shared_ptr<u8[]>(new u8[1]);
        ring.slots[i].size = 1;
        ring.inputs[i].frame = 10 + i;
        ring.inputs[i].padCount = 2;
        ring.inputs[i].pads[1] = i == 3 ? Pad(0, kPadType_Analog, 50, 0) : Pad(0x40);
    }
    ring.writeIndex = 5;
    ring.fill = 5;
    const u64 epoch = host.session->InputEpoch();
    const struct {
        const char* what;
        u64 frame;
        SJaguarPadInput pad;
        u64 target;
    } cases[] = {
        {"equal to the guess", 12, Pad(0x40), 0},
        {"other buttons", 12, Pad(0x80), 12},
        {"analog x differs, axes not valid", 13, Pad(0, kPadType_Analog, 99, 0), 0},
        {"analog x differs, axes valid", 13, Pad(0, kPadType_Analog, 99, 1), 13},
        {"the current frame is not checked", 15, Pad(0x80), 0},
        {"a frame the ring no longer holds", 3, Pad(0x80), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SNetInputFrame f;
        f.frame = c.frame;
        f.epoch = epoch;
        f.player = 1;
        f.pad = c.pad;
        std::vector<SNetInputFrame> list{f};
        host.session->ApplyRemoteInputs(list, 15);
        EXPECT_EQ(host.session->TakeRollbackTarget(), c.target);
    }
    // Several mismatches of one turn roll back to the earliest; an input of another epoch is ignored.
    std::vector<SNetInputFrame> list(3);
    for (u32 i = 0; i < 3; ++i) {
        list[i].frame = 13 - i;
        list[i].epoch = epoch;
        list[i].player = 1;
        list[i].pad = Pad(0x1000);
    }
    list[2].epoch = epoch + 1;
    host.session->ApplyRemoteInputs(list, 15);
    EXPECT_EQ(host.session->TakeRollbackTarget(), 12u);
}

TEST_F(NetInputTest, TwoClientsOnOnePadCombineButtonsAndTheStrongerAxisWins) {
    Start(kNetMode_Listen, L"Host");
    g_settings.Network.NetStateSyncRemap = 2;  // both clients play pad 2
    Start(kNetMode_Connect, L"A");
    Start(kNetMode_Connect, L"B");
    SClock::step = 5.0;
    Settle(200);
    SClock::step = 0.0;
    SNode& host = *nodes[0];
    host.Turn();
    const u64 epoch = host.session->InputEpoch();
    std::vector<SNetInputFrame> list(2);
    list[0].player = 1;
    list[0].pad = Pad(0x3, kPadType_Analog, -90, 1);
    list[0].pad.y = 40;
    list[1].player = 2;
    list[1].pad = Pad(0x30, kPadType_Analog, 70, 1);
    list[1].pad.y = -60;
    for (SNetInputFrame& f : list) {
        f.frame = 20;
        f.epoch = epoch;
    }
    host.session->ApplyRemoteInputs(list, 20);
    SJaguarPadInput pads[kPadMaxDevices];
    for (SJaguarPadInput& p : pads) p = Net_NeutralPad();
    EXPECT_GE(host.session->MergeFrameInputs(20, pads, 1), 2);
    EXPECT_EQ(pads[1].buttons, 0x33u);
    EXPECT_EQ(pads[1].x, -90);
    EXPECT_EQ(pads[1].y, -60);
    EXPECT_EQ(pads[1].flags, 1u);
    // Pads 3 and 4 (the clients' own numbers) hold nothing.
    EXPECT_EQ(pads[2].buttons, 0u);
}

TEST_F(NetInputTest, InputMessagesKeepThePadAndTheShortFormGivesANeutralPad) {
    u32 player = 0;
    u64 frame = 0;
    SJaguarPadInput got;
    const SNetMessage shortForm = Net_BuildInput(3, 77, Pad(0x123));
    ASSERT_EQ(shortForm.bytes.size(), kNetHeaderBytes + kNetInputShortBytes);
    std::vector<u8> payload(shortForm.bytes.begin() + kNetHeaderBytes, shortForm.bytes.end());
    Net_ParseInput(payload.data(), kNetInputShortBytes, &player, &frame, &got);
    EXPECT_EQ(player, 3u);
    EXPECT_EQ(frame, 77u);
    const SJaguarPadInput buttonsOnly = Pad(0x123);
    EXPECT_EQ(std::memcmp(&got, &buttonsOnly, sizeof(got)), 0);
    EXPECT_EQ(got.speed, 1.0f);
    // A 16-byte payload after a long one: nothing of the long one stays.
    SJaguarPadInput analog = Pad(0x5, kPadType_Analog, -7, 1);
    analog.extraButtons = 9;
    analog.speed = 2.5f;
    const SNetMessage longForm = Net_BuildInput(1, 5, analog);
    ASSERT_EQ(longForm.bytes.size(), kNetHeaderBytes + kNetInputLongBytes);
    Net_ParseInput(longForm.bytes.data() + kNetHeaderBytes, kNetInputLongBytes, &player, &frame, &got);
    EXPECT_EQ(std::memcmp(&got, &analog, sizeof(got)), 0);
    Net_ParseInput(payload.data(), kNetInputShortBytes, &player, &frame, &got);
    EXPECT_EQ(got.type, 0u);
    EXPECT_EQ(got.x, 0);
}

TEST_F(NetInputTest, AFloodOfInputForFarAndDecreasingFramesStaysBoundedAndCheap) {
    Join(1);
    SNode& host = *nodes[0];
    // A peer that joins by hand and then sends input for every frame but the right ones.
    KorvSocket flood = net.NetConnect("localhost", 5000);
    Settle(1);
    SNetPlayerInfo info;
    info.name = L"Flood";
    const std::vector<u8> join = Net_BuildPlayerInfo(info).bytes;
    net.NetSend(flood, join.data(), static_cast<u32>(join.size()));
    Settle(2);
    KorvSocket hostEnd = nullptr;
    u32 index = 0;
    for (const SNetPeer& p : host.session->Peers())
        if (p.info.name == L"Flood") {
            hostEnd = p.socket;
            index = static_cast<u32>(p.clientIndex);
        }
    ASSERT_NE(hostEnd, nullptr);
    SJaguarPadInput pads[kPadMaxDevices];
    const u64 now = 1000;
    const auto frameStartUs = [&]() {
        const auto t0 = std::chrono::steady_clock::now();
        Frame(host, now, pads);
        return std::chrono::duration<f64, std::micro>(std::chrono::steady_clock::now() - t0).count();
    };
    frameStartUs();  // the session's frame is now known
    const f64 quiet = frameStartUs();
    // 100,000 inputs: decreasing frames from far ahead down to the present, frames far past the end of time,
    // and frames behind the present.
    std::vector<u8> bytes;
    const SJaguarPadInput pad = Pad(0x10);
    for (u64 i = 0; i < 60000; ++i) {
        const std::vector<u8> m = Net_BuildInput(index, now + 60000 - i, pad).bytes;
        bytes.insert(bytes.end(), m.begin(), m.end());
    }
    for (u64 i = 0; i < 20000; ++i) {
        const std::vector<u8> m = Net_BuildInput(index, (1ull << 40) - i, pad).bytes;
        bytes.insert(bytes.end(), m.begin(), m.end());
    }
    for (u64 i = 0; i < 20000; ++i) {
        const std::vector<u8> m = Net_BuildInput(index, now - 1 - i % now, pad).bytes;
        bytes.insert(bytes.end(), m.begin(), m.end());
    }
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        net.NetSend(flood, bytes.data(), static_cast<u32>(bytes.size()));
        for (int turn = 0; turn < 4000 && Loopback_Pending(hostEnd) != 0; ++turn) host.Turn();
        ASSERT_EQ(Loopback_Pending(hostEnd), 0u);
        // Only frames near the session's are kept, and no more of them than a frame start could need.
        EXPECT_LE(host.session->ReceivedInputCount(), static_cast<size_t>(kNetInputHeldMax));
        const f64 flooded = frameStartUs();
        const size_t queued = host.session->InputQueue(index).frames.size();
        EXPECT_LE(queued, static_cast<size_t>(kNetInputHeldMax));
        EXPECT_GE(queued, static_cast<size_t>(kNetInputAheadFrames)) << "the frames ahead within reach are kept";
        for (const SNetInputFrame& f : host.session->InputQueue(index).frames) {
            EXPECT_LE(f.frame, now + kNetInputAheadFrames);
            EXPECT_GE(f.frame + kNetInputBehindFrames, now);
        }
        // The queue's bound is what keeps the frame start cheap; the time only has to be far from the seconds
        // that a walk over every received input took.
        EXPECT_LT(flooded, quiet + 100000.0) << quiet << " us without the flood";
    }
    EXPECT_EQ(host.session->Peers().size(), 2u) << "well-formed input loses nobody";
    net.NetClose(flood);
}

TEST_F(NetInputTest, StateSyncRefusesJoinersPastTheEightQueues) {
    g_settings.Network.MaxClientCount = 12;
    Start(kNetMode_Listen, L"Host");
    for (int i = 0; i < 8; ++i) Start(kNetMode_Connect, L"Guest");
    SClock::step = 5.0;
    Settle(40);
    SClock::step = 0.0;
    const std::vector<SNetPeer> peers = nodes[0]->session->Peers();
    ASSERT_EQ(peers.size(), 7u);
    for (const SNetPeer& p : peers) EXPECT_LT(p.clientIndex, 8);
    EXPECT_TRUE(SLogCapture::Has("No free client indices."));
}

TEST_F(NetInputTest, SerialLinkCarriesBytesAndKeepsUpTo2048Unread) {
    g_settings.Network.NetDevice = kNetDevice_Link;
    Start(kNetMode_Listen, L"Host");
    Start(kNetMode_Connect, L"Guest");
    Settle(4);
    CJaguarSystem* machine = new CJaguarSystem();
    CJaguarJerry& j = machine->jerry;
    CKorvaneNetSession* host = nodes[0]->session;
    CKorvaneNetSession* client = nodes[1]->session;
    nodes[0]->netplay.SetSerialLinkActive(true);
    // No peer has data: the byte the console sent stays in its register and there is no carrier (both ends of
    // a link wait for the other's first byte).
    j.uartTx = 0x5A;
    j.uartStatus = 2;
    host->SerialLinkTick(machine);
    EXPECT_EQ(j.uartStatus & 0xA, 2u);
    // Nor is a keep-alive one.
    const std::vector<u8> nop = Net_BuildEmpty(kNetMsg_Nop).bytes;
    net.NetSend(client->Peers()[0].socket, nop.data(), static_cast<u32>(nop.size()));
    nodes[0]->Turn();
    host->SerialLinkTick(machine);
    EXPECT_EQ(j.uartStatus & 0xA, 2u) << "a keep-alive is no carrier";
    EXPECT_EQ(Loopback_Pending(host->Peers()[0].socket), 0u) << "the keep-alive was read";
    const auto send = [&](const std::vector<u8>& bytes) {
        std::vector<u8> link(kNetHeaderBytes);
        link[0] = kNetMagic;
        link[1] = kNetMsg_LinkData;
        Net_PutLe16(&link[2], static_cast<u32>(bytes.size()));
        link.insert(link.end(), bytes.begin(), bytes.end());
        net.NetSend(client->Peers()[0].socket, link.data(), static_cast<u32>(link.size()));
        nodes[0]->Turn();  // the host polls that data waits
    };
    const auto tick = [&]() { host->SerialLinkTick(machine); };
    // Three bytes arrive while the console's receive register is full: none is lost.
    j.uartStatus |= 1;
    send({1, 2, 3});
    tick();
    EXPECT_TRUE(j.uartStatus & 8) << "a peer with data is the carrier";
    EXPECT_EQ(j.uartStatus & 2, 0u) << "with a peer there, the console's byte went out";
    std::vector<u32> delivered;
    for (int i = 0; i < 4; ++i) {
        j.uartStatus &= ~1u;
        tick();
        if (j.uartStatus & 1) delivered.push_back(j.uartRx);
    }
    EXPECT_EQ(delivered, (std::vector<u32>{1, 2, 3}));
    // A console that reads nothing while 3000 bytes arrive: the newest 2048 are kept, then the overflow rule
    // empties the ring.
    j.uartStatus |= 1;
    std::vector<u8> burst(1500);
    for (u32 part = 0; part < 2; ++part) {
        for (u32 i = 0; i < 1500; ++i) burst[i] = static_cast<u8>(part * 1500 + i);
        send(burst);
        tick();
    }
    EXPECT_FALSE(SLogCapture::Has("Network receive overflow"));
    tick();
    EXPECT_TRUE(SLogCapture::Has("Network receive overflow"));
    nodes[0]->netplay.SetSerialLinkActive(false);
    host->ResetLink();
    delete machine;
}

TEST_F(NetInputTest, ScriptDataSendsOnlyChangedWordsInWholeWordSizes) {
    g_settings.Network.NetDevice = kNetDevice_ScriptSocket;
    Start(kNetMode_Listen, L"Host");
    Start(kNetMode_Connect, L"Guest");
    Settle(4);
    CKorvaneNetSession* host = nodes[0]->session;
    const KorvSocket toClient = host->Peers()[0].socket;
    const KorvSocket atClient = nodes[1]->session->Peers()[0].socket;
    std::vector<u8> data(300, 0);
    const auto sent = [&]() {
        const u64 n = Loopback_Pending(atClient);
        std::vector<u8> bytes(n);
        if (n) net.NetRecv(atClient, bytes.data(), static_cast<u32>(n));
        return bytes;
    };
    EXPECT_EQ(host->SendScriptData(1, -1, data.data(), 6, false), 0u);
    EXPECT_EQ(host->SendScriptData(1, -1, data.data(), 65536, false), 0u);
    EXPECT_EQ(host->SendScriptData(1, -1, data.data(), 8, false), 8u);
    EXPECT_EQ(sent().size(), 4u + 4 + 8 + 8) << "a new buffer goes whole";
    EXPECT_EQ(host->SendScriptData(1, -1, data.data(), 8, false), 8u);
    EXPECT_TRUE(sent().empty()) << "an unchanged buffer sends nothing";
    EXPECT_EQ(host->SendScriptData(1, -1, data.data(), 8, true), 8u);
    EXPECT_EQ(sent().size(), 4u + 4 + 8 + 8) << "sendAll sends both words";
    // 300 bytes: two mask words; word 70 changed is bit 6 of the second.
    host->SendScriptData(2, -1, data.data(), 300, false);
    sent();
    data[4 * 70] = 0xEE;
    host->SendScriptData(2, 0, data.data(), 300, false);
    EXPECT_TRUE(sent().empty()) << "client index 0 is no peer of the host";
    host->SendScriptData(2, 1, data.data(), 300, false);
    const std::vector<u8> m = sent();
    ASSERT_EQ(m.size(), 4u + 4 + 16 + 4);
    EXPECT_EQ(Net_GetLe16(&m[2]), 4u + 16 + 4);
    EXPECT_EQ(Net_GetLe64(&m[8]), 0u);
    EXPECT_EQ(Net_GetLe64(&m[16]), 1ull << 6);
    EXPECT_EQ(m[24], 0xEE);
    (void)toClient;
}

TEST_F(NetInputTest, ReceivedScriptBuffersFollowTheSendersThroughRandomChanges) {
    g_settings.Network.NetDevice = kNetDevice_ScriptSocket;
    Start(kNetMode_Listen, L"Host");
    nodes.emplace_back(new SNode());
    // The client's program keeps what the data event delivers.
    auto* program = new CScriptProgram();
    std::unique_ptr<CScriptProgram> owner(program);
    program->hash = softwareOfNewNodes;
    CKorvaneNetplay netplay(program, &g_netRequestedMode);
    CKorvaneNetSession* client = netplay.OpenSession(kNetMode_Connect, &net);
    program->session = client;
    for (int i = 0; i < 8; ++i) {
        nodes[0]->Turn();
        client->Update();
    }
    CKorvaneNetSession* host = nodes[0]->session;
    std::mt19937 random(1234);
    // Keys of small and large buffers; the largest with most words changed needs several messages.
    const u32 sizes[] = {4, 300, 4096, 65532};
    std::map<u16, std::vector<u8>> buffers;
    for (u16 key = 0; key < 4; ++key) buffers[key].assign(sizes[key], 0);
    for (int round = 0; round < 12; ++round) {
        for (auto& [key, bytes] : buffers) {
            const u32 changes = round % 3 == 0 ? static_cast<u32>(bytes.size()) : 1 + random() % 20;
            for (u32 c = 0; c < changes; ++c) bytes[random() % bytes.size()] = static_cast<u8>(random());
            EXPECT_EQ(host->SendScriptData(key, -1, bytes.data(), static_cast<u32>(bytes.size()), false), bytes.size());
        }
        for (int t = 0; t < 40; ++t) client->Update();
        for (const auto& [key, bytes] : buffers)
            EXPECT_EQ(program->received[key], bytes) << "key " << key << " round " << round;
    }
    for (s32 s : program->senders) EXPECT_EQ(s, 0);
    netplay.EndSession();
}

}  // namespace
}  // namespace nettest
