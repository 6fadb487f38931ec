// Save-data copies reach the file of the title they were taken from, at most every 500 ms.
#include <string>

#include <gtest/gtest.h>

#include "app/runner.h"
#include "app/save_data.h"
#include "app/session.h"
#include "tests/app/app_fixture.h"

namespace {

using apptest::CAppTest;
using SaveDataTest = CAppTest;

std::string ReadAll(const std::wstring& path) {
    std::string utf8, bytes;
    Str_WStringToUtf8(utf8, path);
    for (char& c : utf8)
        if (c == '\\') c = '/';
    return korvtest::ReadFileBytes(utf8, bytes) ? bytes : std::string("<missing>");
}

TEST_F(SaveDataTest, CopiesKeepTheirTitlesFiles) {
    SaveData_Reset();
    UseRunner(new CKorvaneEmuRunner(8.0, 2));
    {
        SKorvLockGuard lock(&runner->machineLock);
        runner->mainThreadSteps = 1;
    }
    ASSERT_TRUE(Session_OpenSoftware(L"*VirtualCart_BootStub"));
    const std::wstring firstEeprom = Session_GetEepromPath();
    const std::wstring firstTrack = Session_GetMemTrackPath();
    // The frame-end hook of the first title leaves copies; then another title boots before the turn writes.
    const u8 eeprom[128] = {1, 2, 3};
    const u8 track[16] = {'K', 'O', 'R', 'V'};
    ASSERT_TRUE(SaveData_Post(kSaveData_CartEeprom, eeprom, sizeof(eeprom)));
    ASSERT_TRUE(SaveData_Post(kSaveData_MemTrack, track, sizeof(track)));
    ASSERT_TRUE(Session_OpenSoftware(apptest::Wide(apptest::Fixture("cart.j64")).c_str()));
    const std::wstring secondEeprom = Session_GetEepromPath();
    ASSERT_NE(firstEeprom, secondEeprom);

    EXPECT_EQ(SaveData_WritePending(1000.0), 2u);
    EXPECT_EQ(ReadAll(firstEeprom), std::string(reinterpret_cast<const char*>(eeprom), sizeof(eeprom)));
    EXPECT_EQ(ReadAll(firstTrack), std::string(reinterpret_cast<const char*>(track), sizeof(track)));
    EXPECT_EQ(ReadAll(secondEeprom), "<missing>");

    // Two changes 100 ms apart: the second reaches the disk 500 ms after the first write.
    const u8 later[128] = {9};
    ASSERT_TRUE(SaveData_Post(kSaveData_CartEeprom, later, sizeof(later)));
    EXPECT_EQ(SaveData_WritePending(1100.0), 0u);
    EXPECT_EQ(SaveData_WritePending(1499.0), 0u);
    EXPECT_EQ(SaveData_WritePending(1500.0), 1u);
    EXPECT_EQ(ReadAll(secondEeprom), std::string(reinterpret_cast<const char*>(later), sizeof(later)));
    EXPECT_EQ(SaveData_WritePending(3000.0), 0u);  // nothing pending

    // Copies larger than their kind allows are refused.
    std::string big(kSaveDataEepromMaxBytes + 1, '\0');
    EXPECT_FALSE(SaveData_Post(kSaveData_CartEeprom, reinterpret_cast<const u8*>(big.data()), u32(big.size())));
    SaveData_Reset();
}

}  // namespace
