#pragma once
// Netplay sessions in one process over the loopback transport, each with a fake program of its own (clock,
// notices, software hash, runner hold, state save and load), and raw peers that write bytes by hand.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/cmdline.h"
#include "app/state/state_container.h"
#include "core/log.h"
#include "app/config/settings.h"
#include "net/loopback_transport.h"
#include "net/netplay.h"

namespace nettest {

// The one clock of a test: time moves only when the test moves it, or by 'step' at every reading (so
// that a loop waiting for 20 s of silence ends).
struct SClock {
    static f64 now;
    static f64 step;
    static f64 Read() { return now += step; }
};

class CFakeProgram : public INetSessionHost {
public:
    f64 NowMs() override { return SClock::Read(); }
    bool UiExists() override { return true; }
    void Notify(const std::wstring& text) override { notices.push_back(text); }
    bool RunnerExists() override { return true; }
    bool SoftwareLoaded() override { return hash != 0; }
    u64 SoftwareHash() override { return hash; }
    std::wstring CartPath() override { return cart; }
    bool SaveState(std::vector<u8>* out) override {
        std::vector<u8> raw(stateBytes, 0x5A);
        *out = State_BuildContainer(raw.data(), static_cast<u32>(raw.size()), stateGameId ? stateGameId : hash);
        return !out->empty();
    }
    bool LoadState(const u8* bytes, u32 size) override {
        loaded.assign(bytes, bytes + size);
        return true;
    }
    void HoldRunner(bool on) override {
        held = on;
        holds.push_back(on);
    }
    // Each progress call: the percentage the program is told and the one the status overlay would show.
    bool BulkProgress(u32 percent) override {
        f64 shown = -1.0;
        if (netplay) netplay->OperationProgress(&shown);
        progress.push_back({static_cast<f64>(percent), shown});
        return true;
    }
    std::vector<std::wstring> ScriptNames() override { return scriptNames; }
    u64 SyncedScriptsHash() override { return scriptsHash; }
    void OfferHostScripts(const std::vector<std::wstring>& names) override { offeredScripts = names; }
    bool Noticed(const std::wstring& part) const {
        for (const std::wstring& n : notices)
            if (n.find(part) != std::wstring::npos) return true;
        return false;
    }

    u64 hash = 0x1111222233334444ull;
    u64 stateGameId = 0;
    u32 stateBytes = 1000;
    std::wstring cart = L"C:\\roms\\game.j64";
    std::vector<std::wstring> notices;
    std::vector<u8> loaded;
    bool held = false;
    std::vector<bool> holds;
    std::vector<std::pair<f64, f64>> progress;
    std::vector<std::wstring> scriptNames;
    u64 scriptsHash = 0;
    std::vector<std::wstring> offeredScripts;
    CKorvaneNetplay* netplay = nullptr;  // the one whose session this program runs
};

// Everything a test logs, for the lines the session must write.
struct SLogCapture {
    static std::vector<std::string> lines;
    static void Sink(s32, const char*, const char* text) { lines.push_back(text ? text : ""); }
    static bool Has(const std::string& part) {
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

// The requested net mode the nodes of a test share, as the parts of one program would.
inline std::atomic<s32> g_netRequestedMode{0};

// One participant: its own program, and its netplay with the session it runs. The requested mode is the
// shared one above.
struct SNode {
    SNode() { program.netplay = &netplay; }
    ~SNode() { Close(); }
    void Close() {
        if (!session) return;
        netplay.EndSession();
        session = nullptr;
    }
    void Turn() { session->Update(); }

    CFakeProgram program;
    CKorvaneNetplay netplay{&program, &g_netRequestedMode};
    CKorvaneNetSession* session = nullptr;
};

// Everything waiting at a raw end, read until nothing is left.
inline std::vector<u8> DrainSocket(const SPluginInterface& net, KorvSocket s) {
    std::vector<u8> all;
    u8 piece[4096];
    u32 got;
    while ((got = net.NetRecv(s, piece, sizeof(piece))) != 0) all.insert(all.end(), piece, piece + got);
    return all;
}

// The messages of a byte stream, one string per message ("type:payload bytes"), framed as a receiver frames
// them; a stream that does not parse whole ends with "bad" or "partial".
inline std::vector<std::string> SplitMessages(const std::vector<u8>& bytes) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < bytes.size()) {
        const u32 left = static_cast<u32>(std::min<size_t>(bytes.size() - at, 1u << 30));
        const SNetFrame f = Net_Frame(bytes.data() + at, left);
        if (f.kind == kNetFrame_Bad) {
            out.push_back("bad");
            return out;
        }
        if (f.kind == kNetFrame_More || (f.kind == kNetFrame_Bulk && left < f.header + f.payload)) {
            out.push_back("partial");
            return out;
        }
        const u8 type = bytes[at + 1];
        const u32 whole = f.header + f.payload;
        if (type != kNetMsg_StateBulk && !Net_PayloadLengthOk(type, bytes.data() + at + f.header, f.payload)) {
            out.push_back("malformed " + std::to_string(type));
            return out;
        }
        out.push_back(std::to_string(type) + ":" + std::to_string(f.payload));
        at += whole;
    }
    return out;
}

class CNetTest : public ::testing::Test {
protected:
    void SetUp() override {
        Cfg_ClearSettings(&g_settings);
        Cfg_InitDefaults(&g_settings);
        g_settings.Network.NetDevice = kNetDevice_StateSync;
        g_cmdOptions = SAppCmdOptions();
        g_cmdOptions.netPort = 5000;
        g_cmdOptions.netPortGiven = true;
        g_cmdOptions.netHost = L"localhost";
        g_cmdOptions.netHostGiven = true;
        SClock::now = 1000.0;
        SClock::step = 0.0;
        Loopback_Install(&net);
        Loopback_SetClock(SClock::Read);
        Net_ClearBanList();
        SLogCapture::lines.clear();
        Log_SetSink(SLogCapture::Sink);
    }
    void TearDown() override {
        nodes.clear();
        Loopback_Reset();
        Log_SetSink(nullptr);
        g_settings.Network.Password[0] = 0;
    }
    SNode& Start(s32 mode, const wchar_t* name = L"Player") {
        nodes.emplace_back(new SNode());
        SNode& n = *nodes.back();
        n.program.hash = softwareOfNewNodes;
        std::wcsncpy(g_settings.Network.NetName, name, kCfgNetNameUnits - 1);
        n.session = n.netplay.OpenSession(mode, &net);
        return n;
    }
    // Turns of every participant, host first, until nothing more moves.
    void Settle(int turns = 8) {
        for (int i = 0; i < turns; ++i)
            for (auto& n : nodes)
                if (n->session) n->Turn();
    }
    // The software hash a participant started from now on has loaded.
    u64 softwareOfNewNodes = 0x1111222233334444ull;
    SPluginInterface net = {};
    std::vector<std::unique_ptr<SNode>> nodes;
};

}  // namespace nettest
