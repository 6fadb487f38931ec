// The platform layer: files and directories, locks, threads, events, clock, data protection,
// clipboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/app_thread.h"
#include "core/platform.h"
#include "tests/core/base/base_helpers.h"

using basetest::W;

namespace {

TEST(Platform, DirectoriesRenameAndDelete) {
    const std::string dir = korvtest::ScratchDir("platform_dirs");
    const std::wstring sub = W(dir + "/sub");
    EXPECT_TRUE(Plat_CreateDirectory(sub.c_str()));
    EXPECT_TRUE(Plat_CreateDirectory(sub.c_str()));  // already there
    EXPECT_TRUE(Plat_IsDirectory(sub.c_str()));
    // The parent folder a/b is missing, and the call does not create it.
    EXPECT_FALSE(Plat_CreateDirectory(W(dir + "/a/b/c").c_str()));  // one level at a time

    korvtest::WriteFileBytes(dir + "/old.txt", "old");
    korvtest::WriteFileBytes(dir + "/new.txt", "new");
    EXPECT_FALSE(Plat_IsDirectory(W(dir + "/old.txt").c_str()));
    // The target already exists and is replaced, so old.txt then holds the text of new.txt.
    EXPECT_TRUE(Plat_RenameReplace(W(dir + "/new.txt").c_str(), W(dir + "/old.txt").c_str()));
    std::string text;
    korvtest::ReadFileBytes(dir + "/old.txt", text);
    EXPECT_EQ(text, "new");

    std::vector<SKorvPlatDirEntry> list;
    ASSERT_TRUE(Plat_ListDirectory(W(dir).c_str(), list));
    // The order of a directory listing depends on the file system, so the entries are sorted
    // before they are checked by index.
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    // Two entries also means that "." and ".." are left out, and that new.txt is gone after the
    // rename.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, L"old.txt");
    EXPECT_FALSE(list[0].isDirectory);
    EXPECT_EQ(list[1].name, L"sub");
    EXPECT_TRUE(list[1].isDirectory);
    EXPECT_FALSE(Plat_ListDirectory(W(dir + "/none").c_str(), list));

    EXPECT_TRUE(Plat_DeleteFile(W(dir + "/old.txt").c_str()));
    // Deleting a file that is not there is reported as failure.
    EXPECT_FALSE(Plat_DeleteFile(W(dir + "/old.txt").c_str()));
    // Wide paths with '\' reach the same place on every platform.
    std::wstring back = W(dir + "/sub");
    std::replace(back.begin(), back.end(), L'/', L'\\');
    EXPECT_TRUE(Plat_IsDirectory(back.c_str()));
}

TEST(Platform, FileSeekBeyond4GiBOffsetsStay64Bit) {
    const std::string dir = korvtest::ScratchDir("platform_seek");
    // "w+b" creates the file and allows reading as well, which the read further down needs.
    FILE* f = Plat_FileOpen(W(dir + "/s.bin").c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Plat_FileWrite(f, "abcdef", 6), 6u);
    // C streams need a seek or a flush between writing and reading, so this seek also makes the
    // read below valid.
    EXPECT_TRUE(Plat_FileSeek(f, 2, SEEK_SET));
    EXPECT_EQ(Plat_FileTell(f), 2);
    char c[4] = {};
    EXPECT_EQ(Plat_FileRead(f, c, 3), 3u);
    EXPECT_EQ(std::string(c, 3), "cde");
    // 5 << 30 is 5368709120, above the 32-bit limit of 4294967296. Cut to 32 bits it would be
    // 1073741824, and the tell below would show that. Seeking past the end writes nothing, so the
    // file stays small.
    EXPECT_TRUE(Plat_FileSeek(f, 5ll << 30, SEEK_SET));  // offsets past 32 bits are not cut
    EXPECT_EQ(Plat_FileTell(f), 5ll << 30);
    EXPECT_TRUE(Plat_FileFlushToDisk(f));
    EXPECT_TRUE(Plat_FileClose(f));
    EXPECT_EQ(Plat_FileOpen(W(dir + "/missing.bin").c_str(), "rb"), nullptr);
}

TEST(Platform, LockGuardIsRecursiveAndLeavesOnUnwinding) {
    SKorvCriticalSection cs;
    Plat_InitCriticalSection(&cs);
    {
        SKorvLockGuard a(&cs);
        // Both guards leave at the end of this block, the inner one first, and the lock is free
        // only after the second has gone.
        SKorvLockGuard b(&cs);  // the same thread may enter again
    }
    try {
        SKorvLockGuard g(&cs);
        // The exception leaves the block while the guard holds the lock, so only the guard's
        // destructor can release it.
        throw std::runtime_error("unwind");
    } catch (const std::runtime_error&) {
    }
    // Another thread can take the lock: every guard left it.
    std::atomic<bool> took{false};
    // The check needs a second thread, because this one could enter again even if a guard had
    // failed to leave. In that case the join would hang.
    std::thread t([&] {
        SKorvLockGuard g(&cs);
        took = true;
    });
    t.join();
    EXPECT_TRUE(took.load());

    // The lock keeps a shared counter exact.
    int counter = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            // The counter is a plain int, so without the lock two threads could read the same
            // value and lose a step. 4 threads of 10000 rounds must give 40000.
            for (int k = 0; k < 10000; ++k) {
                SKorvLockGuard g(&cs);
                ++counter;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(counter, 40000);
    // The lock may be deleted only now, after all threads that use it have been joined.
    Util_DeleteCriticalSection(&cs);
}

u32 SetFlag(void* user) {
    static_cast<std::atomic<int>*>(user)->store(42);
    return 0;
}

TEST(Platform, ThreadsAndEvents) {
    std::atomic<int> flag{0};
    HKorvThread t = Plat_StartThread(SetFlag, &flag);
    ASSERT_NE(t, nullptr);
    // The join comes before the flag is read, so the thread has surely finished its store.
    Plat_JoinThread(t);
    EXPECT_EQ(flag.load(), 42);

    // The first argument selects manual reset and the second is the starting state. This event
    // begins unset and stays set until it is reset.
    HKorvEvent manual = Plat_CreateEvent(true, false);
    // A timeout of 0 only polls the state, while the next line waits 5 ms and must then report a
    // timeout.
    EXPECT_FALSE(Plat_WaitEvent(manual, 0));
    EXPECT_FALSE(Plat_WaitEvent(manual, 5));
    Plat_SetEvent(manual);
    EXPECT_TRUE(Plat_WaitEvent(manual, 0));
    EXPECT_TRUE(Plat_WaitEvent(manual, 0));  // stays set
    Plat_ResetEvent(manual);
    EXPECT_FALSE(Plat_WaitEvent(manual, 0));
    Plat_DestroyEvent(manual);

    // An auto-reset event that begins set. The first wait succeeds and clears it, so the second
    // finds it unset.
    HKorvEvent autoEv = Plat_CreateEvent(false, true);
    EXPECT_TRUE(Plat_WaitEvent(autoEv, 0));
    EXPECT_FALSE(Plat_WaitEvent(autoEv, 0));  // one waiter took it
    // A waiter on another thread is woken.
    std::atomic<bool> woke{false};
    std::thread waiter([&] { woke = Plat_WaitEvent(autoEv, kKorvWaitInfinite); });
    // The pause lets the waiter block first in the usual case. The result does not depend on it,
    // since an event set early stays set until the waiter takes it.
    Plat_SleepMs(5);
    Plat_SetEvent(autoEv);
    waiter.join();
    EXPECT_TRUE(woke.load());
    Plat_DestroyEvent(autoEv);
}

// The loop ends only by looking at the stop flag, so the sleep in each round also bounds how long
// a stop request has to wait.
void AppLoop(SAppThread* record, void* user) {
    auto* rounds = static_cast<std::atomic<int>*>(user);
    while (!record->stop.load()) {
        rounds->fetch_add(1);
        Plat_SleepMs(1);
    }
}

TEST(Platform, AppThreadStopsOnItsFlag) {
    std::atomic<int> rounds{0};
    SAppThread rec;
    // The procedure and its user pointer must be filled in before the start, as the new thread
    // works with them.
    rec.procedure = AppLoop;
    rec.user = &rounds;
    ASSERT_TRUE(AppThread_Start(&rec));
    while (rounds.load() < 2) Plat_YieldThread();
    AppThread_StopAndJoin(&rec);
    // The handle is null again after the join, which marks the record as having no running thread.
    EXPECT_EQ(rec.thread, nullptr);
    const int after = rounds.load();
    Plat_SleepMs(3);
    // An unchanged count after a pause of several rounds' length shows that the loop has really
    // ended.
    EXPECT_EQ(rounds.load(), after);
}

TEST(Platform, ClockIsMonotonic) {
    EXPECT_GT(Plat_GetTickFrequency(), 0u);
    // The microsecond readings enclose the tick readings and the sleep, so their difference covers
    // the whole pause.
    const u64 a = Plat_GetMicroseconds();
    const u64 t0 = Plat_GetTicks();
    Plat_SleepMs(3);
    const u64 t1 = Plat_GetTicks();
    const u64 b = Plat_GetMicroseconds();
    EXPECT_GE(t1, t0);
    // The bound is 2000 and not 3000 microseconds, which leaves room for a sleep that ends a
    // little early on a coarse timer.
    EXPECT_GE(b - a, 2000u);  // slept at least about 3 ms
}

TEST(Platform, ProtectedDataIsNotClearTextAndRoundTrips) {
    const std::string secret = "netplay password 1234";
    std::vector<u8> blob;
    ASSERT_TRUE(Plat_ProtectData(reinterpret_cast<const u8*>(secret.data()), static_cast<u32>(secret.size()), blob));
    const std::string blobText(blob.begin(), blob.end());
    // Two separate parts of the text are looked for, so a blob that left only a piece of it
    // readable would fail as well.
    EXPECT_EQ(blobText.find("password"), std::string::npos);
    EXPECT_EQ(blobText.find("1234"), std::string::npos);
    std::vector<u8> plain;
    ASSERT_TRUE(Plat_UnprotectData(blob.data(), static_cast<u32>(blob.size()), plain));
    EXPECT_EQ(std::string(plain.begin(), plain.end()), secret);
    // Damage is detected.
    blob[blob.size() - 1] ^= 0x40;
    EXPECT_FALSE(Plat_UnprotectData(blob.data(), static_cast<u32>(blob.size()), plain));
    // Plain text that was never protected must be refused too, not handed back as it is.
    EXPECT_FALSE(Plat_UnprotectData(reinterpret_cast<const u8*>(secret.data()), static_cast<u32>(secret.size()), plain));
    // Empty data, where the system protects it (Wine's CryptProtectData refuses it).
    if (Plat_ProtectData(nullptr, 0, blob)) {
        // Where empty data is accepted, it must come back as a success with no bytes. The plain
        // text from above must not remain in the vector.
        EXPECT_TRUE(Plat_UnprotectData(blob.data(), static_cast<u32>(blob.size()), plain));
        EXPECT_TRUE(plain.empty());
    }
}

TEST(Platform, ClipboardText) {
    std::wstring text = L"clip ";
    text.push_back(static_cast<wchar_t>(0xE9));
    // A session without a usable clipboard, such as a build machine without a display, skips the
    // test.
    if (!Plat_SetClipboardText(text.c_str())) GTEST_SKIP() << "no clipboard in this session";
    std::wstring back;
    ASSERT_TRUE(Plat_GetClipboardText(back));
    // The accented letter shows that the text survives as wide characters and is not narrowed to
    // ASCII on the way.
    EXPECT_EQ(back, text);
}

}  // namespace
