#pragma once
// A module the program's own compiler built from tests/script/scripts/machine_calls.c, whose "host" export
// makes one host call through the real trap with the index, pointer and two values it is given, and guest
// buffers to hand the entries. Skips when the build carries no compiler.
#include <cstring>
#include <string>
#include <vector>

#include "script/script_compiler.h"
#include "tests/script/compiler_util.h"
#include "tests/script/vm_test_util.h"

namespace korvtest {

inline std::vector<u8>& GuestHostImage()
{
    static std::vector<u8> image;
    if (image.empty() && Scc_IsAvailable()) {
        const std::string dir = ScriptsFolder("machine_host");
        std::string text;
        if (ReadFileBytes(SourcePath("tests/script/scripts/machine_calls.c"), text) &&
            Build(dir, "machine_calls", text) == 0)
            image = ReadBytes(dir + "/machine_calls.korvcvm");
    }
    return image;
}

class GuestHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GuestHostImage(); }
    void SetUp() override
    {
        if (GuestHostImage().empty()) GTEST_SKIP() << "built without libtcc";
        ASSERT_TRUE(vm.LoadModule(&m, GuestHostImage().data(), u32(GuestHostImage().size()), L"machine_calls.korvcvm"));
        g_korvaneVM = &vm;
    }
    void TearDown() override { g_korvaneVM = nullptr; }
    // One host call made by the guest; machine given: as from inside the machine's step.
    u32 H(u32 index, u32 p = 0, u32 a = 0, u32 b = 0, CJaguarSystem* machine = nullptr)
    {
        const u32 args[4] = {index, p, a, b};
        return vm.CallGuest(Export(m, "host"), args, sizeof(args), machine);
    }
    u32 Fn(const char* name) { return Export(m, name); }
    u32 Buffer(u32 bytes, u8 fill = 0)
    {
        const u32 at = vm.GuestAlloc(bytes);
        std::memset(vm.GuestSpan(at, bytes), fill, bytes);
        return at;
    }
    template <typename T>
    T Get(u32 at)
    {
        T v;
        std::memcpy(&v, vm.GuestSpan(at, sizeof(T)), sizeof(T));
        return v;
    }
    template <typename T>
    u32 Put(const T& v)
    {
        const u32 at = Buffer(sizeof(T));
        std::memcpy(vm.GuestSpan(at, sizeof(T)), &v, sizeof(T));
        return at;
    }
    u32 Text(const std::string& text) { return GuestString(vm, text); }
    std::string TextAt(u32 at) { return reinterpret_cast<const char*>(vm.GuestSpan(at, 1)); }
    int Lines(const std::string& text)
    {
        int n = 0;
        for (const std::string& l : log.lines) n += l.find(text) != std::string::npos;
        return n;
    }

    LogCapture log;
    CKorvaneVM vm;
    SVmModule* m = nullptr;
};

}  // namespace korvtest
