/*
 * Decodes PNG fixtures to RGBA and compares them with stored pixels, through the memory form, the
 * file form and a mounted archive. The same load call serves both forms: a length of -1 means that
 * the data argument is a path. Underneath, one image can be active at a time, so a begin call has
 * to be matched by an end before the next begin succeeds. The texture tests swap the video plug-in
 * for a recording fake and look at what the decoder hands over. Failure tests also check that the
 * caller's pointer and sizes keep their values.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/archive.h"
#include "core/file.h"
#include "core/png.h"
#include "core/text.h"
#include "tests/common/test_paths.h"
#include "tests/core/media/fake_video.h"

namespace {

std::string FixturePath(const std::string& name) { return korvtest::SourcePath("tests/core/media/fixtures/" + name); }

std::string Fixture(const std::string& name) {
    std::string bytes;
    // The function returns a value, so it cannot use ASSERT. An unreadable file is reported here
    // and the test runs on, which is why callers need their own check for empty data.
    EXPECT_TRUE(korvtest::ReadFileBytes(FixturePath(name), bytes)) << name;
    return bytes;
}

struct SExpected {
    u32 width = 0, height = 0;
    std::string rgba;
};

// The reference file holds width and height as two u32 values, then the pixels. A file under 8
// bytes gives zero sizes and no pixels.
SExpected Expected(const std::string& name) {
    std::string raw = Fixture(name + ".rgba");
    SExpected e;
    if (raw.size() < 8) return e;
    std::memcpy(&e.width, raw.data(), 4);
    std::memcpy(&e.height, raw.data() + 4, 4);
    e.rgba = raw.substr(8);
    return e;
}

// Every colour type and depth, against pixels computed by the fixture script from the raw samples.
const char* const kFixtures[] = {
    "c0_d1", "c0_d2", "c0_d4", "c0_d8", "c0_d16", "c0_d4_1f", "c0_d8_trns", "c2_d8", "c2_d16", "c2_d8_adam7",
    "c3_d1", "c3_d2", "c3_d4", "c3_d8", "c3_d8_overrun", "c4_d8", "c4_d16", "c6_d8", "c6_d16", "c6_d16_adam7",
};

class PngFixture : public testing::TestWithParam<const char*> {};

TEST_P(PngFixture, DecodesFromMemoryAndFileToTheExpectedRgba) {
    const std::string name = GetParam();
    const std::string png = Fixture(name + ".png");
    const SExpected want = Expected(name);
    // Stops on a missing reference, which would otherwise be compared as an empty picture.
    ASSERT_FALSE(want.rgba.empty());

    u8* pixels = nullptr;
    u32 w = 0, h = 0;
    ASSERT_TRUE(Png_LoadRgba(&pixels, png.data(), static_cast<s32>(png.size()), 4, &w, &h));
    ASSERT_EQ(w, want.width);
    ASSERT_EQ(h, want.height);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pixels), w * h * 4), want.rgba) << "memory form";

    // The file form keeps 16-bit samples and converts them itself; the result must not differ.
    const std::string path = FixturePath(name + ".png");
    // The pointer goes in still holding the first result, so this also runs the call with an
    // occupied pointer. The test itself frees just the buffer it ends up with.
    ASSERT_TRUE(Png_LoadRgba(&pixels, path.c_str(), -1, 4, &w, &h));
    ASSERT_EQ(w * h * 4, want.rgba.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pixels), w * h * 4), want.rgba) << "file form";
    delete[] pixels;
}

// The fixture name becomes the test name, so it must be unique and keep to letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(AllLayouts, PngFixture, testing::ValuesIn(kFixtures),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST(Png, TruncatedImageFailsAndTheNextDecodeSucceeds) {
    const std::string good = Fixture("c2_d8.png");
    u8* pixels = new u8[4]{1, 2, 3, 4};
    u8* const old = pixels;
    u32 w = 99, h = 99;
    // The cuts fall after the bare 8-byte signature, 7 bytes into the second chunk (8 + 25 bytes
    // of signature and header chunk come first), 8 bytes before the 12-byte end chunk, and inside
    // the very last checksum. Even the loss of that one byte must fail.
    for (size_t cut : {size_t(8), size_t(40), good.size() - 20, good.size() - 1}) {
        EXPECT_FALSE(Png_LoadRgba(&pixels, good.data(), static_cast<s32>(cut), 4, &w, &h)) << cut;
        EXPECT_EQ(pixels, old);  // the caller's buffer is untouched on failure
        EXPECT_EQ(w, 99u);
    }
    // A failed decode has to end its image, or this start would be refused because one is still
    // active. The call also replaces the buffer passed in, which must come from new[].
    EXPECT_TRUE(Png_LoadRgba(&pixels, good.data(), static_cast<s32>(good.size()), 4, &w, &h));
    EXPECT_EQ(w, 7u);
    delete[] pixels;
}

TEST(Png, NotAPngAndMissingFilesFail) {
    u8* pixels = nullptr;
    u32 w = 0, h = 0;
    const char junk[] = "this is not a picture at all, just some text";
    EXPECT_FALSE(Png_LoadRgba(&pixels, junk, sizeof junk, 4, &w, &h));
    // A null pointer fails even though the length claims 100 bytes.
    EXPECT_FALSE(Png_LoadRgba(&pixels, nullptr, 100, 4, &w, &h));
    const std::string missing = korvtest::ScratchDir("png_missing") + "/none.png";
    EXPECT_FALSE(Png_LoadRgba(&pixels, missing.c_str(), -1, 4, &w, &h));
    EXPECT_EQ(pixels, nullptr);
}

// An archive holding one entry: 32-byte header, one 24-byte entry, the name, then the data.
std::string Archive(const std::string& name, const std::string& data) {
    // Numbers are written low byte first. Bytes 0 to 31 are the header and 32 to 55 the single
    // entry; gaps between the written fields stay zero.
    std::string out(32 + 24, '\0');
    auto put = [&](size_t at, u64 v, int bytes) {
        for (int i = 0; i < bytes; i++) out[at + i] = static_cast<char>(v >> (8 * i));
    };
    // The names start right after the entry, at 32 + 24 = 56. The extra 1 is the name's
    // terminator: a 10-character name puts the data at 67.
    const u64 namesAt = 56, dataAt = namesAt + name.size() + 1;
    put(0, kArc_Magic, 8);
    put(8, kArc_Version, 4);
    put(12, 1, 4);
    put(16, namesAt, 8);
    put(24, name.size() + 1, 8);
    put(32, 0, 4);
    put(40, dataAt, 8);
    put(48, data.size(), 8);
    // The terminator is added as a char, since appending the literal "\0" would add nothing.
    return out + name + '\0' + data;
}

TEST(Png, FilesComeThroughTheFileLayerSoArchivesServeThem) {
    const std::string png = Fixture("c6_d16.png");
    const std::string arc = korvtest::ScratchDir("png_archive") + "/pictures.korvarc";
    ASSERT_TRUE(korvtest::WriteFileBytes(arc, Archive("korvtest_media_only_in_archive/pic.png", png)));
    std::wstring arcW;
    Str_Utf8ToWString(arcW, arc);
    ASSERT_TRUE(Arc_Mount(arcW.c_str()));

    wchar_t pathW[kKorvPathMax];
    // The entry's name is relative to the program's folder, so the full path has to be built from
    // there for the archive lookup to match.
    ASSERT_TRUE(File_MakeExePath(pathW, L"korvtest_media_only_in_archive/pic.png"));
    std::string path;
    ASSERT_TRUE(Str_WStringToUtf8(path, pathW));
    u8* pixels = nullptr;
    u32 w = 0, h = 0;
    const bool ok = Png_LoadRgba(&pixels, path.c_str(), -1, 4, &w, &h);
    // Unmounts before the assertion, which would otherwise leave the archive mounted for later
    // tests when it fails.
    Arc_UnmountAll();
    ASSERT_TRUE(ok) << path;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pixels), w * h * 4), Expected("c6_d16").rgba);
    delete[] pixels;
    EXPECT_FALSE(Png_LoadRgba(&pixels, path.c_str(), -1, 4, &w, &h));  // gone with the archive
}

TEST(Png, SecondStartWhileAnImageIsActiveFailsWithoutDisturbingIt) {
    const std::string a = Fixture("c6_d8.png");
    const std::string b = Fixture("c2_d8_adam7.png");
    ASSERT_EQ(Png_BeginMemory(a.data(), static_cast<s32>(a.size())), 1);
    // Both refused starts come while the first image is active, and the conversion below must
    // still give the first image's pixels.
    EXPECT_EQ(Png_BeginMemory(b.data(), static_cast<s32>(b.size())), 0);
    EXPECT_EQ(Png_BeginFile(FixturePath("c2_d8_adam7.png").c_str()), 0);
    u8* pixels = nullptr;
    u32 w = 0, h = 0;
    ASSERT_TRUE(Png_ConvertActive(&pixels, &w, &h));
    // Converting does not end the image; this call does, and after it there is nothing left to
    // convert.
    Png_End();
    const SExpected want = Expected("c6_d8");
    EXPECT_EQ(w, want.width);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pixels), w * h * 4), want.rgba);
    delete[] pixels;
    EXPECT_FALSE(Png_ConvertActive(&pixels, &w, &h));  // nothing active after the end
}

TEST(Png, CreateTextureHandsOneRgbaLevelToTheVideoPlugin) {
    const std::string png = Fixture("c6_d8.png");
    {
        // The fake installs its slots on construction and clears them on destruction. Each block
        // therefore holds one fake, gone before the next is set up.
        CFakeVideo video;
        SGfxTexture* tex = nullptr;
        u32 w = 0, h = 0;
        ASSERT_TRUE(Png_CreateTexture(&tex, &w, &h, png.data(), static_cast<s32>(png.size()), kGfxTexFlag_ClampToEdge));
        ASSERT_EQ(video.creates.size(), 1u);
        const SFakeVideoCall& c = video.creates[0];
        EXPECT_EQ(c.format, kGfxTexFmt_RGBA8);
        EXPECT_EQ(c.levels, 1u);
        EXPECT_EQ(c.flags, kGfxTexFlag_ClampToEdge);
        EXPECT_EQ(c.width, 7u);
        EXPECT_EQ(c.height, 3u);
        // The fake copies 16 bytes, four RGBA pixels, during the call, so nothing is read through
        // the recorded data pointer afterwards. The picture has 7 * 3 * 4 = 84 bytes, enough for
        // that copy.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.firstBytes.data()), 16),
                  Expected("c6_d8").rgba.substr(0, 16));
        EXPECT_NE(tex, nullptr);
        EXPECT_EQ(w, 7u);
        EXPECT_EQ(h, 3u);

        video.answer = false;  // the plug-in's failure is the answer; sizes stay unwritten
        u32 w2 = 0;
        // The height pointer is null here, as both size outputs are optional.
        EXPECT_FALSE(Png_CreateTexture(&tex, &w2, nullptr, png.data(), static_cast<s32>(png.size()), 0));
        EXPECT_EQ(w2, 0u);
    }
    {
        CFakeVideo noDevice(false);
        SGfxTexture* tex = nullptr;
        // With the device flag off, the create slot must not be reached, although it is installed.
        EXPECT_FALSE(Png_CreateTexture(&tex, nullptr, nullptr, png.data(), static_cast<s32>(png.size()), 0));
        EXPECT_TRUE(noDevice.creates.empty());
    }
    {
        CFakeVideo noSlot(true, false);
        SGfxTexture* tex = nullptr;
        // The device is ready but the slot is null, so the call has to test the slot before using
        // it.
        EXPECT_FALSE(Png_CreateTexture(&tex, nullptr, nullptr, png.data(), static_cast<s32>(png.size()), 0));
    }
}

}  // namespace
