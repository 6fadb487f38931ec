// Title information: the ".mrq" layouts chosen by size, the picture format, the ".png" picture beside the
// software, the FNV-1a hash and its 64 MiB limit, text fields decoded and defused; and the worker that
// gathers it (last in, first out; nothing queued while it is busy).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "tests/common/test_paths.h"
#include "tests/ui/menu/menu_test_support.h"
#include "ui/menu/title_info.h"

namespace {

std::wstring TitleWide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

std::string Scratch(const std::string& name) { return korvtest::ScratchDir("title_info_" + name); }

void Write(const std::string& path, const std::string& bytes) { ASSERT_TRUE(korvtest::WriteFileBytes(path, bytes)); }

// A ".mrq" of the given size whose two layouts hold different developers and years, the short layout's
// picture starting with the pixel 0xF800 and the long layout's with 0x003F.
std::string Mrq(size_t size)
{
    std::string b(size, '\0');
    auto put = [&](size_t at, const std::string& text) {
        if (at + text.size() <= b.size()) b.replace(at, text.size(), text);
    };
    put(4, "Title");
    put(46, "DevA");
    put(52, "DevB");
    put(70, "PubA");
    put(76, "PubB");
    put(94, "1994");
    put(100, "1995");
    put(108, std::string("\xF8\x00", 2));
    put(114, std::string("\x00\x3F", 2));
    return b;
}

// Runs the loading task for the file and answers the record.
std::unique_ptr<SKorvTitleInfo> Load(const std::string& path)
{
    auto info = std::make_unique<SKorvTitleInfo>();
    info->path = TitleWide(path);
    Menu_LoadTitleInfo(info.get());
    return info;
}

}  // namespace

TEST(TitleInfo, MrqLayoutIsChosenByTheFilesSize)
{
    struct SCase {
        size_t size;
        bool metadata;
        const wchar_t* developer;
        const wchar_t* year;
        u32 firstPixel;  // R | G << 8 | B << 16 | A << 24 of the picture's first pixel, 0 for none
    };
    const SCase cases[] = {
        {31788, true, L"DevA", L"1994", 0xFF0000FFu},  // exactly the short layout's size
        {31789, true, L"DevB", L"1995", 0xFF00FF00u},  // one byte more: the other layout
        {21938, true, L"DevB", L"1995", 0xFF00FF00u},  // the other layout's minimum
        {21937, false, L"", L"", 0},                   // one byte short of it
        {21935, false, L"", L"", 0},
        {21932, false, L"", L"", 0},                   // the short layout's minimum, but not its size
        {108, false, L"", L"", 0},
    };
    const std::string dir = Scratch("layouts");
    Write(dir + "/game.j64", "a");
    for (const SCase& c : cases) {
        Write(dir + "/game.mrq", Mrq(c.size));
        auto info = Load(dir + "/game.j64");
        ASSERT_TRUE(info->ready.load()) << c.size;
        EXPECT_EQ(info->hasMetadata, c.metadata) << c.size;
        EXPECT_EQ(info->developer, c.developer) << c.size;
        EXPECT_EQ(info->year, c.year) << c.size;
        if (!c.firstPixel) {
            EXPECT_EQ(info->picture, nullptr) << c.size;
            continue;
        }
        EXPECT_EQ(info->title, L"Title");
        ASSERT_NE(info->picture, nullptr) << c.size;
        EXPECT_EQ(info->width, 88u);
        EXPECT_EQ(info->height, 124u);
        const u8* p = info->picture.get();
        EXPECT_EQ(p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24, c.firstPixel) << c.size;
    }
}

TEST(TitleInfo, PixelFormatExpandsFiveAndSixBitChannels)
{
    struct SCase {
        u16 pixel;
        u8 rgba[4];
    };
    const SCase cases[] = {
        {0xFFFF, {255, 255, 255, 255}}, {0xF800, {255, 0, 0, 255}}, {0x07C0, {0, 0, 255, 255}},
        {0x003F, {0, 255, 0, 255}},     {0x0000, {0, 0, 0, 255}},   {0x8421, {132, 134, 132, 255}},
    };
    for (const SCase& c : cases) {
        u8 out[4] = {};
        Menu_MrqPixelToRgba(c.pixel, out);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.rgba[i]) << std::hex << c.pixel << " channel " << i;
    }
}

TEST(TitleInfo, PngPictureWinsOverTheMrqPictureAndTheMrqTextStays)
{
    const std::string dir = Scratch("png");
    Write(dir + "/game.j64", "a");
    Write(dir + "/game.mrq", Mrq(31789));
    std::string png;
    ASSERT_TRUE(korvtest::ReadFileBytes(korvtest::SourcePath("tests/core/media/fixtures/c2_d8.png"), png));
    Write(dir + "/game.png", png);
    auto info = Load(dir + "/game.j64");
    ASSERT_TRUE(info->ready.load());
    EXPECT_EQ(info->width, 7u);
    EXPECT_EQ(info->height, 3u);
    EXPECT_TRUE(info->hasMetadata);
    EXPECT_EQ(info->developer, L"DevB");

    // A picture whose header names a size past the panel's texture limit is not decoded at all.
    std::string huge = png;
    huge[16] = 0;
    huge[17] = 0;
    huge[18] = 0x10;  // 4096 wide
    huge[19] = 0;
    Write(dir + "/game.png", huge);
    info = Load(dir + "/game.j64");
    ASSERT_TRUE(info->ready.load());
    EXPECT_EQ(info->width, 88u) << "the .mrq picture stands in";
}

TEST(TitleInfo, HashIsFnv1aOfTheImageUpTo64MiB)
{
    const std::string dir = Scratch("hash");
    Write(dir + "/a.j64", "a");
    auto info = Load(dir + "/a.j64");
    ASSERT_TRUE(info->ready.load());
    EXPECT_EQ(info->hash, 0xAF63DC4C8601EC8Cull);  // FNV-1a 64 of "a"
    EXPECT_EQ(info->size, 1u);
    EXPECT_EQ(info->name, L"a.j64");
    EXPECT_FALSE(info->hasMetadata);

    struct SCase {
        u64 size;
        bool hashed;
    };
    for (const SCase& c : {SCase{67108863, true}, SCase{67108864, false}}) {
        const std::string path = dir + "/big.j64";
        { std::ofstream(path, std::ios::binary | std::ios::trunc); }
        std::filesystem::resize_file(path, c.size);
        info = Load(path);
        EXPECT_EQ(info->ready.load(), c.hashed) << c.size;
        if (c.hashed) EXPECT_EQ(info->size, c.size);
        std::filesystem::remove(path);
    }

    info = Load(dir + "/missing.j64");
    EXPECT_FALSE(info->ready.load());
}

TEST(TitleInfo, TextFieldsDecodeUtf8AndCannotCarryMarkup)
{
    struct SCase {
        const char* title;
        std::wstring expected;
    };
    const SCase cases[] = {
        {"Caf\xC3\xA9", L"Caf\u00E9"},
        {"a\xF0\x9F\x98\x80z", std::wstring(L"a") + wchar_t(0xD83D) + wchar_t(0xDE00) + L"z"},  // a surrogate pair
        {"ok\xC3(bad", L"ok"},            // an invalid sequence ends the field, keeping what came before
        {"\xE0\x80\x80x", L""},           // an overlong form is invalid
        {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", std::wstring(48, L'A')},  // the field's end
    };
    const std::string dir = Scratch("utf8");
    Write(dir + "/game.j64", "a");
    for (const SCase& c : cases) {
        std::string mrq = Mrq(31789);
        mrq.replace(4, 48, std::string(48, '\0'));
        const std::string t = c.title;
        mrq.replace(4, std::min<size_t>(t.size(), 48), t.substr(0, 48));
        Write(dir + "/game.mrq", mrq);
        auto info = Load(dir + "/game.j64");
        ASSERT_TRUE(info->ready.load());
        EXPECT_EQ(info->title, c.expected) << c.title;
    }

    // Metadata and names are shown through markup: theirs is defused, the panel's own stays.
    SKorvTitleInfo info;
    info.name = L"x***(color=[1,0,0])*.j64";
    info.title = L"***(scale=9)*Big";
    info.hasMetadata = true;
    info.hash = 0x1234;
    info.size = 3 * 1024 * 1024 / 2;
    const wchar_t* labels[6] = {L"Title", L"Developer", L"Publisher", L"Year", L"Hash", L"Size"};
    const std::wstring text = Menu_TitleInfoText(info, labels);
    EXPECT_EQ(text.find(L"***(color=[1,0,0])"), std::wstring::npos);
    EXPECT_EQ(text.find(L"***(scale"), std::wstring::npos);
    EXPECT_EQ(Menu_StripMarkup(text), L"x***[color=[1,0,0])*.j64\nTitle: ***[scale=9)*Big\nDeveloper: \nPublisher: \n"
                                      L"Year: \nHash (FNV-1a): 0000000000001234\nSize: 1.50 MB");
}

TEST(MenuWorker, RunsTheLastPushedTaskFirstAndQueuesNothingWhileBusy)
{
    menutest::ResetSettings();
    auto tree = menutest::TreeFrom("{\"KorvaneMenu\": {}}");
    ASSERT_NE(tree->workerThread, nullptr);
    struct SLog {
        std::vector<int> order;
        std::mutex lock;
    } log;
    struct STaskArg {
        SLog* log;
        int id;
    } args[3] = {{&log, 1}, {&log, 2}, {&log, 3}};
    auto run = [](void* p) {
        STaskArg* a = static_cast<STaskArg*>(p);
        std::lock_guard<std::mutex> hold(a->log->lock);
        a->log->order.push_back(a->id);
    };
    {
        SKorvLockGuard hold(&tree->workerLock);
        for (STaskArg& a : args) tree->tasks.push_back({run, &a});
        // A stack that is not empty takes no title request.
        EXPECT_FALSE(tree->RequestTitleInfo(L"elsewhere.j64"));
    }
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Plat_WaitEvent(tree->workerDone, 5000));
    EXPECT_EQ(log.order, (std::vector<int>{3, 2, 1}));

    // While a task runs, a request queues nothing (one load in flight at most).
    std::atomic<bool> release{false};
    auto block = [](void* p) {
        while (!static_cast<std::atomic<bool>*>(p)->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    {
        SKorvLockGuard hold(&tree->workerLock);
        tree->tasks.push_back({block, &release});
    }
    for (int i = 0; i < 5000; ++i) {
        {
            SKorvLockGuard hold(&tree->workerLock);
            if (tree->workerBusy) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::string dir = Scratch("worker");
    Write(dir + "/a.j64", "a");
    EXPECT_FALSE(tree->RequestTitleInfo(TitleWide(dir + "/a.j64")));
    EXPECT_TRUE(tree->tasks.empty());
    release = true;
    ASSERT_TRUE(Plat_WaitEvent(tree->workerDone, 5000));

    // Idle with an empty stack: the request is taken and the record filled once the task ran.
    for (int i = 0; i < 5000 && !tree->RequestTitleInfo(TitleWide(dir + "/a.j64")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(Plat_WaitEvent(tree->workerDone, 5000));
    EXPECT_TRUE(tree->titleInfo.ready.load());
    EXPECT_EQ(tree->titleInfo.path, TitleWide(dir + "/a.j64"));
    EXPECT_EQ(tree->titleInfo.hash, 0xAF63DC4C8601EC8Cull);
}
