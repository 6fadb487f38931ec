// The script text checks ahead of the compiler: the module and machine markers, and the
// raw-string pre-pass (its output, its errors and the line numbers it keeps).
#include <gtest/gtest.h>

#include <algorithm>

#include "script/module_image.h"
#include "script/script_source.h"

namespace {

SScriptMarkers Markers(const std::string& text) { return Scc_ReadMarkers(text.data(), text.size()); }

std::string Rewrite(const std::string& in)
{
    std::string out, error;
    s32 line = 0;
    EXPECT_TRUE(Scc_RewriteRawStrings(in, out, line, error)) << error;
    return out;
}

}  // namespace

TEST(ScriptSource, Markers)
{
    struct Case {
        const char* text;
        bool module;
        bool bound;
        const char* machine;
    };
    const Case cases[] = {
        {"//__KORVANE_SCRIPT_MODULE__\nint x;", true, false, ""},
        {"\n\n  \t\r\n//__KORVANE_SCRIPT_MODULE__\n", true, false, ""},
        {"// note\n//__KORVANE_SCRIPT_MODULE__\n", false, false, ""},
        {"//__KORVANE_SCRIPT_MODULE", false, false, ""},
        {"", false, false, ""},
        {"//__KORVANE_SCRIPT_MODULE__ //__KORVANE_META_MACHINE__ Jaguar\n", true, true, "Jaguar"},
        {"//__KORVANE_SCRIPT_MODULE__\n//__KORVANE_META_MACHINE__ \"Jaguar CD\" x\n", true, true, "Jaguar CD"},
        {"//__KORVANE_SCRIPT_MODULE__\n//__KORVANE_META_MACHINE__ Jaguar CD\n", true, true, "Jaguar"},
        {"//__KORVANE_SCRIPT_MODULE__ //__KORVANE_META_MACHINE__ \"open", true, true, "open"},
        {"//__KORVANE_SCRIPT_MODULE__ //__KORVANE_META_MACHINE__", true, true, ""},
        {"//__KORVANE_SCRIPT_MODULE__ int x; //__KORVANE_META_MACHINE__ Jaguar", true, false, ""},
    };
    for (const Case& c : cases) {
        const SScriptMarkers m = Markers(c.text);
        EXPECT_EQ(m.module, c.module) << c.text;
        EXPECT_EQ(m.machineBound, c.bound) << c.text;
        EXPECT_EQ(m.machine, c.machine) << c.text;
        EXPECT_EQ(m.kindFlags, c.bound ? 2u : 0u) << c.text;
        if (!c.bound) {
            EXPECT_EQ(m.machineTag, 0u) << c.text;
        }
    }
    EXPECT_EQ(Markers("//__KORVANE_SCRIPT_MODULE__ //__KORVANE_META_MACHINE__ Jaguar").machineTag, kVmMachineTag);
    // At most 4095 characters of a name are taken.
    const SScriptMarkers longName = Markers("//__KORVANE_SCRIPT_MODULE__ //__KORVANE_META_MACHINE__ " + std::string(5000, 'm'));
    EXPECT_EQ(longName.machine.size(), 4095u);
}

TEST(ScriptSource, RawStrings)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"a = R\"(x\\ny)\";", "a = \"x\\\\ny\";"},                 // backslash n stays two characters
        {"R\"(a)b)\\c)\"", "\"a)b)\\\\c\""},                        // ) not followed by " stays text
        {"R\"(say \"hi\")\"", "\"say \\\"hi\\\"\""},
        {"R\"(one\r\ntwo)\"", "\"one\\n\"\n\"two\""},              // CR dropped, LF kept as a line
        {"LR\"(abc)\"", "L\"abc\""},
        {"R\"()\"", "\"\""},
        {"R\"(\?\?=)\"", "\"\\?\\?=\""},
        {"int R = 1; RR\"(x)\"; BR\"(x)\"", "int R = 1; RR\"(x)\"; BR\"(x)\""},  // R inside a name
        {"\"R\\\"(\" // R\"(\n/* LR\"( */", "\"R\\\"(\" // R\"(\n/* LR\"( */"},
        {"'\"' R\"(q)\"", "'\"' \"q\""},
    };
    for (const Case& c : cases) EXPECT_EQ(Rewrite(c.in), c.out) << c.in;

    // Lines are kept: the output has as many line feeds as the input.
    const std::string src = "x = R\"(a\nb\nc)\";\nint y;\n";
    const std::string out = Rewrite(src);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), std::count(src.begin(), src.end(), '\n'));

    struct Bad {
        const char* in;
        s32 line;
        const char* error;
    };
    const Bad bad[] = {
        {"int a;\nchar* s = R\"(never closed\n\n", 2, "unterminated raw string"},
        {"char* s = R\"x(y)x\";", 1, "stray 'R' in program"},
        {"\n\nR\"", 3, "stray 'R' in program"},
        {"R\"(a\nb)\" LR\"abc\"", 2, "stray 'R' in program"},
    };
    for (const Bad& b : bad) {
        std::string o, error;
        s32 line = 0;
        EXPECT_FALSE(Scc_RewriteRawStrings(b.in, o, line, error)) << b.in;
        EXPECT_EQ(error, b.error) << b.in;
        EXPECT_EQ(line, b.line) << b.in;
    }
}
