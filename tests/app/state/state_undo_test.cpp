// The undo stack of quick saves and loads over a real machine and real slot files.
#include <filesystem>

#include "app/state/safe_write.h"
#include "app/state/state_undo.h"
#include "tests/app/state/state_machine_fixture.h"

namespace {

using StateUndo = BlitcookMachine;

std::vector<u8> ReadUndoBytes(const std::wstring& path) {
    std::vector<u8> b;
    File_ReadWhole(path.c_str(), &b, 1ull << 30);
    return b;
}

TEST_F(StateUndo, SavesKeepTheNewestOldFilesAndUndoWritesThemBack) {
    SKorvUndoStack stack;
    host.stateSlot = 1;
    std::vector<std::vector<u8>> files;
    for (int i = 0; i < 4; i++) {
        Run(3);
        ASSERT_TRUE(State_SaveSlotWithUndo(&stack, &host, 2));
        files.push_back(ReadUndoBytes(State_GetSlotPath(&host)));
    }
    // The first save found no slot file; three old files were kept, the two newest remain.
    ASSERT_EQ(stack.entries.size(), 2u);
    EXPECT_EQ(*stack.entries[0].data, files[1]);
    EXPECT_EQ(*stack.entries[1].data, files[2]);
    EXPECT_EQ(stack.entries[1].kind, 0);
    EXPECT_EQ(stack.entries[1].gameId, host.gameId);
    host.stateSlot = 9;
    ASSERT_TRUE(State_ApplyUndo(&stack, &host));
    EXPECT_EQ(host.stateSlot, 1);
    EXPECT_EQ(ReadUndoBytes(State_GetSlotPath(&host)), files[2]);
    EXPECT_EQ(stack.entries.size(), 1u);

    // With no undo count nothing is kept.
    SKorvUndoStack none;
    ASSERT_TRUE(State_SaveSlotWithUndo(&none, &host, 0));
    EXPECT_TRUE(none.entries.empty());
}

TEST_F(StateUndo, UndoOfALoadBringsTheMachineBack) {
    SKorvUndoStack stack;
    Run(10);
    ASSERT_TRUE(State_SaveSlot(&host, false));
    Run(12);
    std::vector<u8> before;
    State_SaveToMemory(&host, &before);
    ASSERT_TRUE(State_LoadSlotWithUndo(&stack, &host, 5));
    ASSERT_EQ(stack.entries.size(), 1u);
    EXPECT_EQ(stack.entries[0].kind, 1);
    // Another title runs: its undo is refused and the entry stays.
    SKorvStateHost other = host;
    other.gameId = 77;
    EXPECT_FALSE(State_ApplyUndo(&stack, &other));
    EXPECT_EQ(stack.entries.size(), 1u);
    ASSERT_TRUE(State_ApplyUndo(&stack, &host));
    EXPECT_TRUE(stack.entries.empty());
    std::vector<u8> after;
    State_SaveToMemory(&host, &after);
    EXPECT_EQ(after, before);
}

TEST_F(StateUndo, FailuresLeaveNoEntry) {
    SKorvUndoStack stack;
    host.stateSlot = 30;
    EXPECT_FALSE(State_LoadSlotWithUndo(&stack, &host, 5));  // no slot file
    EXPECT_TRUE(stack.entries.empty());
    // No software running: nothing kept, the load fails.
    SKorvStateHost off = host;
    off.sys = nullptr;
    EXPECT_FALSE(State_LoadSlotWithUndo(&stack, &off, 5));
    EXPECT_TRUE(stack.entries.empty());
    // A slot of another title is noticed before it is overwritten.
    ASSERT_TRUE(State_SaveSlot(&host, false));
    EXPECT_FALSE(State_SlotHoldsOtherSoftware(&host));
    SKorvStateHost other = host;
    other.gameId = 5;
    EXPECT_TRUE(State_SlotHoldsOtherSoftware(&other));
    // A save that cannot be written: the entry it pushed is dropped again.
    SKorvStateHost broken = host;
    ASSERT_TRUE(File_WriteWholeSafely((host.userDir + L"marker").c_str(), std::vector<u8>{1}));
    std::filesystem::create_directory(dir + "/state030.korvstate.tmp");
    EXPECT_FALSE(State_SaveSlotWithUndo(&stack, &broken, 5));
    EXPECT_TRUE(stack.entries.empty());
}

TEST_F(StateUndo, AnUndoOfASaveThatCannotBeWrittenKeepsItsEntryAndTheSlot) {
    SKorvUndoStack stack;
    host.stateSlot = 2;
    ASSERT_TRUE(State_SaveSlot(&host, false));
    Run(3);
    ASSERT_TRUE(State_SaveSlotWithUndo(&stack, &host, 5));
    ASSERT_EQ(stack.entries.size(), 1u);
    const std::vector<u8> now = ReadUndoBytes(State_GetSlotPath(&host));
    // The temporary file's place is taken: the old file cannot go back.
    std::filesystem::create_directory(std::filesystem::path(stack.entries[0].path + L".tmp"));
    host.stateSlot = 7;
    EXPECT_FALSE(State_ApplyUndo(&stack, &host));
    EXPECT_EQ(stack.entries.size(), 1u);
    EXPECT_EQ(host.stateSlot, 7);
    EXPECT_EQ(ReadUndoBytes(stack.entries[0].path), now);
    std::filesystem::remove(std::filesystem::path(stack.entries[0].path + L".tmp"));
    ASSERT_TRUE(State_ApplyUndo(&stack, &host));
    EXPECT_TRUE(stack.entries.empty());
    EXPECT_EQ(host.stateSlot, 2);
}

}  // namespace
