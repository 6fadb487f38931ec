// KorvaneDev's account of the tables of entries it fills at start-up: the host services table the plug-ins
// get, the hook tables through which the command line, the plug-in host, the sound path, the script machine,
// the disc mount and writer and the input poll reach the program, and the program's neighbours. Each table is copied
// as it was built, before start-up fills it; once start-up is done every entry still null, or still the one
// it was built with, is logged (verbose only), so a test can name what the program never set.
#include <cstring>
#include <type_traits>

#include "app/cmdline.h"
#include "app/input/input_poll.h"
#include "app/neighbours.h"
#include "app/plugin_host/host_services.h"
#include "app/plugin_host/plugin_loader.h"
#include "app/plugin_host/plugin_shell.h"
#include "app/shell_neighbours.h"
#include "app/win32/korvane_dev_tables.h"
#include "audio/audio_neighbours.h"
#include "cd/disc_mount.h"
#include "cd/disc_writer.h"
#include "core/log.h"
#include "script/vm.h"

namespace {

struct STableCopies {
    SPluginHostServices services;
    SPluginShellHooks shell;
    SCmdLineHooks cmdLine;
    SAudioPathHooks audio;
    SVmShellHooks vm;
    SDiscMountHost discMount;
    SDiscWriterHost discWriter;
    SInputPollHooks inputPoll;
    SAppNeighbours appNeighbours;
    SShellNeighbours shellNeighbours;
};
STableCopies g_built;
bool g_copied = false;

// Entries are pointers, one after another; the entry number is the pointer's index in the table.
template <typename T>
u32 ReportTable(const char* name, const T& now, const T& built) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % sizeof(void*) == 0, "a table of pointers");
    constexpr u32 kEntries = sizeof(T) / sizeof(void*);
    void* a[kEntries];
    void* b[kEntries];
    std::memcpy(a, &now, sizeof(T));
    std::memcpy(b, &built, sizeof(T));
    u32 unset = 0;
    for (u32 i = 0; i < kEntries; ++i) {
        if (a[i] && a[i] != b[i]) continue;
        ++unset;
        Log_Print(kLog_Info, "Unset entry: %s %u (%s)\n", name, i, a[i] ? "as built" : "null");
    }
    return unset;
}

}  // namespace

void App_CopyBuiltTables() {
    g_built.services = *HostServices_Template();
    g_built.shell = g_pluginShell;
    g_built.cmdLine = g_cmdLineHooks;
    g_built.audio = g_audioHooks;
    g_built.vm = g_vmShellHooks;
    g_built.discMount = g_discMountHost;
    g_built.discWriter = g_discWriterHost;
    g_built.inputPoll = g_inputPoll.hooks;
    g_built.appNeighbours = g_appNeighbours;
    g_built.shellNeighbours = g_shellNeighbours;
    g_copied = true;
}

void App_ReportUnsetEntries() {
    if (!g_copied || !Log_IsVerbose()) return;
    u32 unset = 0;
    if (g_pluginLoader) unset += ReportTable("SPluginHostServices", g_pluginLoader->services, g_built.services);
    unset += ReportTable("SPluginShellHooks", g_pluginShell, g_built.shell);
    unset += ReportTable("SCmdLineHooks", g_cmdLineHooks, g_built.cmdLine);
    unset += ReportTable("SAudioPathHooks", g_audioHooks, g_built.audio);
    unset += ReportTable("SVmShellHooks", g_vmShellHooks, g_built.vm);
    unset += ReportTable("SDiscMountHost", g_discMountHost, g_built.discMount);
    unset += ReportTable("SDiscWriterHost", g_discWriterHost, g_built.discWriter);
    unset += ReportTable("SInputPollHooks", g_inputPoll.hooks, g_built.inputPoll);
    unset += ReportTable("SAppNeighbours", g_appNeighbours, g_built.appNeighbours);
    unset += ReportTable("SShellNeighbours", g_shellNeighbours, g_built.shellNeighbours);
    Log_Print(kLog_Info, "Start-up: %u table entries left unset.\n", unset);
}
