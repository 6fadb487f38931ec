#pragma once
// Shared by the script host tests: a captured log, module fixtures and a host-call stub.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/log.h"
#include "script/vm.h"
#include "tests/script/module_writer.h"

namespace korvtest {

// Captures every log line while it lives; onLine (when set) runs for each line, so a test can
// act while the guest is inside a host function.
class LogCapture {
public:
    LogCapture()
    {
        s_current = this;
        Log_SetVerbose(true);
        Log_SetSink(&Sink);
    }
    ~LogCapture()
    {
        Log_SetSink(nullptr);
        Log_SetVerbose(false);
        s_current = nullptr;
    }
    bool Has(const std::string& text) const
    {
        for (const std::string& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    // Index of the first line holding text, or -1.
    int IndexOf(const std::string& text) const
    {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos) return int(i);
        return -1;
    }
    void Clear() { lines.clear(); }

    std::vector<std::string> lines;
    std::function<void(const std::string&)> onLine;

private:
    static void Sink(s32, const char* prefix, const char* text)
    {
        if (!s_current) return;
        const std::string line = std::string(prefix) + text;
        s_current->lines.push_back(line);
        if (s_current->onLine) s_current->onLine(line);
    }
    static inline LogCapture* s_current = nullptr;
};

// Loads a linked test module; skips the test when the fixtures were not built.
#define KORV_LOAD_MODULE(vm, name, out)                                                   \
    do {                                                                                  \
        const std::vector<u8> image_ = korvtest::TestModuleImage(name);                   \
        if (image_.empty()) GTEST_SKIP() << "test module " << name << " was not built"; \
        ASSERT_TRUE((vm).LoadModule(&(out), image_.data(), u32(image_.size()), L"" name ".korvcvm")); \
    } while (0)

inline u32 Export(const SVmModule* m, const char* name)
{
    const s32 at = VmModule_FindExport(m, name);
    EXPECT_NE(at, -1) << name;
    return u32(at);
}

inline u32 Call(CKorvaneVM& vm, const SVmModule* m, const char* name, std::vector<u32> args = {})
{
    return vm.CallGuest(Export(m, name), args.empty() ? nullptr : args.data(), u32(args.size() * 4), nullptr);
}

// Calls host function index through the real trap: a guest stub pushes b, a, ptr and the
// index, calls 0xFFFFFFFF and returns EAX. The stub checks that ESP is unchanged by the call
// (it answers 0xDEADBEEF otherwise).
inline u32 HostCall(CKorvaneVM& vm, u32 index, u32 ptr, u32 a, u32 b)
{
    const u32 stub = vm.GuestAlloc(64);
    const u32 slot = stub + 60;  // the stack pointer before the call
    std::vector<u8> c;
    auto put32 = [&](u32 v) {
        for (int i = 0; i < 4; ++i) c.push_back(u8(v >> (8 * i)));
    };
    c.push_back(0x89), c.push_back(0x25), put32(slot);  // mov [slot], esp
    c.push_back(0x68), put32(b);                        // push b
    c.push_back(0x68), put32(a);                        // push a
    c.push_back(0x68), put32(ptr);                      // push ptr
    c.push_back(0x68), put32(index);                    // push index
    c.push_back(0xB9), put32(0xFFFFFFFF);               // mov ecx, 0xFFFFFFFF
    c.push_back(0xFF), c.push_back(0xD1);               // call ecx
    c.push_back(0x83), c.push_back(0xC4), c.push_back(0x10);  // add esp, 16
    c.push_back(0x3B), c.push_back(0x25), put32(slot);  // cmp esp, [slot]
    c.push_back(0x74), c.push_back(0x05);               // je +5
    c.push_back(0xB8), put32(0xDEADBEEF);               // mov eax, 0xDEADBEEF
    c.push_back(0xC3);                                  // ret
    std::memcpy(vm.GuestSpan(stub, c.size()), c.data(), c.size());
    const u32 r = vm.CallGuest(stub, nullptr, 0, nullptr);
    vm.GuestFree(stub, 64);
    return r;
}

// A guest string (from the VM heap) for host-function arguments.
inline u32 GuestString(CKorvaneVM& vm, const std::string& text)
{
    const u32 at = vm.GuestAlloc(u32(text.size() + 1));
    std::memcpy(vm.GuestSpan(at, text.size() + 1), text.c_str(), text.size() + 1);
    return at;
}

}  // namespace korvtest
