// The DirectInput plug-in's platform-free parts: axes, calibration snapping, hats and their
// distance, key tables, the mapping parser and database scan, and the generic control names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plugins/input_dinput/dinput_axes.h"
#include "plugins/input_dinput/dinput_keys.h"
#include "plugins/input_dinput/dinput_mapping.h"
#include "plugins/input_dinput/dinput_names.h"

namespace {

// Exercises the plug-in's pure helpers with tables of inputs and expected results, needing neither
// a device nor a window. One code space runs through the naming and mapping tests: 0 to 127 are
// buttons, 128 to 133 axes and 134 to 137 hats, while pseudo bindings use 139 up for mouse buttons
// and 146 to 153 for mouse directions. Mapping text takes two steps: DInput_ScanControllerDb
// stores each accepted line's text under a device key, and DInput_ParseMapping later turns one
// entry's text into its element table.
TEST(DInputAxes, CentresSnapToTheMiddleAndTheEnds) {
    // With a range of 8192 the middle catches 4096 on either side, 28671 to 36863, and each end
    // catches 8192. The limits themselves still snap: 57343 becomes 0xFFFF, while 57342 stays.
    struct {
        s32 centre, snapped;
    } cases[] = {
        {30000, 0x7FFF}, {60000, 0xFFFF}, {5000, 0}, {20000, 20000},
        {0x7FFF - 4096, 0x7FFF}, {0x7FFF + 4096, 0x7FFF}, {0x7FFF - 4097, 0x7FFF - 4097},
        {0xFFFF - 8192, 0xFFFF}, {0xFFFF - 8193, 0xFFFF - 8193}, {8192, 0}, {8193, 8193}, {-40, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(DInput_SnapCentre(c.centre, 8192), c.snapped) << c.centre;
}

TEST(DInputAxes, DeadZoneIsCutOutAndTheRestRescaled) {
    // The scale is 1 / (1 - dead zone), here 1 / 0.75, which stretches what is left back to the
    // full range. A dead zone of 1 would divide by zero, hence its special result below.
    const f32 scale = DInput_DeadZoneScale(0.25f);
    EXPECT_FLOAT_EQ(scale, 1.3333334f);
    const s32 c = 0x7FFF;
    // A normalised deflection of 0.25 reads 0, 0.625 reads 0.5 (either side).
    EXPECT_EQ(DInput_NormaliseAxis(c + 8191, c, 0.25f, scale), 0.0f);   // 0.24998
    EXPECT_EQ(DInput_NormaliseAxis(c - 8191, c, 0.25f, scale), 0.0f);
    EXPECT_GT(DInput_NormaliseAxis(c + 8192, c, 0.25f, scale), 0.0f);   // 0.25001: just out
    // 20479 / 32767 is about 0.625; less 0.25 and times 1.3333 that gives 0.5.
    EXPECT_NEAR(DInput_NormaliseAxis(c + 20479, c, 0.25f, scale), 0.5f, 1e-4);
    EXPECT_NEAR(DInput_NormaliseAxis(c - 20479, c, 0.25f, scale), -0.5f, 1e-4);
    // 0xFFFF lies 32768 above the centre, one more than the divisor 32767, so even a full
    // deflection relies on the clamp to give exactly 1.
    EXPECT_FLOAT_EQ(DInput_NormaliseAxis(0xFFFF, c, 0.25f, scale), 1.0f);
    EXPECT_FLOAT_EQ(DInput_NormaliseAxis(0, c, 0.25f, scale), -1.0f);
    // Far past the centre (a raw value outside 0..0xFFFF) still clamps.
    EXPECT_FLOAT_EQ(DInput_NormaliseAxis(1 << 20, 0, 0.0f, 1.0f), 1.0f);
    // A dead zone of 1 has scale 0: every axis reads 0.
    EXPECT_EQ(DInput_DeadZoneScale(1.0f), 0.0f);
    EXPECT_EQ(DInput_NormaliseAxis(0xFFFF, c, 1.0f, 0.0f), 0.0f);
    EXPECT_EQ(DInput_NormaliseAxis(0, c, 1.0f, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(DInput_DeadZoneScale(0.0f), 1.0f);
}

TEST(DInputAxes, HatWordsAndTheDistanceRule) {
    EXPECT_EQ(DInput_HatValue(0xFFFF), -1.0f);
    EXPECT_EQ(DInput_HatValue(0xFFFFFFFFu), -1.0f);
    EXPECT_EQ(DInput_HatValue(0x1234FFFF), -1.0f);  // only the low 16 bits count
    // Hat words are hundredths of a degree, so the value is word / 36000: 9000 gives 0.25. Words
    // above 36000 are clamped to 1.
    EXPECT_FLOAT_EQ(DInput_HatValue(9000), 0.25f);
    EXPECT_FLOAT_EQ(DInput_HatValue(0), 0.0f);
    EXPECT_FLOAT_EQ(DInput_HatValue(31500), 0.875f);
    EXPECT_FLOAT_EQ(DInput_HatValue(36000), 1.0f);
    EXPECT_FLOAT_EQ(DInput_HatValue(50000), 1.0f);
    // Around the circle between directions; plainly when one is centred.
    EXPECT_NEAR(DInput_HatDistance(0.875f, 0.0f), 0.125f, 1e-6);
    // The plain difference is 0.875, but the way across the wrap is 1 - 0.875 = 0.125, and the
    // shorter one counts.
    EXPECT_NEAR(DInput_HatDistance(0.0f, 0.875f), 0.125f, 1e-6);
    EXPECT_NEAR(DInput_HatDistance(0.25f, 0.75f), 0.5f, 1e-6);
    EXPECT_NEAR(DInput_HatDistance(1.0f, 0.0f), 0.0f, 1e-6);
    // A centred hat is -1, so its plain difference from a direction is at least 1 and it cannot
    // pass for a near match.
    EXPECT_FLOAT_EQ(DInput_HatDistance(-1.0f, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(DInput_HatDistance(-1.0f, 0.875f), 1.875f);
    EXPECT_FLOAT_EQ(DInput_HatDistance(-1.0f, -1.0f), 0.0f);
}

TEST(DInputAxes, ResponseCurve) {
    // The power is applied to the magnitude and the sign put back; squaring -0.5 directly would
    // turn the axis round.
    EXPECT_FLOAT_EQ(DInput_ApplyExponent(-0.5f, 2.0f), -0.25f);
    EXPECT_FLOAT_EQ(DInput_ApplyExponent(0.5f, 2.0f), 0.25f);
    EXPECT_FLOAT_EQ(DInput_ApplyExponent(-0.5f, 1.0f), -0.5f);
    // An exponent of 0 leaves the value alone, where a plain power would give magnitude 1 for each
    // deflection.
    EXPECT_FLOAT_EQ(DInput_ApplyExponent(-0.5f, 0.0f), -0.5f);
    EXPECT_EQ(DInput_ApplyExponent(0.0f, 2.0f), 0.0f);
}

TEST(DInputKeys, HostKeyIndices) {
    const s32 expected[64] = {-1, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 53, 30, 31, 32, 33, 34, 35, 36, 37,
                              38, 39, 40, 44, 45, 46, 47, 48, 49, 50, 57, 203, 205, 200, 208, 2, 3, 4, 5, 6, 7, 8,
                              9, 10, 11, 12, 13, 41, 28, 1, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 87, 88};
    for (s32 i = 0; i < 64; ++i) EXPECT_EQ(DInput_HostKeyScancode(i), expected[i]) << i;
    EXPECT_EQ(DInput_HostKeyScancode(23), 39);  // ';' is the semicolon key of common keyboards
    // Indices outside 0 to 63 answer -1, the same as index 0, which has no key.
    EXPECT_EQ(DInput_HostKeyScancode(-1), -1);
    EXPECT_EQ(DInput_HostKeyScancode(64), -1);
}

TEST(DInputKeys, VirtualKeysBothWays) {
    // Several scancodes can share a virtual key: 0x28 and 0xCD both give 39. Unassigned scancodes,
    // and those past the 256-entry range such as 300, give 0.
    struct {
        u32 scancode;
        u8 vk;
    } forward[] = {{0x01, 27}, {0x1E, 65}, {0x27, 59}, {0x28, 39}, {0x39, 32}, {0x44, 121}, {0x52, 96},
                   {0x56, 226}, {0xC8, 38}, {0xCD, 39}, {0xD3, 46}, {0x00, 0}, {0x54, 0}, {0xFF, 0}, {300, 0}};
    for (const auto& f : forward) EXPECT_EQ(DInput_VirtualKeyOfScancode(f.scancode), f.vk) << f.scancode;
    // The reverse lookup meets the lowest scancode first: apostrophe (0x28) before Right (0xCD).
    EXPECT_EQ(DInput_ScancodeOfVirtualKey(39), 0x28);
    EXPECT_EQ(DInput_ScancodeOfVirtualKey(46), 0x34);   // full stop before Delete
    EXPECT_EQ(DInput_ScancodeOfVirtualKey(13), 0x1C);   // Return before keypad Enter
    EXPECT_EQ(DInput_ScancodeOfVirtualKey(0), 0);       // scancode 0 has no key: vk 0
    // An unknown virtual key answers -1, because 0 is already the answer for virtual key 0.
    EXPECT_EQ(DInput_ScancodeOfVirtualKey(200), -1);
    EXPECT_EQ(DInput_ScancodeOfVirtualKey(-5), -1);
}

std::string Narrow(const wchar_t* w) {
    std::string s;
    // The cast keeps only the low byte, which is enough for the plain ASCII names compared here.
    for (; *w; ++w) s.push_back(static_cast<char>(*w));
    return s;
}

std::string Name(u8 key, u8 pseudo, s32 code, f32 value) {
    SInputBinding b = {};
    b.keyboard = key;
    b.pseudo = pseudo;
    b.code = code;
    b.analog = value;
    wchar_t out[kDInputNameChars];
    DInput_FormatControlName(out, &b);
    return Narrow(out);
}

TEST(DInputNames, GenericNames) {
    EXPECT_EQ(Name(0, 0, 5, 0.0f), "JOY-B5");
    EXPECT_EQ(Name(0, 0, 128, -1.0f), "-JOY-A128");
    EXPECT_EQ(Name(0, 0, 129, 1.0f), "+JOY-A129");
    EXPECT_EQ(Name(0, 0, 133, 0.0f), "JOY-A133");
    // A hat's suffix is its value in degrees: 0.25 * 360 = 90.
    EXPECT_EQ(Name(0, 0, 134, 0.25f), "JOY-H134-90");
    EXPECT_EQ(Name(0, 0, 135, 0.875f), "JOY-H135-315");
    EXPECT_EQ(Name(0, 0, 134, 0.0f), "JOY-H134-0");
    EXPECT_EQ(Name(0, 1, 139, 0.0f), "MB1");
    EXPECT_EQ(Name(0, 1, 146, 0.0f), "MD0");
    EXPECT_EQ(Name(0, 1, 153, 0.0f), "MD7");
    EXPECT_EQ(Name(1, 0, 30, 0.0f), "KEY-30");
    EXPECT_EQ(Name(1, 1, 140, 0.0f), "KEY-140");  // a key is a key, whatever its code
    // Code 200 lies outside the button, axis and hat ranges, so the name is just the number.
    EXPECT_EQ(Name(0, 0, 200, 0.0f), "JOY-200");
    EXPECT_EQ(Name(0, 0, 134, 3.0e30f), "JOY-H134-0");  // a corrupt stored value does not overflow
    const wchar_t* glyphs[] = {L"Default", L"***(cglyph=0)*", L"***(cglyph=3)*", L"***(cglyph=18)*", L"Default"};
    const s32 at[] = {0, 1, 12, 24, 25};
    for (u32 i = 0; i < 5; ++i) EXPECT_STREQ(DInput_ElementGlyphText(at[i]), glyphs[i]) << at[i];
    // The glyph table ends at element 25; the next index answers null, not "Default".
    EXPECT_EQ(DInput_ElementGlyphText(26), nullptr);
}

struct SItem {
    s32 code;
    f32 value;
};

// Parses one value; {-2, 0} when rejected.
SItem Value(const char* text, bool shared = false) {
    SControllerDBItem item;
    // A parser that returned true without storing a code would leave this -2 behind and fail the
    // table.
    item.code = -2;
    if (!DInput_ParseMappingValue(&item, text, shared)) return {-2, 0.0f};
    return {item.code, item.value};
}

TEST(DInputMapping, Values) {
    // Buttons keep their number, axes add 128 and hats add 134. The digit after a hat's dot is a
    // bit mask, 1 up, 2 right, 4 down, 8 left: h0.12 is down and left, 225 degrees, or 0.625. Mask
    // 0 is the centred hat, -1. Masks holding opposite directions, such as 5 or 10, are rejected,
    // and so is a number too large for its range, which must not wrap into it.
    struct {
        const char* text;
        bool shared;
        s32 code;
        f32 value;
    } cases[] = {
        {"b0", false, 0, 0.0f}, {"b127", false, 127, 0.0f}, {"b128", false, -2, 0.0f}, {"b", false, -2, 0.0f},
        {"a0", false, 128, 0.0f}, {"a5", false, 133, 0.0f}, {"a6", false, -2, 0.0f}, {"+a1", false, 129, 1.0f},
        {"-a1", false, 129, -1.0f}, {"~a3", false, 131, 0.0f}, {"a1~", false, 129, 0.0f}, {"x0", false, -2, 0.0f},
        {"h0.1", false, 134, 0.0f}, {"h0.2", false, 134, 0.25f}, {"h0.3", false, 134, 0.125f},
        {"h1.4", false, 135, 0.5f}, {"h0.6", false, 134, 0.375f}, {"h3.8", false, 137, 0.75f},
        {"h0.9", false, 134, 0.875f}, {"h0.12", false, 134, 0.625f}, {"h0.0", false, 134, -1.0f},
        {"h0.5", false, -2, 0.0f}, {"h0.7", false, -2, 0.0f}, {"h0.10", false, -2, 0.0f}, {"h0.11", false, -2, 0.0f},
        {"h0.13", false, -2, 0.0f}, {"h4.1", false, -2, 0.0f}, {"h0", false, -2, 0.0f}, {"", false, -2, 0.0f},
        {"b99999999999", false, -2, 0.0f},
        // Shared triggers: the unsigned a2 and a5 become the halves of Z; signed forms keep their axis.
        {"a2", true, 130, 1.0f}, {"a5", true, 130, -1.0f}, {"+a2", true, 130, 1.0f}, {"+a5", true, 133, 1.0f},
        {"a9", true, -2, 0.0f}, {"a2", false, 130, 0.0f}, {"a5", false, 133, 0.0f},
    };
    for (const auto& c : cases) {
        const SItem got = Value(c.text, c.shared);
        EXPECT_EQ(got.code, c.code) << c.text << " shared " << c.shared;
        // Exact comparison works because the hat values are eighths, which a float holds exactly.
        EXPECT_EQ(got.value, c.value) << c.text << " shared " << c.shared;
    }
}

SControllerDBEntry Parsed(const std::string& mapping, bool shared = false) {
    SControllerDBEntry e;
    e.mapping = mapping;
    // EXPECT, not ASSERT: the ASSERT macros return without a value and so cannot be used in a
    // function that returns one.
    EXPECT_TRUE(DInput_ParseMapping(&e, shared));
    EXPECT_EQ(e.parsed, 1);
    return e;
}

TEST(DInputMapping, MappingTextFillsTheElementEntries) {
    SControllerDBEntry e = Parsed("a:b0,b:b1,leftx:a0,lefty:a1,dpup:h0.1,platform:Windows,guide:b10,\r");
    const SControllerDBData& d = *e.data;
    EXPECT_EQ(d.entries[1].code, 0);
    EXPECT_EQ(d.entries[2].code, 1);
    EXPECT_EQ(d.entries[9].code, 134);
    EXPECT_EQ(d.entries[9].value, 0.0f);
    // The whole left-stick axes are stored at 26 and 27, beyond the elements that have glyph text.
    EXPECT_EQ(d.entries[26].code, 128);
    EXPECT_EQ(d.entries[27].code, 129);
    u32 set = 0;
    // Counting the flags also catches an entry filled by mistake: a, b, dpup, leftx and lefty make
    // five.
    for (const SControllerDBItem& item : d.entries) set += item.set;
    EXPECT_EQ(set, 5u);  // platform and guide are not elements
    EXPECT_EQ(d.entries[0].code, -1);

    // Upper case, blanks, a later field overwriting, a bad value leaving the entry, a field without ':'.
    SControllerDBEntry u = Parsed("  A:B0, x:b3 ,x:b4,y:h0.5,nonsense,start:b9#comment,back:b8");
    EXPECT_EQ(u.data->entries[1].code, 0);
    // Within one mapping the last field wins, the opposite of repeated database lines, where the
    // first one does.
    EXPECT_EQ(u.data->entries[3].code, 4);
    // h0.5 asks for up and down at once, so the value is rejected and y stays unset.
    EXPECT_EQ(u.data->entries[4].set, 0);
    EXPECT_EQ(u.data->entries[12].code, 9);
    EXPECT_EQ(u.data->entries[11].set, 0);  // after the '#'

    // Triggers with the shared-axis rule.
    SControllerDBEntry t = Parsed("lefttrigger:a2,righttrigger:a5", true);
    EXPECT_EQ(t.data->entries[13].code, 130);
    EXPECT_EQ(t.data->entries[13].value, 1.0f);
    EXPECT_EQ(t.data->entries[14].code, 130);
    EXPECT_EQ(t.data->entries[14].value, -1.0f);
    // Parsing again makes fresh data.
    e.mapping = "b:b7";
    ASSERT_TRUE(DInput_ParseMapping(&e, false));
    // The a:b0 of the first mapping must not survive the second parse.
    EXPECT_EQ(e.data->entries[1].set, 0);
    EXPECT_EQ(e.data->entries[2].code, 7);
}

TEST(DInputMapping, DatabaseScanKeysAndFilters) {
    // Twelve zeros complete the 20-digit prefix to a GUID of 32 hex digits.
    const std::string zeros12(12, '0');
    std::string text =
        "# comment line,with,commas\n"
        "\t  \r\n"
        "030000005e0400008e02" + zeros12 + ",X360 Pad,a:b0,b:b1,leftx:a0,lefty:a1,dpup:h0.1,\r\n"
        "030000005e0400008e02" + zeros12 + ",Duplicate,a:b5,b:b6,x:b7,\n"
        "030000004c050000c405" + zeros12 + ",Name # with hash,a:b1,\n"
        "050000004c050000c405" + zeros12 + ",Linux form,a:b1,\n"
        "030000004c050000cc0900000000,Short GUID,a:b1,\n"
        "030000004c050000cc09000000000001,Not zeros,a:b1,\n"
        "xinput,XInput,a:b0,\n"
        "030000006d04000016c2" + zeros12 + ",No mapping,\n"
        "030000006d04000018c2" + zeros12 + "\n"
        "030000006d04000019c2" + zeros12 + ",F710,a:b1,platform:Windows,\n"
        "03000000XX04000019c2" + zeros12 + ",Bad hex,a:b1,\n"
        "030000007e05ffff0920" + zeros12 + ",Ignored middle,x:b2";  // no final line feed
    SControllerDB db;
    DInput_ScanControllerDb(&db, text.c_str());
    // Only the first X360 line, F710 and the last line count. The others fail on a repeated key, a
    // '#', a prefix other than 03, a short or non-zero tail, bad hex digits or an absent mapping.
    ASSERT_EQ(db.entries.size(), 3u);
    // The key is product << 16 | vendor, both stored low byte first in the GUID: 5e04 and 8e02
    // give 0x028E045E.
    ASSERT_EQ(db.byKey.count(0x028E045Eu), 1u);
    SControllerDBEntry* x360 = DInput_FindControllerDbEntry(&db, 0x028E045E);
    ASSERT_NE(x360, nullptr);
    // Only the line feed ends a line, so the carriage return stays in the text and the parser has
    // to tolerate it.
    EXPECT_EQ(x360->mapping, "a:b0,b:b1,leftx:a0,lefty:a1,dpup:h0.1,\r");  // the first line of a key wins
    EXPECT_EQ(x360->parsed, 0);
    EXPECT_NE(DInput_FindControllerDbEntry(&db, 0xC219046D), nullptr);
    // The digits between vendor and product, ffff here, do not affect the key.
    SControllerDBEntry* nin = DInput_FindControllerDbEntry(&db, 0x2009057E);
    ASSERT_NE(nin, nullptr);
    EXPECT_EQ(nin->mapping, "x:b2");
    // Two lines carry this key, one with '#' in its name and one with the 05 prefix; neither may
    // add it.
    EXPECT_EQ(DInput_FindControllerDbEntry(&db, 0x05C4054C), nullptr);
    EXPECT_EQ(DInput_FindControllerDbEntry(&db, 0xC216046D), nullptr);
    // A long GUID field keeps 63 characters and still has the Windows form.
    const std::string longGuid = "030000005e040000dd02" + zeros12 + std::string(100, 'f');
    DInput_ScanControllerDb(&db, (longGuid + ",Long,a:b3\n").c_str());
    // Each scan replaces the previous contents: the three earlier entries are gone.
    ASSERT_EQ(db.entries.size(), 1u);
    EXPECT_NE(DInput_FindControllerDbEntry(&db, 0x02DD045E), nullptr);
    DInput_ScanControllerDb(&db, "");
    EXPECT_TRUE(db.entries.empty());
}

// Bytes of every kind, cut anywhere: the scanner and the parser stay inside their text and keep
// their entries in range (the sanitizers watch the reads).
TEST(DInputMapping, ArbitraryTextIsSafe) {
    const char alphabet[] = "0030000005e0400008e02,:#\r\n\t abhx+-.~AB0123456789\xff";
    // The fixed seed makes a failing round repeatable.
    u32 seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    // A valid GUID lets the odd rounds get past the scanner's filter, so that random text reaches
    // the mapping parser.
    const std::string guid = "030000005e0400008e02000000000000,";
    // Bit 0 of the round selects the GUID prefix and bit 1 the shared-trigger rule, so four rounds
    // cover each combination.
    for (u32 round = 0; round < 2000; ++round) {
        std::string text = (round & 1) ? guid + "n," : std::string();
        const u32 length = next() % 200;
        // The - 1 leaves out the terminating zero, which would otherwise cut the text short at
        // c_str().
        for (u32 i = 0; i < length; ++i) text.push_back(alphabet[next() % (sizeof(alphabet) - 1)]);
        SControllerDB db;
        DInput_ScanControllerDb(&db, text.c_str());
        for (SControllerDBEntry& e : db.entries) {
            ASSERT_TRUE(DInput_ParseMapping(&e, (round & 2) != 0));
            for (const SControllerDBItem& item : e.data->entries) {
                if (!item.set) continue;
                EXPECT_GE(item.code, 0);
                // 137 is the last hat, 134 + 3.
                EXPECT_LE(item.code, 137);
            }
        }
        EXPECT_EQ(db.byKey.size(), db.entries.size());
    }
}

}  // namespace
