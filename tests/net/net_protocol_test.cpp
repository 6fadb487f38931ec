// The packet protocol against raw peers that write bytes by hand: golden bytes of the messages the session
// builds, framing (split headers, long forms, time-outs, the bulk limit), per-type payload checks and relaying.
#include <cstring>

#include "tests/net/net_fixture.h"

namespace nettest {
namespace {

// Turns pairs of hex digits into bytes. Spaces may stand between pairs only, and the digits must
// come in whole pairs: the cursor moves two characters at a time and looks for the terminator only
// between pairs.
std::vector<u8> Hex(const char* text) {
    std::vector<u8> out;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out.push_back(static_cast<u8>(std::stoul(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}

// The expected strings fix the wire layout: numbers are little-endian, and the 4-byte header is
// the magic 6C, the type and a 16-bit payload length. 6C012000 is thus type 1 with 0x0020 = 32
// payload bytes.
TEST(NetProtocol, GoldenBytesOfTheSessionsMessages) {
    SNetWelcome w;
    w.softwareHash = 0x0102030405060708ull;
    w.clientIndex = 2;
    w.netDevice = 2;
    w.inputEpoch = 9;
    w.inputDelay = 5;
    w.flags = 1;
    EXPECT_EQ(Net_BuildWelcome(w).bytes, Hex("6C012000 0807060504030201 02000000 02000000 0900000000000000 05000000 01000000"));

    SNetPlayerInfo p;
    p.name = L"Ab";
    p.red = 255;
    p.green = 128;
    p.blue = 1;
    p.softwareHash = 0x1122334455667788ull;
    p.passwordHash = 0xAABBCCDDEEFF0011ull;
    p.remap = 3;
    // The name field is 64 bytes of two-byte units, zero filled after "Ab". With the 8 colour
    // bytes, two 8-byte hashes and two 4-byte words it makes 64 + 8 + 16 + 8 = 96 bytes, the 0x60
    // in the header.
    std::vector<u8> info = Hex("6C046000 41006200");
    info.resize(4 + 64, 0);
    for (u8 b : Hex("FF8001FF00000000 8877665544332211 1100FFEEDDCCBBAA 03000000 00000000")) info.push_back(b);
    EXPECT_EQ(Net_BuildPlayerInfo(p).bytes, info);

    SNetHostInfo h;
    h.cartName = "game.j64";
    // The 0x2D = 45 payload bytes are 32 fixed ones, 8 for the cartridge name without a
    // terminator, and 5 for the script names, which do carry theirs: "a" takes 2 and "bc" takes 3.
    h.scripts = {"a", "bc"};
    h.scriptCount = 2;
    h.scriptsHash = 0x77;
    const char* why = nullptr;
    EXPECT_EQ(Net_BuildHostInfo(h, &why),
              Hex("6C022D00 08000000 00000000 05000000 02000000 7700000000000000 0000000000000000"
                  "67616D652E6A3634 6100 626300"));
    // A name that is too long makes the builder return an empty message and set the reason, so a
    // caller has to test for empty before sending.
    h.cartName.assign(2048, 'x');
    EXPECT_TRUE(Net_BuildHostInfo(h, &why).empty());
    EXPECT_STREQ(why, "Host image name exceeded skMaxHostInfoPathSize.\n");

    // The table is a 16-byte head that starts with the count, then 24 bytes per slot: 16 + 2 * 24
    // = 64 = 0x40. The index is signed, so -1 goes out as FFFFFFFF.
    const SNetClientSlot slots[2] = {{-1, 1, 0x0807060504030201ull}, {2, 0, 0}};
    EXPECT_EQ(Net_BuildClientTable(slots, 2).bytes,
              Hex("6C064000 02000000 000000000000000000000000"
                  "FFFFFFFF 01000000 0102030405060708 0000000000000000"
                  "02000000 00000000 0000000000000000 0000000000000000"));
    EXPECT_EQ(Net_BuildStateSyncBegin(600).bytes, Hex("6C0A0800 58020000 01000000"));
    EXPECT_EQ(Net_BuildU64(kNetMsg_Epoch, 3).bytes, Hex("6C0F0800 0300000000000000"));
    // The bulk header leaves the 16-bit length at 0 and puts the size in the next four bytes,
    // since 0x300000 would not fit in 16 bits.
    u8 bulk[8];
    Net_BuildBulkHeader(bulk, 0x300000);
    EXPECT_EQ(std::vector<u8>(bulk, bulk + 8), Hex("6C120000 00003000"));
}

// Payload checks per type: anything else loses the peer before a field is read.
TEST(NetProtocol, PayloadLengthsPerType) {
    // Zeros make the counts inside the payload 0, so the table below tests the lengths alone; the
    // checks after it write the counts they need.
    std::vector<u8> buf(4096, 0);
    struct SCase {
        u8 type;
        u32 bytes;
        bool ok;
    } cases[] = {
        {kNetMsg_PlayerInfo, 96, true}, {kNetMsg_PlayerInfo, 95, false}, {kNetMsg_PlayerInfo, 97, false},
        {kNetMsg_Input, 16, true},      {kNetMsg_Input, 48, true},       {kNetMsg_Input, 32, false},
        {kNetMsg_StateSyncBegin, 8, true}, {kNetMsg_StateSyncBegin, 7, false}, {kNetMsg_Epoch, 7, false},
        {kNetMsg_Welcome, 32, true},    {kNetMsg_Welcome, 31, false},    {kNetMsg_LinkData, 0, false},
        {kNetMsg_LinkData, 2048, true}, {kNetMsg_LinkData, 2049, false}, {kNetMsg_ActiveMask, 3, false},
        {kNetMsg_HostInfo, 31, false},  {kNetMsg_HostInfo, 32, true},    {kNetMsg_Notice, 0, true},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(Net_PayloadLengthOk(c.type, buf.data(), c.bytes), c.ok) << int(c.type) << " / " << c.bytes;
    // Counts inside the payload must fit it.
    Net_PutLe32(buf.data(), 2);
    // Two slots of 24 bytes need 48 after the 16-byte head; one byte less must fail, or the last
    // slot would be read past the payload.
    EXPECT_TRUE(Net_PayloadLengthOk(kNetMsg_ClientTable, buf.data(), 16 + 48));
    EXPECT_FALSE(Net_PayloadLengthOk(kNetMsg_ClientTable, buf.data(), 16 + 47));
    Net_PutLe32(buf.data(), 10);  // a cartridge name of 10 bytes
    EXPECT_FALSE(Net_PayloadLengthOk(kNetMsg_HostInfo, buf.data(), 32 + 9));
    EXPECT_TRUE(Net_PayloadLengthOk(kNetMsg_HostInfo, buf.data(), 32 + 10));
    Net_PutLe16(buf.data() + 2, 256 + 4);  // 65 dwords: two mask words
    // A mask word is 8 bytes and covers 64 dwords, so the 65th needs a second word: 8 mask bytes
    // are too few and 16 are enough. The mask is zero here, so no changed dwords have to follow
    // it.
    EXPECT_FALSE(Net_PayloadLengthOk(kNetMsg_ScriptData, buf.data(), 4 + 8));
    EXPECT_TRUE(Net_PayloadLengthOk(kNetMsg_ScriptData, buf.data(), 4 + 16));
}

// The framing of one message of every type, fed a byte more at a time: more bytes are asked for, never more
// than the message holds, until the whole of it is there; an empty message is whole after its 4 bytes.
TEST(NetProtocol, FramingAsksForExactlyTheMessageWhateverItsPieces) {
    // Builds the short form only: the payload length is split into two bytes and must not exceed
    // 0xFFFF.
    const auto message = [](u8 type, u32 payload) {
        std::vector<u8> m = {kNetMagic, type, static_cast<u8>(payload), static_cast<u8>(payload >> 8)};
        m.resize(4 + payload, 0x33);
        return m;
    };
    std::vector<std::pair<std::vector<u8>, u32>> cases;  // the message and its header's size
    // The loop stops before the bulk type because its header is 8 bytes long. A payload of 300 =
    // 0x012C is there to make the high length byte count.
    for (u8 type = 0; type < kNetMsg_StateBulk; ++type) {
        cases.push_back({message(type, 0), 4});
        cases.push_back({message(type, 1), 4});
        cases.push_back({message(type, 300), 4});
    }
    // The largest payload the 16-bit length can state.
    cases.push_back({message(17, 0xFFFF), 4});
    cases.push_back({Hex("6C130000 03000000 616263"), 8});  // type 19 in the long form
    cases.push_back({Hex("6C140000 00000000"), 8});         // an empty long form
    for (const auto& [bytes, header] : cases) {
        const u32 n = static_cast<u32>(bytes.size());
        SCOPED_TRACE(testing::Message() << "type " << int(bytes[1]) << ", " << n << " bytes");
        for (u32 have = 1; have < n; ++have) {
            const SNetFrame f = Net_Frame(bytes.data(), have);
            ASSERT_EQ(f.kind, kNetFrame_More) << have;
            // A need no larger than what is there would leave a reader waiting without progress;
            // one beyond the message would make it take bytes of the next message.
            ASSERT_GT(f.need, have);
            ASSERT_LE(f.need, n);
        }
        const SNetFrame f = Net_Frame(bytes.data(), n);
        EXPECT_EQ(f.kind, kNetFrame_Message);
        EXPECT_EQ(f.header, header);
        EXPECT_EQ(f.header + f.payload, n);
    }
    // The bulk state's long header is whole after 8 bytes, whatever its length; faults are known at once.
    EXPECT_EQ(Net_Frame(Hex("6C120000").data(), 4).need, 8u);
    const SNetFrame bulk = Net_Frame(Hex("6C120000 00003000").data(), 8);
    EXPECT_EQ(bulk.kind, kNetFrame_Bulk);
    EXPECT_EQ(bulk.payload, 0x300000u);
    EXPECT_EQ(Net_Frame(Hex("6B").data(), 1).kind, kNetFrame_Bad);
    // A bulk header with a nonzero 16-bit length is refused from its first 4 bytes, without asking
    // for the long length.
    EXPECT_STREQ(Net_Frame(Hex("6C120100").data(), 4).why, "short bulk");
    // The long length here is 0x00010000 = 65536, one more than the 0xFFFF that passes in the
    // short form.
    EXPECT_STREQ(Net_Frame(Hex("6C130000 00000100").data(), 8).why, "length");
    // Type 17 lies below the long-form types, so a zero length means an empty message of 4 bytes
    // and the 4 bytes after it are not taken as a length.
    EXPECT_EQ(Net_Frame(Hex("6C110000 00000100").data(), 8).kind, kNetFrame_Message) << "type 17 is empty";
}

TEST(NetProtocol, HostFileNamesThatCouldLeaveTheFolderAreRefused) {
    for (const wchar_t* bad : {L".", L"..", L"C:game.j64", L"game.j64:stream", L"a/b", L"a\\b", L"", L"..\\..\\evil",
                               L"tab\tname", L"line\nname"})
        EXPECT_FALSE(Net_IsPlainFileName(bad)) << std::string(bad, bad + std::wcslen(bad));
    // The explicit count of 6 keeps the NUL and what follows it; built from the bare literal, the
    // string would end at "cut" and test nothing.
    EXPECT_FALSE(Net_IsPlainFileName(std::wstring(L"cut\0.c", 6))) << "a NUL inside the name";
    // Dots are refused only when they are the whole name, as "." and ".." are above.
    EXPECT_TRUE(Net_IsPlainFileName(L"game..j64"));
    EXPECT_TRUE(Net_IsPlainFileName(L"...game"));
}

// A host with one raw peer that has joined by hand; the peer's bytes are read at the host's turns.
class CRawPeerTest : public CNetTest {
protected:
    void SetUp() override {
        CNetTest::SetUp();
        host = &Start(kNetMode_Listen, L"Host");
        peer = Connect(L"Raw");
    }
    // Joins by sending a player info message, lets the host take two turns, then throws away its
    // replies, so that a later Drain returns only what the test itself caused.
    KorvSocket Connect(const wchar_t* name) {
        KorvSocket s = net.NetConnect("localhost", 5000);
        SNetPlayerInfo info;
        info.name = name;
        Write(s, Net_BuildPlayerInfo(info).bytes);
        Settle(2);
        Drain(s);
        return s;
    }
    void Write(KorvSocket s, const std::vector<u8>& bytes) { net.NetSend(s, bytes.data(), static_cast<u32>(bytes.size())); }
    // Collects what is waiting on the socket, up to 65536 bytes a call, and stops at the first
    // read that returns 0.
    std::vector<u8> Drain(KorvSocket s) {
        std::vector<u8> all(1 << 16);
        u32 n = 0, got;
        while ((got = net.NetRecv(s, all.data() + n, static_cast<u32>(all.size()) - n)) != 0) n += got;
        all.resize(n);
        return all;
    }
    // True only with exactly one peer, so it is of use only while the raw peer is the host's sole
    // connection.
    bool PeerAlive() { return host->session->Peers().size() == 1; }
    SNode* host = nullptr;
    KorvSocket peer = nullptr;
};

TEST_F(CRawPeerTest, SplitHeaderIsReassembled) {
    ASSERT_TRUE(PeerAlive());
    // Set after the join, so that only the chat message arrives a byte per read and even its
    // 4-byte header spans several reads.
    Loopback_SetMaxRecv(1);
    Write(peer, Net_BuildText(kNetMsg_Chat, L"one byte at a time").bytes);
    Settle(2);
    EXPECT_TRUE(PeerAlive());
    EXPECT_TRUE(host->program.Noticed(L"one byte at a time"));
}

TEST_F(CRawPeerTest, PeerThatStopsInTheHeaderIsDroppedAfterTwentySeconds) {
    Write(peer, {kNetMagic, kNetMsg_Chat, 5});
    const f64 start = SClock::now;
    // The host keeps turning (a second a turn) while the rest of the header never comes.
    for (int i = 0; i < 30 && PeerAlive(); ++i) {
        Settle(1);
        // The clock moves only while the peer is still there, so after the loop it stands at the
        // moment of the drop and the bounds below measure the time-out itself. The upper bound
        // allows two turns of a second each.
        if (PeerAlive()) SClock::now += 1000.0;
    }
    EXPECT_FALSE(PeerAlive());
    EXPECT_TRUE(SLogCapture::Has("Packet read timeout: 3 of 4 bytes"));
    EXPECT_GE(SClock::now - start, kNetReadTimeoutMs);
    EXPECT_LE(SClock::now - start, kNetReadTimeoutMs + 2000.0);
}

TEST_F(CRawPeerTest, FramingFaultsLoseThePeer) {
    struct SCase {
        const char* what;
        std::vector<u8> bytes;
        bool lost;
    } cases[] = {
        {"wrong magic", {107, kNetMsg_Nop, 0, 0}, true},
        {"empty notice", {kNetMagic, kNetMsg_Notice, 0, 0}, false},
        {"type 19 reads the long form", {kNetMagic, 19, 0, 0, 2, 0, 0, 0, 'h', 'i'}, false},
        {"65536 payload bytes in the long form", {kNetMagic, 19, 0, 0, 0, 0, 1, 0}, true},
        {"player info of 95 bytes", Hex("6C045F00"), true},
        {"input of 17 bytes", Hex("6C071100"), true},
    };
    for (SCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A case that lost the peer leaves none for the next one, so a new peer joins first.
        if (!PeerAlive()) peer = Connect(L"Raw");
        ASSERT_TRUE(PeerAlive());
        std::vector<u8> bytes = c.bytes;
        // Cases given as a bare header get the zero payload their length states, such as 0x5F = 95
        // bytes. The message is then complete, and the peer is lost for its length and not for
        // bytes still awaited. The wrong magic is sent as it stands.
        if (bytes.size() == 4 && bytes[0] == kNetMagic) bytes.resize(4 + Net_GetLe16(&bytes[2]), 0);
        // Only the oversized long form matches here; the type 19 case that passes has 10 bytes.
        if (c.lost && bytes.size() == 8) bytes.resize(8 + 65536, 0);
        Write(peer, bytes);
        Settle(2);
        EXPECT_EQ(PeerAlive(), !c.lost);
    }
}

TEST_F(CRawPeerTest, BulkStateUpToItsLimit) {
    // The host sends, a raw peer of the client's receives: the client reads the bulk state.
    nodes.clear();
    // The test plays the host itself on port 5000, so the fixture's nodes were cleared first. The
    // host pointer and PeerAlive must not be used from here on.
    KorvSocket listener = net.NetListen(5000);
    SNode& client = Start(kNetMode_Connect, L"C");
    KorvSocket server = net.NetAccept(listener);
    ASSERT_NE(server, nullptr);
    // The size that fits has to come first, since the larger one costs the client its only
    // connection.
    for (const u32 size : {kNetMaxBulkBytes, kNetMaxBulkBytes + 1}) {
        SCOPED_TRACE(size);
        u8 header[8];
        Net_BuildBulkHeader(header, size);
        net.NetSend(server, header, 8);
        std::vector<u8> body(size, 1);
        // Above the limit only the header is sent: the client must refuse from the stated size,
        // without waiting for a body.
        if (size <= kNetMaxBulkBytes) net.NetSend(server, body.data(), size);
        client.Turn();
        client.Turn();
        const bool fits = size <= kNetMaxBulkBytes;
        EXPECT_EQ(client.program.Noticed(L"STR_NET_STATETOOBIG 3145729"), !fits);
        EXPECT_EQ(client.session->Peers().size(), fits ? 1u : 0u);
        // The acknowledgement goes back either way.
        const std::vector<u8> back = Drain(server);
        ASSERT_GE(back.size(), 4u);
        // Only the last 4 bytes are compared, an empty message of type 0x0B, because the client's
        // earlier messages may stand before it.
        EXPECT_EQ(std::vector<u8>(back.end() - 4, back.end()), Hex("6C0B0000"));
        if (fits) {
            EXPECT_TRUE(client.program.Noticed(L"STR_NET_INVALID")) << "not a state container";
        }
    }
    net.NetClose(server);
    net.NetClose(listener);
}

TEST_F(CRawPeerTest, BulkStateProgressIsPublishedWhileItArrivesAndGoneAfter) {
    // Frees the fixture's host before the test listens on the same port; the host pointer is stale
    // afterwards.
    nodes.clear();
    KorvSocket listener = net.NetListen(5000);
    SNode& client = Start(kNetMode_Connect, L"C");
    KorvSocket server = net.NetAccept(listener);
    ASSERT_NE(server, nullptr);
    const u32 size = 0x100000;
    u8 header[8];
    Net_BuildBulkHeader(header, size);
    net.NetSend(server, header, 8);
    std::vector<u8> body(size, 1);
    net.NetSend(server, body.data(), size);
    // Every clock reading moves 20 ms: the read lasts long enough to report its progress.
    const f64 step = SClock::step;
    SClock::step = 20.0;
    client.Turn();
    client.Turn();
    // Restored before the first assertion that can leave the test early, so the faster clock does
    // not reach other tests.
    SClock::step = step;
    const auto& progress = client.program.progress;
    // At least two reports are needed for the comparison of neighbours below to check anything.
    ASSERT_GE(progress.size(), 2u);
    for (size_t i = 0; i < progress.size(); ++i) {
        EXPECT_NEAR(progress[i].second, progress[i].first, 1.0) << i;  // the overlay shows what the program hears
        if (i) {
            EXPECT_GE(progress[i].second, progress[i - 1].second) << i;
        }
    }
    EXPECT_LT(progress.back().second, 100.0);
    f64 after = 0.0;
    // With the read finished there is no operation left to report, so the query answers false.
    EXPECT_FALSE(client.netplay.OperationProgress(&after));
    net.NetClose(server);
    net.NetClose(listener);
}

TEST_F(CRawPeerTest, RelayedMessagesAreByteExactAndNeverReturnToTheSender) {
    KorvSocket other = Connect(L"Other");
    KorvSocket third = Connect(L"Third");
    // The later joins may have sent messages to the peers already there; these must go before the
    // exact comparison below.
    Drain(peer);
    Drain(other);
    // Kinds a client may send go on unchanged; host-only kinds from a client go nowhere.
    const std::vector<u8> input = Hex("6C071000 0100000000000000 01000000 FF000000");
    const std::vector<u8> link = Hex("6C000300 414243");
    Write(peer, input);
    Write(peer, link);
    // Each of these is given a payload of valid length, such as 16 + 24 = 40 = 0x28 bytes for a
    // table of one slot. They are thus dropped for who sent them, not for their framing, and the
    // sender stays connected.
    for (const u8 type : {kNetMsg_ActiveMask, kNetMsg_ClientTable, kNetMsg_Hold, kNetMsg_Release}) {
        std::vector<u8> bytes = {kNetMagic, type, 0, 0};
        if (type == kNetMsg_ActiveMask) bytes = Hex("6C050400 FF000000");
        if (type == kNetMsg_ClientTable) bytes = Hex("6C062800 01000000 000000000000000000000000 000000000100000000000000000000000000000000000000");
        Write(peer, bytes);
    }
    Settle(2);
    std::vector<u8> expected = input;
    expected.insert(expected.end(), link.begin(), link.end());
    // Comparing the whole stream shows the order as well, and that nothing was put before, between
    // or after the two messages.
    EXPECT_EQ(Drain(other), expected);
    EXPECT_EQ(Drain(third), expected);
    EXPECT_TRUE(Drain(peer).empty()) << "nothing goes back to the sender";
    EXPECT_EQ(host->session->Peers().size(), 3u);
    net.NetClose(other);
    net.NetClose(third);
}

TEST_F(CRawPeerTest, APeerThatHasNotJoinedMaySendOnlyItsJoin) {
    KorvSocket s = net.NetConnect("localhost", 5000);
    Settle(1);
    // A connection counts as a peer as soon as it is accepted, before it has joined, so the drop
    // shows as 2 going to 1.
    ASSERT_EQ(host->session->Peers().size(), 2u);
    Write(s, Net_BuildText(kNetMsg_Chat, L"before joining").bytes);
    Settle(2);
    EXPECT_EQ(host->session->Peers().size(), 1u);
    EXPECT_FALSE(host->program.Noticed(L"before joining"));
    net.NetClose(s);
}

}  // namespace
}  // namespace nettest
