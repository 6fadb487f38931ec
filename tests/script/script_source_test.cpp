// The script text checks ahead of the compiler: the module and machine markers.
#include <gtest/gtest.h>

#include "script/module_image.h"
#include "script/script_source.h"

namespace {

SScriptMarkers Markers(const std::string& text) { return Scc_ReadMarkers(text.data(), text.size()); }

}  // namespace

TEST(ScriptSource, Markers)
{
    struct Case {
        const char* text;
        bool module;
        bool bound;
        const char* machine;
    };
    // The module marker counts only when nothing but white space comes before it, and it needs its
    // closing underscores. The machine marker must follow with only white space between, on the
    // same line or the next. An unquoted name ends at the first space, so Jaguar CD gives Jaguar;
    // a quoted one runs to the closing quote or the end of the text.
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
        // The flag follows the machine marker, not the name: a marker with an empty name still
        // gives 2.
        EXPECT_EQ(m.kindFlags, c.bound ? 2u : 0u) << c.text;
        // The tag of a bound script is left out here because the names differ by row; the check
        // after the loop covers Jaguar.
        if (!c.bound) {
            EXPECT_EQ(m.machineTag, 0u) << c.text;
        }
    }
    EXPECT_EQ(Markers("//__KORVANE_SCRIPT_MODULE__ //__KORVANE_META_MACHINE__ Jaguar").machineTag, kVmMachineTag);
    // At most 4095 characters of a name are taken.
    const SScriptMarkers longName = Markers("//__KORVANE_SCRIPT_MODULE__ //__KORVANE_META_MACHINE__ " + std::string(5000, 'm'));
    // The 5000 characters given are cut to the limit, and the name is not dropped.
    EXPECT_EQ(longName.machine.size(), 4095u);
}
