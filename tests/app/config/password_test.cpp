// The netplay password is stored protected and never in the clear.
#include "tests/app/config/config_fixture.h"

using namespace cfgtest;

namespace {
std::string PasswordDir(const char* name) { return korvtest::ScratchDir(std::string("config_password_") + name); }
}  // namespace

TEST_F(ConfigTest, PasswordNeverAppearsInClearAndRoundTrips) {
    std::string path = PasswordDir("roundtrip") + "/c.korvcfg";
    // A password with a non-ASCII letter and a code point above U+FFFF.
    const wchar_t secret[] = {L'S', L'e', L'c', L'r', L'3', L't', 0x00E9, 0xD83D, 0xDE00, L'!', 0};
    Cfg_LoadFile(Wide(path).c_str(), false);
    Cfg_CopyFixedText(g_settings.Network.Password, kCfgPasswordUnits, secret);
    ASSERT_TRUE(g_currentConfig->Save());

    std::string text = ReadText(path);
    EXPECT_EQ(text.find("Secr3t"), std::string::npos);
    // Matches UTF-16 text written out byte by byte, where JSON escapes the zero byte after the S.
    EXPECT_EQ(text.find("S\\u0000e"), std::string::npos);
    EXPECT_EQ(text.find("U2VjcjN0"), std::string::npos);  // not merely base64 of the text
    rapidjson::Document doc;
    ParseFile(path, doc);
    std::string stored = doc["KorvaneConfig"]["Network"]["Password"].GetString();
    EXPECT_FALSE(stored.empty());
    // The result npos means that no character lies outside the base64 alphabet. An empty string
    // would give npos as well, which is why emptiness is ruled out first.
    EXPECT_EQ(stored.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);

    // The field still holds the password from before the save. Emptying it means the comparison
    // below can pass only if the load restores the text from the file.
    g_settings.Network.Password[0] = 0;
    Cfg_LoadFile(Wide(path).c_str(), false);
    EXPECT_EQ(std::wstring(g_settings.Network.Password), std::wstring(secret));
}

TEST_F(ConfigTest, PlainPasswordFromAnOldFileIsReadAndThenStoredProtected) {
    std::string path = PasswordDir("plain") + "/c.korvcfg";
    WriteText(path, R"({"KorvaneConfig": {"Network": {"Password": "hunter2"}}})");
    Cfg_LoadFile(Wide(path).c_str(), false);
    EXPECT_EQ(std::wstring(g_settings.Network.Password), L"hunter2");
    ASSERT_TRUE(g_currentConfig->Save());
    EXPECT_EQ(ReadText(path).find("hunter2"), std::string::npos);
    // Emptied again so that the second load has to recover the password from the protected form
    // that the save has just written over the plain one.
    g_settings.Network.Password[0] = 0;
    Cfg_LoadFile(Wide(path).c_str(), false);
    EXPECT_EQ(std::wstring(g_settings.Network.Password), L"hunter2");

    // Text that merely looks like base64 but is no protected form is a plain password too.
    WriteText(path, R"({"KorvaneConfig": {"Network": {"Password": "QUJDRA=="}}})");
    // The field holds hunter2 from the load before, so this check passes only if the new text is
    // taken over, character for character.
    Cfg_LoadFile(Wide(path).c_str(), false);
    EXPECT_EQ(std::wstring(g_settings.Network.Password), L"QUJDRA==");
}

TEST_F(ConfigTest, EmptyPasswordStaysEmpty) {
    std::string path = PasswordDir("empty") + "/c.korvcfg";
    Cfg_LoadFile(Wide(path).c_str(), false);
    ASSERT_TRUE(g_currentConfig->Save());
    rapidjson::Document doc;
    ParseFile(path, doc);
    // An empty password is stored as an empty string, not as the protected form of an empty text.
    EXPECT_STREQ(doc["KorvaneConfig"]["Network"]["Password"].GetString(), "");
    Cfg_LoadFile(Wide(path).c_str(), false);
    EXPECT_EQ(g_settings.Network.Password[0], 0);
}
