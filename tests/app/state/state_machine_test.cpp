// Save states of a real machine running real software: slot files, determinism, refusals, the
// auto-state file and the kept running state.
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/state/safe_write.h"
#include "app/state/state_undo.h"
#include "tests/app/state/state_machine_fixture.h"

namespace {

using StateMachine = BlitcookMachine;

std::vector<u8> ReadAll(const std::wstring& path) {
    std::vector<u8> b;
    File_ReadWhole(path.c_str(), &b, 1ull << 30);
    return b;
}

TEST_F(StateMachine, SaveLoadSaveGivesIdenticalFiles) {
    Run(40);
    host.stateSlot = 7;
    ASSERT_TRUE(State_SaveSlot(&host, false));
    const std::vector<u8> first = ReadAll(State_GetSlotPath(&host));
    ASSERT_GT(first.size(), 80u);
    EXPECT_TRUE(std::filesystem::exists(dir + "/state007.korvstate"));
    Run(10);
    ASSERT_TRUE(State_LoadSlot(&host, nullptr, nullptr));
    ASSERT_TRUE(State_SaveSlot(&host, false));
    EXPECT_EQ(ReadAll(State_GetSlotPath(&host)), first);
#ifndef _WIN32
    const std::string cmd = "python3 -c \"import sys,zlib,struct;d=open(sys.argv[1],'rb').read();"
                            "s,r=struct.unpack_from('<II',d,24);sys.exit(0 if s<r and len(zlib.decompress(d[80:80+s]))==r "
                            "else 1)\" " + dir + "/state007.korvstate";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
#endif
}

TEST_F(StateMachine, LoadedStateRunsOnLikeTheOriginal) {
    Run(30);
    std::vector<u8> container;
    ASSERT_GT(State_SaveToMemory(&host, &container), 80u);
    hashes.clear();
    Run(20, 0x1);
    const std::vector<u64> through = hashes;
    ASSERT_FALSE(through.empty());
    ASSERT_TRUE(State_LoadFromMemory(&host, container.data(), container.size(), nullptr, nullptr));
    hashes.clear();
    Run(20, 0x1);
    EXPECT_EQ(hashes, through);
}

TEST_F(StateMachine, RefusedContainersLeaveTheMachineUnchanged) {
    Run(20);
    std::vector<u8> good, before, after;
    ASSERT_GT(State_SaveToMemory(&host, &good), 80u);
    State_SaveToMemory(&host, &before);
    std::vector<u8> cut(good.begin(), good.begin() + good.size() / 2);
    EXPECT_FALSE(State_LoadFromMemory(&host, cut.data(), cut.size(), nullptr, nullptr));
    SKorvStateHost other = host;
    other.gameId ^= 1;
    EXPECT_FALSE(State_LoadFromMemory(&other, good.data(), good.size(), nullptr, nullptr));
    std::vector<u8> big = good;
    const u32 raw = kKorvStateRawCapacity + 16;
    std::memcpy(big.data() + 28, &raw, 4);
    EXPECT_FALSE(State_LoadFromMemory(&host, big.data(), big.size(), nullptr, nullptr));
    // A whole container whose machine stream is damaged: the machine refuses it.
    std::vector<u8> junk(4000, 0x55);
    std::vector<u8> bad = State_BuildContainer(junk.data(), u32(junk.size()), host.gameId);
    EXPECT_FALSE(State_LoadFromMemory(&host, bad.data(), bad.size(), nullptr, nullptr));
    State_SaveToMemory(&host, &after);
    EXPECT_EQ(after, before);
    // The caller's bytes are never written, the version is copied out terminated.
    char version[16];
    std::memset(version, 'x', sizeof(version));
    ASSERT_TRUE(State_LoadFromMemory(&host, good.data(), good.size(), nullptr, version));
    EXPECT_STREQ(version, "1.19-DEV");
    std::vector<u8> again;
    State_SaveToMemory(&host, &again);
    EXPECT_EQ(again, before);
}

// A netplay session that shares the machine is asked before any load replaces it (slot, undo, memory) and
// told afterwards with the machine state, without a movie's records, to send on to its peers.
struct SReplaceLog {
    int asked = 0, loads = 0;
    bool allow = true;
    std::vector<std::pair<std::vector<u8>, bool>> told;
};

TEST_F(StateMachine, ASharingSessionIsAskedBeforeALoadAndToldAfterIt) {
    static SReplaceLog log;
    log = SReplaceLog();
    host.BeforeReplace = [](SKorvStateHost*) {
        ++log.asked;
        return log.allow;
    };
    host.AfterReplace = [](SKorvStateHost*, const u8* bytes, u64 size, bool replaced) {
        log.told.push_back({std::vector<u8>(bytes, bytes + size), replaced});
    };
    host.AfterLoad = [](SKorvStateHost*, bool) { ++log.loads; };
    Run(20);
    host.stateSlot = 4;
    ASSERT_TRUE(State_SaveSlot(&host, false));
    const std::vector<u8> slot = ReadAll(State_GetSlotPath(&host));
    Run(10);
    std::vector<u8> before, after;
    State_SaveToMemory(&host, &before);

    // Refused: nothing of the machine changes and nothing is sent.
    log.allow = false;
    EXPECT_FALSE(State_LoadSlot(&host, nullptr, nullptr));
    EXPECT_FALSE(State_LoadFromMemory(&host, slot.data(), slot.size(), nullptr, nullptr));
    SKorvUndoStack stack;
    EXPECT_FALSE(State_LoadSlotWithUndo(&stack, &host, 5));
    EXPECT_TRUE(stack.entries.empty()) << "a refused load leaves no undo entry";
    State_SaveToMemory(&host, &after);
    EXPECT_EQ(after, before);
    EXPECT_EQ(log.asked, 3);
    EXPECT_EQ(log.loads, 0);
    EXPECT_TRUE(log.told.empty());
    // A container refused for its own faults never asks.
    std::vector<u8> cut(slot.begin(), slot.begin() + 60);
    EXPECT_FALSE(State_LoadFromMemory(&host, cut.data(), cut.size(), nullptr, nullptr));
    EXPECT_EQ(log.asked, 3);

    // Allowed: the session hears of the slot's bytes once the machine runs them.
    log.allow = true;
    ASSERT_TRUE(State_LoadSlotWithUndo(&stack, &host, 5));
    ASSERT_EQ(log.told.size(), 1u);
    EXPECT_EQ(log.told[0].first, slot);
    EXPECT_TRUE(log.told[0].second);
    EXPECT_EQ(log.loads, 1);
    // The undo of that load goes the same way.
    ASSERT_TRUE(State_ApplyUndo(&stack, &host));
    ASSERT_EQ(log.told.size(), 2u);
    EXPECT_EQ(log.told[1].first, before);
    // A whole container whose stream the machine refuses: told that nothing changed.
    std::vector<u8> junk(4000, 0x55);
    const std::vector<u8> bad = State_BuildContainer(junk.data(), u32(junk.size()), host.gameId);
    EXPECT_FALSE(State_LoadFromMemory(&host, bad.data(), bad.size(), nullptr, nullptr));
    ASSERT_EQ(log.told.size(), 3u);
    EXPECT_FALSE(log.told[2].second);

    // A movie's start: the peers get the state alone, a container without the records.
    std::vector<u8> movie = slot;
    const std::vector<u8> records(100, 0xA5);
    movie.insert(movie.end(), records.begin(), records.end());
    const u32 n = u32(records.size());
    std::memcpy(movie.data() + 32, &n, 4);
    std::memcpy(movie.data() + 36, &n, 4);
    std::vector<u8> extra;
    ASSERT_TRUE(State_LoadFromMemory(&host, movie.data(), movie.size(), &extra, nullptr));
    EXPECT_EQ(extra, records);
    ASSERT_EQ(log.told.size(), 4u);
    EXPECT_EQ(log.told[3].first, slot) << "the records are not sent";
}

TEST_F(StateMachine, AutoIncrementWrapsAndSavesTheSetting) {
    int saves = 0;
    host.user = &saves;
    host.SaveConfig = [](SKorvStateHost* h) { ++*static_cast<int*>(h->user); };
    host.saveAutoIncr = true;
    host.stateSlot = 99;
    ASSERT_TRUE(State_SaveSlot(&host, false));
    EXPECT_EQ(host.stateSlot, 0);
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(std::filesystem::exists(dir + "/state000.korvstate"));
    u64 id = 0;
    ASSERT_TRUE(State_ReadSlotGameId(&host, &id));
    EXPECT_EQ(id, host.gameId);
    host.perGameSlots = true;
    EXPECT_FALSE(State_ReadSlotGameId(&host, &id));
    EXPECT_EQ(State_GetSlotPath(&host), host.userDir + L"game0123456789ABCDEF_state000.korvstate");
}

TEST_F(StateMachine, AutoStateRestoresAndIsDeletedOnlyAfterALoad) {
    host.preserveState = true;
    Run(25);
    ASSERT_TRUE(State_SaveAutoState(&host));
    ASSERT_TRUE(State_HasAutoState(&host));
    std::vector<u8> saved;
    State_SaveToMemory(&host, &saved);
    const std::wstring autoPath = State_GetAutoStatePath(&host);
    const std::vector<u8> file = ReadAll(autoPath);

    // A damaged file: nothing loads and the file stays for another try.
    std::vector<u8> damaged = file;
    damaged[48 + 80 + 10] ^= 0xFF;  // inside the deflated machine state
    damaged[48 + 80 + 11] ^= 0xFF;
    ASSERT_TRUE(File_WriteWholeSafely(autoPath.c_str(), damaged));
    EXPECT_FALSE(State_LoadAutoState(&host));
    EXPECT_TRUE(State_HasAutoState(&host));

    ASSERT_TRUE(File_WriteWholeSafely(autoPath.c_str(), file));
    const int loadsBefore = softwareLoads;
    ASSERT_TRUE(State_LoadAutoState(&host));
    EXPECT_EQ(softwareLoads, loadsBefore + 1);
    EXPECT_FALSE(State_HasAutoState(&host));
    std::vector<u8> restored;
    State_SaveToMemory(&host, &restored);
    EXPECT_EQ(restored, saved);
}

TEST_F(StateMachine, KeptRunningStateComesBack) {
    Run(15);
    std::vector<u8> before;
    State_SaveToMemory(&host, &before);
    SKorvKeptState kept;
    Session_KeepRunningState(&host, true, &kept);
    EXPECT_FALSE(kept.raw.empty());
    ASSERT_TRUE(Boot());  // the console was switched off and on
    ASSERT_TRUE(Session_RestoreKeptState(&host, &kept));
    EXPECT_TRUE(kept.raw.empty());
    std::vector<u8> after;
    State_SaveToMemory(&host, &after);
    EXPECT_EQ(after, before);
    // A damaged kept state reports failure so the shell boots clean.
    Session_KeepRunningState(&host, true, &kept);
    kept.raw.resize(kept.raw.size() / 3);
    EXPECT_FALSE(Session_RestoreKeptState(&host, &kept));
}

}  // namespace
