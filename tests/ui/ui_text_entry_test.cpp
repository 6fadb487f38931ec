// The on-screen text entry: defusing, lengths, the typed-character queue, the clipboard and the selector.
#include <string>

#include "core/platform.h"
#include "tests/ui/ui_fixture.h"

namespace {

constexpr u8 kEntryVkUp = 0x26, kEntryVkLeft = 0x25, kEntryVkRight = 0x27, kEntryVkEnter = 0x0D, kEntryVkBack = 0x08,
             kEntryVkEscape = 0x1B, kEntryVkCtrl = 0x11, kEntryVkV = 0x56;

std::wstring g_done;
int g_doneCalls = 0;
void Done(const wchar_t* text, CKorvaneUIManager*, void* user) {
    EXPECT_EQ(user, nullptr);
    g_done = text;
    ++g_doneCalls;
}

class UiEntryTest : public UiTest {
protected:
    void Open(u32 maxLength, const wchar_t* initial = nullptr) {
        g_done.clear();
        g_doneCalls = 0;
        ui->BeginTextEntry(L"Name", initial, maxLength, Done);
        // The characters the strings file offers (every printable ASCII character here).
        for (wchar_t c = 32; c < 127; ++c) ui->entryAllowed.insert(c);
        Turn({}, 16.0);
    }
    void Type(const std::wstring& chars, std::initializer_list<u8> keys = {}) {
        ui->textInputQueue.insert(ui->textInputQueue.end(), chars.begin(), chars.end());
        Turn(keys, 16.0);
        ui->textInputQueue.clear();  // the shell's end of the turn
    }
    std::wstring Text() const { return ui->entryText; }
};

TEST_F(UiEntryTest, TypedTextIsDefusedLimitedAndEdited) {
    struct SCase {
        u32 maxLength;
        const wchar_t* typed;
        const wchar_t* expected;
    };
    static const std::wstring kLong(300, L'q');
    const SCase cases[] = {
        {16, L"***(color=red)*", L"***[color=red)*"},  // typed markup cannot open a tag
        {5, L"abcdefg", L"abcde"},                   // the sixth character is dropped
        {16, L"ab\bc", L"ac"},                       // backspace deletes through the queue
        {16, L"a\x00e9\x2603z", L"az"},              // characters the strings file lacks are dropped
        {300, kLong.c_str(), nullptr},
    };
    for (const SCase& c : cases) {
        Open(c.maxLength);
        Type(c.typed);
        if (c.expected)
            EXPECT_EQ(Text(), c.expected) << c.typed;
        else
            EXPECT_EQ(Text().size(), 255u) << "at most 255 characters";
        EXPECT_TRUE(ui->TextEntryOpen());
        EXPECT_EQ(ui->entryCaret, Text().size());
    }
}

TEST_F(UiEntryTest, InitialTextIsCutAndDefused) {
    Open(6, L"***(abcdef");
    EXPECT_EQ(Text(), L"***[ab");
    EXPECT_EQ(ui->entryCaret, 6u);
}

TEST_F(UiEntryTest, CaretMovesWithinTheTextAndInsertsThere) {
    Open(16, L"ace");
    Turn({kEntryVkLeft}, 16.0);
    Turn({}, 16.0);
    Turn({kEntryVkLeft}, 16.0);
    Type(L"b");
    EXPECT_EQ(Text(), L"abce");
    for (int i = 0; i < 6; ++i) {
        Turn({kEntryVkRight}, 16.0);
        Turn({}, 16.0);
    }
    EXPECT_EQ(ui->entryCaret, 4u);
    Type(L"\b\b");
    EXPECT_EQ(Text(), L"ab");
    // The Back key's bit does not delete: only the queue's backspace does.
    Turn({kEntryVkBack}, 16.0);
    EXPECT_EQ(Text(), L"ab");
}

TEST_F(UiEntryTest, ReturnAcceptsEscapeCancels) {
    Open(16);
    Type(L"hi\r");
    EXPECT_FALSE(ui->TextEntryOpen());
    EXPECT_EQ(g_doneCalls, 1);
    EXPECT_EQ(g_done, L"hi");
    Open(16);
    Type(L"no");
    Turn({kEntryVkEscape}, 16.0);
    EXPECT_FALSE(ui->TextEntryOpen());
    EXPECT_EQ(g_doneCalls, 0);
}

TEST_F(UiEntryTest, CtrlVPastesAllowedCharactersUpToTheLimit) {
    Plat_SetClipboardText(L"pa\x2603st\ned");
    Open(5);
    Turn({kEntryVkCtrl}, 16.0);
    Turn({kEntryVkCtrl, kEntryVkV}, 16.0);
    EXPECT_EQ(Text(), L"paste");
    // V alone, or Ctrl held from before without a new V, pastes nothing more.
    Open(16);
    Turn({kEntryVkV}, 16.0);
    Turn({kEntryVkCtrl, kEntryVkV}, 16.0);
    EXPECT_EQ(Text(), L"");
}

TEST_F(UiEntryTest, SelectorPicksDeletesShiftsAndAccepts) {
    Open(16, L"ab");
    Turn({kEntryVkUp}, 16.0);
    EXPECT_EQ(ui->selectorMode, 1);
    ASSERT_GE(ui->selectorEntries.size(), 4u) << "shift, delete, cancel, accept, then the characters";
    // Accept on entry 1 deletes; Accelerate (the pad's C) deletes too.
    ui->selectorIndex = 1;
    ui->injectedInput = kMenuInput_Accept;
    Turn({}, 16.0);
    EXPECT_EQ(Text(), L"a");
    // Left from the first entry wraps to the last.
    ui->selectorIndex = 0;
    Turn({kEntryVkLeft}, 16.0);
    EXPECT_EQ(ui->selectorIndex, ui->selectorEntries.size() - 1);
    EXPECT_EQ(ui->selectorMovedRight, 0);
    EXPECT_EQ(ui->selectorMoveMs, ui->lastFrameMs - 16.0);
    // Accept on entry 3 accepts with the current text.
    ui->selectorIndex = 3;
    ui->injectedInput = kMenuInput_Accept;
    Turn({}, 16.0);
    EXPECT_EQ(g_doneCalls, 1);
    EXPECT_EQ(g_done, L"a");
    EXPECT_FALSE(ui->TextEntryOpen());
}

TEST_F(UiEntryTest, SelectorAndAllowedCharactersComeFromTheStringsFile) {
    UseStrings(L"STR_CHARSEL_UP \"AB\"\nSTR_CHARSEL_LO \"ab\"\nSTR_CHARSEL_SHIFTMOD \"Shift\"\n");
    g_doneCalls = 0;
    EXPECT_EQ(ui->BeginTextEntry(nullptr, nullptr, 8, Done), 4u) << "the first character";
    const std::vector<std::wstring> lower = {L"Shift", L"STR_CHARSEL_DELETE", L"STR_MENU_INPUT_CANCEL",
                                             L"STR_MENU_INPUT_ACCEPT", L"a", L"b"};
    EXPECT_EQ(ui->selectorEntries, lower);
    Type(L"aBcA");
    EXPECT_EQ(Text(), L"aBA") << "only the characters of both rows";
    // Shift in the selector: the upper row, the index kept while valid.
    Turn({kEntryVkUp}, 16.0);
    ui->selectorIndex = 0;
    ui->injectedInput = kMenuInput_Accept;
    Turn({}, 16.0);
    EXPECT_EQ(ui->selectorEntries.back(), L"B");
    Turn({}, 16.0);
    ui->selectorIndex = 4;
    ui->injectedInput = kMenuInput_Accept;
    Turn({}, 16.0);
    EXPECT_EQ(Text(), L"aBAA");
    // Drawn over the menu's absence: the panel, the field and the selector's seven slots.
    video.Clear();
    Frame(16.0);
    EXPECT_GE(video.Count("DrawChars"), 8u);
}

TEST_F(UiEntryTest, BackInTheSelectorCancels) {
    Open(16, L"x");
    Turn({kEntryVkUp}, 16.0);
    Turn({kEntryVkBack}, 16.0);
    EXPECT_FALSE(ui->TextEntryOpen());
    EXPECT_EQ(g_doneCalls, 0);
}

}  // namespace
