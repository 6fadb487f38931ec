// Sessions of a host and clients over the loopback transport: joining and client indices, passwords, names,
// state transfer with its delays, epochs and holds, chat, kicks and bans.
#include <cstring>
#include <cwchar>

#include "app/input/input_poll.h"

#include "tests/net/net_fixture.h"

namespace nettest {
// These statics get their storage here. The clock stands wherever a test puts it, in milliseconds,
// so delays of seconds pass without any waiting.
f64 SClock::now = 0.0;
f64 SClock::step = 0.0;
std::vector<std::string> SLogCapture::lines;

namespace {

// This is the index the host assigned, counted from 1, and it stays -1 while the host has not
// taken the client in. It is not the position in the host's Peers(), which starts at 0.
s32 IndexOf(SNode& n) { return n.session->OwnClientIndex(); }

TEST_F(CNetTest, ClientsGetTheLowestFreeIndexUpToTheLimit) {
    // The limit counts the host too: 3 leaves room for two clients, so the third is refused while
    // 2 peers are connected, the number the log line ends in.
    g_settings.Network.MaxClientCount = 3;
    SNode& host = Start(kNetMode_Listen, L"Host");
    ASSERT_TRUE(host.session->IsHost());
    SNode& a = Start(kNetMode_Connect, L"A");
    // Settling between the starts finishes A's join before B's begins, which is what ties A to 1
    // and B to 2.
    Settle();
    SNode& b = Start(kNetMode_Connect, L"B");
    Settle();
    EXPECT_EQ(IndexOf(a), 1);
    EXPECT_EQ(IndexOf(b), 2);
    EXPECT_TRUE(a.session->Welcomed());

    SNode& c = Start(kNetMode_Connect, L"C");
    Settle();
    EXPECT_TRUE(SLogCapture::Has("Exceeded max connections, rejecting new connection: 2"));
    EXPECT_EQ(IndexOf(c), -1) << "the third client is refused";
    EXPECT_EQ(host.session->Peers().size(), 2u);

    // Client 1 leaves: the next one to join takes index 1 again.
    a.Close();
    // The refused client is closed as well, so that D is the one node still trying to get the free
    // place.
    c.Close();
    Settle();
    SNode& d = Start(kNetMode_Connect, L"D");
    Settle();
    EXPECT_EQ(IndexOf(d), 1);
    EXPECT_EQ(host.session->Peers().size(), 2u);
    EXPECT_TRUE(host.program.Noticed(L"STR_NET_HASLEFT"));
}

TEST_F(CNetTest, MaxClientCountIsClampedAndOneAcceptsNobody) {
    // 0 and -5 act like 1: the host fills the single place, so the first client is already one too
    // many and the log names 0 connected peers.
    for (const s32 max : {1, 0, -5}) {
        SCOPED_TRACE(max);
        SLogCapture::lines.clear();
        g_settings.Network.MaxClientCount = max;
        SNode& host = Start(kNetMode_Listen);
        Start(kNetMode_Connect);
        Settle();
        EXPECT_TRUE(SLogCapture::Has("Exceeded max connections, rejecting new connection: 0"));
        EXPECT_TRUE(host.session->Peers().empty());
        // Each round begins without nodes, so the peer count and the log line belong to this limit
        // alone.
        nodes.clear();
    }
}

TEST_F(CNetTest, PasswordsAreCheckedByTheirHash) {
    struct SCase {
        const wchar_t* host;
        const wchar_t* client;
        bool joins;
    } cases[] = {{L"secret", L"secret", true}, {L"secret", L"other", false}, {L"secret", L"", false},
                 {L"", L"anything", true}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "host " << (c.host[0] ? "with" : "without") << " password");
        // Host and client share one settings object, so the order matters. The client has taken
        // its password by the time Start returns, while the host reads its own when the join
        // arrives during Settle. Setting the host's password before the client's Start would make
        // both sides equal and the refusals would not happen.
        std::wcscpy(g_settings.Network.Password, c.client);
        SNode& host = Start(kNetMode_Listen);
        SNode& client = Start(kNetMode_Connect);
        std::wcscpy(g_settings.Network.Password, c.host);
        Settle();
        // A host with an empty password admits any client, whatever it sends; with a password set,
        // an empty one from the client is refused like a wrong one.
        EXPECT_EQ(host.session->Peers().size(), c.joins ? 1u : 0u);
        EXPECT_EQ(client.program.Noticed(L"STR_NET_BADPASS"), !c.joins);
        EXPECT_EQ(host.program.Noticed(L"STR_NET_CONNLOST"), !c.joins);
        EXPECT_FALSE(host.program.Noticed(L"STR_NET_HASLEFT")) << "a refused peer never joined";
        if (!c.joins) {
            EXPECT_EQ(g_netRequestedMode.load(), kNetMode_None) << "the client's session ends";
            EXPECT_TRUE(client.program.Noticed(L"STR_NET_CONNLOST"));
        }
        nodes.clear();
    }
    // The wire form of a password: FNV-1a over its UTF-16 bytes.
    EXPECT_EQ(Net_PasswordHash(L""), 0u);
    // The 64-bit FNV-1a runs over the bytes 61 00: after 61 the hash is AF63DC4C8601EC8C, and the
    // zero byte multiplies it by the prime once more, giving this value. The empty password is a
    // special case: it yields 0, not the offset basis a plain FNV-1a would return.
    EXPECT_EQ(Net_PasswordHash(L"a"), 0x089BE207B544F1E4ull);
}

TEST_F(CNetTest, NamesAndChatCannotCarryMarkup) {
    SNode& host = Start(kNetMode_Listen, L"Host");
    SNode& client = Start(kNetMode_Connect, L"***(color=[1,0,0])*Evil");
    Settle();
    ASSERT_EQ(host.session->Peers().size(), 1u);
    // Cleaning turns the opening "***(" into "***[" and leaves the rest, so the text keeps its
    // length and stays readable but no longer starts a markup tag.
    EXPECT_EQ(host.session->Peers()[0].info.name, L"***[color=[1,0,0])*Evil");
    client.session->SendChat(L"hi ***(size=9)*there");
    Settle();
    bool seen = false;
    for (const std::wstring& n : client.program.notices)
        if (n.find(L": hi ***[size=9)*there") != std::wstring::npos) seen = true;
    EXPECT_TRUE(seen) << "the client hears its own line back from the host, defused";
    // The "***(color=default)*" after the name keeps its round bracket because the host adds it
    // itself, around text that is already cleaned.
    EXPECT_TRUE(host.program.Noticed(L"***[color=[1,0,0])*Evil***(color=default)*: hi ***[size=9)*there"));
    client.session->SendChat(L"");
    // Read before any Settle, since a turn of the host would take a wrongly sent message off the
    // socket and hide it.
    EXPECT_EQ(Loopback_Pending(host.session->Peers()[0].socket), 0u) << "an empty line sends nothing";
}

TEST_F(CNetTest, StateUploadDelaysEpochAndHold) {
    SNode& host = Start(kNetMode_Listen, L"Host");
    SNode* clients[3];
    softwareOfNewNodes = 0;  // nothing loaded yet: no upload at the joins
    for (SNode*& c : clients) {
        // The pointers are used after later nodes have started, so the fixture must not move a
        // node once Start has returned it.
        c = &Start(kNetMode_Connect, L"C");
        Settle(3);
    }
    EXPECT_FALSE(host.program.Noticed(L"STR_NET_BULK_SEND"));
    // The clients load the host's software: their reports ask the host for one upload to all three.
    for (SNode* c : clients) {
        // The hash goes in first, because OnSoftwareLoaded reports the software to the host and
        // that report has to match the host's own.
        c->program.hash = host.program.hash;
        c->session->OnSoftwareLoaded();
    }
    // Two rounds stop the exchange halfway: the upload is under way but the acknowledgements are
    // not all in, so the host still holds itself and its epoch has not moved.
    Settle(2);
    EXPECT_TRUE(host.program.Noticed(L"STR_NET_BULK_SEND "));
    EXPECT_TRUE(host.program.held);
    EXPECT_TRUE(host.session->AwaitingAcknowledgements());
    EXPECT_EQ(host.session->InputEpoch(), 0u);
    // Every client has the state and acknowledges: the host moves to a new epoch and lets everyone go.
    Settle(6);
    EXPECT_FALSE(host.session->AwaitingAcknowledgements());
    EXPECT_FALSE(host.program.held);
    // One upload shared by three clients raises the epoch by one, not by three.
    EXPECT_EQ(host.session->InputEpoch(), 1u);
    for (SNode* c : clients) {
        EXPECT_TRUE(c->program.Noticed(L"STR_NET_BULK_FINISH"));
        EXPECT_EQ(c->session->InputEpoch(), 1u) << "the epoch arrives before the resume";
        EXPECT_TRUE(c->program.held) << "held until its delay has passed";
    }

    // Each client loads after its own delay: 300, 600 and 900 ms on from the host's resume.
    const f64 start = SClock::now;
    for (const f64 at : {299.0, 301.0, 601.0, 901.0}) {
        // Set from the start time rather than added to, so the sample times do not pile up: 299,
        // 301, 601 and 901 ms after the resume.
        SClock::now = start + at;
        Settle(1);
        for (int i = 0; i < 3; ++i) {
            // The delay grows with the client's place: at 601 ms clients 0 and 1 are past their
            // 300 and 600 ms, while client 2 waits for 900. At 299 ms nobody has loaded.
            const bool due = at > 300.0 * (i + 1);
            EXPECT_EQ(!clients[i]->program.loaded.empty(), due) << "client " << i << " at " << at << " ms";
        }
    }
    std::vector<u8> expected;
    host.program.SaveState(&expected);
    EXPECT_EQ(clients[2]->program.loaded, expected);
    EXPECT_FALSE(clients[2]->program.held);
}

TEST_F(CNetTest, StateForOtherSoftwareIsRefusedAndReleasesTheHold) {
    SNode& host = Start(kNetMode_Listen, L"Host");
    // The state now claims a game the client does not have loaded; the client shows this id in hex
    // in its refusal.
    host.program.stateGameId = 0xABCDEF0123456789ull;
    SNode& client = Start(kNetMode_Connect, L"C");
    Settle(12);
    EXPECT_TRUE(client.program.Noticed(L"STR_NET_BADHASH ***(color=[1.0,1.0,0.0])*ABCDEF0123456789"));
    EXPECT_TRUE(client.program.loaded.empty());
    // The holds are recorded in order, so a list that is not empty and ends in false means the
    // client was held and then released. The assertion also keeps back() off an empty list.
    ASSERT_FALSE(client.program.holds.empty());
    EXPECT_FALSE(client.program.holds.back()) << "the hold of the begin message is let go";
    // The refused state is dropped and leaves nothing waiting to be loaded later.
    EXPECT_EQ(client.session->PendingStateBytes(), 0u);
}

TEST_F(CNetTest, OtherScriptsOnTheHostAreNamedAndOfferedAndTheClientLeaves) {
    SNode& host = Start(kNetMode_Listen, L"Host");
    host.program.scriptNames = {L"lives.c", L"hud.c"};
    host.program.scriptsHash = 0x5151;
    SNode& client = Start(kNetMode_Connect, L"C");
    Settle(6);
    EXPECT_TRUE(client.program.Noticed(L"STR_NET_SCRIPTLIST ***(color=[1.0,1.0,0.0])*lives.c, hud.c"));
    EXPECT_TRUE(client.program.Noticed(L"STR_NET_SCRIPTREQ"));
    EXPECT_EQ(client.program.offeredScripts, host.program.scriptNames);
    EXPECT_TRUE(client.program.loaded.empty()) << "no state is taken from a host with other scripts";
}

// The offered names become module paths under the Scripts folder: a list with a name that could leave it is
// never offered (the client still leaves, as the host keeps other scripts in step).
TEST_F(CNetTest, HostScriptNamesThatAreNotPlainFileNamesAreNeverOffered) {
    // The names try a parent path, a drive, a forward slash, a bare ".." and a colon. The first
    // and last lists also hold a plain name, which shows that one bad name withdraws the whole
    // list.
    const std::vector<std::vector<std::wstring>> lists = {
        {L"lives.c", L"..\\..\\evil"}, {L"C:\\temp\\evil"}, {L"sub/evil"}, {L".."}, {L"hud.c", L"x:stream"}};
    for (const std::vector<std::wstring>& names : lists) {
        // The bad name comes last in each list, so it is the one the trace shows; copying it
        // character by character works because the names are ASCII.
        SCOPED_TRACE(std::string(names.back().begin(), names.back().end()));
        // The old nodes go before the transport is installed again, so that none of them still
        // uses it when the new round sets it up.
        nodes.clear();
        Loopback_Install(&net);
        Loopback_SetClock(SClock::Read);
        SLogCapture::lines.clear();
        SNode& host = Start(kNetMode_Listen, L"Host");
        host.program.scriptNames = names;
        host.program.scriptsHash = 0x5151;
        SNode& client = Start(kNetMode_Connect, L"C");
        // The round before leaves the mode at none. Without this line the check below could pass
        // even if the client never left.
        g_netRequestedMode = kNetMode_Connect;
        Settle(6);
        EXPECT_TRUE(client.program.offeredScripts.empty());
        EXPECT_TRUE(SLogCapture::Has("Host script name refused"));
        EXPECT_TRUE(client.program.Noticed(L"STR_NET_SCRIPTREQ"));
        EXPECT_EQ(g_netRequestedMode.load(), kNetMode_None) << "the client leaves the host all the same";
        EXPECT_TRUE(client.program.loaded.empty());
    }
}

TEST_F(CNetTest, HostStaysHeldUntilEveryAcknowledgementThenDropsASilentPeer) {
    SNode& host = Start(kNetMode_Listen, L"Host");
    SNode& good = Start(kNetMode_Connect, L"Good");
    Settle(6);
    // Good's own join has already caused an upload, so the later checks compare with this epoch
    // instead of a fixed number.
    const u64 epoch = good.session->InputEpoch();
    // A peer that joins by hand and never acknowledges.
    KorvSocket silent = net.NetConnect("localhost", 5000);
    std::wcscpy(g_settings.Network.NetName, L"Silent");
    SNetPlayerInfo info;
    info.name = L"Silent";
    // Reporting the host's software is what makes the host upload a state to this peer and wait
    // for its answer; a peer with nothing loaded would get no upload.
    info.softwareHash = host.program.hash;
    const std::vector<u8> join = Net_BuildPlayerInfo(info).bytes;
    net.NetSend(silent, join.data(), static_cast<u32>(join.size()));
    Settle(6);
    EXPECT_TRUE(host.session->AwaitingAcknowledgements());
    EXPECT_TRUE(host.program.held);
    EXPECT_EQ(good.session->InputEpoch(), epoch) << "no new epoch while one peer still owes its acknowledgement";
    // The jump runs past the time the host waits for an acknowledgement. Dropping the silent peer
    // leaves none owed, so the host resumes and Good gets exactly one new epoch.
    SClock::now += 20001.0;
    Settle(2);
    EXPECT_FALSE(host.session->AwaitingAcknowledgements());
    EXPECT_FALSE(host.program.held);
    EXPECT_EQ(host.session->Peers().size(), 1u);
    EXPECT_EQ(good.session->InputEpoch(), host.session->InputEpoch());
    EXPECT_EQ(good.session->InputEpoch(), epoch + 1);
    // No session owns this socket, so the test has to close it.
    net.NetClose(silent);
}

TEST_F(CNetTest, KickRemovesExactlyOneOfTwoEqualNamesAndBanKeepsThePeerOut) {
    SNode& host = Start(kNetMode_Listen, L"Host");
    const u8 idA[] = {10, 0, 0, 1}, idB[] = {10, 0, 0, 2};
    // The identity applies to the next connection made, so it is set before each Start.
    Loopback_SetNextPeerId(idA, 4);
    SNode& a = Start(kNetMode_Connect, L"Twin");
    Settle(3);
    Loopback_SetNextPeerId(idB, 4);
    SNode& b = Start(kNetMode_Connect, L"Twin");
    Settle(3);
    ASSERT_EQ(host.session->Peers().size(), 2u);
    // A label opens with the peer's position in the list, which keeps two peers of the same name
    // apart; KickPeer picks its target by this text.
    const std::wstring label0 = host.session->GetPeerLabel(0), label1 = host.session->GetPeerLabel(1);
    EXPECT_NE(label0, label1);
    EXPECT_EQ(label1.substr(0, 4), L"1 - ");
    // A position past the end gives a label that says so, not a failure.
    EXPECT_EQ(host.session->GetPeerLabel(7), L"7 - STR_NET_CLSTATE_INVALID");

    // The second argument adds the ban to the kick. Label 1 belongs to b, the later of the two to
    // join.
    host.session->KickPeer(label1, true);
    Settle(3);
    ASSERT_EQ(host.session->Peers().size(), 1u);
    EXPECT_EQ(host.session->Peers()[0].clientIndex, IndexOf(a));
    EXPECT_TRUE(b.program.Noticed(L"STR_NET_GOTBANNED"));
    // The notice goes to the remaining clients too, so a hears of the ban without being its
    // target.
    EXPECT_TRUE(a.program.Noticed(L"STR_NET_GOTBANNED"));
    ASSERT_EQ(Net_BanList().size(), 1u);
    EXPECT_EQ(Net_BanList()[0], std::vector<u8>(idB, idB + 4));

    // The banned identity is turned away at the door; another one is let in.
    Loopback_SetNextPeerId(idB, 4);
    Start(kNetMode_Connect, L"Back");
    Settle(3);
    EXPECT_TRUE(SLogCapture::Has("Rejected attempt to join from banned user."));
    EXPECT_EQ(host.session->Peers().size(), 1u);

    // Identities that cannot be a ban entry: the peer goes, no entry is added.
    const std::vector<u8> tooLong(257, 7);
    Loopback_SetNextPeerId(tooLong.data(), 257);
    Start(kNetMode_Connect, L"Long");
    Settle(3);
    // The long identity is no obstacle to joining; it matters just when a ban entry would be made
    // from it.
    ASSERT_EQ(host.session->Peers().size(), 2u);
    host.session->KickPeer(host.session->GetPeerLabel(1), true);
    // Checked without a Settle: the kicked peer leaves the list within the call.
    EXPECT_EQ(host.session->Peers().size(), 1u);
    EXPECT_EQ(Net_BanList().size(), 1u);
}

TEST_F(CNetTest, StatusTextOfHostAndClient) {
    SNode& host = Start(kNetMode_Listen, L"Host");
    std::wstring text;
    ASSERT_TRUE(host.session->FormatStatus(&text));
    EXPECT_EQ(text, L"STR_NET_CONSTAT_SV_NOCL");
    SNode& client = Start(kNetMode_Connect, L"Guest");
    Settle();
    ASSERT_TRUE(host.session->FormatStatus(&text));
    // The 0 is the position in the peer list, not Guest's client index, which is 1.
    EXPECT_NE(text.find(L"0 - ***(color=[1.00,1.00,1.00])*Guest***(color=default)* - ***(color=[0.0,1.0,0.0])*STR_NET_ROMMATCH"),
              std::wstring::npos)
        << std::string(text.begin(), text.end());
    ASSERT_TRUE(client.session->FormatStatus(&text));
    // Searching backwards from position 0 can match at the very start alone, so this is a prefix
    // test.
    EXPECT_EQ(text.rfind(L"STR_NET_CONSTAT_CL", 0), 0u);
    EXPECT_NE(text.find(L"STR_HASH: ***(color=[1.0,1.0,0.0])*1111222233334444"), std::wstring::npos);
}

}  // namespace
}  // namespace nettest

namespace nettest {
namespace {

TEST_F(CNetTest, BehindLatencyAndABrokenConnection) {
    SNode& host = Start(kNetMode_Listen, L"Host");
    SNode& client = Start(kNetMode_Connect, L"Guest");
    Settle();
    ASSERT_EQ(host.session->Peers().size(), 1u);
    // Outgoing data backs up on the host's side: it says so once, to everyone, and again when it catches up.
    const KorvSocket toClient = host.session->Peers()[0].socket;
    // The flag sits on the host's end of the connection, so the client does not count itself as
    // behind.
    Loopback_SetBehind(toClient, true);
    Settle(3);
    EXPECT_TRUE(host.session->Behind());
    EXPECT_TRUE(client.session->Behind() == false);
    EXPECT_TRUE(SLogCapture::Has("Peer socket behind."));
    Loopback_SetBehind(toClient, false);
    Settle(3);
    EXPECT_FALSE(host.session->Behind());
    EXPECT_TRUE(SLogCapture::Has("Peer socket caught up."));

    Loopback_SetLatencyMs(12.5);
    std::wstring text;
    ASSERT_TRUE(client.session->FormatStatus(&text));
    // The latency set is one way and the status shows it doubled: 2 x 12.5 = 25.00 ms.
    EXPECT_NE(text.find(L" (25.00 ms)"), std::wstring::npos) << "the round trip of the host's connection";

    // The connection breaks: the client loses its host, ends its session and will show the prompt once.
    Loopback_Break(toClient);
    Settle(2);
    EXPECT_TRUE(host.session->Peers().empty());
    EXPECT_TRUE(client.session->Peers().empty());
    EXPECT_EQ(g_netRequestedMode.load(), kNetMode_None);
    EXPECT_TRUE(host.program.Noticed(L"Guest***(color=default)* STR_NET_HASLEFT"));
    EXPECT_FALSE(client.session->FormatStatus(&text)) << "a client without a host has no status";
}

}  // namespace
}  // namespace nettest

namespace nettest {
namespace {

// With both toggles on, fast forward wins and rewind is not mentioned.
TEST(NetTexts, StatusLineSpeedToggles) {
    struct SCase {
        bool fast, rewind;
        const wchar_t* text;
    } cases[] = {{false, false, L""},
                 {true, false, L"STR_TOGGLEFASTFWD_LAB: ***(color=[0.0,1.0,0.0])*STR_ENABLED***(color=default)*"},
                 {false, true, L"STR_TOGGLEREWIND_LAB: ***(color=[0.0,1.0,0.0])*STR_ENABLED***(color=default)*"},
                 {true, true, L"STR_TOGGLEFASTFWD_LAB: ***(color=[0.0,1.0,0.0])*STR_ENABLED***(color=default)*"}};
    wchar_t out[4096];
    INetSessionHost program;  // its texts are the keys
    for (const SCase& c : cases) {
        g_inputPoll.fastForwardToggle = c.fast;
        g_inputPoll.rewindToggle = c.rewind;
        // The result is the length without the terminator. With both toggles off it is 0, yet the
        // buffer must still be ended, as its contents are compared next.
        EXPECT_EQ(Net_FormatSpeedToggleStatus(out, &program), std::wcslen(c.text));
        EXPECT_EQ(std::wstring(out), c.text);
    }
    // The toggles are global to the process, so they are put back for the tests that follow.
    g_inputPoll.fastForwardToggle = g_inputPoll.rewindToggle = false;
    EXPECT_EQ(Net_FormatFrameTime(out), 7u);
    EXPECT_EQ(std::wstring(out), L"0.00 ms");
}

}  // namespace
}  // namespace nettest
