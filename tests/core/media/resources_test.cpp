/*
 * Checks the path from embedded, compressed blobs to usable textures, sounds and texts. A blob
 * accessor returns the stored bytes and reports their packed and unpacked sizes; the loaders take
 * the accessor itself, so a test can pass its own in place of a built-in one. WAV images are first
 * built by hand to fix the parser's rules, and then the embedded sounds go through the same
 * conversion to 48 kHz. Pad textures are cached between calls, so their test has to release them
 * while its fake video plug-in is still installed.
 */
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/resources.h"
#include "core/texture.h"
#include "tests/core/media/fake_video.h"

namespace {

// A canonical 44-byte-header WAV image.
std::vector<u8> Wav(u32 rate, u16 bits, u16 channels, const std::vector<u8>& data, u32 claimedBytes = ~0u) {
    // A claimed size changes just the data chunk's length field, so an image can lie about its
    // samples while the buffer and the outer RIFF size stay true. The default ~0u means the real
    // size.
    std::vector<u8> w(44 + data.size());
    auto put16 = [&](size_t at, u16 v) { std::memcpy(&w[at], &v, 2); };
    auto put32 = [&](size_t at, u32 v) { std::memcpy(&w[at], &v, 4); };
    std::memcpy(&w[0], "RIFF", 4);
    put32(4, static_cast<u32>(36 + data.size()));
    std::memcpy(&w[8], "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, channels);
    put32(24, rate);
    // Bytes per second: 48000 * 1 * 16 / 8 = 96000 for 16-bit mono at 48 kHz.
    put32(28, rate * channels * bits / 8);
    put16(32, static_cast<u16>(channels * bits / 8));
    put16(34, bits);
    std::memcpy(&w[36], "data", 4);
    put32(40, claimedBytes == ~0u ? static_cast<u32>(data.size()) : claimedBytes);
    // With no samples the buffer ends at byte 44, so w[44] does not exist and must not be indexed.
    if (!data.empty()) std::memcpy(&w[44], data.data(), data.size());
    return w;
}

std::vector<u8> Samples16(const std::vector<s16>& s) {
    std::vector<u8> out(s.size() * 2);
    std::memcpy(out.data(), s.data(), out.size());
    return out;
}

TEST(Wav, At48kSixteenBitSamplesAreCopied) {
    const std::vector<s16> s = {0, 1, -1, 32767, -32768, 1234};
    const std::vector<u8> img = Wav(48000, 16, 1, Samples16(s));
    SResSoundHolder holder;
    u32 bytes = 0;
    ASSERT_TRUE(Res_ParseWav(&holder, &bytes, img.data(), static_cast<u32>(img.size())));
    ASSERT_EQ(bytes, s.size() * 2);
    for (size_t i = 0; i < s.size(); i++) EXPECT_EQ(holder.samples[i], s[i]);
}

TEST(Wav, EightBitSamplesCentreOn128) {
    // Each byte becomes (value - 128) * 256: 0x00 gives -32768, 0xFF gives 127 * 256 = 32512 and
    // 0x81 gives 256. Full positive scale is thus not quite 32767.
    const std::vector<u8> img = Wav(48000, 8, 1, {0x80, 0x00, 0xFF, 0x81});
    SResSoundHolder holder;
    u32 bytes = 0;
    ASSERT_TRUE(Res_ParseWav(&holder, &bytes, img.data(), static_cast<u32>(img.size())));
    ASSERT_EQ(bytes, 8u);  // the byte count doubles
    EXPECT_EQ(holder.samples[0], 0);
    EXPECT_EQ(holder.samples[1], -32768);
    EXPECT_EQ(holder.samples[2], 32512);
    EXPECT_EQ(holder.samples[3], 256);
}

TEST(Wav, OtherRatesAreResampledTo48k) {
    // 11025 samples at 11025 Hz last one second and so become 48000. The odd first sample shows
    // that output 0 is input 0, with no shift.
    std::vector<s16> s(11025, 5000);
    s[0] = -7;
    const std::vector<u8> img = Wav(11025, 16, 1, Samples16(s));
    SResSoundHolder holder;
    u32 bytes = 0;
    ASSERT_TRUE(Res_ParseWav(&holder, &bytes, img.data(), static_cast<u32>(img.size())));
    EXPECT_EQ(bytes, 48000u * 2);
    EXPECT_EQ(holder.samples[0], -7);
    EXPECT_EQ(holder.samples[47999], 5000);
    // 100 samples at 22,050 Hz: floor(100 / 22050 * 48000 + 0.5) = 218.
    const std::vector<u8> img2 = Wav(22050, 8, 1, std::vector<u8>(100, 0x90));
    // The holder still has the samples from the first image; a successful parse replaces them. The
    // value is (0x90 - 0x80) * 256 = 4096.
    ASSERT_TRUE(Res_ParseWav(&holder, &bytes, img2.data(), static_cast<u32>(img2.size())));
    EXPECT_EQ(bytes, 218u * 2);
    EXPECT_EQ(holder.samples[217], 0x10 * 256);
}

TEST(Wav, RejectedImagesLeaveTheHolder) {
    std::vector<u8> extraChunk = Wav(48000, 16, 1, {1, 2, 3, 4});
    // The parser expects the "data" tag at byte 36 and does not search for it, so a WAV with
    // another chunk in between is refused, not skipped through.
    std::memcpy(&extraChunk[36], "LIST", 4);  // a chunk before "data": the tag is not at 36
    struct Case {
        const char* what;
        std::vector<u8> img;
    } cases[] = {
        {"stereo", Wav(48000, 16, 2, {1, 2, 3, 4})},
        {"24-bit", Wav(48000, 24, 1, {1, 2, 3, 4, 5, 6})},
        {"extra chunk", extraChunk},
        {"header only", Wav(48000, 16, 1, {})},
        {"rate 0", Wav(0, 16, 1, {1, 2})},
        // The output is sized from the rate: 64 KB of samples at 1 Hz would ask for gigabytes.
        {"rate 1", Wav(1, 16, 1, std::vector<u8>(65536, 1))},
        {"rate 999", Wav(999, 16, 1, {1, 2})},
    };
    SResSoundHolder holder;
    // The holder starts with a buffer so that a failing parse can be seen to keep it. The pointer
    // and the byte count are compared after each case, since callers may go on using the old
    // sound.
    holder.samples = new s16[1]{42};
    const s16* before = holder.samples;
    for (const Case& c : cases) {
        u32 bytes = 99;
        EXPECT_FALSE(Res_ParseWav(&holder, &bytes, c.img.data(), static_cast<u32>(c.img.size()))) << c.what;
        EXPECT_EQ(holder.samples, before) << c.what;
        EXPECT_EQ(bytes, 99u) << c.what;
    }
}

TEST(Wav, DataSizePastTheImageIsCutToTheImage) {
    // Five bytes are present though a million are claimed: the size is cut to 5, and 5 / 2 = 2
    // whole samples make 4 bytes.
    const std::vector<u8> img = Wav(48000, 16, 1, {1, 0, 2, 0, 3}, 1000000);
    SResSoundHolder holder;
    u32 bytes = 0;
    ASSERT_TRUE(Res_ParseWav(&holder, &bytes, img.data(), static_cast<u32>(img.size())));
    EXPECT_EQ(bytes, 4u);  // two whole samples; the odd byte is dropped
    EXPECT_EQ(holder.samples[1], 2);
}

// A blob accessor over a test-made stream.
std::vector<u8> g_blob;
// Held apart from the stream, so that a test can claim a wrong unpacked size. An accessor has no
// context argument, so both values have to be globals, set before each load.
u32 g_blobUnpacked = 0;
const void* TestBlob(u32* unpacked, u32* stored) {
    *unpacked = g_blobUnpacked;
    *stored = static_cast<u32>(g_blob.size());
    return g_blob.data();
}

TEST(ResourceLoaders, DamagedBlobsFail) {
    u32 unpacked = 0, stored = 0;
    const u8* good = static_cast<const u8*>(Res_GetControllerDb(&unpacked, &stored));
    // Half a stream ends before its data is complete, while the unpacked size still states the
    // full length.
    g_blob.assign(good, good + stored / 2);  // cut in half
    g_blobUnpacked = unpacked;
    u8* buf = new u8[3];
    EXPECT_FALSE(Res_Inflate(&buf, TestBlob));
    // A failed inflate leaves null even though the pointer came in with a buffer. The text loader
    // below behaves differently: it keeps the old text.
    EXPECT_EQ(buf, nullptr);

    g_blob.assign(good, good + stored);
    g_blobUnpacked = unpacked + 1;  // claims more than the stream holds
    EXPECT_FALSE(Res_Inflate(&buf, TestBlob));

    SResTextHolder text;
    text.data = new u8[2]{'x', 0};
    u8* before = text.data;
    const u8* about = static_cast<const u8*>(Res_GetAboutText0(&unpacked, &stored));
    // Losing the last three bytes is enough to fail. The loader reports this by length 0 and must
    // not put a partial text in the holder.
    g_blob.assign(about, about + stored - 3);
    g_blobUnpacked = unpacked;
    EXPECT_EQ(Res_LoadScrambledText(&text, TestBlob), 0u);
    EXPECT_EQ(text.data, before);
}

// The embedded pictures, with the sizes and layouts their users expect.
TEST(EmbeddedResources, TexturesAreCompleteContainers) {
    // The level counts are full chains, halving the larger side and rounding down until 1: 80, 40,
    // 20, 10, 5, 2, 1 is 7 levels, and 62, 31, 15, 7, 3, 1 is 6.
    struct Case {
        FnResBlob blob;
        u32 format, w, h, levels;
    } cases[] = {
        {Res_GetUiTexture128, kTexFmt_RGBA8, 128, 128, 8},     {Res_GetUiTexture128x32, kTexFmt_RGBA8, 128, 32, 8},
        {Res_GetUiThemeTexture0, kTexFmt_RGBA8, 64, 80, 7},    {Res_GetUiThemeTexture1, kTexFmt_RGBA8, 64, 80, 7},
        {Res_GetUiThemeTexture2a, kTexFmt_RGBA8, 48, 20, 6},   {Res_GetUiThemeTexture2b, kTexFmt_RGBA8, 48, 52, 6},
        {Res_GetIntroTexture1, kTexFmt_RGBA8, 48, 24, 6},      {Res_GetIntroTexture2, kTexFmt_RGBA8, 48, 52, 6},
        {Res_GetIntroTexture3, kTexFmt_RGBA8, 48, 72, 7},      {Res_GetIntroTexture4, kTexFmt_RGBA8, 56, 72, 7},
        {Res_GetIntroTexture5, kTexFmt_RGBA8, 48, 62, 6},      {Res_GetCursorTexture, kTexFmt_RGBA8, 32, 32, 6},
        {Res_GetTouchTexture1, kTexFmt_RGBA8, 256, 256, 9},    {Res_GetTouchTexture2, kTexFmt_RGBA8, 256, 256, 9},
        {Res_GetTouchTexture3, kTexFmt_RGBA8, 128, 128, 8},    {Res_GetTouchTexture4, kTexFmt_RGBA8, 128, 128, 8},
        {Res_GetTouchTexture5, kTexFmt_RGBA8, 128, 128, 8},    {Res_GetTouchTexture6, kTexFmt_RGBA8, 128, 128, 8},
        {Res_GetPadPictureLarge, kTexFmt_BC3, 1024, 1024, 11}, {Res_GetPadPictureSmall, kTexFmt_BC3, 512, 512, 10},
        {Res_GetBackdropPattern, kTexFmt_RGBA8, 128, 128, 8},
    };
    for (const Case& c : cases) {
        u8* buf = nullptr;
        u32 unpacked = 0, stored = 0;
        // Inflating returns just the buffer, so the unpacked size needed below has to be asked
        // from the accessor separately.
        c.blob(&unpacked, &stored);
        ASSERT_TRUE(Res_Inflate(&buf, c.blob)) << c.w << "x" << c.h;
        const SKorvTexHeader* h = reinterpret_cast<const SKorvTexHeader*>(buf);
        EXPECT_TRUE(Tex_IsValidContainer(h, unpacked));
        EXPECT_EQ(h->format, c.format);
        EXPECT_EQ(h->width, c.w);
        EXPECT_EQ(h->height, c.h);
        EXPECT_EQ(h->levels, c.levels);
        // The blob must hold a 32-byte header and the levels, with nothing after them. For 32 x 32
        // RGBA8 the chain is 4096 + 1024 + 256 + 64 + 16 + 4 = 5460 bytes, so the total is 5492.
        EXPECT_EQ(unpacked, 32 + Tex_ChainBytes(c.format, c.w, c.h, c.levels));
        delete[] buf;
    }
}

TEST(EmbeddedResources, SoundsDecodeTo48k) {
    // The order matters: the loop below expects the 8-bit sounds at positions 14 to 18, so a sound
    // added before them shifts that range.
    const FnResBlob sounds[] = {
        Res_GetUiSound0_1, Res_GetUiSound0_2, Res_GetUiSound0_3, Res_GetUiSound0_4, Res_GetUiSound0_5,
        Res_GetUiSound0_6, Res_GetUiSound0_7, Res_GetUiSound1_1, Res_GetUiSound1_2, Res_GetUiSound1_3,
        Res_GetUiSound1_4, Res_GetUiSound1_5, Res_GetUiSound1_6, Res_GetUiSound1_7, Res_GetUiSound2_1,
        Res_GetUiSound2_2, Res_GetUiSound2_3, Res_GetUiSound2_4, Res_GetUiSound2_5, Res_GetIntroJingle,
        Res_GetIntroSound1, Res_GetIntroSound2,
    };
    int index = 0;
    for (FnResBlob blob : sounds) {
        u8* image = nullptr;
        u32 unpacked = 0, stored = 0;
        blob(&unpacked, &stored);
        ASSERT_TRUE(Res_Inflate(&image, blob)) << index;
        u16 bits = 0;
        u32 rate = 0;
        // In the 44-byte header the sample rate is at byte 24 and the bits per sample at byte 34.
        // They are copied out because the image is plain bytes.
        std::memcpy(&bits, image + 34, 2);
        std::memcpy(&rate, image + 24, 4);
        EXPECT_EQ(rate, 11025u);
        EXPECT_EQ(bits, index >= 14 && index < 19 ? 8 : 16) << index;  // theme 2 is 8-bit
        const u32 samples = (unpacked - 44) / (bits / 8);
        delete[] image;

        SResSoundHolder holder;
        u32 bytes = 0;
        ASSERT_TRUE(Res_LoadWav(&holder, &bytes, blob)) << index;
        // The expected count uses the rounding of the WAV tests, half up after scaling, on the
        // mono sample count taken from the inflated image.
        EXPECT_EQ(bytes / 2, static_cast<u32>(samples / 11025.0 * 48000.0 + 0.5)) << index;
        index++;
    }
}

TEST(EmbeddedResources, TextsMenuAndMusic) {
    // The menu definition is JSON whose root holds "KorvaneMenu".
    u8* menu = nullptr;
    u32 unpacked = 0, stored = 0;
    Res_GetMenuDefinition(&unpacked, &stored);
    ASSERT_TRUE(Res_Inflate(&menu, Res_GetMenuDefinition));
    rapidjson::Document doc;
    // The length is passed because inflated data is not assumed to end in a zero.
    doc.Parse(reinterpret_cast<const char*>(menu), unpacked);
    ASSERT_FALSE(doc.HasParseError());
    ASSERT_TRUE(doc.IsObject());
    EXPECT_TRUE(doc.HasMember("KorvaneMenu"));
    delete[] menu;

    // The controller database is SDL mapping text: GUID,name,mappings per line.
    u8* db = nullptr;
    Res_GetControllerDb(&unpacked, &stored);
    ASSERT_TRUE(Res_Inflate(&db, Res_GetControllerDb));
    const std::string text(reinterpret_cast<char*>(db), unpacked);
    delete[] db;
    // The leading newline makes the match start at the beginning of a line, so the entry cannot be
    // found inside another one.
    EXPECT_NE(text.find("\nxinput,XInput Controller,a:b0,"), std::string::npos);
    EXPECT_NE(text.find("platform:Windows,"), std::string::npos);

    // The About text is UTF-16 with a byte-order mark and one "%ls" for the version.
    SResTextHolder about;
    const u32 len = Res_LoadScrambledText(&about, Res_GetAboutText0);
    ASSERT_GT(len, 4u);
    EXPECT_EQ(about.data[0], 0xFF);
    EXPECT_EQ(about.data[1], 0xFE);
    // The length leaves out two added zero bytes. Together they form one UTF-16 terminator, so the
    // text can be used as a wide string.
    EXPECT_EQ(about.data[len], 0);
    EXPECT_EQ(about.data[len + 1], 0);
    std::string ascii;
    // Takes the low byte of each unit, starting after the byte-order mark. High bytes are dropped,
    // so a character such as U+0125 would also show up as '%' and fail the checks below.
    for (u32 i = 2; i + 1 < len; i += 2) ascii += static_cast<char>(about.data[i]);
    ASSERT_NE(ascii.find("%ls"), std::string::npos);
    EXPECT_EQ(ascii.find("%ls"), ascii.find('%'));  // the only conversion: it is printed as a format
    // First and last '%' being the same means there is just one. A second conversion would make
    // the print call read an argument it was not given.
    EXPECT_EQ(ascii.find('%'), ascii.rfind('%'));

    // The hidden music is Standard MIDI; the lyrics are UTF-16 text.
    for (FnResBlob blob : {Res_GetHiddenTrack1, Res_GetHiddenTrack3}) {
        SResTextHolder midi;
        // 14 bytes is a complete MIDI header chunk: tag, length field and 6 bytes of data. The
        // comparison is by memory because the expected bytes contain zeros, where a string
        // comparison would stop.
        ASSERT_GT(Res_LoadScrambledText(&midi, blob), 14u);
        EXPECT_EQ(std::memcmp(midi.data, "MThd\0\0\0\x06", 8), 0);
    }
    SResTextHolder lyrics;
    ASSERT_GT(Res_LoadScrambledText(&lyrics, Res_GetHiddenTrack2), 2u);
    EXPECT_EQ(lyrics.data[0], 0xFF);
    EXPECT_EQ(lyrics.data[1], 0xFE);

    // Scrambled blobs are not plain zlib streams.
    const u8* raw = static_cast<const u8*>(Res_GetAboutText0(&unpacked, &stored));
    u8* plain = nullptr;
    // The plain inflater must refuse this blob, so a scrambled resource has to go through the
    // scrambled-text loader.
    EXPECT_FALSE(Res_Inflate(&plain, Res_GetAboutText0)) << "first bytes " << int(raw[0]) << " " << int(raw[1]);
}

TEST(PadTextures, CreatedOnceWithADeviceAndReleasedByTheShell) {
    {
        // Without a device nothing is created and, just as important, the null result is not
        // cached: the calls further down succeed once a device is there.
        CFakeVideo noDevice(false);
        EXPECT_EQ(Res_GetPadTextureLarge(), nullptr);
        EXPECT_EQ(Res_GetPadTextureSmall(), nullptr);
        EXPECT_TRUE(noDevice.creates.empty());
    }
    // Constructed after the block above has ended, because the first fake's destructor clears the
    // slots and would remove this one's.
    CFakeVideo video;
    SGfxTexture* large = Res_GetPadTextureLarge();
    SGfxTexture* small = Res_GetPadTextureSmall();
    ASSERT_NE(large, nullptr);
    ASSERT_NE(small, nullptr);
    ASSERT_EQ(video.creates.size(), 2u);
    EXPECT_EQ(video.creates[0].format, kGfxTexFmt_BC3);
    EXPECT_EQ(video.creates[0].width, 1024u);
    EXPECT_EQ(video.creates[0].levels, 11u);
    EXPECT_EQ(video.creates[0].flags, 0u);
    EXPECT_EQ(video.creates[1].width, 512u);
    EXPECT_EQ(video.creates[1].flags, kGfxTexFlag_ClampToEdge);
    // The second request returns the same pointer, and the creation count stays at 2.
    EXPECT_EQ(Res_GetPadTextureLarge(), large);  // cached
    EXPECT_EQ(video.creates.size(), 2u);

    // Releasing also empties the cache. Otherwise the next request would hand out a texture that
    // the plug-in has already been told to release.
    Res_ReleasePadTextures();
    ASSERT_EQ(video.releases.size(), 2u);
    EXPECT_EQ(video.releases[0], large);
    EXPECT_EQ(video.releases[1], small);
    EXPECT_NE(Res_GetPadTextureLarge(), nullptr);  // made again on the next use
    EXPECT_EQ(video.creates.size(), 3u);
    // Drops the texture made just above while this fake can still receive the release, so no
    // cached pointer outlives the test.
    Res_ReleasePadTextures();

    video.answer = false;  // a failed creation caches nothing and is tried again
    EXPECT_EQ(Res_GetPadTextureSmall(), nullptr);
    EXPECT_EQ(Res_GetPadTextureSmall(), nullptr);
    // The fake records a call before it refuses it: 3 earlier creations plus two failed attempts
    // make 5. A cached failure would have stopped at 4.
    EXPECT_EQ(video.creates.size(), 5u);
}

}  // namespace
