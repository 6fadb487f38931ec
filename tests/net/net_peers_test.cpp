// How a session reads its peers, against raw peers that write bytes by hand: a stream means the same however
// it is split; each peer is read on its own, so a stalled stranger holds up nobody; partial messages, silent
// peers and connections that never join are bounded by time; and a connection learns nothing of the session
// before its join is accepted.
#include <algorithm>
#include <cstring>
#include <functional>

#include "tests/net/net_fixture.h"

namespace nettest {
namespace {

std::vector<u8> Message(u8 type, const std::vector<u8>& payload = {}) {
    SNetMessage m(type);
    m.Bytes(payload.data(), payload.size());
    m.Finish();
    return m.bytes;
}

void Append(std::vector<u8>* to, const std::vector<u8>& bytes) { to->insert(to->end(), bytes.begin(), bytes.end()); }

std::vector<u8> Join(const wchar_t* name, u64 softwareHash = 0, u64 passwordHash = 0) {
    SNetPlayerInfo info;
    info.name = name;
    info.softwareHash = softwareHash;
    info.passwordHash = passwordHash;
    return Net_BuildPlayerInfo(info).bytes;
}

std::string Sorted(std::vector<std::wstring> notices) {
    std::sort(notices.begin(), notices.end());
    std::string out;
    for (const std::wstring& n : notices) out += std::string(n.begin(), n.end()) + "|";
    return out;
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) out += p + " ";
    return out;
}

class NetPeersTest : public CNetTest {
protected:
    void Write(KorvSocket s, const std::vector<u8>& bytes, size_t from = 0, size_t to = SIZE_MAX) {
        to = std::min(to, bytes.size());
        if (from < to) net.NetSend(s, bytes.data() + from, static_cast<u32>(to - from));
    }
    std::vector<u8> Drain(KorvSocket s) { return DrainSocket(net, s); }
    size_t PeersOf(SNode& n) { return n.session->Peers().size(); }
    bool HasPeerNamed(SNode& host, const wchar_t* name) {
        for (const SNetPeer& p : host.session->Peers())
            if (p.joined && p.info.name == name) return true;
        return false;
    }
};

// A stream from a raw host, as its client sees it: every kind of message a client reads, empty ones among them,
// the long form of an unknown type and a bulk state.
std::vector<u8> HostStream(u64 softwareHash) {
    std::vector<u8> s;
    SNetWelcome w;
    w.softwareHash = softwareHash;
    w.clientIndex = 1;
    w.netDevice = kNetDevice_StateSync;
    w.inputDelay = 5;
    Append(&s, Net_BuildWelcome(w).bytes);
    SNetHostInfo h;
    h.cartName = "game.j64";
    const char* why = nullptr;
    Append(&s, Net_BuildHostInfo(h, &why));
    Append(&s, Message(kNetMsg_Nop));
    Append(&s, Message(kNetMsg_Reserved, {1, 2, 3}));
    Append(&s, Net_BuildU32(kNetMsg_ActiveMask, 3).bytes);
    const SNetClientSlot slots[2] = {{0, 1, softwareHash}, {2, 1, softwareHash}};
    Append(&s, Net_BuildClientTable(slots, 2).bytes);
    SJaguarPadInput pad = Net_NeutralPad();
    pad.buttons = 0x40;
    Append(&s, Net_BuildInput(0, 7, pad).bytes);
    Append(&s, Net_BuildText(kNetMsg_Notice, L"hello").bytes);
    Append(&s, Message(kNetMsg_Notice));
    Append(&s, Message(kNetMsg_LinkData, {'x'}));
    Append(&s, Net_BuildStateSyncBegin(300).bytes);
    const std::vector<u8> raw(40, 0x5A);
    const std::vector<u8> state = State_BuildContainer(raw.data(), static_cast<u32>(raw.size()), softwareHash);
    u8 bulk[kNetLongHeaderBytes];
    Net_BuildBulkHeader(bulk, static_cast<u32>(state.size()));
    s.insert(s.end(), bulk, bulk + kNetLongHeaderBytes);
    Append(&s, state);
    Append(&s, Net_BuildU64(kNetMsg_Epoch, 4).bytes);
    for (const u8 type : {kNetMsg_Resume, kNetMsg_Hold, kNetMsg_Release, kNetMsg_StateAck, kNetMsg_Nop})
        Append(&s, Message(type));
    Append(&s, {kNetMagic, 19, 0, 0, 2, 0, 0, 0, 'o', 'k'});
    Append(&s, {kNetMagic, 20, 0, 0, 0, 0, 0, 0});
    Append(&s, Net_BuildText(kNetMsg_Notice, L"last").bytes);
    return s;
}

// The stream from a raw client as its host sees it, with a second raw client listening to what is relayed.
std::vector<u8> ClientStream() {
    std::vector<u8> s = Join(L"Split");
    Append(&s, Net_BuildText(kNetMsg_Chat, L"hello").bytes);
    Append(&s, Message(kNetMsg_Chat));
    SJaguarPadInput pad = Net_NeutralPad();
    pad.buttons = 0x80;
    pad.type = kPadType_Analog;
    Append(&s, Net_BuildInput(2, 9, pad).bytes);
    Append(&s, Message(kNetMsg_LinkData, {'a', 'b'}));
    for (const u8 type : {kNetMsg_Nop, kNetMsg_StateAck, kNetMsg_Release, kNetMsg_Nop}) Append(&s, Message(type));
    Append(&s, Message(kNetMsg_Reserved, {9}));
    Append(&s, Join(L"Renamed"));
    Append(&s, {kNetMagic, 19, 0, 0, 1, 0, 0, 0, 'z'});
    Append(&s, Net_BuildText(kNetMsg_Chat, L"last").bytes);
    return s;
}

TEST_F(NetPeersTest, EveryMessageSplitAtEveryByteOrCutToOneToThreeBytesIsReadAsWhole) {
    const u64 hash = softwareOfNewNodes;
    // What the client made of the host's stream: everything a person or the host could see of it.
    const auto client = [&](const std::vector<u8>& stream, size_t split, u32 maxRecv) {
        KorvSocket listener = net.NetListen(5000);
        SNode& c = Start(kNetMode_Connect, L"C");
        KorvSocket server = net.NetAccept(listener);
        Drain(server);  // the client's join
        Loopback_SetMaxRecv(maxRecv);
        Write(server, stream, 0, split);
        c.Turn();
        Write(server, stream, split);
        for (int i = 0; i < 3; ++i) c.Turn();
        Loopback_SetMaxRecv(0);
        std::string view = Sorted(c.program.notices) + " welcomed " + std::to_string(c.session->Welcomed()) +
                           " index " + std::to_string(c.session->OwnClientIndex()) + " epoch " +
                           std::to_string(c.session->InputEpoch()) + " mask " + std::to_string(c.session->ActiveMask()) +
                           " peers " + std::to_string(PeersOf(c)) + " inputs " +
                           std::to_string(c.session->ReceivedInputCount()) + " pending " +
                           std::to_string(c.session->PendingStateBytes()) + " held " + std::to_string(c.program.held) +
                           " sent back " + Joined(SplitMessages(Drain(server)));
        for (const SNetClientSlot& slot : c.session->ClientTable())
            view += " " + std::to_string(slot.remap) + "/" + std::to_string(slot.flags);
        nodes.clear();
        net.NetClose(server);
        net.NetClose(listener);
        return view;
    };
    // What the host made of a raw client's stream, and what it passed on to a second raw client.
    const auto host = [&](const std::vector<u8>& stream, size_t split, u32 maxRecv) {
        SNode& h = Start(kNetMode_Listen, L"Host");
        KorvSocket observer = net.NetConnect("localhost", 5000);
        h.Turn();
        KorvSocket subject = net.NetConnect("localhost", 5000);
        Write(observer, Join(L"Observer"));
        h.Turn();
        h.Turn();
        Drain(observer);
        Loopback_SetMaxRecv(maxRecv);
        Write(subject, stream, 0, split);
        h.Turn();
        Write(subject, stream, split);
        for (int i = 0; i < 3; ++i) h.Turn();
        Loopback_SetMaxRecv(0);
        std::string view = Sorted(h.program.notices) + " peers " + std::to_string(PeersOf(h)) + " inputs " +
                           std::to_string(h.session->ReceivedInputCount()) + " observer heard " +
                           Joined(SplitMessages(Drain(observer))) + " subject heard " +
                           Joined(SplitMessages(Drain(subject)));
        for (const SNetPeer& p : h.session->Peers())
            view += " " + std::string(p.info.name.begin(), p.info.name.end()) + "/" + std::to_string(p.joined);
        nodes.clear();
        net.NetClose(observer);
        net.NetClose(subject);
        return view;
    };
    const struct {
        const char* role;
        std::vector<u8> stream;
        std::function<std::string(const std::vector<u8>&, size_t, u32)> run;
    } roles[] = {{"client", HostStream(hash), client}, {"host", ClientStream(), host}};
    for (const auto& r : roles) {
        SCOPED_TRACE(r.role);
        const std::string whole = r.run(r.stream, r.stream.size(), 0);
        // The whole stream was understood: nobody was lost and the last message was handled.
        EXPECT_NE(whole.find(r.role == std::string("host") ? "peers 2" : "peers 1"), std::string::npos) << whole;
        EXPECT_NE(whole.find("last"), std::string::npos) << whole;
        for (size_t split = 1; split < r.stream.size(); ++split) {
            const std::string view = r.run(r.stream, split, 0);
            ASSERT_EQ(view, whole) << "split after byte " << split;
        }
        for (const u32 cut : {1u, 2u, 3u}) EXPECT_EQ(r.run(r.stream, r.stream.size(), cut), whole) << cut << "-byte receives";
    }
}

TEST_F(NetPeersTest, AnAcknowledgementArrivingByteByByteIsOneMessage) {
    SNode& host = Start(kNetMode_Listen, L"Host");
    KorvSocket raw = net.NetConnect("localhost", 5000);
    host.Turn();
    Write(raw, Join(L"Slow", host.program.hash));
    host.Turn();  // the join: the state goes out and the host waits for its acknowledgement
    host.Turn();
    ASSERT_TRUE(host.session->AwaitingAcknowledgements());
    Drain(raw);
    const std::vector<u8> ack = Message(kNetMsg_StateAck);
    for (size_t i = 0; i < ack.size(); ++i) {
        Write(raw, ack, i, i + 1);
        host.Turn();
    }
    Write(raw, Message(kNetMsg_Nop));
    host.Turn();
    EXPECT_FALSE(host.session->AwaitingAcknowledgements());
    EXPECT_EQ(PeersOf(host), 1u);
    EXPECT_FALSE(SLogCapture::Has("bad header"));
    EXPECT_EQ(host.session->InputEpoch(), 1u) << "the transfer finished";
}

TEST_F(NetPeersTest, AStalledStrangerDoesNotMakeAJoiningClientBeDropped) {
    SNode& host = Start(kNetMode_Listen, L"Host");
    KorvSocket stranger = net.NetConnect("localhost", 5000);
    host.Turn();
    SNode& client = Start(kNetMode_Connect, L"Joiner");
    host.Turn();  // accepts the client
    host.Turn();  // reads its join and sends the state
    ASSERT_TRUE(host.session->AwaitingAcknowledgements());
    // The stranger starts a message and stalls in it while the client has its acknowledgement to send.
    Write(stranger, {kNetMagic});
    SClock::step = 10.0;
    Settle(30);
    EXPECT_FALSE(host.session->AwaitingAcknowledgements());
    EXPECT_TRUE(HasPeerNamed(host, L"Joiner"));
    EXPECT_FALSE(SLogCapture::Has("never acknowledged"));
    EXPECT_FALSE(client.program.loaded.empty()) << "the client loaded the host's state";
    // The stranger's message is given up on its own time; the client stays.
    for (int i = 0; i < 40 && PeersOf(host) == 2; ++i) {
        SClock::now += 1000.0;
        Settle(1);
    }
    EXPECT_EQ(PeersOf(host), 1u);
    EXPECT_TRUE(HasPeerNamed(host, L"Joiner"));
    EXPECT_EQ(PeersOf(client), 1u);
    net.NetClose(stranger);
}

TEST_F(NetPeersTest, AConnectionThatHasNotJoinedCannotSendBulkDataAndHoldsNothing) {
    SNode& host = Start(kNetMode_Listen, L"Host");
    KorvSocket stranger = net.NetConnect("localhost", 5000);
    host.Turn();
    u8 header[kNetLongHeaderBytes];
    Net_BuildBulkHeader(header, kNetMaxBulkBytes);
    net.NetSend(stranger, header, kNetLongHeaderBytes);
    Write(stranger, {1});
    SClock::step = 1.0;
    for (int turn = 0; turn < 2; ++turn) {
        const f64 before = SClock::now;
        host.Turn();
        EXPECT_LT(SClock::now - before, 100.0) << "the turn did not wait for the stranger";
    }
    EXPECT_EQ(PeersOf(host), 0u) << "bulk data from a connection that has not joined loses it";
    EXPECT_FALSE(host.program.Noticed(L"STR_NET_BULK_RECV"));
    // A real client joins at once afterwards and gets the state.
    SNode& client = Start(kNetMode_Connect, L"Joiner");
    for (int turn = 0; turn < 400 && client.program.loaded.empty(); ++turn) Settle(1);
    EXPECT_TRUE(HasPeerNamed(host, L"Joiner"));
    EXPECT_FALSE(client.program.loaded.empty());
    net.NetClose(stranger);
}

TEST_F(NetPeersTest, APartialMessageIsBoundedByItsWholeArrivalTimeAndNeverWaitedFor) {
    struct SCase {
        const char* what;
        bool clientSide;  // the raw end is a host talking to a client, else a joined client talking to a host
        std::vector<u8> start;
        f64 bound;
        const char* log;
    } cases[] = {
        {"a header's first bytes", false, {kNetMagic, kNetMsg_Chat, 100}, kNetReadTimeoutMs, "Packet read timeout:"},
        {"a chat line", false, {kNetMagic, kNetMsg_Chat, 0, 0x40, 'a'}, kNetReadTimeoutMs, "Packet read timeout:"},
        {"a bulk state from the host", true, {kNetMagic, kNetMsg_StateBulk, 0, 0, 0, 0, 0x10, 0}, kNetBulkTimeoutMs,
         "Packet bulk read timeout:"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        nodes.clear();
        SLogCapture::lines.clear();
        KorvSocket listener = nullptr, raw = nullptr;
        SNode* subject;
        if (c.clientSide) {
            listener = net.NetListen(5000);
            subject = &Start(kNetMode_Connect, L"C");
            raw = net.NetAccept(listener);
        } else {
            subject = &Start(kNetMode_Listen, L"Host");
            raw = net.NetConnect("localhost", 5000);
            subject->Turn();
            Write(raw, Join(L"Raw"));
            subject->Turn();
        }
        ASSERT_EQ(PeersOf(*subject), 1u);
        Drain(raw);
        Write(raw, c.start);
        const f64 start = SClock::now;
        SClock::step = 1.0;
        // One byte a second, each turn at once: the time-out runs from the message's first byte.
        f64 lostAt = 0.0;
        for (int second = 0; second < 100 && lostAt == 0.0; ++second) {
            const f64 before = SClock::now;
            subject->Turn();
            EXPECT_LT(SClock::now - before, 100.0) << "second " << second << ": the turn waited";
            if (PeersOf(*subject) == 0) lostAt = SClock::now - start;
            Write(raw, {' '});
            Write(raw, Message(kNetMsg_Nop));  // the peer is not silent, only slow
            SClock::now += 1000.0;
        }
        SClock::step = 0.0;
        EXPECT_GE(lostAt, c.bound);
        EXPECT_LT(lostAt, c.bound + 3000.0);
        EXPECT_TRUE(SLogCapture::Has(c.log));
        net.NetClose(raw);
        if (listener) net.NetClose(listener);
    }
}

TEST_F(NetPeersTest, SilentPeersAndConnectionsThatNeverJoinAreDroppedAndIdleOnesStay) {
    SNode& host = Start(kNetMode_Listen, L"Host");
    SNode& honest = Start(kNetMode_Connect, L"Honest");
    Settle(4);
    KorvSocket silent = net.NetConnect("localhost", 5000);
    Settle(1);
    Write(silent, Join(L"Silent"));
    KorvSocket idle = net.NetConnect("localhost", 5000);
    Settle(1);
    ASSERT_EQ(PeersOf(host), 3u);
    // Half a second a turn; nobody but the sessions' keep-alives says anything.
    f64 idleGone = 0.0, silentGone = 0.0;
    const f64 start = SClock::now;
    for (int turn = 0; turn < 100; ++turn) {
        SClock::now += 500.0;
        Settle(1);
        const f64 at = SClock::now - start;
        bool idleThere = false;
        for (const SNetPeer& p : host.session->Peers())
            if (!p.joined) idleThere = true;
        if (!idleThere && idleGone == 0.0) idleGone = at;
        if (!HasPeerNamed(host, L"Silent") && silentGone == 0.0) silentGone = at;
    }
    EXPECT_GE(idleGone, kNetJoinTimeoutMs);
    EXPECT_LE(idleGone, kNetJoinTimeoutMs + 1500.0);
    EXPECT_GE(silentGone, kNetSilenceMs);
    EXPECT_LE(silentGone, kNetSilenceMs + 1500.0);
    EXPECT_TRUE(SLogCapture::Has("did not join within 10 s"));
    EXPECT_TRUE(host.program.Noticed(L"Silent***(color=default)* STR_NET_NOANSWER"));
    EXPECT_TRUE(honest.program.Noticed(L"Silent***(color=default)* STR_NET_NOANSWER")) << "the notice goes to everyone";
    EXPECT_TRUE(HasPeerNamed(host, L"Honest")) << "an idle session's keep-alives keep it";
    EXPECT_EQ(PeersOf(honest), 1u);
    EXPECT_EQ(PeersOf(host), 1u);

    // A program that stood still for a minute (one long turn) finds nobody silent for it.
    SClock::now += 60000.0;
    Settle(2);
    EXPECT_EQ(PeersOf(host), 1u);
    EXPECT_EQ(PeersOf(honest), 1u);

    // A host that goes silent is given up by its client, which says so.
    for (int turn = 0; turn < 80 && PeersOf(honest) == 1; ++turn) {
        SClock::now += 500.0;
        honest.Turn();
    }
    EXPECT_EQ(PeersOf(honest), 0u);
    EXPECT_TRUE(honest.program.Noticed(L"STR_NET_CONNTIMEOUT"));
    net.NetClose(silent);
    net.NetClose(idle);
}

TEST_F(NetPeersTest, AConnectionHearsNothingOfTheSessionBeforeItsJoinIsAccepted) {
    std::wcscpy(g_settings.Network.Password, L"secret");
    SNode& host = Start(kNetMode_Listen, L"Host");
    host.program.scriptNames = {L"private.c"};
    KorvSocket other = net.NetConnect("localhost", 5000);
    Settle(1);
    Write(other, Join(L"Other", 0, Net_PasswordHash(L"secret")));
    Settle(2);
    ASSERT_TRUE(HasPeerNamed(host, L"Other"));
    // A stranger connects and says nothing while the session talks (a chat line, a join, an input).
    KorvSocket stranger = net.NetConnect("localhost", 5000);
    Settle(1);
    host.session->SendChat(L"between us");
    SJaguarPadInput pad = Net_NeutralPad();
    Write(other, Net_BuildInput(1, 3, pad).bytes);
    Settle(2);
    EXPECT_TRUE(Drain(stranger).empty()) << "no welcome, file or script names, tables, notices or relays";
    // A wrong password: the notice saying so is all it ever hears.
    Write(stranger, Join(L"Guess", 0, Net_PasswordHash(L"guess")));
    Settle(2);
    EXPECT_EQ(SplitMessages(Drain(stranger)),
              std::vector<std::string>{"8:" + std::to_string(Net_EncodeText(L"STR_NET_BADPASS").size())});
    EXPECT_EQ(PeersOf(host), 1u);
    // The right password: the welcome comes first, then what the session shares.
    KorvSocket right = net.NetConnect("localhost", 5000);
    Settle(1);
    EXPECT_TRUE(Drain(right).empty());
    Write(right, Join(L"Right", 0, Net_PasswordHash(L"secret")));
    Settle(2);
    const std::vector<std::string> heard = SplitMessages(Drain(right));
    ASSERT_GE(heard.size(), 4u);
    EXPECT_EQ(heard[0], "1:32");
    EXPECT_EQ(heard[1].substr(0, 2), "2:");
    EXPECT_NE(std::find(heard.begin(), heard.end(), "5:4"), heard.end());
    net.NetClose(other);
    net.NetClose(stranger);
    net.NetClose(right);
}

}  // namespace
}  // namespace nettest
