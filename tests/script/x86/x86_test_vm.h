#pragma once
// A flat-memory processor for the tests: 1 MB of guest memory with the bounded accessors,
// helpers to place code and to run a guest function to its return sentinel.
#include <cstring>
#include <initializer_list>
#include <vector>

#include "script/x86/x86_cpu.h"

namespace x86test {

struct TestVm {
    std::vector<u8> mem;
    SX86Cpu cpu;

    explicit TestVm(u32 size = 1u << 20) : mem(size)
    {
        X87_BuildTables();
        std::memset(&cpu, 0, sizeof(cpu));
        X86_InstallFlatMemory(&cpu, mem.data(), size);
        X86_Reset(&cpu);
        cpu.ESP = size - 0x1000;
    }

    void Load(u32 addr, const std::vector<u8>& bytes) { std::memcpy(mem.data() + addr, bytes.data(), bytes.size()); }
    void Load(u32 addr, std::initializer_list<u8> bytes) { Load(addr, std::vector<u8>(bytes)); }
    u32 Read32(u32 addr) const
    {
        u32 v;
        std::memcpy(&v, mem.data() + addr, 4);
        return v;
    }
    void Write32(u32 addr, u32 v) { std::memcpy(mem.data() + addr, &v, 4); }
    u16 Read16(u32 addr) const
    {
        u16 v;
        std::memcpy(&v, mem.data() + addr, 2);
        return v;
    }

    // Places the bytes at addr and executes exactly one step there.
    void StepAt(u32 addr, const std::vector<u8>& bytes)
    {
        Load(addr, bytes);
        cpu.eip = addr;
        cpu.cycles = 0;
        X86_Step(&cpu);
    }
    void Step() { X86_Step(&cpu); }

    void Push(u32 v)
    {
        cpu.ESP -= 4;
        Write32(cpu.ESP, v);
    }

    // Calls the guest function at entry the way the script host does: arguments, the return
    // sentinel, then slices until a return pops the sentinel. Returns EAX.
    u32 Call(u32 entry, std::initializer_list<u32> args, u32 maxSlices = 1000)
    {
        std::vector<u32> a(args);
        for (auto it = a.rbegin(); it != a.rend(); ++it) Push(*it);
        Push(kVmReturnSentinel);
        cpu.eip = entry;
        cpu.runState = 0;
        slices = 0;
        while (slices < maxSlices) {
            X86_RunSlice(&cpu);
            ++slices;
            if (cpu.runState & kX86RunState_Finished) break;
        }
        finished = (cpu.runState & kX86RunState_Finished) != 0;
        cpu.runState = 0;
        cpu.ESP += 4 * u32(a.size());
        return cpu.EAX;
    }

    u32 slices = 0;
    bool finished = false;
};

}  // namespace x86test
