// The network plug-in Korvane_Network_WS2 over Windows Sockets on loopback, loaded and set up the
// way netplay reaches it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/plugin_host/plugin_loader.h"
#include "app/plugin_host/plugin_shell.h"
#include "plugin_test_support.h"

namespace {

// Polls until the call answers something, for up to two seconds.
template <typename F>
auto WaitFor(F call) -> decltype(call()) {
    for (int i = 0; i < 400; ++i) {
        auto r = call();
        if (r) return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return call();
}

TEST(NetworkPlugin, LoopbackSessionThroughTheNetworkSlots) {
    PluginShell_ResetHooks();
    plugtest::FreshConfig();
    g_pluginSetup = SPluginSetupState();
    g_pluginLoader = new CKorvanePluginLoader();
    static int sessionsEnded = 0;
    g_pluginShell.destroyNetSession = [] { ++sessionsEnded; };

    Plugin_InitNetwork(true, true);  // "NetworkPlugin" defaults to Korvane_Network_WS2
    ASSERT_TRUE(g_pluginSetup.networkUp);
    EXPECT_EQ(plugtest::ConfigString("NetworkPlugin"), "Korvane_Network_WS2");
    SPluginInterface& net = Plugin_GetByKind(kPluginKind_Network)->record;

    const u32 port = 44666 + 13;
    KorvSocket listener = net.NetListen(port);
    ASSERT_NE(listener, nullptr);
    EXPECT_EQ(net.NetAccept(listener), nullptr) << "nobody has connected yet";
    KorvSocket client = net.NetConnect("localhost", port);
    ASSERT_NE(client, nullptr);
    KorvSocket server = WaitFor([&] { return net.NetAccept(listener); });
    ASSERT_NE(server, nullptr);

    u8 buffer[64] = {};
    EXPECT_EQ(net.NetRecv(server, buffer, sizeof(buffer)), 0u) << "nothing sent yet";
    const char hello[] = {108, 1, 5, 0, 'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(net.NetSend(client, hello, sizeof(hello)), sizeof(hello));
    EXPECT_TRUE(WaitFor([&] { return net.NetHasData(server); }));
    EXPECT_EQ(net.NetRecv(server, buffer, sizeof(buffer)), sizeof(hello));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer) + 4, 5), "hello");
    EXPECT_EQ(net.NetSend(server, "back", 4), 4u);
    EXPECT_EQ(WaitFor([&] { return net.NetRecv(client, buffer, sizeof(buffer)); }), 4u);

    u8 peer[256];
    EXPECT_EQ(net.NetGetPeerId(server, peer, sizeof(peer)), 4u);
    EXPECT_EQ(peer[0], 127);

    net.NetClose(client);
    WaitFor([&] {
        net.NetRecv(server, buffer, sizeof(buffer));
        return !net.NetIsAlive(server);
    });
    EXPECT_FALSE(net.NetIsAlive(server));
    net.NetClose(server);
    net.NetClose(listener);

    Plugin_InitNetwork(false, false);
    EXPECT_FALSE(g_pluginSetup.networkUp);
    EXPECT_EQ(sessionsEnded, 1) << "the session ends before NetShutdown";
    delete g_pluginLoader;
    g_pluginLoader = nullptr;
    plugtest::ReleaseConfig();
}

// A large send is accepted whole while the peer does not read: the connection is behind until the bytes have
// left, and they arrive complete and in order. A peer that closes is seen as gone without a read.
TEST(NetworkPlugin, WholeSendsBacklogAndClose) {
    PluginShell_ResetHooks();
    plugtest::FreshConfig();
    g_pluginSetup = SPluginSetupState();
    g_pluginLoader = new CKorvanePluginLoader();
    Plugin_InitNetwork(true, true);
    ASSERT_TRUE(g_pluginSetup.networkUp);
    SPluginInterface& net = Plugin_GetByKind(kPluginKind_Network)->record;
    // A port of its own: tests of other builds may listen at the same time.
    KorvSocket listener = nullptr;
    u32 port = 45000 + static_cast<u32>(std::chrono::steady_clock::now().time_since_epoch().count() % 15000);
    for (int tries = 0; !listener && tries < 100; ++tries) listener = net.NetListen(++port);
    ASSERT_NE(listener, nullptr);
    KorvSocket client = net.NetConnect("127.0.0.1", port);
    ASSERT_NE(client, nullptr);
    KorvSocket server = WaitFor([&] { return net.NetAccept(listener); });
    ASSERT_NE(server, nullptr);

    std::vector<u8> big(16u << 20);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<u8>(i * 7 + (i >> 16));
    EXPECT_EQ(net.NetSend(server, big.data(), static_cast<u32>(big.size())), big.size()) << "accepted whole";
    EXPECT_TRUE(net.NetIsBehind(server)) << "more than the socket's buffers hold is still waiting";
    std::vector<u8> got;
    got.reserve(big.size());
    std::vector<u8> piece(1 << 16);
    for (int i = 0; i < 20000 && got.size() < big.size(); ++i) {
        const u32 n = net.NetRecv(client, piece.data(), static_cast<u32>(piece.size()));
        got.insert(got.end(), piece.begin(), piece.begin() + n);
        net.NetIsBehind(server);  // pushes the queue on
        if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(got == big) << got.size() << " of " << big.size() << " bytes, in order";
    EXPECT_FALSE(net.NetIsBehind(server));

    net.NetClose(client);
    EXPECT_TRUE(WaitFor([&] { return !net.NetIsAlive(server); })) << "the close is seen without a read";
    net.NetClose(server);
    net.NetClose(listener);
    Plugin_InitNetwork(false, false);
    delete g_pluginLoader;
    g_pluginLoader = nullptr;
    plugtest::ReleaseConfig();
}

}  // namespace
