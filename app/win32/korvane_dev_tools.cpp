// KorvaneDev's Tools commands that reach into the machine: RAM stomp and RAM dump. Each changes or reads the
// machine through the runner's control, under the lock the runner thread steps it under.
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/neighbours.h"
#include "app/runner.h"
#include "app/shell_neighbours.h"
#include "app/win32/korvane_dev.h"
#include "app/win32/korvane_dev_tools.h"
#include "core/file.h"
#include "core/log.h"
#include "machine/system.h"

namespace {

constexpr u32 kAddressSpaceBytes = 16u << 20;
constexpr u32 kDramBytes = 0x200000;

}  // namespace

void App_RamStomp() {
    std::wstring path;
    if (!g_shellNeighbours.dialogs->ChooseFile(kFileDialog_Open, L"All Files (*.*)\0*.*\0", nullptr, &path)) return;
    const u64 size = File_GetSize(path.c_str());
    if (size == 0) return;
    // Only what fits in the address space is read; the rest of a larger file is not wanted.
    const u32 wanted = size < kAddressSpaceBytes ? static_cast<u32>(size) : kAddressSpaceBytes;
    std::unique_ptr<u8[]> data(new (std::nothrow) u8[wanted]);
    if (!data) return;
    const u64 read = File_ReadAll(data.get(), wanted, path.c_str());
    if (read == 0) return;
    App_RunnerControl().WithMachine([&](CJaguarSystem* m) {
        if (!m || !m->image) return;
        std::memcpy(m->image, data.get(), static_cast<size_t>(read));
        Log_PrintW(kLog_Info, L"RAM stomp: %llu bytes from %ls.\n", static_cast<unsigned long long>(read),
                   path.c_str());
    });
}

void App_RamDump() {
    IRunnerControl& runner = App_RunnerControl();
    if (!runner.View().softwareLoaded) return;
    std::wstring path;
    if (!g_shellNeighbours.dialogs->ChooseFile(kFileDialog_Save, L"Binary File (*.bin)\0*.bin\0", L"bin", &path))
        return;
    // The memory is copied under the lock and written after it, so the runner does not wait on the disk.
    std::vector<u8> copy;
    runner.WithMachine([&](CJaguarSystem* m) {
        if (m && m->image) copy.assign(m->image, m->image + kDramBytes);
    });
    if (copy.empty()) return;
    const bool ok = File_WriteAll(copy.data(), copy.size(), path.c_str()) == copy.size();
    Log_PrintW(ok ? kLog_Info : kLog_Error, L"RAM dump %ls %ls.\n", ok ? L"written to" : L"failed for", path.c_str());
}
