/*
 * Lets a test fill breakpoints beforehand and inspect the text, counts and register names
 * afterwards. EnterPause sets the paused state and the next Poll clears it, so a loop that polls
 * while paused ends after one pass.
 */
#pragma once
// A debug server that records what the machine tells it and answers breakpoint tests from a list.
#include <string>
#include <vector>

#include "machine/debug_iface.h"

class CRecordingDebugServer final : public IJaguarDebugServer {
public:
    struct SBreak {
        u32 list;
        u64 address;
    };
    std::vector<std::string> lines;
    std::vector<SBreak> breakpoints;
    u32 pauses = 0, polls = 0, symbolCount = 0;
    u32 runState = 0;
    std::vector<std::string> registers;

    void Print(const char* text) override { lines.emplace_back(text); }
    s32 TestBreakpoint(u32 list, u64 address, u32 size) override {
        // The range is half-open: address 0x100 with size 4 matches breakpoints at 0x100 to 0x103
        // in the same list.
        for (const SBreak& b : breakpoints)
            if (b.list == list && b.address >= address && b.address < address + size) return 1;
        return 0;
    }
    void EnterPause() override {
        pauses++;
        runState = kDbgRunState_Paused;
    }
    void Poll() override {
        polls++;
        runState = 0;  // the client resumes at once
    }
    u32 RunState() const override { return runState; }
    void SetSymbols(const SJaguarSymbol*, u32 count, const u8*, u32) override { symbolCount = count; }
    u32 AddRegister(const char* name, u32, u32, u32) override {
        registers.emplace_back(name);
        // The handle is the position in registers, starting at 0.
        return static_cast<u32>(registers.size() - 1);
    }
};
