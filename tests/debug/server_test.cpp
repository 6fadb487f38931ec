// The debug server's object: breakpoint lists and matching, uploads, text commands and dispatch checks,
// driven through whole client messages as they would arrive.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/platform.h"
#include "debug/dbg_host_services.h"
#include "debug/dbg_server.h"
#include "plugins/common/plugin_api.h"
#include "tests/debug/loopback_client.h"

namespace {

std::vector<u8> Message(u32 type, const std::vector<u8>& payload, u64 seq = 0) {
    std::vector<u8> m(16);
    Dbg_PutLe32(m.data(), type);
    Dbg_PutLe32(m.data() + 4, static_cast<u32>(payload.size()));
    Dbg_PutLe64(m.data() + 8, seq);
    m.insert(m.end(), payload.begin(), payload.end());
    return m;
}

void Put32(std::vector<u8>& v, u32 x) {
    u8 b[4];
    Dbg_PutLe32(b, x);
    v.insert(v.end(), b, b + 4);
}
void Put64(std::vector<u8>& v, u64 x) {
    u8 b[8];
    Dbg_PutLe64(b, x);
    v.insert(v.end(), b, b + 8);
}

struct SBp {
    u64 address;
    u32 length, list, flags;
    std::string condition;
    u32 conditionLength;  // as announced (may exceed what is sent)
};

std::vector<u8> Upload(const std::vector<SBp>& bps, u32 conditionBytesSent = 0xFFFFFFFF) {
    std::vector<u8> p;
    Put32(p, static_cast<u32>(bps.size()));
    Put32(p, 0);
    std::string texts;
    for (const SBp& b : bps) {
        Put64(p, b.address);
        Put32(p, b.length);
        Put32(p, b.list);
        Put32(p, b.flags);
        Put32(p, b.conditionLength);
        Put64(p, b.conditionLength ? 1 : 0);
        Put64(p, 0);
        texts += b.condition;
    }
    if (conditionBytesSent < texts.size()) texts.resize(conditionBytesSent);
    p.insert(p.end(), texts.begin(), texts.end());
    return Message(kSCT_Breakpoints, p);
}

std::vector<u8> TextCommand(const std::string& text, u32 lengthField = 0) {
    std::vector<u8> p;
    Put32(p, lengthField ? lengthField : static_cast<u32>(text.size() + 1));
    Put32(p, 0);
    p.insert(p.end(), text.begin(), text.end());
    p.push_back(0);
    return Message(kSCT_TextCommand, p);
}

// A server that listens on a free port and records what its callbacks saw.
struct SRecorder {
    std::vector<std::pair<u64, u8>> writes;
    std::vector<u32> states;
    std::vector<std::vector<std::string>> commands;
    u32 changedCalls = 0;
    bool conditionResult = true;
};
SRecorder* g_rec = nullptr;

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        SDbgServerOptions o;
        o.port = 0;
        server = new CKorvaneDebugServer(o);
        g_rec = &rec;
        server->SetWriteMemory([](CKorvaneDebugServer*, const void* src, u64 address, u32 length) -> u32 {
            for (u32 i = 0; i < length; i++) g_rec->writes.push_back({address + i, static_cast<const u8*>(src)[i]});
            return 1;
        });
        server->SetRunStateChanged([](CKorvaneDebugServer*, u32 s) { g_rec->states.push_back(s); });
        server->SetBreakpointsChanged(
            [](CKorvaneDebugServer*, u32, std::vector<SDbgBreakpoint>*) { g_rec->changedCalls++; });
    }
    void TearDown() override {
        delete server;
        g_rec = nullptr;
    }
    void Send(const std::vector<u8>& m) { server->Dispatch(m.data(), static_cast<u32>(m.size())); }
    CKorvaneDebugServer* server = nullptr;
    SRecorder rec;
};

TEST_F(ServerTest, ListensOnLoopbackPort) {
    EXPECT_EQ(server->ConnectionState(), SDbgConnection::kListening);
    EXPECT_NE(server->Port(), 0u);
}

TEST_F(ServerTest, BreakpointRangesAreClosedIntervals) {
    Send(Upload({{0x1000, 4, kDbgBpList_Write, 0, "", 0}, {0x4000, 2, kDbgBpList_Execute, 0, "", 0},
                 {0x5000, 0, kDbgBpList_Execute, 0, "", 0}, {0x6000, 8, kDbgBpList_Read, kDbgBpFlag_Disabled, "", 0}}));
    struct {
        u32 list;
        u64 address;
        u32 size;
        s32 hit;
    } cases[] = {
        {kDbgBpList_Write, 0x0FFE, 2, 1},    // ends exactly where the breakpoint begins
        {kDbgBpList_Write, 0x0FFD, 2, 0},
        {kDbgBpList_Write, 0x1004, 1, 1},    // address + length is inside
        {kDbgBpList_Write, 0x1005, 1, 0},
        {kDbgBpList_Read, 0x1000, 4, 0},     // other list
        {kDbgBpList_Execute, 0x4000, 0, 1},
        {kDbgBpList_Execute, 0x4002, 0, 1},  // a step that stops at 0x4002 still reports this breakpoint
        {kDbgBpList_Execute, 0x4003, 0, 0},
        {kDbgBpList_Execute, 0x5000, 0, 1},  // length 0 still matches its own address
        {kDbgBpList_Read, 0x6000, 4, 0},     // disabled
    };
    for (const auto& c : cases)
        EXPECT_EQ(server->TestBreakpoint(c.list, c.address, c.size), c.hit) << std::hex << c.address;
}

TEST_F(ServerTest, UploadKeepsConditionsThatArrivedAndDropsShortOnes) {
    Send(Upload({{0x100, 2, kDbgBpList_Execute, 0, "int bp_check(){return 0;}", 25},
                 {0x200, 2, kDbgBpList_Read, 0, "0123456789", 10},
                 {0x300, 2, 7, 0, "", 0}},
                25 + 6));
    ASSERT_EQ(server->Breakpoints(kDbgBpList_Execute).size(), 1u);
    ASSERT_EQ(server->Breakpoints(kDbgBpList_Read).size(), 1u);
    EXPECT_STREQ(server->Breakpoints(kDbgBpList_Execute)[0].condition, "int bp_check(){return 0;}");
    // 10 bytes announced, 6 sent: kept without a condition, so it matches unconditionally.
    EXPECT_EQ(server->Breakpoints(kDbgBpList_Read)[0].condition, nullptr);
    EXPECT_EQ(server->Breakpoints(kDbgBpList_Read)[0].conditionLength, 0u);
    EXPECT_EQ(server->TestBreakpoint(kDbgBpList_Read, 0x200, 1), 1);
    // Everything derived is dropped first (list 3), then every list is handed over again.
    EXPECT_EQ(rec.changedCalls, 4u);
    // A condition that evaluates false does not match.
    server->SetEvalCondition([](CKorvaneDebugServer*, const SDbgBreakpoint*) { return false; });
    EXPECT_EQ(server->TestBreakpoint(kDbgBpList_Execute, 0x100, 0), 0);
    // Count 0 clears all lists; a count whose entries do not fit is dropped without touching the lists.
    Send(Upload({{0x100, 2, kDbgBpList_Write, 0, "", 0}}));
    std::vector<u8> bad;
    Put32(bad, 0x10000000);  // count x 40 wraps 32 bits
    Put32(bad, 0);
    Send(Message(kSCT_Breakpoints, bad));
    EXPECT_EQ(server->Breakpoints(kDbgBpList_Write).size(), 1u);
    Send(Upload({}));
    EXPECT_TRUE(server->Breakpoints(kDbgBpList_Write).empty());
}

TEST_F(ServerTest, FillWritesThePatternOneByteAtATime) {
    std::vector<u8> p;
    Put64(p, 0x2000);
    Put32(p, 2);
    Put32(p, 0);
    Put32(p, 5);
    Put32(p, 0);
    p.push_back(0xA);
    p.push_back(0xB);
    Send(Message(kSCT_FillData, p));
    const std::vector<std::pair<u64, u8>> expect = {{0x2000, 0xA}, {0x2001, 0xB}, {0x2002, 0xA}, {0x2003, 0xB},
                                                    {0x2004, 0xA}};
    EXPECT_EQ(rec.writes, expect);
    // A write whose length exceeds the data sent does nothing.
    rec.writes.clear();
    std::vector<u8> w;
    Put64(w, 0x3000);
    Put32(w, 8);
    Put32(w, 0);
    w.push_back(1);
    Send(Message(kSCT_WriteData, w));
    EXPECT_TRUE(rec.writes.empty());
}

TEST_F(ServerTest, RunStateMessages) {
    Send(Message(kSCT_Step2, {}));
    EXPECT_EQ(server->RunState(), 2u);
    server->Poll();  // a step request becomes a stop at the next poll
    EXPECT_EQ(server->RunState(), kDbgRun_Paused);
    Send(Message(kSCT_Resume, {}));
    Send(Message(kSCT_Resume, {}));  // no change, no callback
    Send(Message(kSCT_Break, {}));
    const std::vector<u32> expect = {2, 5, 0, 5};
    EXPECT_EQ(rec.states, expect);
}

TEST_F(ServerTest, SplitsArgumentsLikeTheClientTypesThem) {
    struct {
        const char* text;
        std::vector<std::string> args;
    } cases[] = {
        {"opdump \"a b\" c", {"opdump", "a b", "c"}},
        {"x\"y", {"x\"y"}},
        {"  help\t ", {"help"}},
        {"cmd \"\" z", {"cmd", "", "z"}},
        {"cmd \"open", {"cmd", "open"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CKorvaneDebugServer::SplitArguments(c.text, static_cast<u32>(std::strlen(c.text))), c.args)
            << c.text;
}

TEST_F(ServerTest, TextCommandsRunWithTheirArguments) {
    SDbgTextCommand cmd;
    cmd.handler = [](CKorvaneDebugServer*, const std::vector<std::string>& args) {
        g_rec->commands.push_back(args);
        return args.size() > 1;
    };
    cmd.help = "records";
    server->AddTextCommand("rec", cmd);
    server->AddTextCommand("rec", cmd);  // registered twice: listed twice by help
    Send(TextCommand("rec \"two words\" 3"));
    Send(TextCommand("rec", 4097));  // length over 4096: dropped
    Send(TextCommand("rec x", 100));  // length past the payload: dropped
    ASSERT_EQ(rec.commands.size(), 1u);
    EXPECT_EQ(rec.commands[0], (std::vector<std::string>{"rec", "two words", "3"}));
    const std::vector<std::string> order = {"help", "rec", "rec"};
    EXPECT_EQ(server->CommandOrder(), order);
}

TEST_F(ServerTest, PluginBreakpointTestsPauseWithoutWaiting) {
    Send(Upload({{0x100, 4, kDbgBpList_Read, 0, "", 0}, {0x200, 0, kDbgBpList_Execute, 0, "", 0}}));
    EXPECT_EQ(DbgHost_TestWriteBreakpoint(server, 0x100, 4), 0);
    EXPECT_EQ(server->RunState(), kDbgRun_Running);
    EXPECT_EQ(DbgHost_TestReadBreakpoint(server, 0x0FF, 1), 1);
    EXPECT_EQ(server->RunState(), kDbgRun_Paused);
    Send(Message(kSCT_Resume, {}));
    EXPECT_EQ(DbgHost_TestExecBreakpoint(server, 0x200), 1);
    EXPECT_EQ(server->RunState(), kDbgRun_Paused);
}

TEST(DbgHostServices, PluginServersAreCounted) {
    const s32 before = DbgHost_ServerCount();
    CKorvaneDebugServer* a = DbgHost_CreateServer();
    EXPECT_EQ(DbgHost_ServerCount(), before + 1);
    DbgHost_DestroyServer(a);
    EXPECT_EQ(DbgHost_ServerCount(), before);
}

// What a plug-in's handlers saw when the server called them through the host services table.
struct SPluginCalls {
    std::vector<std::pair<u32, bool>> lists;  // breakpoint handler: list, with a list
    std::vector<s32> states;
    std::vector<std::pair<u64, u32>> reads;
    std::vector<std::pair<u64, u32>> writes;
    std::vector<u32> registers;
    s32 condition = 1;
};
SPluginCalls* g_calls = nullptr;

TEST(DbgHostServices, TableEntriesReachThePluginsServerAndHandlers) {
    SPluginHostServices t = {};
    DbgHost_FillServices(&t);
    SPluginCalls calls;
    g_calls = &calls;
    CKorvaneDebugServer* s = DbgHost_CreateServer();
    auto send = [s](const std::vector<u8>& m) { s->Dispatch(m.data(), static_cast<u32>(m.size())); };
    int context = 7;
    t.Plugin_DbgSetUserData(s, &context);
    EXPECT_EQ(t.Plugin_DbgGetUserData(s), &context);
    const char names[2][64] = {"Plugin CPU", "Plugin DSP"};
    t.Plugin_DbgSetContexts(s, names, 2);
    ASSERT_EQ(s->Contexts().size(), 2u);
    EXPECT_STREQ(s->Contexts()[1].name, "Plugin DSP");
    EXPECT_EQ(t.Plugin_DbgAddNamedValue(s, "Regs", 3), 0);
    EXPECT_EQ(t.Plugin_DbgAddRegister(s, "A", 4, 0, 0), 0);
    EXPECT_EQ(t.Plugin_DbgAddRegister(s, "PC", 4, 0, 1), 1);
    SDbgTextCommand cmd;
    cmd.handler = [](CKorvaneDebugServer*, const std::vector<std::string>&) { return true; };
    t.Plugin_DbgAddTextCommand(s, "plugincmd", &cmd);
    EXPECT_NE(s->FindCommand("plugincmd"), nullptr);

    t.Plugin_DbgSetBreakpointsHandler(s, [](CKorvaneDebugServer*, u32 list, const void* bps) {
        g_calls->lists.push_back({list, bps != nullptr});
    });
    t.Plugin_DbgSetRunStateHandler(s, [](CKorvaneDebugServer*, s32 state) { g_calls->states.push_back(state); });
    t.Plugin_DbgSetConditionHandler(s, [](CKorvaneDebugServer*, const SDbgBreakpoint*) { return g_calls->condition; });
    t.Plugin_DbgSetReadMemoryHandler(s, [](CKorvaneDebugServer*, u8* out, u64 address, u32 bytes) -> s32 {
        g_calls->reads.push_back({address, bytes});
        std::memset(out, 0xAB, bytes);
        return 1;
    });
    t.Plugin_DbgSetWriteMemoryHandler(s, [](CKorvaneDebugServer*, const u8*, u64 address, u32 bytes) {
        g_calls->writes.push_back({address, bytes});
    });
    t.Plugin_DbgSetReadRegistersHandler(s, [](CKorvaneDebugServer*, u8*, u32 reg) { g_calls->registers.push_back(reg); });

    // Client messages reach the plug-in's handlers with the client's values.
    std::vector<u8> read;
    Put64(read, 0x1234);
    Put32(read, 8);
    Put32(read, 0);
    send(Message(kSCT_ReadData, read));
    std::vector<u8> write = read;
    write.resize(16 + 8, 0x11);
    send(Message(kSCT_WriteData, write));
    std::vector<u8> reg;
    Put32(reg, 1);
    Put32(reg, 0);
    send(Message(kSCT_ReadReg, reg));
    EXPECT_EQ(calls.reads, (std::vector<std::pair<u64, u32>>{{0x1234, 8}}));
    EXPECT_EQ(calls.writes, (std::vector<std::pair<u64, u32>>{{0x1234, 8}}));
    EXPECT_EQ(calls.registers, std::vector<u32>{1});

    // An upload: list 3 without a list, then every list again; the breakpoint tests pause, the condition
    // handler decides.
    send(Upload({{0x100, 4, kDbgBpList_Execute, 0, "", 0}, {0x300, 0, kDbgBpList_Execute, 0, "c", 1}}));
    EXPECT_EQ(calls.lists, (std::vector<std::pair<u32, bool>>{{3, false}, {0, true}, {1, true}, {2, true}}));
    EXPECT_EQ(t.Plugin_DbgCheckExecBreakpoint(s, 0x200), 0);
    EXPECT_EQ(t.Plugin_DbgGetRunState(s), kDbgRun_Running);
    EXPECT_EQ(t.Plugin_DbgCheckExecBreakpoint(s, 0x102), 1);
    EXPECT_EQ(t.Plugin_DbgGetRunState(s), kDbgRun_Paused);
    EXPECT_EQ(calls.states, std::vector<s32>{kDbgRun_Paused});
    send(Message(kSCT_Resume, {}));
    calls.condition = 0;
    EXPECT_EQ(t.Plugin_DbgCheckExecBreakpoint(s, 0x300), 0) << "the plug-in's condition says no";
    EXPECT_EQ(t.Plugin_DbgCheckExecBreakpoint(s, 0x102), 1) << "a breakpoint without a condition stops";
    send(Message(kSCT_Resume, {}));
    t.Plugin_DbgEnterBreak(s);
    EXPECT_EQ(t.Plugin_DbgGetRunState(s), kDbgRun_Paused);
    t.Plugin_DbgSetActiveContext(s, 1);
    EXPECT_EQ(t.Plugin_DbgGetActiveContext(s), 1);
    t.Plugin_DbgPrintf(s, "value %d", 5);

    // Null handlers: memory reads answer nothing, and the plug-in hears no more.
    t.Plugin_DbgSetReadMemoryHandler(s, nullptr);
    t.Plugin_DbgSetRunStateHandler(s, nullptr);
    send(Message(kSCT_ReadData, read));
    send(Message(kSCT_Resume, {}));
    EXPECT_EQ(calls.reads.size(), 1u);
    EXPECT_EQ(calls.states, (std::vector<s32>{kDbgRun_Paused, 0, kDbgRun_Paused, 0, kDbgRun_Paused}));
    EXPECT_EQ(t.Plugin_DbgPoll(s), 0);
    DbgHost_DestroyServer(s);
    // Every entry answers "nothing" for a null server rather than failing.
    EXPECT_EQ(t.Plugin_DbgPoll(nullptr), 0);
    EXPECT_EQ(t.Plugin_DbgCheckReadBreakpoint(nullptr, 0, 1), 0);
    EXPECT_EQ(t.Plugin_DbgAddRegister(nullptr, "X", 4, 0, 0), -1);
    g_calls = nullptr;
}

TEST(DbgBufferTest, GrowsToPowersOfTwoAndFormatsText) {
    SDbgBuffer b(4);
    const u8 bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    b.Append(bytes, 4);
    EXPECT_EQ(b.capacity, 4u);
    b.Append(bytes, 4);  // 8 is a power of two: doubled
    EXPECT_EQ(b.capacity, 16u);
    b.Append(bytes, 1);
    EXPECT_EQ(b.capacity, 16u);
    b.length = 0;
    b.AppendText("%s-%d", "ab", 7);
    ASSERT_EQ(b.length, 8u);
    EXPECT_EQ(Dbg_GetLe32(b.data), 4u);
    EXPECT_EQ(std::memcmp(b.data + 4, "ab-7", 4), 0);
    std::string big(5000, 'x');
    b.length = 0;
    b.AppendText("%s", big.c_str());
    EXPECT_EQ(Dbg_GetLe32(b.data), 4095u);
}

// ---- The socket layer against a real client on 127.0.0.1 ----

std::vector<std::string> g_warnings;
void WarningSink(s32 level, const char*, const char* text) {
    if (level == kLogLevel_Warning) g_warnings.push_back(text);
}

// Polls until the server is listening again or the time passes; answers the milliseconds it took
// (or the limit when it never came back).
u64 PollUntilListening(CKorvaneDebugServer* server, u64 limitMs) {
    const u64 start = Plat_GetMicroseconds();
    while (server->ConnectionState() != SDbgConnection::kListening) {
        const u64 ms = (Plat_GetMicroseconds() - start) / 1000;
        if (ms >= limitMs) return limitMs;
        server->Poll();
        Plat_SleepMs(1);
    }
    return (Plat_GetMicroseconds() - start) / 1000;
}

// Connects a client and polls until the server has accepted it.
bool Attach(CKorvaneDebugServer* server, korvtest::CLoopbackClient* client) {
    if (!client->Connect(server->Port())) return false;
    for (int i = 0; i < 2000 && server->ConnectionState() != SDbgConnection::kConnected; i++) {
        server->Poll();
        Plat_SleepMs(1);
    }
    return server->ConnectionState() == SDbgConnection::kConnected;
}

TEST(DbgConnectionTest, ClientsThatCloseOrStallInsideAHeaderAreDroppedAndTheNextOneAttaches) {
    SDbgServerOptions o;
    o.port = 0;  // an ephemeral port: other test runs share the machine
    o.stallTimeoutMs = 300;
    CKorvaneDebugServer server(o);
    ASSERT_EQ(server.ConnectionState(), SDbgConnection::kListening);
    const u32 port = server.Port();
    g_warnings.clear();
    Log_SetSink(WarningSink);

    // Five bytes of a header, then an orderly close: seen at once, long before the stall time-out.
    {
        korvtest::CLoopbackClient client;
        ASSERT_TRUE(Attach(&server, &client));
        const u8 partial[5] = {1, 0, 0, 0, 8};
        ASSERT_TRUE(client.Send(partial, sizeof(partial)));
        client.Close();
        EXPECT_LT(PollUntilListening(&server, kDbgStallTimeoutMs), o.stallTimeoutMs);
        EXPECT_EQ(server.Port(), port);
    }
    // Five bytes, and the client stays silent: dropped once the stall time-out has passed, not before.
    {
        korvtest::CLoopbackClient client;
        ASSERT_TRUE(Attach(&server, &client));
        const u8 partial[5] = {1, 0, 0, 0, 8};
        ASSERT_TRUE(client.Send(partial, sizeof(partial)));
        const u64 ms = PollUntilListening(&server, kDbgStallTimeoutMs);
        EXPECT_GE(ms, o.stallTimeoutMs - 1);
        EXPECT_LT(ms, kDbgStallTimeoutMs);
        EXPECT_EQ(g_warnings, std::vector<std::string>{
                                  "Debug server: client stalled after 5 bytes of a message header, dropped\n"});
    }
    Log_SetSink(nullptr);

    // The listener is back on the same port: a new client attaches and is greeted.
    korvtest::CLoopbackClient client;
    ASSERT_TRUE(Attach(&server, &client));
    std::vector<u8> hello;
    Put32(hello, 0);
    Put32(hello, kDbgProtocolVersion);
    const std::vector<u8> m = Message(kSCT_Hello, hello);
    ASSERT_TRUE(client.Send(m.data(), m.size()));
    server.Poll();
    u32 type = 0;
    std::vector<u8> payload;
    ASSERT_TRUE(client.ReadMessage(&type, &payload));
    EXPECT_EQ(type, static_cast<u32>(kSST_Text));
    EXPECT_EQ(std::string(payload.begin(), payload.end()), "Debug server protocol version: 3");
    // A message split across polls still arrives whole.
    const std::vector<u8> brk = Message(kSCT_Break, {});
    ASSERT_TRUE(client.Send(brk.data(), 7));
    server.Poll();
    EXPECT_EQ(server.RunState(), kDbgRun_Running);
    ASSERT_TRUE(client.Send(brk.data() + 7, brk.size() - 7));
    for (int i = 0; i < 2000 && server.RunState() != kDbgRun_Paused; i++) {
        server.Poll();  // the client's stack may hold the second part back until the first is acknowledged
        Plat_SleepMs(1);
    }
    EXPECT_EQ(server.RunState(), kDbgRun_Paused);
    EXPECT_EQ(server.ConnectionState(), SDbgConnection::kConnected);
}

}  // namespace
